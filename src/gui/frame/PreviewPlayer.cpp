#include "PreviewPlayer.h"

#include "BLCommonRootViewController.h"

namespace brindle {

PreviewPlayer::PreviewPlayer(std::function<void(const MediaTime&)> tick) : tick_(std::move(tick)) {}

PreviewPlayer::~PreviewPlayer() {
    if (!player_) return;
    player_->removeTimeObserver(observer_);
    player_->pause();
}

BLPlayer* PreviewPlayer::get() {
    if (!player_) {
        player_ = std::make_unique<BLPlayer>();
        BLCommonRootViewController::setUpPlayer(*player_);
        observer_ = player_->addPeriodicTimeObserver(
            MediaTime(600, 600), [this](const MediaTime& time) { tick_(time); });
    }
    return player_.get();
}

}  // namespace brindle
