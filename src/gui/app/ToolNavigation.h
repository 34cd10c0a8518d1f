#pragma once

#include <QObject>

#include <memory>

#include "BLModule.h"
#include "BLToolCatalogue.h"

namespace brindle {

// What the navigation look asks of the window and tells it: the module shown,
// its list, the tool chosen. The window answers; the look knows nothing else
// of it, so it sits below the window instead of calling back into its owner.
class ToolNavigation {
  public:
    virtual ~ToolNavigation() = default;
    virtual BLModule currentModule() const = 0;
    virtual const BLModuleToolList& tools(BLModule module) = 0;
    virtual std::shared_ptr<BLModuleTool> selectedModuleTool() = 0;
    virtual void selectTool(const std::shared_ptr<BLModuleTool>& entry) = 0;
    virtual void showHelpPage(int row) = 0;
    // A module button was pressed; `sender` is the button.
    virtual void goVideoWithSender(QObject* sender) = 0;
    virtual void goAudioWithSender(QObject* sender) = 0;
    virtual void goHelpWithSender(QObject* sender) = 0;
};

}  // namespace brindle
