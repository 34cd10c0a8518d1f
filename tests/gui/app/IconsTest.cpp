/*
 * Checks the SVG pictures behind the catalogue. Each tool's icon name must resolve to a resource,
 * each monochrome picture must be a vector drawing that renders as a black shape at 32 pixels, and
 * the application icon must render in colour. Pictures are rendered into transparent ARGB images
 * and judged by countPixels, which counts visible pixels and how many stray from an expected
 * colour. The fixture loads catalogue resources before each test and resets the presentation to
 * Navigation afterwards, because two tests switch presentation to see how BLModuleTool tints
 * (Classic) or resizes (Navigation) an icon.
 */
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include "BLToolCatalogue.h"
#include "Presentation.h"

namespace brindle {
namespace {

// Every picture the application draws; all but the application's own icon are
// one colour (black), because they are recoloured when drawn.
const char* const monochrome[] = {"v.trim",   "v.extractor", "v.joiner", "v.speed", "v.clipper",
                                  "v.togif",  "a.trim",      "a.joiner", "a.mixer", "a.changer",
                                  "a.reduce", "a.speed",     "h.tools",  "f_video", "f_audio",
                                  "f_help",   "f_appstyle"};

QString pathOf(const char* name) {
    return QStringLiteral(":/images/%1.svg").arg(QLatin1String(name));
}

// Filling with transparent first gives undrawn areas alpha 0, so countPixels never counts them.
QImage render(QSvgRenderer& renderer, int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, side, side));
    return image;
}

struct PixelCount {
    int opaque = 0;     // alpha above zero
    int offColour = 0;  // visible pixels whose colour is not the expected one
};

// Tolerance applies per channel. With the default of 8, a pixel at (8,8,8) still counts as black.
PixelCount countPixels(const QImage& picture, QColor expected, int tolerance = 8) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    PixelCount count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Only pixels with alpha of at least 64 are counted at all.
            if (qAlpha(p) < 64) continue;  // edges blend with transparency
            ++count.opaque;
            // A single channel off by more than the tolerance makes the pixel off-colour.
            if (std::abs(qRed(p) - expected.red()) > tolerance ||
                std::abs(qGreen(p) - expected.green()) > tolerance ||
                std::abs(qBlue(p) - expected.blue()) > tolerance)
                ++count.offColour;
        }
    return count;
}

class Icons : public ::testing::Test {
  protected:
    // Resources must be registered before any ":/images" path can be opened or rendered.
    void SetUp() override { initCatalogueResources(); }
    // Restores the default presentation, since the Classic test changes a setting that otherwise
    // persists into later tests.
    void TearDown() override { setPresentation(Presentation::Navigation); }
};

TEST_F(Icons, EveryToolNamesAPictureThatExists) {
    for (int id = 0; id < 12; ++id) {
        const QString name = BLToolCatalogue::iconName(static_cast<ToolIdentifier>(id));
        // Checks identifiers 0–11, the twelve tools, and their resource files.
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/images/%1.svg").arg(name))) << id;
    }
}

TEST_F(Icons, AreValidVectorDrawingsInOneColourThatDrawAt32Pixels) {
    for (const char* name : monochrome) {
        SCOPED_TRACE(name);
        QFile file(pathOf(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // An "<image" element would embed a raster picture instead of vector shapes.
        EXPECT_FALSE(file.readAll().contains("<image"));

        QSvgRenderer renderer(pathOf(name));
        ASSERT_TRUE(renderer.isValid());
        const PixelCount count = countPixels(render(renderer, 32), Qt::black);
        // More than 51 of the 1024 pixels must be visible, and fewer than 921.
        EXPECT_GT(count.opaque, 32 * 32 / 20);      // a visible shape...
        EXPECT_LT(count.opaque, 32 * 32 * 9 / 10);  // ...not a filled square
        EXPECT_EQ(count.offColour, 0);
    }
}

TEST_F(Icons, ApplicationIconIsAColourVectorDrawing) {
    QFile file(pathOf("brindle"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("<image"));
    QSvgRenderer renderer(pathOf("brindle"));
    ASSERT_TRUE(renderer.isValid());
    const QImage image = render(renderer, 32);
    // More than half of the pixels, 512, must be visible.
    EXPECT_GT(countPixels(image, Qt::black).opaque, 32 * 32 / 2);
    // Not a grey picture: some visible pixel has a clear hue.
    bool coloured = false;
    for (int y = 0; y < 32 && !coloured; ++y)
        for (int x = 0; x < 32 && !coloured; ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            // Visible means alpha above 200. A clear hue means HSV saturation above 100 of 255.
            // Both loops stop at the first such pixel.
            coloured = c.alpha() > 200 && c.hsvSaturation() > 100;
        }
    EXPECT_TRUE(coloured);
}

TEST_F(Icons, ClassicEntriesPaintTheShapeInTheTint) {
    setPresentation(Presentation::Classic);
    const QImage image = BLToolCatalogue::image(QStringLiteral("a.mixer"));
    ASSERT_FALSE(image.isNull());
    const QColor tint(200, 30, 40);
    const BLModuleTool entry(image, QStringLiteral("Audio Mixer"), tint);
    ASSERT_TRUE(entry.icon().has_value());
    const QImage& icon = *entry.icon();
    EXPECT_EQ(icon.size(), image.size());

    const PixelCount inTint = countPixels(icon, tint);
    // The tinted icon has exactly as many visible pixels as the black source, and none of them
    // strays from the tint.
    EXPECT_EQ(inTint.opaque, countPixels(image, Qt::black).opaque);  // same shape
    EXPECT_EQ(inTint.offColour, 0);
}

TEST_F(Icons, NavigationEntriesKeepThePictureAt32Points) {
    setPresentation(Presentation::Navigation);
    QImage image = BLToolCatalogue::image(QStringLiteral("v.speed"));
    ASSERT_FALSE(image.isNull());
    // A larger picture is brought to 32 x 32 points, untinted.
    image = image.scaled(image.size() * 2);
    const BLModuleTool entry(image, QStringLiteral("Speed Changer"), QColor(200, 30, 40));
    ASSERT_TRUE(entry.icon().has_value());
    EXPECT_EQ(entry.icon()->deviceIndependentSize(), QSizeF(32, 32));
    const PixelCount count = countPixels(*entry.icon(), Qt::black);
    EXPECT_GT(count.opaque, 0);
    EXPECT_EQ(count.offColour, 0);
}

}  // namespace
}  // namespace brindle
