#pragma once

#include <QPointer>
#include <QWidget>

namespace brindle {

class BLPlayerCropView;

// Black stage for the Region Clipper's preview: the player view (its child
// from the view file) with the crop overlay stacked above it. The player view
// sits a handle's width inside the stage so every handle of a frame around
// the whole picture stays within reach of the mouse.
class BLPlayerTopView : public QWidget {
    Q_OBJECT
  public:
    explicit BLPlayerTopView(QWidget* parent = nullptr);

    // The overlay, made on first use above the other children.
    BLPlayerCropView* cView();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

  private:
    void layOut();

    QPointer<BLPlayerCropView> cView_;
};

}  // namespace brindle
