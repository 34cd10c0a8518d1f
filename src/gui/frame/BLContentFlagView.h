#pragma once

#include <QWidget>

namespace brindle {

// Marks the parts of a tool's view that belong to its loaded state; the
// controller shows either these or the drop area.
class BLContentFlagView : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
};

}  // namespace brindle
