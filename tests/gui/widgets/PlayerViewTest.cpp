/*
 * Tests of the video view widget against a real player with a null sound output, using short
 * movies made with ffmpeg in a scratch directory. The pure aspectFit function is checked on fixed
 * cases. A parameterized test then checks that decoded pictures land where videoBounds says, on
 * black bars, and follow the view at half and double size. Further tests drive the minimal
 * controls and the player's video sink, and check the play button's contrast in a light and a dark
 * palette. A custom main provides the QApplication that widgets need.
 */
#include "PlayerView.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Fixtures.h"

namespace brindle {
namespace {

// Each try pumps events for up to 5 ms, then sleeps 2 ms. The deadline is checked only after a
// failed try, so a condition that turns true just before the deadline still counts.
template <typename F>
bool waitFor(F done, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string movieOfSize(const std::string& size) {
    // The size goes into the file name, so movies of different sizes never share a file.
    const std::string out = test::scratchDir() + "/view_" + size + ".mp4";
    test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=1", "-c:v",
                     "libx264", "-pix_fmt", "yuv420p", out});
    return out;
}

struct FitCase {
    const char* name;
    QSizeF picture;
    QRectF area;
    QRectF expected;
};

TEST(PlayerView, AspectFitCentresThePictureInTheArea) {
    // Example: 1920x1080 in 400x300 scales by min(400/1920, 300/1080) to 400x225, centred with
    // (300-225)/2 = 37.5 above. 100x100 in a 200x100 area at (10,20) stays 100x100 at x = 10 + 50
    // = 60. An empty picture gives an empty rectangle.
    const FitCase cases[] = {
        {"16:9 in 4:3", {1920, 1080}, {0, 0, 400, 300}, {0, 37.5, 400, 225}},
        {"4:3 in 16:9", {640, 480}, {0, 0, 480, 270}, {60, 0, 360, 270}},
        {"same aspect", {320, 240}, {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"offset area", {100, 100}, {10, 20, 200, 100}, {60, 20, 100, 100}},
        {"no picture", {}, {0, 0, 400, 300}, {}},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(PlayerView::aspectFit(c.picture, c.area), c.expected) << c.name;
}

struct BoundsCase {
    const char* name;
    std::string size;  // the movie's picture
    QSize widget;
    QRectF expected;
};

class PlayerViewBounds : public ::testing::TestWithParam<BoundsCase> {};

// A player's picture lands in the view aspect-fit on black, where
// videoBounds says.
TEST_P(PlayerViewBounds, ShowsThePictureWhereVideoBoundsSays) {
    const BoundsCase& c = GetParam();
    Player player;
    player.setSoundOutput(SoundOutput::createNull());
    PlayerView view;
    view.resize(c.widget);
    view.show();
    // The spy is made before setPlayer and the item load, so the first bounds change is caught.
    QSignalSpy boundsChanged(&view, &PlayerView::videoBoundsChanged);
    view.setPlayer(&player);
    player.replaceCurrentItem(PlayerItem::create(FileAsset::open(movieOfSize(c.size))));
    ASSERT_TRUE(waitFor([&] { return !view.currentImage().isNull(); }, 10000));
    EXPECT_EQ(view.videoBounds(), c.expected);
    EXPECT_GE(boundsChanged.count(), 1);

    const QImage shot = view.grab().toImage();
    ASSERT_EQ(shot.size(), c.widget);
    // Shrinking by 4 px on every side leaves out edge pixels that may blend with the bars.
    const QRect inside = c.expected.toAlignedRect().adjusted(4, 4, -4, -4);
    auto isBlack = [](QRgb p) { return qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8; };
    // The bars outside the picture are black; the test pattern inside is not.
    if (c.expected.top() > 4) {
        // The top bar is sampled at row 1, but only when the bar is more than 4 px tall.
        EXPECT_TRUE(isBlack(shot.pixel(c.widget.width() / 2, 1)));
    }
    if (c.expected.left() > 4) {
        EXPECT_TRUE(isBlack(shot.pixel(1, c.widget.height() / 2)));
    }
    int coloured = 0;
    // Every 7th pixel is sampled in both directions. For a 400x225 picture that is about 56 x 31
    // samples, so requiring more than 100 coloured ones is a loose bar.
    for (int y = inside.top(); y < inside.bottom(); y += 7)
        for (int x = inside.left(); x < inside.right(); x += 7)
            coloured += !isBlack(shot.pixel(x, y));
    EXPECT_GT(coloured, 100);

    // A view smaller than the picture gets pictures at the size it draws
    // them; the bounds still come from the picture's own aspect.
    view.resize(c.widget / 2);
    // Example: WideInFourByThree halves to (0, 18.75, 200x112.5). At pixel ratio 1 the drawn size
    // rounds to 200x113.
    const QRectF half(c.expected.topLeft() / 2, c.expected.size() / 2);
    const QSize drawn = (half.size() * view.devicePixelRatioF()).toSize();
    // The seek makes the player deliver a new picture at the view's new size.
    player.seekToTime(MediaTime(1, 2), MediaTime::zero(), MediaTime::zero());
    ASSERT_TRUE(waitFor([&] { return view.currentImage().size() == drawn; }, 10000));
    EXPECT_EQ(view.videoBounds(), half);

    // The bounds follow the view's size.
    view.resize(c.widget * 2);
    // At double size the bounds follow at once, without waiting for a new picture.
    EXPECT_EQ(view.videoBounds(), QRectF(c.expected.topLeft() * 2, c.expected.size() * 2));
}

INSTANTIATE_TEST_SUITE_P(
    Aspects, PlayerViewBounds,
    ::testing::Values(BoundsCase{"WideInFourByThree", "320x180", {400, 300}, {0, 37.5, 400, 225}},
                      BoundsCase{"FourByThreeInWide", "320x240", {480, 270}, {60, 0, 360, 270}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerView, MinimalControlsPlayAndPauseAndNoneHidesThem) {
    Player player;
    player.setSoundOutput(SoundOutput::createNull());
    PlayerView view;
    view.resize(320, 240);
    view.show();
    view.setPlayer(&player);
    auto item = PlayerItem::create(FileAsset::open(movieOfSize("320x240")));
    player.replaceCurrentItem(item);
    // The controls are looked up only after the item is ready to play.
    ASSERT_TRUE(waitFor([&] { return item->status() == PlayerItem::Status::ReadyToPlay; }, 10000));

    auto* button = view.findChild<QToolButton*>();
    auto* bar = view.findChild<QSlider*>();
    ASSERT_NE(button, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(view.controlsStyle(), PlayerView::ControlsStyle::None);
    EXPECT_FALSE(button->isVisible());
    view.setControlsStyle(PlayerView::ControlsStyle::Minimal);
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(bar->isVisible());

    // The button toggles: the first click plays at rate 1, the second pauses at rate 0.
    button->click();
    EXPECT_EQ(player.rate(), 1.0);
    // The bar follows playback.
    ASSERT_TRUE(waitFor([&] { return bar->value() > bar->maximum() / 4; }, 5000));
    button->click();
    EXPECT_EQ(player.rate(), 0.0);
    EXPECT_EQ(player.timeControlStatus(), Player::TimeControlStatus::Paused);

    view.setControlsStyle(PlayerView::ControlsStyle::None);
    EXPECT_FALSE(button->isVisible());
    // A view that goes first leaves the player without a sink.
    {
        // A second view that takes the player becomes its sink. When that view is destroyed the
        // sink becomes null rather than going back to the first view.
        PlayerView other;
        other.setPlayer(&player);
        EXPECT_EQ(player.videoSink(), &other);
    }
    EXPECT_EQ(player.videoSink(), nullptr);
}

// The play button lies over the black around the picture: in either look its
// icon stands out from it.
TEST(PlayerView, ThePlayButtonShowsOnBlack) {
    // The application palette is saved and restored at the end, so later tests keep the original
    // look.
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette look = saved;
        look.setColor(QPalette::Window, dark ? QColor(31, 32, 32) : QColor(Qt::white));
        look.setColor(QPalette::ButtonText, dark ? QColor(Qt::white) : QColor(Qt::black));
        look.setColor(QPalette::Button, dark ? QColor(60, 60, 62) : QColor(246, 246, 246));
        QApplication::setPalette(look);
        PlayerView view;
        view.resize(320, 240);
        view.setControlsStyle(PlayerView::ControlsStyle::Minimal);
        view.show();
        // Processing events lets the layout place the button before the grab.
        QCoreApplication::processEvents();
        auto* button = view.findChild<QToolButton*>();
        ASSERT_NE(button, nullptr);
        // No movie: the picture is all black, the button as it is shown.
        const QImage shot = view.grab().toImage();
        const QRect where(button->mapTo(&view, QPoint(0, 0)), button->size());
        int bright = 0;
        for (int y = where.top(); y <= where.bottom(); ++y)
            for (int x = where.left(); x <= where.right(); ++x)
                if (qGray(shot.pixel(x, y)) > 160) ++bright;
        EXPECT_GT(bright, 20) << "the icon does not stand out from the black";
    }
    QApplication::setPalette(saved);
}

}  // namespace
}  // namespace brindle

// Widgets need a QApplication (run with QT_QPA_PLATFORM=offscreen).
int main(int argc, char** argv) {
    // The QApplication is built before the tests run, since every widget test above needs one.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
