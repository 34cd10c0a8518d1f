#pragma once

#include <QPointer>

#include "BLJoinerController.h"
#include "PlayerView.h"

namespace brindle {

// Video Joiner: movies one after another, each over its selected part, shown
// as covers in the media browser; the joined movie previews in a player view
// and saves through the common save route.
class BLVideoStitcher : public BLJoinerController {
    Q_OBJECT
  public:
    using BLJoinerController::BLJoinerController;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::VideoJoiner; }
    void performSave() override;

    PlayerView* playView() const { return playView_; }

  protected:
    BLRootView* createToolView() override;
    void loadView() override;
    BLModelType itemType() const override { return BLModelType::video; }
    bool playsAudio() const override { return false; }
    std::shared_ptr<Composition> joinedComposition(
        const std::vector<std::shared_ptr<BLModel>>& items) const override;

  private:
    QPointer<PlayerView> playView_;
};

}  // namespace brindle
