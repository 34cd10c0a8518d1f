#pragma once

#include <optional>

#include "BLModule.h"
#include "BLToolCatalogue.h"

namespace brindle {

// The sidebar's selection, as both looks show it: the module shown and the
// row chosen in each of the two lists (the help page has none). The window
// keeps one and tells the looks when it changes.
class ToolSelection {
  public:
    BLModule module() const { return module_; }
    // False when `module` was shown already.
    bool setModule(BLModule module) {
        if (module == module_) return false;
        module_ = module;
        return true;
    }
    // The row chosen in `module`'s list; -1 for the help page.
    int row(BLModule module) const {
        return module == BLModule::video ? videoRow_ : module == BLModule::audio ? audioRow_ : -1;
    }
    int row() const { return row(module_); }
    void setRow(BLModule module, int row) {
        if (module == BLModule::video) videoRow_ = row;
        if (module == BLModule::audio) audioRow_ = row;
    }
    // The tool the row chosen in `module`'s list names.
    std::optional<ToolIdentifier> tool(BLModule module) const {
        if (module == BLModule::help) return std::nullopt;
        return BLToolCatalogue::toolOfListIndex(module, row(module));
    }

  private:
    BLModule module_ = BLModule::video;
    int videoRow_ = 0;
    int audioRow_ = 0;
};

}  // namespace brindle
