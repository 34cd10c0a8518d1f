/*
 * Drives a BLCustomSliderView through clicks, drags, key presses and values set directly on a
 * 424×50 view. It checks the value, the speed factor that value maps to, and which of these
 * changes reach a recording delegete. The strip maps 0..100 over 400 px, 4 px a unit, so x = 12 +
 * 4·value. Clicks, drags and keys report each new factor, while values set by the holder are never
 * reported. A pixel test renders the view and probes its ticks, labels, base line and knob against
 * the background colour.
 */
#include "BLCustomSliderView.h"

#include "PixelCheck.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace brindle {
namespace {

using test::near;
using test::shot;

// 424 px wide: the scale strip runs over x 12..412 and y 30..46.
constexpr int kWidth = 424;
constexpr int kHeight = 50;
constexpr int kStripY = 38;

// Keeps every factor the view reports, in order, so a test can count the notices and check each
// one.
class RecordingDelegete : public BLCustomSliderViewDelegete {
  public:
    void customSliderSpeedChanged(double speedFactor) override { factors.push_back(speedFactor); }
    std::vector<double> factors;
};

struct Fixture {
    Fixture() {
        // This size fixes the strip geometry that every pixel coordinate in these tests relies on.
        view.resize(kWidth, kHeight);
        view.setDelegete(&delegete);
    }
    BLCustomSliderView view;
    RecordingDelegete delegete;
};

TEST(BLCustomSliderView, GeometryOfTheStrip) {
    Fixture f;
    EXPECT_EQ(f.view.scaleStrip(), QRectF(12, 30, 400, 16));
}

struct ClickCase {
    int x;
    double value;
    double factor;
};

TEST(BLCustomSliderView, AClickSetsTheValueAndReportsItsFactor) {
    // Each x maps to (x − 12) / 4, clamped to 0..100, so x 112 gives 25. Past the label at 20, the
    // expected factors rise in a line from 1.05 just above 20 to 2.0 at 40, so 25 gives 1.05 +
    // 0.25 × 0.95 = 1.2875.
    const ClickCase cases[] = {
        {12, 0, 0.1},    {92, 20, 1.0},   {112, 25, 1.2875}, {212, 50, 3.55}, {252, 60, 5.0},
        {332, 80, 10.0}, {412, 100, 100}, {-40, 0, 0.1},     {600, 100, 100}, {372, 90, 55.05},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.x);
        Fixture f;
        // A value set by the holder is not reported, so the single notice checked below comes from
        // the click alone.
        f.view.setValue(50);
        QTest::mouseClick(&f.view, Qt::LeftButton, {}, QPoint(c.x, kStripY));
        EXPECT_DOUBLE_EQ(f.view.value(), c.value);
        EXPECT_NEAR(f.view.speedFactor(), c.factor, 1e-9);
        ASSERT_EQ(f.delegete.factors.size(), 1u);
        EXPECT_NEAR(f.delegete.factors[0], c.factor, 1e-9);
    }
}

TEST(BLCustomSliderView, DraggingReportsEveryMoveAndClamps) {
    Fixture f;
    // The press itself reports, at 25, and each move reports the clamped value. The release at the
    // last move's point adds nothing, so five events give four notices.
    QTest::mousePress(&f.view, Qt::LeftButton, {}, QPoint(112, kStripY));
    QTest::mouseMove(&f.view, QPoint(600, kStripY));
    EXPECT_EQ(f.view.value(), 100);
    QTest::mouseMove(&f.view, QPoint(-40, kStripY));
    EXPECT_EQ(f.view.value(), 0);
    QTest::mouseMove(&f.view, QPoint(212, kStripY));
    QTest::mouseRelease(&f.view, Qt::LeftButton, {}, QPoint(212, kStripY));
    const std::vector<double> expected = {1.2875, 100, 0.1, 3.55};
    ASSERT_EQ(f.delegete.factors.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(f.delegete.factors[i], expected[i], 1e-9) << i;

    // Moving without a button held is not a drag.
    QTest::mouseMove(&f.view, QPoint(300, kStripY));
    EXPECT_EQ(f.delegete.factors.size(), expected.size());
}

TEST(BLCustomSliderView, TheFactorJumpsJustPastEachLabel) {
    struct {
        double value, factor;
    } const cases[] = {{0, 0.1},   {10, 0.55},      {20, 1.0},  {20.0001, 1.05},
                       {40, 2.0},  {40.0001, 2.1},  {60, 5.0},  {60.0001, 5.1},
                       {80, 10.0}, {80.0001, 10.1}, {100, 100}, {100.5, 0}};
    // Each label value keeps its own factor and the next value up jumps above it: 60 gives 5.0 but
    // 60.0001 gives 5.1. A value past 100 gives 0.
    for (const auto& c : cases)
        EXPECT_NEAR(BLCustomSliderView::speedFactorForValue(c.value), c.factor, 1e-3) << c.value;
}

TEST(BLCustomSliderView, AHolderValueIsClampedAndNotReported) {
    Fixture f;
    EXPECT_EQ(f.view.value(), 0);
    EXPECT_DOUBLE_EQ(f.view.speedFactor(), 0.1);
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double set, value;
    } const cases[] = {{42, 42}, {150, 100}, {-5, 0}, {std::nan(""), 0}, {inf, 0}, {-inf, 0}};
    for (const auto& c : cases) {
        f.view.setValue(c.set);
        EXPECT_EQ(f.view.value(), c.value) << c.set;
        EXPECT_GT(f.view.speedFactor(), 0.0) << c.set;
    }
    EXPECT_TRUE(f.delegete.factors.empty());
}

TEST(BLCustomSliderView, KeysMoveOneTickOrToTheEnds) {
    Fixture f;
    struct {
        Qt::Key key;
        double value;
    } const steps[] = {{Qt::Key_Right, 4}, {Qt::Key_Right, 8},   {Qt::Key_Left, 4},
                       {Qt::Key_End, 100}, {Qt::Key_Right, 100}, {Qt::Key_Left, 96},
                       {Qt::Key_Home, 0},  {Qt::Key_Left, 0}};
    // One tick is 4 units (100 over 25 intervals). Right and Left step by one tick and stop at the
    // ends, and Home and End jump to the ends. Every key press reports, even when the value cannot
    // move, as Right at 100 and Left at 0 show.
    std::size_t n = 0;
    for (const auto& s : steps) {
        QTest::keyClick(&f.view, s.key);
        ++n;
        EXPECT_DOUBLE_EQ(f.view.value(), s.value) << n;
        ASSERT_EQ(f.delegete.factors.size(), n);
        EXPECT_DOUBLE_EQ(f.delegete.factors.back(),
                         BLCustomSliderView::speedFactorForValue(s.value));
    }
}

TEST(BLCustomSliderView, DrawsTicksLabelsAndKnob) {
    Fixture f;
    f.view.setValue(3);  // knob over x 22..25, clear of every tick and gap probed below
    const QImage image = shot(f.view);
    const QColor background = image.pixelColor(0, 0);
    const auto marked = [&](int x, int y) { return !near(image.pixelColor(x, y), background, 12); };

    // 26 ticks, 16 px (4 units) apart, span the 400 px strip, and x + 8 is halfway to the next
    // tick.
    for (int i = 0; i < 26; ++i) {
        SCOPED_TRACE(i);
        const int x = 12 + 16 * i;
        // Every tick crosses the middle of the strip; the gaps between stay blank.
        EXPECT_TRUE(marked(x, 40));
        if (i < 25) {
            EXPECT_FALSE(marked(x + 8, 40));
        }
        // Only every fifth tick reaches the strip's top.
        EXPECT_EQ(marked(x, 32), i % 5 == 0);
    }
    // The base line across the strip.
    EXPECT_TRUE(marked(100, 37));
    EXPECT_FALSE(marked(100, 44));

    // Each label stands above its tick; nothing is written halfway between.
    const QColor text = f.view.palette().color(QPalette::WindowText);
    // Counts pixels within 100 of the text colour in the rows above the strip (12..29), clipped to
    // the view's width.
    const auto inked = [&](int x0, int x1) {
        int count = 0;
        for (int y = 12; y < 30; ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x)
                count += near(image.pixelColor(x, y), text, 100);
        return count;
    };
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // Labels stand at every fifth tick, 80 px apart. The span x − 20..x + 20 must hold ink,
        // and x + 30..x + 49, between labels, must hold none.
        const int x = 12 + 80 * k;
        EXPECT_GT(inked(x - 20, x + 21), 5);
        if (k < 5) {
            EXPECT_EQ(inked(x + 30, x + 50), 0);
        }
    }

    // The green knob.
    EXPECT_TRUE(near(image.pixelColor(23, 38), QColor(52, 199, 89)));
    EXPECT_TRUE(near(image.pixelColor(23, 31), QColor(52, 199, 89)));
}

}  // namespace
}  // namespace brindle
