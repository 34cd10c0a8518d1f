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

// The controllers the window uses: each tool's own where it has one, a
// placeholder otherwise.
ToolControllerFactory defaultToolControllerFactory();

// Stands in for a tool whose window is not built yet: the drop area of its
// kind, whose drops and imports are ignored.
class BLPlaceholderToolController : public BLCommonRootViewController {
    Q_OBJECT
  public:
    explicit BLPlaceholderToolController(ToolIdentifier tool, QObject* parent = nullptr)
        : BLCommonRootViewController(parent), tool_(tool) {}

    ToolIdentifier toolIdentifier() const override { return tool_; }
    void importURLs(const QList<QUrl>&) override {}

  private:
    ToolIdentifier tool_;
};

}  // namespace brindle
