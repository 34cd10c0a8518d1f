#pragma once

// A decorative row of thin red bars that scrolls to the left while sound
// plays: one step of a bar and its gap per tick of a 200 ms timer.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <memory>

#include "TimerSource.h"

namespace brindle {

class BLAudioAdvancedPlayer : public QWidget {
    Q_OBJECT

  public:
    static constexpr double xSpace = 10;  // gap between bars, logical pixels
    static constexpr double piece_w = 3;  // bar width
    static constexpr int kTickMs = 200;

    explicit BLAudioAdvancedPlayer(QWidget* parent = nullptr);
    ~BLAudioAdvancedPlayer() override;

    // The bars shown, left to right, in the view's coordinates.
    const QList<QRectF>& pieceRecs() const { return pieceRecs_; }
    QColor backgroundColor = QColor(0, 0, 0);

    // Starts scrolling at once, then every 200 ms; parks it again. A new view
    // is parked.
    void resume();
    void park();
    bool isRunning() const { return timer->isActive(); }

    // One step: the first bar goes, the others move left, a new one comes in
    // at the right. Creates the row when there is none.
    void tick();

    // The 200 ms timer from TimerSource::current() whose ticks scroll the row.
    std::unique_ptr<Timer> timer;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QRectF barArea() const;
    // A bar at `x` of the bar area, shortened at both ends by a random amount;
    // false when the area is too low for any bar.
    bool makeBar(double x, QRectF* bar) const;
    void createBars();

    QList<QRectF> pieceRecs_;
};

}  // namespace brindle
