/*
 * A list view that owns its model and both delegates. setTools picks the delegate by module before
 * reloading the rows. The highlight lives in shownRow_, outside any selection. Each left press on
 * a row flashes that row when the module is help, then reports the row to the delegete.
 */
#include "BLTableView.h"

#include <QMouseEvent>

#include "BLModuleToolModel.h"
#include "BLTableCellView.h"
#include "BLTableViewDelegete.h"

namespace brindle {

BLTableView::BLTableView(QWidget* parent)
    : QListView(parent),
      model_(new BLModuleToolModel(this)),
      cellView_(new BLTableCellView(this)),
      helperCellView_(new BLHelperCellView(this)) {
    setModel(model_);
    setItemDelegate(cellView_);
    // With selection off, the view never marks rows itself; setShownRow is the only way a row is
    // highlighted.
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

BLTableView::~BLTableView() = default;

void BLTableView::setTools(BLModule module, BLModuleToolList tools) {
    module_ = module;
    // The delegate is set before the model reset, so the reloaded rows are laid out with that
    // module's size hint.
    setItemDelegate(module == BLModule::help ? static_cast<QAbstractItemDelegate*>(helperCellView_)
                                             : cellView_);
    model_->setTools(std::move(tools));
}

const BLModuleToolList& BLTableView::tools() const {
    return model_->tools();
}

void BLTableView::setShownRow(int row) {
    // Setting the same row again does nothing and skips the repaint.
    if (row == shownRow_) return;
    shownRow_ = row;
    viewport()->update();
}

int BLTableView::rowPitch(BLModule module) {
    // Worked: tool rows repeat every 58 points, help rows every 34.
    return module == BLModule::help ? helpRowHeight + helpRowSpacing
                                    : toolRowHeight + toolRowSpacing;
}

void BLTableView::mousePressEvent(QMouseEvent* event) {
    // The base handler runs first. Presses outside any row and non-left buttons stop after it.
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    if (module_ == BLModule::help) helperCellView_->flash(index.row());
    // The delegete hears about a click on any row in any module, and with no delegete set the
    // click is only flashed.
    if (blDelegete_) blDelegete_->showHelpPage(index.row());
}

}  // namespace brindle
