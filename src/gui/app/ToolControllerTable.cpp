/*
 * Builds the default factory: it looks up the tool's descriptor, returns null for an unknown
 * identifier, and sends tools of the Video group to makeVideoTool and all others to makeAudioTool.
 */
#include "ToolControllerTable.h"

#include "AudioTools.h"
#include "VideoTools.h"

namespace brindle {

ToolControllerFactory defaultToolControllerFactory() {
    return [](ToolIdentifier tool) -> std::unique_ptr<BLCommonRootViewController> {
        const ToolDescriptor* row = descriptorOf(tool);
        if (!row) return nullptr;
        return row->group == ToolGroup::Video ? makeVideoTool(tool) : makeAudioTool(tool);
    };
}

}  // namespace brindle
