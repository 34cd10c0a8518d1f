#pragma once

#include <QColor>
#include <QWidget>

namespace brindle {

// A plain coloured background, optionally with a one-point line down its right
// edge; where `isCanMoveWindow` is on, dragging it moves the window.
class BLColorView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(bool hasLine READ hasLine WRITE setHasLine)
    Q_PROPERTY(bool isCanMoveWindow READ isCanMoveWindow WRITE setCanMoveWindow)

  public:
    explicit BLColorView(QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& colour);
    bool hasLine() const { return hasLine_; }
    void setHasLine(bool on);
    bool isCanMoveWindow() const { return isCanMoveWindow_; }
    void setCanMoveWindow(bool on) { isCanMoveWindow_ = on; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QColor color_ = Qt::transparent;
    bool hasLine_ = false;
    bool isCanMoveWindow_ = false;
};

}  // namespace brindle
