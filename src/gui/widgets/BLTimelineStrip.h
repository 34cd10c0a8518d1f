#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

namespace brindle {

class BLSliderView;

// A movie's timeline above its range slider: pictures along the part the
// slider spans, the sound's outline under them, and a tick at every place a
// fast cut copies from. It follows the slider's zoom and maps time to x as
// the slider does, so a tick sits right above where a handle lands on it.
// It makes nothing itself: it asks for the pictures it lacks
// (`picturesWanted`) and shows what it is given; until a slot's own picture
// comes, the nearest one it has stands in.
class BLTimelineStrip : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kPictureHeight = 44;
    static constexpr int kOutlineHeight = 14;
    static constexpr int kTickHeight = 6;

    explicit BLTimelineStrip(QWidget* parent = nullptr);

    // The slider whose zoom and mapping the strip takes.
    void follow(BLSliderView* slider);
    // A new movie of `seconds` whose pictures are `pictureSize` (upright):
    // everything of the one before goes.
    void setMovie(double seconds, QSize pictureSize);
    void clear();
    // A picture made for the time `seconds`.
    void setPicture(double seconds, const QImage& image);
    // The sound's outline as computed in a 1 x 1 area over the whole movie.
    void setOutline(const QList<QPointF>& unitPoints);
    void setCutPoints(std::vector<double> seconds);
    const std::vector<double>& cutPoints() const { return cuts_; }

    // Where a time falls, in the strip's own coordinates (the slider's
    // mapping, moved over).
    double xForTime(double seconds) const;
    // The slots shown now: the time each one's picture is of, and its place.
    struct Slot {
        double seconds = 0;
        QRectF rect;
    };
    std::vector<Slot> visibleSlots() const;
    // What hovering at `x` says: the time of the picture there, empty where
    // there is none.
    QString hoverText(double x) const;
    bool hasPicture(double seconds) const;

  signals:
    // The times of the slots shown whose pictures have not been given, and
    // the size they are drawn at. Sent after a change settles (one event).
    void picturesWanted(const std::vector<double>& seconds, QSize size);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    // Asks for what the slots lack, once the events of a change are through.
    void scheduleWant();
    void want();
    double visibleStart() const;
    double visibleLength() const;
    double slotWidth() const;
    QRectF pictureBand() const;
    QRectF outlineBand() const;
    const QImage* pictureNear(double seconds) const;

    QPointer<BLSliderView> slider_;
    double duration_ = 0;
    QSize pictureSize_;
    std::map<int64_t, QImage> pictures_;  // by the millisecond of their time
    QList<QPointF> outline_;
    std::vector<double> cuts_;
    bool wantQueued_ = false;
};

}  // namespace brindle
