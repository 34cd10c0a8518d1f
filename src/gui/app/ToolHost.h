#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "ToolControllerTable.h"

namespace brindle {

// Owns the tools' controllers: makes each on first use through the factory,
// keeps the views not shown on a hidden shelf, and at quit stops every job and
// waits for each to clean up. The window decides what is shown; the host only
// holds.
class ToolHost {
  public:
    explicit ToolHost(ToolControllerFactory factory);
    ToolHost(const ToolHost&) = delete;
    ToolHost& operator=(const ToolHost&) = delete;
    // Tools first: a job still running ends (and cleans up) while its views exist.
    ~ToolHost() { clear(); }

    // Where views wait while another is shown; set once the window exists.
    void setShelf(QWidget* shelf) { shelf_ = shelf; }
    QWidget* shelf() const { return shelf_; }

    // The tool's controller, made on first use; none for the help page, no
    // tool, or a tool the factory does not make.
    BLCommonRootViewController* controller(ToolIdentifier tool);
    bool has(ToolIdentifier tool) const { return controllers_.count(tool) != 0; }
    // Every tool of the tool table, made where missing, in its order.
    std::vector<BLCommonRootViewController*> all();
    // The controller whose view `view` is; none when it is no tool's.
    BLCommonRootViewController* owning(const QWidget* view) const;

    // Every running job is told to stop first, so they wind down together;
    // then each tool waits, bounded, for its own job's end.
    void stopAllJobs();
    void clear() { controllers_.clear(); }

  private:
    ToolControllerFactory factory_;
    QPointer<QWidget> shelf_;
    std::map<ToolIdentifier, std::unique_ptr<BLCommonRootViewController>> controllers_;
};

}  // namespace brindle
