/*
 * Puts a BLPlayPanel behind the browser's panel interface, passing each call straight through. It
 * adds a single-shot timer that pauses the player a second after the sheet ends, and loading an
 * item cancels a pause still waiting.
 */
#include "PlayPanelAdapter.h"

#include "BLAudioAdvancedPlayer.h"
#include "BLPlayPanel.h"
#include "TimerSource.h"

namespace brindle {

PlayPanelAdapter::PlayPanelAdapter()
    : panel_(std::make_unique<BLPlayPanel>()), pauseTimer_(TimerSource::current().createTimer()) {
    pauseTimer_->setSingleShot(true);
    pauseTimer_->onTimeout = [this] {
        // Only while the sheet is down: a panel opened again meanwhile plays on.
        if (panel_->isVisible()) return;
        if (panel_->player()->rate() != 0) panel_->player()->pause();
    };
}

PlayPanelAdapter::~PlayPanelAdapter() = default;

QDialog* PlayPanelAdapter::dialog() {
    return panel_.get();
}

bool PlayPanelAdapter::isPlayAudio() const {
    return panel_->isPlayAudio();
}

void PlayPanelAdapter::resumeBarsAnimation() {
    panel_->audioPlayView()->resume();
}

void PlayPanelAdapter::parkBarsAnimation() {
    panel_->audioPlayView()->park();
}

void PlayPanelAdapter::loadItem(const QUrl& url, const std::shared_ptr<BLModel>& model) {
    // Stopping first keeps a pause left over from the previous sheet from halting the item that
    // has just started.
    pauseTimer_->stop();
    panel_->loadItem(url, model);
}

void PlayPanelAdapter::sheetEnded() {
    pauseTimer_->start(kPauseDelayMs);
}

}  // namespace brindle
