#pragma once

#include <QColor>
#include <QPushButton>

namespace brindle {

// A module button of the classic window: pushed on and off, its picture
// above its title. Classic: picture and title painted in `tintColor`, and a
// faint dark rounded fill while on; navigation: the system's button over
// that fill.
class BLSpecificButton : public QPushButton {
    Q_OBJECT
  public:
    explicit BLSpecificButton(QWidget* parent = nullptr);

    QColor tintColor() const { return tintColor_; }
    void setTintColor(const QColor& colour);

    // Where the classic look draws the picture and the title: a 30-point box
    // centred at the top less 4 points each side, and a 12-point line under
    // it, moved up by 4.
    QRect imageRect() const;
    QRect titleRect() const;
    // The fill while on: the bounds less 6 points left and right.
    QRect onFillRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tintColor_;
};

}  // namespace brindle
