#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

#include "MediaTime.h"

namespace brindle {

// Told about every change the user makes to the selection while dragging.
class BLSliderViewDelegete {
  public:
    virtual ~BLSliderViewDelegete() = default;
    // selectFlag: 16 when the start moved, 1 when the end moved.
    virtual void sliderViewRangeChanged(const TimeRange& range, int selectFlag) = 0;
};

// The time-range selector over a media item: a line with a start and an end
// handle. Keeps the selection at least min_duration long and inside the media.
class BLSliderView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSelectNone = 0;
    static constexpr int kSelectStart = 16;
    static constexpr int kSelectEnd = 1;
    static constexpr double chute_height = 2;
    static constexpr double min_duration = 3;
    static constexpr double kHandleSize = 16;

    explicit BLSliderView(QWidget* parent = nullptr);

    TimeRange range() const { return range_; }
    void setRange(const TimeRange& range);
    double duration() const { return duration_; }
    void setDuration(double seconds);
    BLSliderViewDelegete* delegete() const { return delegete_; }
    void setDelegete(BLSliderViewDelegete* delegete) { delegete_ = delegete; }
    int selectFlag() const { return selectFlag_; }

    static QColor chute_color() { return QColor(255, 0, 0); }
    static QColor slider_color() { return QColor(0, 255, 0); }
    static QColor slider_selected_color() { return QColor(255, 0, 0); }

    // The bounds less 10 px at each side and 2 px at top and bottom.
    QRectF safeAreaRect() const;
    // Where a time in seconds falls; the working rectangle's left edge when
    // there is no length to map onto.
    double xForTime(double seconds) const;
    // The time under `x`, inside the part shown.
    double timeForX(double x) const;

    // The zoom: the part of the media the slider spans, from `visibleStart`
    // for `visibleLength` seconds (the whole media unless zoomed in). Never
    // shorter than `kShortestVisible` (or the media), never outside it.
    static constexpr double kShortestVisible = 1.0;
    // Times a handle dragged with Shift held lands on: the nearest one to the
    // pointer (the selection's floor and the media's ends still hold).
    void setSnapPoints(std::vector<double> seconds);
    // The play position, drawn as a thin line where it falls in the part
    // shown; none draws nothing.
    std::optional<double> playhead() const { return playhead_; }
    void setPlayhead(std::optional<double> seconds);
    // Scrolls a zoomed slider, its length kept, so that `seconds` shows.
    void reveal(double seconds);
    static constexpr double kZoomStep = 2.0;
    double visibleStart() const { return viewStart_; }
    double visibleLength() const { return viewLength_ > 0 ? viewLength_ : duration_; }
    bool isZoomed() const { return duration_ > 0 && visibleLength() < duration_; }
    void setVisibleRange(double start, double length);
    // Zooms by `factor` (above 1: in) keeping `anchorSeconds` where it is.
    void zoomBy(double factor, double anchorSeconds);
    // In and out by one step around the selection's middle when it shows,
    // else around the middle of the part shown.
    void zoomIn();
    void zoomOut();
    // The selection with a little room at each side; the whole media.
    void zoomToSelection();
    void zoomToWhole();

  signals:
    // The part shown changed (a zoom or a scroll).
    void visibleRangeChanged(double start, double length);

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Ctrl+wheel zooms around the pointer; the wheel alone scrolls a zoomed slider.
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QRectF handleRect(double seconds) const;
    double startSeconds() const;
    double endSeconds() const;

    TimeRange range_ = TimeRange::zero();
    double duration_ = 0;
    BLSliderViewDelegete* delegete_ = nullptr;
    int selectFlag_ = kSelectNone;
    double viewStart_ = 0;
    double viewLength_ = 0;  // 0: the whole media
    std::vector<double> snapPoints_;  // sorted
    std::optional<double> playhead_;
};

}  // namespace brindle
