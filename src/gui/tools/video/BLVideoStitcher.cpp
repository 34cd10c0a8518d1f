#include "BLVideoStitcher.h"

#include "BLRootView.h"
#include "BLRootViewController.h"
#include "VideoRecipes.h"
#include "ui_BLVideoStitcher.h"

namespace brindle {

BLRootView* BLVideoStitcher::createToolView() {
    return toolViewFrom<Ui::BLVideoStitcher>();
}

void BLVideoStitcher::loadView() {
    BLJoinerController::loadView();
    playView_ = view()->findChild<PlayerView*>(QStringLiteral("playView"));
    if (playView_) {
        playView_->setControlsStyle(PlayerView::ControlsStyle::Minimal);
        playView_->setPlayer(player());
    }
}

// The same recipe `brindle-cli join` runs.
std::shared_ptr<Composition> BLVideoStitcher::joinedComposition(
    const std::vector<std::shared_ptr<BLModel>>& items) const {
    return video_recipes::joinedComposition(items);
}

// The export options learn the joined picture size from `assetForExportOptions`
// when the save panel opens, so each scale shows its output dimensions.
void BLVideoStitcher::performSave() {
    const std::shared_ptr<Composition> c = joined();
    if (!c) return;
    saveWithParameters(c, video_recipes::joinerRecord(c), false);
}

}  // namespace brindle
