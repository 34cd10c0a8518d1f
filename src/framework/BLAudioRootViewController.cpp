#include "BLAudioRootViewController.h"

#include <QAbstractButton>
#include <QIcon>

#include "AudioRecipes.h"
#include "BLRootView.h"

namespace brindle {

QIcon playStateIcon(bool playing) {
    static const QIcon play(QStringLiteral(":/images/bl_play.svg"));
    static const QIcon stop(QStringLiteral(":/images/bl_stop.svg"));
    return playing ? stop : play;
}

void BLAudioRootViewController::loadView() {
    BLRootViewController::loadView();
    controlBtn_ = view()->findChild<QAbstractButton*>(QStringLiteral("controlBtn"));
    if (controlBtn_)
        connect(controlBtn_, &QAbstractButton::clicked, this,
                &BLAudioRootViewController::playAction);
    // The voice changer plays through its own engine and shows its own state.
    if (toolIdentifier() != ToolIdentifier::VoiceChanger) {
        connect(player(), &Player::timeControlStatusChanged, this,
                &BLAudioRootViewController::showPlayState);
        showPlayState();
    }
}

void BLAudioRootViewController::showPlayState() {
    if (!controlBtn_) return;
    const bool playing = player()->timeControlStatus() == Player::TimeControlStatus::Playing;
    controlBtn_->setIcon(playStateIcon(playing));
    controlBtn_->setProperty("playing", playing);
}

void BLAudioRootViewController::playAction() {
    if (player()->timeControlStatus() == Player::TimeControlStatus::Playing) {
        player()->pause();
        return;
    }
    playSelection(1.0f);
}

BLUnitPars BLAudioRootViewController::audioRecord() {
    return audio_recipes::trimmerRecord(*model());
}

void BLAudioRootViewController::performSave() {
    if (!model()) return;
    saveWithParameters(model()->asset, audioRecord(), true);
}

}  // namespace brindle
