/*
 * Maps a tool identifier to its controller: the trimmer gets BLVideoCropper, the audio extractor
 * gets BLVideoExtractAudio, and every other tool gets nullptr.
 */
#include "VideoTools.h"

#include "BLVideoCropper.h"
#include "BLVideoExtractAudio.h"

namespace brindle {

std::unique_ptr<BLCommonRootViewController> makeVideoTool(ToolIdentifier tool) {
    switch (tool) {
        case ToolIdentifier::VideoTrimmer:
            return std::make_unique<BLVideoCropper>();
        case ToolIdentifier::AudioExtractor:
            return std::make_unique<BLVideoExtractAudio>();
        default:
            return nullptr;
    }
}

}  // namespace brindle
