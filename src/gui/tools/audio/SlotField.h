#pragma once

#include <QLabel>

namespace brindle {

// A read-only field of the mixer's slots: the file's name inside a border
// drawn from the look's text colour, so the field shows in light and dark
// alike (the style's own sunken frame vanishes on a dark window).
class SlotField : public QLabel {
    Q_OBJECT
  public:
    explicit SlotField(QWidget* parent = nullptr);

    // The border's colour in `palette`: its text a third of the way over
    // its window.
    static QColor borderColor(const QPalette& palette);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace brindle
