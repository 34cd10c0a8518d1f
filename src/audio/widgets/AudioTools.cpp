#include "AudioTools.h"

namespace brindle {

std::unique_ptr<BLCommonRootViewController> makeAudioTool(ToolIdentifier tool) {
    switch (tool) {
        default:
            return nullptr;
    }
}

}  // namespace brindle
