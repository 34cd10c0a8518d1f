#include "ToolControllerTable.h"

#include "AudioTools.h"
#include "VideoTools.h"

namespace brindle {

const std::array<ToolControllerRow, 12> toolControllerTable{{
    {ToolIdentifier::VideoTrimmer, "BLVideoCropper", "BLVideoCropper", "videoCropper"},
    {ToolIdentifier::RegionClipper, "BLRegionCropper", "BLRegionCropper", "videoRegionCropper"},
    {ToolIdentifier::ConvertToGif, "BLVideoCoverter", "BLVideoCoverter", "videoConvert"},
    {ToolIdentifier::SpeedChanger, "BLVideoRegulator", "BLVideoRegulator", "videoRegulator"},
    {ToolIdentifier::AudioExtractor, "BLVideoExtractAudio", "BLVideoExtractAudio",
     "videoExtractor"},
    {ToolIdentifier::VideoJoiner, "BLVideoStitcher", "BLVideoStitcher", "videoStitcher"},
    {ToolIdentifier::AudioTrimmer, "BLAudioTrimmer", "BLAudioTrimmer", "audioTrimmer"},
    {ToolIdentifier::AudioGovernor, "BLAudioGovernor", "BLAudioGovernor", "audioGovernor"},
    {ToolIdentifier::VoiceChanger, "BLVoiceChanger", "BLVoiceChanger", "voiceChanger"},
    {ToolIdentifier::AudioJoiner, "BLAudioJoiner", "BLAudioJoiner", "audioJoiner"},
    {ToolIdentifier::AudioMixer, "BLAudioMixer", "BLAudioMixer", "audioMixer"},
    {ToolIdentifier::NoiseReduction, "BLNoiseReduction", "BLNoiseReduction", "noiseReduction"},
}};

const ToolControllerRow* toolControllerRow(ToolIdentifier tool) {
    for (const ToolControllerRow& row : toolControllerTable)
        if (row.tool == tool) return &row;
    return nullptr;
}

ToolControllerFactory defaultToolControllerFactory() {
    return [](ToolIdentifier tool) -> std::unique_ptr<BLCommonRootViewController> {
        if (!toolControllerRow(tool)) return nullptr;
        if (auto made = makeVideoTool(tool)) return made;
        return makeAudioTool(tool);
    };
}

}  // namespace brindle
