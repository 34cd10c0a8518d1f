/*
 * Maps each sound tool identifier to its controller class. Each call makes a new controller, owned
 * by the caller.
 */
#include "AudioTools.h"

#include "BLAudioGovernor.h"
#include "BLAudioJoiner.h"
#include "BLAudioMixer.h"
#include "BLAudioTrimmer.h"
#include "BLNoiseReduction.h"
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
        case ToolIdentifier::AudioMixer:
            return std::make_unique<BLAudioMixer>();
        case ToolIdentifier::VoiceChanger:
            return std::make_unique<BLVoiceChanger>();
        case ToolIdentifier::NoiseReduction:
            return std::make_unique<BLNoiseReduction>();
        // Every other identifier gives null, so callers must check the result before using it.
        default:
            return nullptr;
    }
}

}  // namespace brindle
