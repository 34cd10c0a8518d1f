#include "VideoTools.h"

namespace brindle {

std::unique_ptr<BLCommonRootViewController> makeVideoTool(ToolIdentifier tool) {
    switch (tool) {
        default:
            return nullptr;
    }
}

}  // namespace brindle
