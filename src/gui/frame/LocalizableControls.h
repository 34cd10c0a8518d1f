#pragma once

#include <QPushButton>

namespace brindle {

// A push button of the tools' operations (Save, Play...). Classic: flat on a
// rounded light-blue fill, full while pressed; navigation: the system look,
// at most 28 px high.
class BLOperationButton : public QPushButton {
    Q_OBJECT
  public:
    explicit BLOperationButton(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Keeps its title centred in its parent: sizes are final only once the
// parent is laid out, so it centres again on each parent resize.
class BLLayoutCenterButton : public QPushButton {
    Q_OBJECT
  public:
    explicit BLLayoutCenterButton(QWidget* parent = nullptr);
    void recentre();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
};

// A flat, underlined button in the link colour.
class BLLinkButton : public QPushButton {
    Q_OBJECT
  public:
    explicit BLLinkButton(QWidget* parent = nullptr);

  protected:
    bool event(QEvent* event) override;

  private:
    void restyle();
};

}  // namespace brindle
