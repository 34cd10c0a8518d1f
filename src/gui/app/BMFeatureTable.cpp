#include "BMFeatureTable.h"

#include <QVBoxLayout>

#include "BLTableView.h"
#include "BMNewUIObservableObject.h"
#include "ToolNavigation.h"

namespace brindle {

BMFeatureTable::BMFeatureTable(BMNewUIObservableObject* model, QWidget* parent)
    : QWidget(parent), model_(model), table_(new BLTableView(this)) {
    setObjectName(QStringLiteral("featureTable"));
    setFixedWidth(columnWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(table_);
    table_->setBlDelegete(this);
    // The window's Up and Down keys step through the tools; the list's own
    // arrow keys would only move an invisible cursor.
    table_->setFocusPolicy(Qt::NoFocus);
    // The list shows the window behind it; only its base is made clear, so
    // every other colour still follows the appearance.
    QPalette clear;
    clear.setBrush(QPalette::Base, Qt::transparent);
    table_->setPalette(clear);
}

void BMFeatureTable::refresh() {
    ToolNavigation* delegete = model_ ? model_->delegete() : nullptr;
    if (!delegete) return;
    const BLModule module = delegete->currentModule();
    const BLModuleToolList& list = delegete->tools(module);
    if (table_->module() != module || table_->tools() != list) table_->setTools(module, list);
    int row = -1;
    if (const auto selected = delegete->selectedModuleTool()) {
        for (int i = 0; i < static_cast<int>(list.size()); ++i)
            if (list[i] == selected) row = i;
    }
    table_->setShownRow(row);
}

void BMFeatureTable::showHelpPage(int row) {
    ToolNavigation* delegete = model_ ? model_->delegete() : nullptr;
    if (!delegete) return;
    if (delegete->currentModule() == BLModule::help) {
        // The table has flashed the row already.
        delegete->showHelpPage(row);
    } else {
        const BLModuleToolList& list = delegete->tools(delegete->currentModule());
        if (row >= 0 && row < static_cast<int>(list.size())) delegete->selectTool(list[row]);
    }
    model_->announceChange();
}

}  // namespace brindle
