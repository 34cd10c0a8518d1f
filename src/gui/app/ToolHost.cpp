/*
 * Caches one controller per tool identifier in a map, making it through the factory on first
 * request and parenting its view to the shelf. all() walks the tool table in order and fills in
 * any missing controllers; owning() searches the map by view; stopAllJobs acts only on controllers
 * already made.
 */
#include "ToolHost.h"

#include "BLRootView.h"

namespace brindle {

ToolHost::ToolHost(ToolControllerFactory factory) : factory_(std::move(factory)) {}

BLCommonRootViewController* ToolHost::controller(ToolIdentifier tool) {
    auto found = controllers_.find(tool);
    if (found != controllers_.end()) return found->second.get();
    // Checked before the factory, so an identifier with no descriptor never reaches it and is
    // never cached.
    if (!descriptorOf(tool)) return nullptr;
    std::unique_ptr<BLCommonRootViewController> made = factory_ ? factory_(tool) : nullptr;
    // A null from the factory is not cached either, so the next request asks the factory again.
    if (!made) return nullptr;
    // Loaded at once, as each tool's interface is, and kept off screen.
    made->view()->setParent(shelf_);
    BLCommonRootViewController* raw = made.get();
    controllers_.emplace(tool, std::move(made));
    return raw;
}

std::vector<BLCommonRootViewController*> ToolHost::all() {
    std::vector<BLCommonRootViewController*> every;
    for (const ToolDescriptor& row : toolTable())
        if (BLCommonRootViewController* c = controller(row.id)) every.push_back(c);
    return every;
}

BLCommonRootViewController* ToolHost::owning(const QWidget* view) const {
    if (!view) return nullptr;
    for (const auto& [tool, c] : controllers_)
        if (c->view() == view) return c.get();
    return nullptr;
}

void ToolHost::stopAllJobs() {
    for (auto& [tool, c] : controllers_)
        if (c->isRunningJob()) c->stopCommand()->setBoolValue(true);
    // Called for every controller; one with no running job returns at once.
    for (auto& [tool, c] : controllers_) c->finishBeforeQuit();
}

}  // namespace brindle
