/*
 * Checks that the module button toggles and how it draws in the Classic look, by grabbing it to an
 * image and comparing pixels within a tolerance. ModuleButton builds a 72 x 46 button on a
 * blue-grey ground with a red 64 x 64 picture, so any pixel of the picture or title stands apart
 * from the ground. ClassicScope switches the global presentation for the life of one test.
 */
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include "PixelCheck.h"

#include "BLSpecificButton.h"
#include "Presentation.h"

namespace brindle {
namespace {

struct ClassicScope {
    // The presentation is global, so the destructor sets Navigation again to leave later tests in
    // that mode; it sets Navigation, not whatever was set before.
    ClassicScope() { setPresentation(Presentation::Classic); }
    ~ClassicScope() { setPresentation(Presentation::Navigation); }
};

bool near(QColor a, QColor b, int tolerance) {
    return test::near(a, b, tolerance);
}

// A module button 72 x 46 on a dark ground, with a red picture.
struct ModuleButton {
    BLSpecificButton button;
    ModuleButton() {
        QPalette palette;
        for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
            palette.setColor(role, QColor(40, 80, 120));
        button.setPalette(palette);
        // Auto fill makes the grab show the palette's ground colour, which the checks below
        // compare against.
        button.setAutoFillBackground(true);
        QPixmap picture(64, 64);
        picture.fill(QColor(255, 0, 0));
        button.setIcon(QIcon(picture));
        button.setText(QStringLiteral("Video"));
        button.resize(72, 46);
        button.show();
    }
    QImage grab() { return button.grab().toImage(); }
};

TEST(SpecificButton, PushesOnAndOff) {
    ModuleButton b;
    EXPECT_TRUE(b.button.isCheckable());
    QTest::mouseClick(&b.button, Qt::LeftButton);
    EXPECT_TRUE(b.button.isChecked());
    QTest::mouseClick(&b.button, Qt::LeftButton);
    EXPECT_FALSE(b.button.isChecked());
}

TEST(SpecificButton, ClassicPaintsPictureAndTitleInTheTintAndDarkensWhileOn) {
    ClassicScope classic;
    ModuleButton b;
    // 0.98 of 255 is 249.9, which rounds to the 250 that the pixel checks use as the tint.
    EXPECT_EQ(b.button.tintColor(), QColor::fromRgbF(0.98f, 0.98f, 0.98f));
    // The centre of this rect is (35, 14), and it must show the tint rather than the red of the
    // picture.
    EXPECT_EQ(b.button.imageRect(), QRect(25, 4, 22, 22));
    EXPECT_EQ(b.button.titleRect(), QRect(0, 26, 72, 12));

    const QImage off = b.grab();
    const QColor tint(250, 250, 250);
    EXPECT_TRUE(near(off.pixelColor(b.button.imageRect().center()), tint, 3));
    int titlePixels = 0;
    // The title is antialiased text, hence the wide tolerance of 40 and a count above 10 rather
    // than every pixel.
    for (int y = 26; y < 38; ++y)
        for (int x = 0; x < 72; ++x)
            if (near(off.pixelColor(x, y), tint, 40)) ++titlePixels;
    EXPECT_GT(titlePixels, 10);
    // The ground untouched outside picture and title.
    const QPoint ground(10, 42);
    EXPECT_TRUE(near(off.pixelColor(ground), QColor(40, 80, 120), 2));

    b.button.setChecked(true);
    const QImage on = b.grab();
    // Black at alpha 0.12 over the ground, within 6 points of each side only.
    EXPECT_TRUE(near(on.pixelColor(ground), QColor(35, 70, 106), 2));
    // (3, 20) and (68, 20) lie within 6 pixels of the left and right edges and keep the ground,
    // while the ground point at x 10 darkens to 40, 80, 120 times 0.88, that is 35, 70, 106.
    EXPECT_TRUE(near(on.pixelColor(3, 20), QColor(40, 80, 120), 2));
    EXPECT_TRUE(near(on.pixelColor(68, 20), QColor(40, 80, 120), 2));
    // While checked, the picture is still drawn in the tint and not darkened.
    EXPECT_TRUE(near(on.pixelColor(b.button.imageRect().center()), tint, 3));
}

}  // namespace
}  // namespace brindle
