#include "BLAudioTrimmer.h"

#include "AudioRecipes.h"
#include "BLRootView.h"
#include "ui_BLAudioTrimmer.h"

namespace brindle {

BLRootView* BLAudioTrimmer::createToolView() {
    return toolViewFrom<Ui::BLAudioTrimmer>();
}

// The same record `brindle-cli audio-trim` hands the engine.
BLUnitPars BLAudioTrimmer::audioRecord() {
    return audio_recipes::trimmerRecord(*model());
}

}  // namespace brindle
