#pragma once

#include <QList>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

#include "BLAudioPlayerView.h"
#include "BLJoinerController.h"
#include "StopToken.h"

namespace brindle {

// Audio Joiner: sounds one after another without gaps, each over its selected
// part, shown as title-card tiles in the media browser; the joined sound
// previews under its outline and saves as m4a through the common save route.
class BLAudioJoiner : public BLJoinerController {
    Q_OBJECT
  public:
    // The outline of the joined sound, in a 1 x 1 area (x across, y up from
    // the bottom), as the waveform view's own outlines are; empty when it
    // cannot be made or `stop` was asked for. Runs off the GUI thread.
    using JoinedOutlineSource = std::function<QList<QPointF>(
        const std::shared_ptr<const Asset>& joined, const StopToken& stop)>;

    using BLJoinerController::BLJoinerController;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::AudioJoiner; }
    void performSave() override;

    BLAudioPlayerView* autoPlayView() const { return autoPlayView_; }

    // Where the joined outline comes from after each rebuild: the engine's
    // streamed outline of the composition unless set before the view loads.
    void setJoinedOutlineSource(JoinedOutlineSource source);
    // Outlines that came back to the GUI thread, shown or dropped as stale.
    int finishedOutlines() const { return finishedOutlines_; }

  protected:
    BLRootView* createToolView() override;
    void loadView() override;
    BLModelType itemType() const override { return BLModelType::audio; }
    bool playsAudio() const override { return true; }
    std::shared_ptr<Composition> joinedComposition(
        const std::vector<std::shared_ptr<BLModel>>& items) const override;
    void compositionRebuilt(const std::shared_ptr<Composition>& joined) override;
    void playheadMoved(const MediaTime& time, double fraction) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Asks for the outline of `joined`; the view shows "loading..." until it comes.
    void requestJoinedOutline(const std::shared_ptr<Composition>& joined);
    void applyOutline(quint64 serial, QList<QPointF> outline);
    void showOutline();

    QPointer<BLAudioPlayerView> autoPlayView_;
    JoinedOutlineSource outlineSource_;
    std::optional<QList<QPointF>> outline_;
    quint64 outlineSerial_ = 0;
    int finishedOutlines_ = 0;
    StopToken outlineStop_;
};

}  // namespace brindle
