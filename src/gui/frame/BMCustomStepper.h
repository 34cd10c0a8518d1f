#pragma once

#include <QSpinBox>

namespace brindle {

// The GIF loop count: 0 to 65535, what the file's loop field holds.
class BMCustomStepper : public QSpinBox {
    Q_OBJECT
  public:
    explicit BMCustomStepper(QWidget* parent = nullptr) : QSpinBox(parent) { setRange(0, 65535); }
};

}  // namespace brindle
