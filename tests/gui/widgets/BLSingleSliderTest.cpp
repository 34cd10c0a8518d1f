/*
 * Checks BLSingleSlider, a slider over a double range, on a shown 220×40 widget. Values set by the
 * holder move the knob and emit doubleValueChanged but never reach the delegete. Drags, clicks,
 * arrow keys and the wheel each tell the delegete the new value and which slider sent it. Further
 * tests cover the refusal of non-finite or overflowing limits, clamping when the range shrinks,
 * snapping to tick values, use without a delegete, and the knob, bar and tick colours in a
 * rendered image. Pointer positions come from xForValue, so the tests follow the slider's own
 * layout.
 */
#include "BLSingleSlider.h"

#include "PixelCheck.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace brindle {
namespace {

using test::blend;
using test::near;
using test::shot;

// Records one delegete call: the value and the slider passed with it, so a test can check the
// sender.
struct Notice {
    double value;
    BLSingleSlider* slider;
};

class RecordingDelegete : public BLSingleSliderDelegete {
  public:
    void singleSliderValueChanged(double value, BLSingleSlider* slider) override {
        notices.push_back({value, slider});
    }
    std::vector<Notice> notices;
};

// Turns a slider x into a point on the slider's vertical centre line, truncating any fraction.
QPoint at(double x, const BLSingleSlider& slider) {
    return QPoint(int(x), slider.height() / 2);
}

struct Fixture {
    // The range defaults to 0..10. show() puts the widget on screen before the tests send it
    // mouse, key and wheel events.
    explicit Fixture(double min = 0, double max = 10) {
        slider.resize(220, 40);
        slider.setMinValue(min);
        slider.setMaxValue(max);
        slider.setDelegete(&delegete);
        slider.show();
    }
    BLSingleSlider slider;
    RecordingDelegete delegete;
};

TEST(BLSingleSlider, AHolderSetsValuesSilently) {
    Fixture f(-12, 12);
    QSignalSpy changed(&f.slider, &BLSingleSlider::doubleValueChanged);
    struct {
        double set, value;
    } const cases[] = {{3.25, 3.25}, {-12, -12}, {40, 12}, {-40, -12}, {0, 0}};
    for (const auto& c : cases) {
        f.slider.setDoubleValue(c.set);
        EXPECT_NEAR(f.slider.doubleValue(), c.value, 1e-9) << c.set;
    }
    EXPECT_EQ(changed.count(), 5);
    EXPECT_TRUE(f.delegete.notices.empty());

    // The integer position set directly is a holder's change too.
    f.slider.setValue(f.slider.maximum());
    EXPECT_NEAR(f.slider.doubleValue(), 12, 1e-9);
    EXPECT_EQ(changed.count(), 6);
    EXPECT_TRUE(f.delegete.notices.empty());

    // Limits that are not numbers, or too far apart to subtract, are refused.
    const double inf = std::numeric_limits<double>::infinity();
    // Each bad value is tried as both minimum and maximum, and every one is ignored, so the range
    // stays −12..12. A NaN value then leaves the value at 12.
    for (double bad : {std::nan(""), inf, -inf}) {
        f.slider.setMinValue(bad);
        f.slider.setMaxValue(bad);
    }
    f.slider.setDoubleValue(std::nan(""));
    EXPECT_EQ(f.slider.minValue(), -12);
    EXPECT_EQ(f.slider.maxValue(), 12);
    EXPECT_NEAR(f.slider.doubleValue(), 12, 1e-9);
    // 1e308 − (−1e308) overflows to infinity, so this maximum is refused and stays 0.
    Fixture wide(-1e308, 0);
    wide.slider.setMaxValue(1e308);
    EXPECT_EQ(wide.slider.maxValue(), 0);

    // Values not in the range are brought into it when the range changes.
    f.slider.setDoubleValue(10);
    f.slider.setMaxValue(5);
    EXPECT_NEAR(f.slider.doubleValue(), 5, 1e-9);
    EXPECT_TRUE(f.delegete.notices.empty());
}

TEST(BLSingleSlider, DragClickAndKeysNotifyTheNewValue) {
    Fixture f;
    f.slider.setDoubleValue(0);
    // Counts the pixels between the ends of the range. With more than 100 of them, one pixel is
    // under 0.1 in value, which bounds how exactly a pointer position can land.
    const double travel = f.slider.xForValue(10) - f.slider.xForValue(0);
    ASSERT_GT(travel, 100);
    const double tolerance = 10 / travel;  // one pixel of travel

    // Drag the knob from 0 to 7.5.
    QTest::mousePress(&f.slider, Qt::LeftButton, {},
                      at(f.slider.knobRect().center().x(), f.slider));
    // A press on the knob centre puts the slider in the down state until the release.
    EXPECT_TRUE(f.slider.isSliderDown());
    QTest::mouseMove(&f.slider, at(f.slider.xForValue(7.5), f.slider));
    QTest::mouseRelease(&f.slider, Qt::LeftButton, {}, at(f.slider.xForValue(7.5), f.slider));
    EXPECT_FALSE(f.slider.isSliderDown());
    ASSERT_FALSE(f.delegete.notices.empty());
    EXPECT_NEAR(f.delegete.notices.back().value, 7.5, tolerance);
    EXPECT_EQ(f.delegete.notices.back().slider, &f.slider);
    // The reported value must equal the stored one exactly, not just lie near it.
    EXPECT_DOUBLE_EQ(f.delegete.notices.back().value, f.slider.doubleValue());

    // A click on the bar jumps there.
    f.delegete.notices.clear();
    QTest::mouseClick(&f.slider, Qt::LeftButton, {}, at(f.slider.xForValue(2.5), f.slider));
    ASSERT_EQ(f.delegete.notices.size(), 1u);
    EXPECT_NEAR(f.delegete.notices[0].value, 2.5, tolerance);
    EXPECT_DOUBLE_EQ(f.slider.doubleValue(), f.delegete.notices[0].value);

    // Arrow keys step a hundredth of the range.
    f.slider.setDoubleValue(5);
    f.delegete.notices.clear();
    QTest::keyClick(&f.slider, Qt::Key_Right);
    QTest::keyClick(&f.slider, Qt::Key_Right);
    QTest::keyClick(&f.slider, Qt::Key_Left);
    ASSERT_EQ(f.delegete.notices.size(), 3u);
    EXPECT_NEAR(f.delegete.notices[0].value, 5.1, 1e-9);
    EXPECT_NEAR(f.delegete.notices[1].value, 5.2, 1e-9);
    EXPECT_NEAR(f.delegete.notices[2].value, 5.1, 1e-9);

    // So does the wheel.
    f.delegete.notices.clear();
    const QPointF centre = f.slider.rect().center();
    // One upward notch of 120, sent straight to the widget, must raise the value past the 5.1 left
    // by the keys, with a single notice.
    QWheelEvent wheel(centre, f.slider.mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&f.slider, &wheel);
    ASSERT_EQ(f.delegete.notices.size(), 1u);
    EXPECT_GT(f.delegete.notices[0].value, 5.1);
    EXPECT_DOUBLE_EQ(f.delegete.notices[0].value, f.slider.doubleValue());
}

TEST(BLSingleSlider, TickValuesOnlySnapToWholeSteps) {
    Fixture f(-12, 12);
    // 25 ticks over −12..12 lie 1 apart, so only whole numbers are allowed: 3.4 snaps to 3, and
    // one Right from 0 goes to 1.
    f.slider.setNumberOfTickMarks(25);
    f.slider.setAllowsTickMarkValuesOnly(true);
    f.slider.setDoubleValue(3.4);
    EXPECT_DOUBLE_EQ(f.slider.doubleValue(), 3);
    f.slider.setDoubleValue(0);

    QTest::keyClick(&f.slider, Qt::Key_Right);
    ASSERT_EQ(f.delegete.notices.size(), 1u);
    EXPECT_DOUBLE_EQ(f.delegete.notices[0].value, 1);

    // A drag lands on whole numbers only.
    f.delegete.notices.clear();
    QTest::mousePress(&f.slider, Qt::LeftButton, {},
                      at(f.slider.knobRect().center().x(), f.slider));
    // Every notice during the drag must be a whole number, and the release at −5.6 settles on the
    // nearest one, −6.
    for (double v : {4.3, 7.8, -5.6})
        QTest::mouseMove(&f.slider, at(f.slider.xForValue(v), f.slider));
    QTest::mouseRelease(&f.slider, Qt::LeftButton, {}, at(f.slider.xForValue(-5.6), f.slider));
    ASSERT_FALSE(f.delegete.notices.empty());
    for (const Notice& n : f.delegete.notices) EXPECT_DOUBLE_EQ(n.value, std::round(n.value));
    EXPECT_DOUBLE_EQ(f.slider.doubleValue(), -6);
}

TEST(BLSingleSlider, WorksWithoutADelegete) {
    // No delegete is set, so clicks, keys and drags must run without one. The 0.1 tolerance allows
    // for pixel rounding.
    BLSingleSlider slider;
    slider.resize(220, 40);
    slider.setMaxValue(10);
    slider.show();
    QTest::mouseClick(&slider, Qt::LeftButton, {}, at(slider.xForValue(6), slider));
    EXPECT_NEAR(slider.doubleValue(), 6, 0.1);
    QTest::keyClick(&slider, Qt::Key_Left);
    EXPECT_NEAR(slider.doubleValue(), 5.9, 0.1);
    QTest::mousePress(&slider, Qt::LeftButton, {}, at(slider.knobRect().center().x(), slider));
    QTest::mouseMove(&slider, at(slider.xForValue(1), slider));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at(slider.xForValue(1), slider));
    EXPECT_NEAR(slider.doubleValue(), 1, 0.1);
}

TEST(BLSingleSlider, KnobIsRedWhileDraggedAndGreenOtherwise) {
    Fixture f;
    // 11 ticks over 0..10 put one on each whole value.
    f.slider.setNumberOfTickMarks(11);
    f.slider.setDoubleValue(5);
    const QRectF knob = f.slider.knobRect();
    // Floors the knob centre to a pixel that lies inside the dot.
    const QPoint centre(int(std::floor(knob.center().x())), int(std::floor(knob.center().y())));
    ASSERT_EQ(knob.width(), BLSingleSlider::kKnobSize);

    QImage image = shot(f.slider);
    const QColor background = image.pixelColor(2, 2);
    EXPECT_TRUE(near(image.pixelColor(centre), QColor(Qt::green)))
        << image.pixelColor(centre).name().toStdString();
    // The half-transparent ring between the knob's edge and the dot.
    const QPoint ringPoint = centre + QPoint(0, 6);  // below the bar
    // Six pixels below the centre lies the ring, expected as the given colour blended at 0.5 with
    // the background read at (2, 2).
    EXPECT_TRUE(near(image.pixelColor(ringPoint), blend(QColor(65, 161, 193), 0.5, background)));
    // The red bar runs from the knob's centre at 0 to its centre at 10.
    const int barY = int(f.slider.barRect().center().y());
    // x for 1 lies on the bar, while 3 px left of 0 lies before the bar starts and must show only
    // background.
    EXPECT_TRUE(near(image.pixelColor(int(f.slider.xForValue(1)), barY), QColor(Qt::red), 40));
    EXPECT_TRUE(near(image.pixelColor(int(f.slider.xForValue(0)) - 3, barY), background, 12));
    // Ticks below the knob, one per step, in the secondary text colour.
    const int tickY = int(knob.bottom()) + 2;
    for (int i = 0; i <= 10; ++i) {
        // The pixel one left of each rounded tick x must differ from the background, while 2.5,
        // halfway between ticks, must not.
        EXPECT_FALSE(near(image.pixelColor(int(std::round(f.slider.xForValue(i))) - 1, tickY),
                          background, 12))
            << i;
    }
    EXPECT_TRUE(near(image.pixelColor(int(f.slider.xForValue(2.5)), tickY), background, 4));

    // A press on the knob centre starts a drag, which turns the dot red until the release.
    QTest::mousePress(&f.slider, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(f.slider.isSliderDown());
    image = shot(f.slider);
    EXPECT_TRUE(near(image.pixelColor(centre), QColor(Qt::red)));

    QTest::mouseRelease(&f.slider, Qt::LeftButton, {}, centre);
    image = shot(f.slider);
    EXPECT_TRUE(near(image.pixelColor(centre), QColor(Qt::green)));
}

}  // namespace
}  // namespace brindle
