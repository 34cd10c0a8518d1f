#pragma once

#include <memory>

#include "BLCommonRootViewController.h"
#include "ToolIdentifier.h"

namespace brindle {

// The sound tool controller for `tool`; null for a tool that is not a
// sound tool or has no window yet.
std::unique_ptr<BLCommonRootViewController> makeAudioTool(ToolIdentifier tool);

}  // namespace brindle
