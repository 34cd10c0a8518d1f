// The timeline strip over a range slider, offscreen: it asks for the pictures
// of the slots it shows and draws them (a neighbour standing in meanwhile),
// follows the slider's zoom, puts each cut point's tick right above where the
// slider maps its time, says a picture's time on hover; and the slider's
// handles land on a cut point when dragged with Shift held.
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BLSliderView.h"
#include "BLTimelineStrip.h"
#include "PixelCheck.h"
#include "TimeText.h"

namespace brindle {
namespace {

using test::near;
using test::shot;

const QColor kTick(255, 176, 0);

struct Timeline {
    QWidget window;
    BLTimelineStrip* strip = new BLTimelineStrip;
    BLSliderView* slider = new BLSliderView;

    Timeline() {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(strip);
        layout->addWidget(slider);
        slider->setFixedHeight(40);
        window.resize(520, strip->height() + 40);
        window.show();
        slider->setDuration(100);
        slider->setRange(TimeRange::fromStartEnd(MediaTime::zero(), MediaTime::fromSeconds(100)));
        strip->follow(slider);
        strip->setMovie(100, QSize(160, 90));
    }
    int tickY() const { return strip->height() - 4; }
};

QImage filled(const QColor& colour) {
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(TimelineStrip, AsksForWhatItShowsAndShowsIt) {
    Timeline t;
    QSignalSpy wanted(t.strip, &BLTimelineStrip::picturesWanted);
    QApplication::processEvents();
    ASSERT_EQ(wanted.count(), 1);
    const auto seconds = wanted.takeFirst().at(0).value<std::vector<double>>();
    const auto shown = t.strip->visibleSlots();
    ASSERT_GE(shown.size(), 4u) << "as many pictures as fit";
    ASSERT_EQ(seconds.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_DOUBLE_EQ(seconds[i], shown[i].seconds);
        EXPECT_NEAR(shown[i].seconds, (i + 0.5) * 100.0 / shown.size(), 1e-9) << i;
    }
    // The shown span the slider's working width, no more.
    EXPECT_NEAR(shown.front().rect.left(), t.slider->xForTime(0), 0.5);
    EXPECT_NEAR(shown.back().rect.right(), t.slider->xForTime(100), 0.5);

    // One picture stands in for all; each slot's own replaces it.
    t.strip->setPicture(shown[0].seconds, filled(Qt::red));
    QImage image = shot(*t.strip);
    for (const auto& slot : {shown[0], shown[2]})
        EXPECT_TRUE(near(image.pixelColor(slot.rect.center().toPoint()), Qt::red));
    t.strip->setPicture(shown[2].seconds, filled(Qt::blue));
    image = shot(*t.strip);
    EXPECT_TRUE(near(image.pixelColor(shown[0].rect.center().toPoint()), Qt::red));
    EXPECT_TRUE(near(image.pixelColor(shown[2].rect.center().toPoint()), Qt::blue));
    EXPECT_EQ(t.strip->hoverText(shown[2].rect.center().x()), timeText(shown[2].seconds));
    EXPECT_TRUE(t.strip->hoverText(2).isEmpty()) << "left of the pictures";

    // Zoomed: the pictures of the part shown, finer.
    t.slider->setVisibleRange(40, 20);
    QApplication::processEvents();
    ASSERT_EQ(wanted.count(), 1);
    const auto zoomed = wanted.takeFirst().at(0).value<std::vector<double>>();
    ASSERT_EQ(zoomed.size(), t.strip->visibleSlots().size());
    for (double s : zoomed) {
        EXPECT_GT(s, 40);
        EXPECT_LT(s, 60);
    }
    // A new movie forgets the old one's pictures.
    t.strip->setMovie(50, QSize(160, 90));
    EXPECT_FALSE(t.strip->hasPicture(shown[0].seconds));
}

TEST(TimelineStrip, TicksSitWhereTheSliderPutsTheirTimes) {
    Timeline t;
    t.strip->setCutPoints({90, 10, 50});
    EXPECT_EQ(t.strip->cutPoints(), (std::vector<double>{10, 50, 90}));
    QImage image = shot(*t.strip);
    for (double s : {10.0, 50.0, 90.0}) {
        const double x = t.slider->xForTime(s);
        EXPECT_NEAR(t.strip->xForTime(s), x, 0.5);
        EXPECT_TRUE(near(image.pixelColor(int(x), t.tickY()), kTick)) << s;
        EXPECT_FALSE(near(image.pixelColor(int(x) + 6, t.tickY()), kTick)) << s;
    }
    t.slider->setVisibleRange(40, 20);
    image = shot(*t.strip);
    const double x50 = t.slider->xForTime(50);
    EXPECT_NEAR(t.strip->xForTime(50), x50, 0.5);
    EXPECT_TRUE(near(image.pixelColor(int(x50), t.tickY()), kTick));
    int ticks = 0;
    for (int x = 0; x < image.width(); ++x) ticks += near(image.pixelColor(x, t.tickY()), kTick);
    EXPECT_LE(ticks, 3) << "only the tick inside the part shown";
}

// Shift held while a handle is dragged: it lands on the nearest snap point.
TEST(TimelineStrip, ShiftSnapsTheSlidersHandlesToCutPoints) {
    Timeline t;
    t.slider->setSnapPoints({20, 33.3, 80});
    const auto drag = [&](double from, double to, Qt::KeyboardModifiers modifiers) {
        const QPoint press(int(std::lround(t.slider->xForTime(from))), 20);
        QTest::mousePress(t.slider, Qt::LeftButton, {}, press);
        const QPointF at(t.slider->xForTime(to), 20);
        QMouseEvent move(QEvent::MouseMove, at, t.slider->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, modifiers);
        QApplication::sendEvent(t.slider, &move);
        QTest::mouseRelease(t.slider, Qt::LeftButton, {}, at.toPoint());
    };
    drag(0, 29, Qt::ShiftModifier);
    EXPECT_NEAR(t.slider->range().start.seconds(), 33.3, 1e-6) << "the nearer of 20 and 33.3";
    drag(100, 70, Qt::ShiftModifier);
    EXPECT_NEAR(t.slider->range().end().seconds(), 80, 1e-6);
    drag(80, 62, Qt::NoModifier);
    EXPECT_NEAR(t.slider->range().end().seconds(), 62, 0.5) << "no snapping without Shift";
}

}  // namespace
}  // namespace brindle
