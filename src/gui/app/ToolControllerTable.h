#pragma once

#include <functional>
#include <memory>

#include "BLCommonRootViewController.h"
#include "ToolTable.h"

namespace brindle {

// Makes the controller of a tool; the window asks once per tool.
using ToolControllerFactory =
    std::function<std::unique_ptr<BLCommonRootViewController>(ToolIdentifier)>;

// The controllers the window uses: each tool of the tool table made by its
// list's maker (makeVideoTool, makeAudioTool); null for an identifier that
// names no tool.
ToolControllerFactory defaultToolControllerFactory();

}  // namespace brindle
