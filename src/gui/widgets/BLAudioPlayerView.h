#pragma once

// The waveform of an item: a picture of its peak outline, the played part in
// blue, what lies outside the item's selection in grey, and "loading..." or
// "Failed to load." while there is no outline. A dark back view lies under it.

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "Asset.h"
#include "Player.h"
#include "StopToken.h"

namespace brindle {

class BLModel;

// The dark grey (50/255) behind a waveform view: a sibling stacked directly
// under the view, following its geometry and visibility.
class BLAudioPlayerViewBackView : public QWidget {
    Q_OBJECT

  public:
    explicit BLAudioPlayerViewBackView(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class BLAudioPlayerView : public QWidget {
    Q_OBJECT

  public:
    // Horizontal margin on each side of the waveform, in logical pixels.
    static constexpr double insetByDx = 30;
    // The outline of `url` in a width x height area, run off the GUI thread;
    // empty when the file cannot be read or `stop` was asked for.
    using OutlineSource = std::function<QList<QPointF>(const QUrl& url, double width, double height,
                                                       const StopToken& stop)>;

    explicit BLAudioPlayerView(QWidget* parent = nullptr);
    ~BLAudioPlayerView() override;

    // Starts showing `item`: its outline is computed in the background and
    // drawn when it arrives, unless another load came after.
    void load(std::shared_ptr<BLModel> item);

    // Created on first use, once the view has a parent.
    BLAudioPlayerViewBackView* backView();

    // The outline in the waveform area's coordinates (30, 2 from the view's
    // top-left). A path a holder sets is kept as it is, also on resize.
    const std::optional<QPainterPath>& wavePath() const { return wavePath_; }
    void setWavePath(std::optional<QPainterPath> path);
    const std::shared_ptr<BLModel>& response_object() const { return item_; }
    bool isloading() const { return isloading_; }
    void setIsloading(bool loading) { isloading_ = loading; }
    // While set, the view shows "Failed to load." whatever the path: a file
    // that cannot be read still leaves the margins' flat line in `wavePath`.
    bool isInvalid() const { return isInvalid_; }
    void setIsInvalid(bool invalid);
    double playProgress() const { return playProgress_; }
    // Redraws; a value that is not finite counts as 0.
    void setPlayProgress(double progress);
    // The player of the shown item; kept for holders, never read here.
    Player* player() const { return player_; }
    void setPlayer(Player* player) { player_ = player; }

    // Where outlines come from (KTMediaWaveHander's streaming path unless set).
    void setOutlineSource(OutlineSource source);

    // The zoom: the part of the item shown, `length` seconds from `start`
    // (the whole item when `length` is its duration or more). The outline
    // of the whole is stretched at once; a finer one of just that part is
    // computed in the background and drawn when it arrives.
    void setVisibleRange(double start, double length);
    double visibleStart() const { return viewStart_; }
    double visibleLength() const;
    bool isZoomed() const;
    // The outline of `length` seconds of `asset` from `start`, in a 1 x 1
    // area; empty when stopped or unreadable. Runs off the GUI thread.
    using PartOutlineSource =
        std::function<QList<QPointF>(const std::shared_ptr<const Asset>& asset, double start,
                                     double length, const StopToken& stop)>;
    void setPartOutlineSource(PartOutlineSource source);
    // True while the finer outline of the part shown is what is drawn.
    bool showsPartOutline() const { return partOutline_.has_value(); }
    // Outlines that came back to the GUI thread, drawn or dropped as stale;
    // for waiting on a load that a later one replaced.
    int finishedLoads() const { return finishedLoads_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void applyOutline(quint64 serial, QList<QPointF> normalised);
    void rebuildPath();
    void placeBackView();
    const QImage& waveImage();

    QPointer<BLAudioPlayerViewBackView> backView_;
    std::optional<QPainterPath> wavePath_;
    std::shared_ptr<BLModel> item_;
    bool isloading_ = false;
    bool isInvalid_ = false;
    QImage waveImage_;  // the stroked outline at the current size; null when stale
    double playProgress_ = 0;
    QPointer<Player> player_;

    // The loaded outline in a 1 x 1 area (it is linear in width and height), so
    // a resize redraws it exactly; empty when the path came from a holder.
    std::optional<QList<QPointF>> outline_;
    // The finer outline of the part shown, and which part it is.
    std::optional<QList<QPointF>> partOutline_;
    double partStart_ = 0;
    double partLength_ = 0;
    double viewStart_ = 0;
    double viewLength_ = 0;  // 0: the whole item
    quint64 partSerial_ = 0;
    StopToken partStop_;
    PartOutlineSource partOutlineSource_;
    // Where a fraction of the whole item falls across the waveform area `w`.
    double xOfFraction(double fraction, double w) const;
    void requestPartOutline();
    void applyPartOutline(quint64 serial, QList<QPointF> points);

    quint64 loadSerial_ = 0;
    int finishedLoads_ = 0;
    StopToken loadStop_;
    OutlineSource outlineSource_;
};

}  // namespace brindle
