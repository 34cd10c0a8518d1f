#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "Tint.h"

using namespace brindle;

namespace {

// A template of two pixels: one opaque, one a quarter seen; a third left out.
QImage shape() {
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(200, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(0, 0, 200, 64));
    image.setPixelColor(2, 0, QColor(0, 0, 0, 0));
    return image;
}

}  // namespace

// Over the shape, the shape keeps its alpha and a translucent colour lets
// the shape's own show; through it, only the colour, with both alphas.
TEST(Tint, LayingDecidesWhatShows) {
    struct Case {
        const char* name;
        QColor colour;
        TintLaying laying;
        QColor first, second;  // pixels 0 and 1
    };
    const Case cases[] = {
        {"opaque over", QColor(0, 255, 0), TintLaying::OverShape, QColor(0, 255, 0, 255),
         QColor(0, 255, 0, 64)},
        {"opaque through", QColor(0, 255, 0), TintLaying::ThroughShape, QColor(0, 255, 0, 255),
         QColor(0, 255, 0, 64)},
        {"translucent over", QColor(0, 255, 0, 128), TintLaying::OverShape,
         QColor(100, 128, 0, 255), QColor(0, 128, 100, 64)},
        {"translucent through", QColor(0, 255, 0, 128), TintLaying::ThroughShape,
         QColor(0, 255, 0, 128), QColor(0, 255, 0, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = tinted(shape(), c.colour, c.laying).convertToFormat(QImage::Format_ARGB32);
        for (int x = 0; x < 2; ++x) {
            const QColor want = x == 0 ? c.first : c.second, got = out.pixelColor(x, 0);
            EXPECT_NEAR(got.alpha(), want.alpha(), 2) << x;
            // Colours of faint pixels lose precision in premultiplied form.
            const int slack = want.alpha() < 100 ? 8 : 2;
            EXPECT_NEAR(got.red(), want.red(), slack) << x;
            EXPECT_NEAR(got.green(), want.green(), slack) << x;
            EXPECT_NEAR(got.blue(), want.blue(), slack) << x;
        }
        EXPECT_EQ(out.pixelColor(2, 0).alpha(), 0);
    }
}

// A picture is made once per icon, size, ratio, colour and laying.
TEST(Tint, PixmapsAreMadeOnce) {
    const QIcon icon(QPixmap::fromImage(shape()));
    const QPixmap first = tintedPixmap(icon, QSize(3, 1), 1.0, Qt::green);
    EXPECT_EQ(tintedPixmap(icon, QSize(3, 1), 1.0, Qt::green).cacheKey(), first.cacheKey());
    EXPECT_NE(tintedPixmap(icon, QSize(3, 1), 1.0, Qt::red).cacheKey(), first.cacheKey());
    EXPECT_NE(tintedPixmap(icon, QSize(3, 1), 1.0, Qt::green, TintLaying::ThroughShape).cacheKey(),
              first.cacheKey());
    EXPECT_EQ(first.toImage().pixelColor(0, 0), QColor(Qt::green));
}
