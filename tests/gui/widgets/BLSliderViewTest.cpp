#include "BLSliderView.h"

#include "PixelCheck.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace brindle {

// Readable ranges in failure messages.
void PrintTo(const TimeRange& range, std::ostream* os) {
    *os << range.toString();
}

namespace {

using test::blend;
using test::centroidX;
using test::near;
using test::shot;

constexpr int kHeight = 40;  // centre line at y 20

struct Notice {
    TimeRange range;
    int flag;
};

class RecordingDelegete : public BLSliderViewDelegete {
  public:
    void sliderViewRangeChanged(const TimeRange& range, int selectFlag) override {
        notices.push_back({range, selectFlag});
    }
    std::vector<Notice> notices;
};

TimeRange secondsRange(double start, double end) {
    return TimeRange::fromStartEnd(MediaTime::fromSeconds(start), MediaTime::fromSeconds(end));
}

struct DragCase {
    const char* name;
    double start, end;  // the range handed in
    double duration;
    int width;
    int pressX, moveX;
    int flag;  // the handle grabbed; 0 when the press is ignored
    double newStart, newEnd;
};

// Width 420 and 100 s: the working line runs over x 10..410, 4 px a second.
const DragCase kDragCases[] = {
    {"start past the end stops 3 s before it", 10, 50, 100, 420, 50, 400, 16, 47, 50},
    {"start left of the chute gives 0", 10, 50, 100, 420, 50, -30, 16, 0, 50},
    {"start follows the pointer", 10, 50, 100, 420, 52, 130, 16, 30, 50},
    {"end past the right gives the duration", 10, 50, 100, 420, 210, 500, 1, 10, 100},
    {"end leftwards stops 3 s after the start", 10, 50, 100, 420, 210, 0, 1, 10, 13},
    {"end on a narrower view", 0, 30, 60, 220, 110, 60, 1, 0, 15},
    {"overlap at the end grabs the start", 97, 100, 100, 420, 404, 250, 16, 60, 100},
    {"overlap at the start grabs the end", 0, 3, 100, 420, 16, 250, 1, 0, 60},
    {"a range under 3 s never gives a negative start", 0, 2, 100, 420, 5, 200, 16, 0, 2},
    {"a press off both handles grabs nothing", 10, 50, 100, 420, 300, 100, 0, 10, 50},
    {"media of 3 s ignores presses", 0, 3, 3.0, 420, 10, 300, 0, 0, 3},
    {"shorter media ignores presses", 0, 2, 2.0, 420, 410, 100, 0, 0, 2},
};

TEST(BLSliderView, DragsClampAndNotifyOncePerMove) {
    for (const DragCase& c : kDragCases) {
        SCOPED_TRACE(c.name);
        BLSliderView view;
        view.resize(c.width, kHeight);
        RecordingDelegete delegete;
        view.setDelegete(&delegete);
        view.setDuration(c.duration);
        view.setRange(secondsRange(c.start, c.end));

        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(c.pressX, 20));
        EXPECT_EQ(view.selectFlag(), c.flag);
        EXPECT_TRUE(delegete.notices.empty());
        QTest::mouseMove(&view, QPoint(c.moveX, 20));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(c.moveX, 20));
        EXPECT_EQ(view.selectFlag(), 0);

        const TimeRange expected = secondsRange(c.newStart, c.newEnd);
        EXPECT_EQ(view.range(), expected) << view.range().toString();
        if (c.flag == 0) {
            EXPECT_TRUE(delegete.notices.empty());
            continue;
        }
        ASSERT_EQ(delegete.notices.size(), 1u);
        EXPECT_EQ(delegete.notices[0].flag, c.flag);
        EXPECT_EQ(delegete.notices[0].range, expected);
        EXPECT_EQ(view.range().start.timescale, 600);
        EXPECT_EQ(view.range().end().timescale, 600);
        EXPECT_GE(view.range().start.seconds(), 0.0);
    }
}

TEST(BLSliderView, EveryMoveOfADragNotifies) {
    BLSliderView view;
    view.resize(420, kHeight);
    RecordingDelegete delegete;
    view.setDelegete(&delegete);
    view.setDuration(100);
    view.setRange(secondsRange(0, 100));

    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(410, 20));
    ASSERT_EQ(view.selectFlag(), 1);
    for (int x : {390, 370, 350}) QTest::mouseMove(&view, QPoint(x, 20));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(350, 20));
    ASSERT_EQ(delegete.notices.size(), 3u);
    EXPECT_EQ(delegete.notices[0].range, secondsRange(0, 95));
    EXPECT_EQ(delegete.notices[1].range, secondsRange(0, 90));
    EXPECT_EQ(delegete.notices[2].range, secondsRange(0, 85));

    // After the release moves do nothing.
    QTest::mouseMove(&view, QPoint(100, 20));
    EXPECT_EQ(delegete.notices.size(), 3u);
    EXPECT_EQ(view.range(), secondsRange(0, 85));
}

TEST(BLSliderView, NoSizeOrNoDurationIgnoresDrags) {
    RecordingDelegete delegete;
    BLSliderView narrow;
    narrow.resize(20, kHeight);  // no working width at all
    narrow.setDelegete(&delegete);
    narrow.setDuration(100);
    narrow.setRange(secondsRange(0, 100));
    QTest::mousePress(&narrow, Qt::LeftButton, {}, QPoint(10, 20));
    QTest::mouseMove(&narrow, QPoint(15, 20));
    QTest::mouseRelease(&narrow, Qt::LeftButton, {}, QPoint(15, 20));
    EXPECT_TRUE(delegete.notices.empty());
    EXPECT_EQ(narrow.range(), secondsRange(0, 100));

    BLSliderView empty;
    empty.resize(420, kHeight);
    empty.setDelegete(&delegete);
    empty.setDuration(std::nan(""));
    EXPECT_EQ(empty.duration(), 0.0);
    QTest::mousePress(&empty, Qt::LeftButton, {}, QPoint(10, 20));
    QTest::mouseMove(&empty, QPoint(200, 20));
    EXPECT_EQ(empty.selectFlag(), 0);
    EXPECT_TRUE(delegete.notices.empty());
}

TEST(BLSliderView, DrawsHandlesAtTheEndsOfTheChute) {
    BLSliderView view;
    view.resize(420, kHeight);
    view.setDuration(100);
    view.setRange(secondsRange(0, 100));
    QImage image = shot(view);
    const QColor background = image.pixelColor(0, 0);

    // Rows 17 and 22 cross the inner dots but miss the 2 px chute on rows 19..20.
    for (int y : {17, 22}) {
        EXPECT_NEAR(centroidX(image, y, 0, 210, BLSliderView::slider_color()), 10.0, 0.5);
        EXPECT_NEAR(centroidX(image, y, 210, 420, BLSliderView::slider_color()), 410.0, 0.5);
    }
    // The half-transparent ring around each dot.
    const QColor ring = blend(QColor(65, 161, 193), 0.5, background);
    EXPECT_TRUE(near(image.pixelColor(10, 13), ring))
        << image.pixelColor(10, 13).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(409, 26), ring));
    // The chute between the handles, and nothing above it.
    EXPECT_TRUE(near(image.pixelColor(200, 19), BLSliderView::chute_color(), 4));
    EXPECT_TRUE(near(image.pixelColor(200, 20), BLSliderView::chute_color(), 4));
    EXPECT_TRUE(near(image.pixelColor(200, 18), background, 4));
    EXPECT_TRUE(near(image.pixelColor(200, 21), background, 4));

    // The dragged handle's dot turns red, the other stays green; both green after.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(410, 20));
    ASSERT_EQ(view.selectFlag(), 1);
    image = shot(view);
    EXPECT_TRUE(near(image.pixelColor(409, 17), BLSliderView::slider_selected_color()));
    EXPECT_TRUE(near(image.pixelColor(10, 17), BLSliderView::slider_color()));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(410, 20));
    image = shot(view);
    EXPECT_TRUE(near(image.pixelColor(409, 17), BLSliderView::slider_color()));

    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(10, 20));
    ASSERT_EQ(view.selectFlag(), 16);
    image = shot(view);
    EXPECT_TRUE(near(image.pixelColor(10, 22), BLSliderView::slider_selected_color()));
    EXPECT_TRUE(near(image.pixelColor(409, 22), BLSliderView::slider_color()));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(10, 20));
}

TEST(BLSliderView, WithoutDurationOnlyTheChuteIsDrawn) {
    BLSliderView view;
    view.resize(420, kHeight);
    view.setRange(secondsRange(10, 50));
    const QImage image = shot(view);
    const QColor background = image.pixelColor(0, 0);
    int chute = 0;
    int stray = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < 420; ++x) {
            const bool inChute = (y == 19 || y == 20) && x >= 10 && x < 410;
            const QColor expected = inChute ? BLSliderView::chute_color() : background;
            if (near(image.pixelColor(x, y), expected, 4))
                chute += inChute;
            else
                ++stray;
        }
    }
    EXPECT_EQ(chute, 800);
    EXPECT_EQ(stray, 0);
}

}  // namespace
}  // namespace brindle

namespace brindle {
namespace {

// An hour on 420 px is 8.6 s a pixel; zoomed in, a drag places the handle to
// the frame, wherever the zoomed part lies.
TEST(BLSliderViewZoom, ZoomedDragsAreFine) {
    BLSliderView view;
    view.resize(420, kHeight);  // working line x 10..410
    RecordingDelegete delegete;
    view.setDelegete(&delegete);
    view.setDuration(3600);
    view.setRange(secondsRange(0, 3600));
    EXPECT_FALSE(view.isZoomed());
    EXPECT_DOUBLE_EQ(view.timeForX(11) - view.timeForX(10), 9.0);

    // The stretch 1000..1010 s: 40 px a second, 1 px = 25 ms (under a frame at 25/s).
    view.setVisibleRange(1000, 10);
    EXPECT_TRUE(view.isZoomed());
    EXPECT_NEAR(view.timeForX(11) - view.timeForX(10), 0.025, 1e-9);
    // The start handle, off to the left, is grabbed where it is not: nothing.
    view.setRange(secondsRange(1002, 3600));
    const double x = view.xForTime(1002);
    EXPECT_DOUBLE_EQ(x, 90);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(90, 20));
    ASSERT_EQ(view.selectFlag(), BLSliderView::kSelectStart);
    QTest::mouseMove(&view, QPoint(91, 20));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(91, 20));
    ASSERT_EQ(delegete.notices.size(), 1u);
    EXPECT_NEAR(view.range().start.seconds(), 1002.025, 1e-9);
    // Dragged past the part shown, the handle stops at its edge.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(91, 20));
    QTest::mouseMove(&view, QPoint(-200, 20));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(-200, 20));
    EXPECT_NEAR(view.range().start.seconds(), 1000, 1e-9);
}

TEST(BLSliderViewZoom, StepsWheelAndSelection) {
    BLSliderView view;
    view.resize(420, kHeight);
    view.setDuration(100);
    view.setRange(secondsRange(40, 60));
    QSignalSpy shown(&view, &BLSliderView::visibleRangeChanged);

    view.zoomIn();  // around the selection's middle, 50 s
    EXPECT_DOUBLE_EQ(view.visibleLength(), 50);
    EXPECT_DOUBLE_EQ(view.visibleStart(), 25);
    view.zoomIn();
    EXPECT_DOUBLE_EQ(view.visibleLength(), 25);
    EXPECT_DOUBLE_EQ(view.visibleStart(), 37.5);
    view.zoomOut();
    EXPECT_DOUBLE_EQ(view.visibleLength(), 50);
    view.zoomToSelection();  // 20 s and 5 % room each side
    EXPECT_DOUBLE_EQ(view.visibleStart(), 39);
    EXPECT_DOUBLE_EQ(view.visibleLength(), 22);
    view.zoomToWhole();
    EXPECT_FALSE(view.isZoomed());
    EXPECT_EQ(shown.count(), 5);
    EXPECT_DOUBLE_EQ(shown.last().at(1).toDouble(), 100);

    // Never shorter than a second, never outside the media.
    for (int i = 0; i < 20; ++i) view.zoomIn();
    EXPECT_DOUBLE_EQ(view.visibleLength(), BLSliderView::kShortestVisible);
    view.setVisibleRange(99.8, 1);
    EXPECT_DOUBLE_EQ(view.visibleStart(), 99);
    view.setVisibleRange(-5, 1);
    EXPECT_DOUBLE_EQ(view.visibleStart(), 0);
    view.zoomToWhole();

    // Ctrl+wheel zooms around the pointer: the time under it stays under it.
    const QPointF at(110, 20);  // 25 s
    const double before = view.timeForX(at.x());
    QWheelEvent in(at, view.mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &in);
    EXPECT_TRUE(view.isZoomed());
    EXPECT_NEAR(view.visibleLength(), 80, 1e-9);
    EXPECT_NEAR(view.timeForX(at.x()), before, 1e-9);
    // The wheel alone scrolls a zoomed slider a tenth of the part a notch.
    const double start = view.visibleStart();
    QWheelEvent down(at, view.mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &down);
    EXPECT_NEAR(view.visibleStart(), start + 8, 1e-9);
    // A zoomed slider scrolls to show a time asked for, its length kept.
    view.setVisibleRange(10, 5);
    view.reveal(12);
    EXPECT_DOUBLE_EQ(view.visibleStart(), 10);
    view.reveal(40);
    EXPECT_DOUBLE_EQ(view.visibleStart(), 37.5);
    EXPECT_DOUBLE_EQ(view.visibleLength(), 5);
    // The play head is drawn where it falls in the part shown.
    view.resize(420, kHeight);
    const QColor ink = view.palette().color(QPalette::WindowText);
    view.setPlayhead(39);  // x 10 + 1.5 / 5 * 400 = 130
    QImage image = shot(view);
    EXPECT_TRUE(near(image.pixelColor(130, 8), ink));
    view.setPlayhead(std::nullopt);
    image = shot(view);
    EXPECT_FALSE(near(image.pixelColor(130, 8), ink));
    // A new file shows whole.
    view.setDuration(50);
    EXPECT_FALSE(view.isZoomed());
    EXPECT_DOUBLE_EQ(view.visibleLength(), 50);
}

}  // namespace
}  // namespace brindle
