#pragma once

#include <QPointer>
#include <QWidget>

#include "BLTableViewDelegete.h"

namespace brindle {

class BLTableView;
class BMNewUIObservableObject;

// The navigation look's tool list: the current module's entries, the
// selected tool's row marked; a tap selects (or, in help, jumps the guide).
class BMFeatureTable : public QWidget, public BLTableViewDelegete {
    Q_OBJECT
  public:
    static constexpr int columnWidth = 220;
    static constexpr int padding = 6;

    explicit BMFeatureTable(BMNewUIObservableObject* model, QWidget* parent = nullptr);

    BLTableView* table() const { return table_; }
    // Reads the module, list and selection from the delegate again.
    void refresh();
    void showHelpPage(int row) override;

  private:
    QPointer<BMNewUIObservableObject> model_;
    BLTableView* table_;
};

}  // namespace brindle
