#pragma once

#include <QAbstractListModel>

#include "BLToolCatalogue.h"

namespace brindle {

// One module's list for the sidebar table: the title as display text (empty
// when absent), the prepared icon as decoration (null when absent).
class BLModuleToolModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    void setTools(BLModuleToolList tools);
    const BLModuleToolList& tools() const { return tools_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    BLModuleToolList tools_;
};

}  // namespace brindle
