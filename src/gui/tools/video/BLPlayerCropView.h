#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

namespace brindle {

class PlayerView;

// The Region Clipper's overlay: dims the picture outside a yellow frame with
// eight handles and lets the mouse move and resize the frame. Geometry is kept
// with the origin at the bottom-left corner of the overlay (y grows upwards),
// so handle 0 is the bottom-left corner and handle 2 the top-left one on
// screen; Qt's top-left coordinates are converted at painting and at the mouse.
class BLPlayerCropView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QRectF cropRect READ cropRect NOTIFY cropRectChanged)

  public:
    static constexpr int kNothing = -1;
    static constexpr int kWholeFrame = 100;
    static constexpr double kHandleSize = 12;
    static constexpr double kMinimumSide = 18;

    explicit BLPlayerCropView(QWidget* parent = nullptr);

    bool isNeedReloadCropRect() const { return isNeedReloadCropRect_; }
    // On: the frame goes back to the whole video area as soon as there is one.
    void setNeedReloadCropRect(bool on);
    // The frame, bottom-left origin; the zero rectangle until a picture shows.
    QRectF cropRect() const { return cropRect_; }
    double r() const { return r_; }
    int select_vertex_rect_flag() const { return select_vertex_rect_flag_; }

    // The picture's place (the player view's videoBounds), bottom-left origin;
    // empty without a picture.
    QRectF videoArea() const;
    // Handle `index` (0 to 7), bottom-left origin.
    QRectF handleRect(int index) const;
    // Rectangles with the bottom-left origin and the widget's own, both ways.
    QRectF toWidget(const QRectF& rect) const;
    QPointF fromWidget(const QPointF& point) const;

    // Makes `rect` the frame unless it is under 18 x 18; an axis on which it
    // would leave the video area keeps the old frame's place and size.
    // Whether anything changed.
    bool acceptRect(QRectF rect);

    // The frame over a picture of `picture` pixels, counted from the
    // picture's top-left corner; empty while no picture shows.
    QRectF pictureRegion(const QSizeF& picture) const;
    // Puts the frame on `region` (picture pixels, top-left origin) through the
    // same acceptance as a drag.
    bool setPictureRegion(const QRectF& region, const QSizeF& picture);

    // The player view under the overlay: the container's first PlayerView.
    PlayerView* playerView() const;

  signals:
    void cropRectChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // Keeps the frame on the same part of the picture when the video area
    // moves or changes size, and resets it when asked to.
    void followVideoArea();
    void watchPlayerView();
    void dragBy(double dx, double dy);
    void setCrop(const QRectF& rect);

    bool isNeedReloadCropRect_ = false;
    QRectF cropRect_;
    const double r_ = 6.0;
    int select_vertex_rect_flag_ = kNothing;

    QRectF laidOn_;  // the video area the frame was last placed on
    QPointF lastMouse_;
    QPointer<PlayerView> watched_;
};

}  // namespace brindle
