#pragma once

#include <QColor>
#include <QWidget>

namespace brindle {

// The classic window's second bar: a strip filled with `bgcolor`, naming the
// list below it. Its holder clips it; the bar slides within the holder.
class BLSecondbarView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor bgcolor READ bgcolor WRITE setBgcolor)

  public:
    explicit BLSecondbarView(QWidget* parent = nullptr);

    QColor bgcolor() const { return bgcolor_; }
    void setBgcolor(const QColor& colour);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor bgcolor_ = QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f);
};

}  // namespace brindle
