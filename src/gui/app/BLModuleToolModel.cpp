/*
 * Exposes one shared entry list as a flat list model. setTools swaps the whole list inside a model
 * reset, so attached views drop every row and fetch them again.
 */
#include "BLModuleToolModel.h"

namespace brindle {

void BLModuleToolModel::setTools(BLModuleToolList tools) {
    beginResetModel();
    tools_ = std::move(tools);
    endResetModel();
}

int BLModuleToolModel::rowCount(const QModelIndex& parent) const {
    // A valid parent would be a child level, which this flat list never has, so it gets no rows.
    return parent.isValid() ? 0 : static_cast<int>(tools_.size());
}

QVariant BLModuleToolModel::data(const QModelIndex& index, int role) const {
    // Rows past the end or invalid indices answer with an empty variant for every role.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const BLModuleTool& tool = *tools_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return tool.title().value_or(QString());
        case Qt::DecorationRole:
            return tool.icon().value_or(QImage());
        default:
            return {};
    }
}

}  // namespace brindle
