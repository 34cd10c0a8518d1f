#pragma once

namespace brindle {

class BLTableView;

// Told about every click on a row of the sidebar table, in every module.
class BLTableViewDelegete {
  public:
    virtual ~BLTableViewDelegete() = default;
    virtual void showHelpPage(int row) = 0;
};

}  // namespace brindle
