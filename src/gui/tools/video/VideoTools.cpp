/*
 * Maps a movie tool identifier to a new controller for that tool, owned by the caller.
 */
#include "VideoTools.h"

#include "BLRegionCropper.h"
#include "BLVideoCoverter.h"
#include "BLVideoCropper.h"
#include "BLVideoExtractAudio.h"
#include "BLVideoRegulator.h"
#include "BLVideoStitcher.h"

namespace brindle {

std::unique_ptr<BLCommonRootViewController> makeVideoTool(ToolIdentifier tool) {
    switch (tool) {
        case ToolIdentifier::RegionClipper:
            return std::make_unique<BLRegionCropper>();
        case ToolIdentifier::VideoTrimmer:
            return std::make_unique<BLVideoCropper>();
        case ToolIdentifier::AudioExtractor:
            return std::make_unique<BLVideoExtractAudio>();
        case ToolIdentifier::SpeedChanger:
            return std::make_unique<BLVideoRegulator>();
        case ToolIdentifier::ConvertToGif:
            return std::make_unique<BLVideoCoverter>();
        case ToolIdentifier::VideoJoiner:
            return std::make_unique<BLVideoStitcher>();
        // Every other identifier, including those of tools that are not movie tools, yields null,
        // so callers must check the result.
        default:
            return nullptr;
    }
}

}  // namespace brindle
