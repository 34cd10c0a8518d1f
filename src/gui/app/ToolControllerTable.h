#pragma once

#include <QObject>

#include <array>
#include <functional>
#include <memory>

#include "BLCommonRootViewController.h"
#include "ToolIdentifier.h"

namespace brindle {

// One row of the table that ties a tool to the controller the window makes
// for it.
struct ToolControllerRow {
    ToolIdentifier tool;
    const char* controllerClass;
    const char* interfaceFile;
    const char* property;  // the name the application delegate keeps it under
};

// The twelve tools in the order the application delegate holds them.
extern const std::array<ToolControllerRow, 12> toolControllerTable;
const ToolControllerRow* toolControllerRow(ToolIdentifier tool);

// Makes the controller of a tool; the window asks once per tool.
using ToolControllerFactory =
    std::function<std::unique_ptr<BLCommonRootViewController>(ToolIdentifier)>;

// The controllers the window uses: each tool's own; null for an identifier
// that names no tool.
ToolControllerFactory defaultToolControllerFactory();

}  // namespace brindle
