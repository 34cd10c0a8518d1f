#pragma once

#include <memory>

#include "BLCommonRootViewController.h"
#include "ToolIdentifier.h"

namespace brindle {

// The movie tool controller for `tool`; null for a tool that is not a
// movie tool or has no window yet.
std::unique_ptr<BLCommonRootViewController> makeVideoTool(ToolIdentifier tool);

}  // namespace brindle
