#include "VideoTools.h"

#include "BLRegionCropper.h"

namespace brindle {

std::unique_ptr<BLCommonRootViewController> makeVideoTool(ToolIdentifier tool) {
    switch (tool) {
        case ToolIdentifier::RegionClipper:
            return std::make_unique<BLRegionCropper>();
        default:
            return nullptr;
    }
}

}  // namespace brindle
