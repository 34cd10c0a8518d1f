/*
 * Checks three button types of the frame: the centred button keeps its text-sized box centred in
 * its parent at every width, the operation button's look switches with the global presentation
 * setting, and the link button is drawn as a link.
 */
#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include "LocalizableControls.h"
#include "Presentation.h"

using namespace brindle;

TEST(LocalizableControls, CentreButtonFollowsItsParentsWidth) {
    QWidget parent;
    parent.resize(300, 100);
    auto* button = new BLLayoutCenterButton(&parent);
    button->setText("Import...");
    button->setGeometry(0, 40, 50, 24);
    for (int width : {300, 517, 120}) {
        parent.resize(width, 100);
        parent.show();  // resizes reach hidden widgets only once shown
        const int title = button->fontMetrics().horizontalAdvance(button->text());
        EXPECT_EQ(button->width(), title + 6);
        // Text centred with 3 px to spare each side: at width 300 with a 60 px title, x = (300 -
        // 60) / 2 - 3 = 117 and the width is 66.
        EXPECT_EQ(button->x(), (width - title) / 2 - 3);
        EXPECT_EQ(button->y(), 40);  // only the x position and width change
    }
}

TEST(LocalizableControls, OperationButtonLooksFollowThePresentation) {
    // The presentation is global state, so the test restores Navigation at its end for the tests
    // that follow.
    setPresentation(Presentation::Navigation);
    BLOperationButton modern;
    EXPECT_LE(modern.maximumHeight(), 28);
    EXPECT_FALSE(modern.isFlat());

    setPresentation(Presentation::Classic);
    BLOperationButton classic;
    classic.setText("Save");
    classic.resize(90, 32);
    EXPECT_TRUE(classic.isFlat());
    // The rounded light-blue fill: faint at rest, full while pressed.
    auto fillAt = [&](bool down) {
        classic.setDown(down);
        QImage image(classic.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        classic.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Six pixels in and at half height lies inside the rounded fill, clear of the corner and
        // the text.
        return image.pixelColor(6, classic.height() / 2);
    };
    const QColor rest = fillAt(false), pressed = fillAt(true);
    EXPECT_EQ(pressed.rgb(), QColor(210, 230, 245).rgb());
    // 0.4 of the fill over white.
    EXPECT_NEAR(rest.red(), 255 - 0.4 * (255 - 210), 2);
    EXPECT_NEAR(rest.green(), 255 - 0.4 * (255 - 230), 2);
    setPresentation(Presentation::Navigation);
}

TEST(LocalizableControls, LinkButtonIsFlatUnderlinedInTheLinkColour) {
    BLLinkButton link;
    EXPECT_TRUE(link.isFlat());
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.palette().color(QPalette::ButtonText), link.palette().color(QPalette::Link));
}
