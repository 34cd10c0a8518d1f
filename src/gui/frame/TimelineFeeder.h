#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

#include "KTMediaWaveHander.h"
#include "StopToken.h"

namespace brindle {

class Asset;
class BLSliderView;
class BLTimelineStrip;
class ImageGenerator;

// Feeds a timeline strip for one movie: the pictures it asks for, the sound's
// outline, and the cut points (also handed to the slider, for Shift to snap
// to). Everything is made on the engine's pool; results arrive on the GUI
// thread, and only those of the movie shown now. A strip asking again while
// pictures are being made stops the earlier request after its current one.
class TimelineFeeder : public QObject {
    Q_OBJECT

  public:
    TimelineFeeder(BLTimelineStrip* strip, BLSliderView* slider);
    ~TimelineFeeder() override;

    void load(std::shared_ptr<const Asset> asset);
    void clear();

    // How one picture is made (tests put in a slow one, to show the window
    // keeps answering). Runs on a pool thread; `tolerance` is how far from
    // `seconds` the picture may be. Empty: the generator's own.
    using PictureMaker =
        std::function<QImage(ImageGenerator& generator, double seconds, double tolerance)>;
    static void setPictureMaker(PictureMaker maker);

  private:
    void makePictures(const std::vector<double>& seconds, QSize size);

    struct Shared;
    QPointer<BLTimelineStrip> strip_;
    QPointer<BLSliderView> slider_;
    std::shared_ptr<const Asset> asset_;
    std::shared_ptr<Shared> shared_;
    StopToken stop_;  // the movie's: its scan and its pictures end when it goes
    KTWaveStreamRunner outline_{this};
};

}  // namespace brindle
