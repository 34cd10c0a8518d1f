/*
 * Maps each of the four audio tool identifiers to a new controller of its own kind.
 */
#include "AudioTools.h"

#include "BLAudioGovernor.h"
#include "BLAudioJoiner.h"
#include "BLAudioTrimmer.h"
#include "BLVoiceChanger.h"

namespace brindle {

std::unique_ptr<BLCommonRootViewController> makeAudioTool(ToolIdentifier tool) {
    switch (tool) {
        case ToolIdentifier::AudioTrimmer:
            return std::make_unique<BLAudioTrimmer>();
        case ToolIdentifier::AudioGovernor:
            return std::make_unique<BLAudioGovernor>();
        case ToolIdentifier::AudioJoiner:
            return std::make_unique<BLAudioJoiner>();
        case ToolIdentifier::VoiceChanger:
            return std::make_unique<BLVoiceChanger>();
        // Every other tool gives null, which the caller has to handle.
        default:
            return nullptr;
    }
}

}  // namespace brindle
