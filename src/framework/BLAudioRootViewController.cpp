#include "BLAudioRootViewController.h"

#include "AudioRecipes.h"

namespace brindle {

void BLAudioRootViewController::loadView() {
    BLRootViewController::loadView();
    // The voice changer plays through its own engine and shows its own state.
    if (toolIdentifier() != ToolIdentifier::VoiceChanger) bindPlayButton();
}

BLUnitPars BLAudioRootViewController::audioRecord() {
    return audio_recipes::trimmerRecord(*model());
}

void BLAudioRootViewController::performSave() {
    if (!model()) return;
    saveWithParameters(model()->asset, audioRecord(), true);
}

}  // namespace brindle
