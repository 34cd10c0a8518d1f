#pragma once

#include <QListView>
#include <QPointer>

#include "BLModule.h"
#include "BLToolCatalogue.h"

namespace brindle {

class BLTableViewDelegete;
class BLTableCellView;
class BLHelperCellView;
class BLModuleToolModel;

// The sidebar's table: the current module's list, one row per entry. Which
// row is highlighted is the holder's to say (`setShownRow`): the table keeps no
// selection of its own, so a click on the highlighted row still reports.
class BLTableView : public QListView {
    Q_OBJECT
  public:
    // Tools: 48-point rows 10 points apart; help: 32-point rows 2 apart.
    static constexpr int toolRowHeight = 48;
    static constexpr int toolRowSpacing = 10;
    static constexpr int helpRowHeight = 32;
    static constexpr int helpRowSpacing = 2;

    explicit BLTableView(QWidget* parent = nullptr);
    ~BLTableView() override;

    // Weak: the table never owns its delegate.
    BLTableViewDelegete* blDelegete() const { return blDelegete_; }
    void setBlDelegete(BLTableViewDelegete* delegete) { blDelegete_ = delegete; }

    // Shows `tools` as the list of `module` (reloads the table).
    void setTools(BLModule module, BLModuleToolList tools);
    BLModule module() const { return module_; }
    const BLModuleToolList& tools() const;

    // The row whose tool is shown, highlighted; -1 for none. Help rows are
    // never highlighted.
    void setShownRow(int row);
    int shownRow() const { return shownRow_; }

    static int rowPitch(BLModule module);

    BLTableCellView* cellView() const { return cellView_; }
    BLHelperCellView* helperCellView() const { return helperCellView_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    BLTableViewDelegete* blDelegete_ = nullptr;
    BLModule module_ = BLModule::video;
    int shownRow_ = -1;
    BLModuleToolModel* model_;
    BLTableCellView* cellView_;
    BLHelperCellView* helperCellView_;
};

}  // namespace brindle
