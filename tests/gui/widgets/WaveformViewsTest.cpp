#include <gtest/gtest.h>

#include "PixelCheck.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "BLAudioAdvancedPlayer.h"
#include "BLAudioPlayerView.h"
#include "BLModel.h"
#include "EventWait.h"
#include "Fixtures.h"
#include "KTMediaWaveHander.h"
#include "PartFont.h"
#include "TimerSource.h"

using namespace brindle;
using namespace brindle::test;

namespace {

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 122, 255);
const QColor kGrey(128, 128, 128);
const QColor kBack(50, 50, 50);
const QColor kBlack(0, 0, 0);

std::string colourName(QColor c) {
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// 10 s of a constant level in both channels: every column's stroke is
// level x half the area high.
std::string constantLevel(double level) {
    const QString l = QString::number(level);
    return makeFixture(
        QStringLiteral("level-%1.wav").arg(l).toStdString(),
        {"-f", "lavfi", "-i", QStringLiteral("aevalsrc=%1|%1:s=8000:d=10").arg(l).toStdString(),
         "-c:a", "pcm_s16le"});
}

using brindle::test::urlOf;

std::shared_ptr<BLModel> item(const std::string& path) {
    auto model = BLModel::create(urlOf(path), BLModelType::audio, false);
    EXPECT_TRUE(model) << path;
    return model;
}

// A view in a parent, 20 px from its left edge, with its back view under it.
struct Stage {
    QWidget parent;
    BLAudioPlayerView* view;

    explicit Stage(QSize size = {400, 200}) {
        parent.resize(size.width() + 40, size.height());
        view = new BLAudioPlayerView(&parent);
        view->setGeometry(20, 0, size.width(), size.height());
        parent.show();
    }
    // The view's rectangle as the screen shows it: back view and view together.
    QImage shot() {
        return parent.grab(view->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    bool loadAndWait(std::shared_ptr<BLModel> model) {
        view->load(std::move(model));
        return waitFor([&] { return !view->isloading(); });
    }
};

// Horizontal extent of the near-white pixels of `image` (the text): its width.
int whiteSpan(const QImage& image) {
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y), Qt::white, 60)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < left ? 0 : right - left + 1;
}

// Rows of the middle column band where the outline's colour shows: top and bottom.
std::pair<int, int> strokeRows(const QImage& image) {
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 40; x < image.width() - 40; ++x)
            if (!near(image.pixelColor(x, y), kBack)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return {top, bottom};
}

}  // namespace

TEST(BLAudioPlayerView, ShowsLoadingThenFailedToLoadForAnUnreadableFile) {
    Stage stage;
    auto model = item(constantLevel(0.5));
    ASSERT_TRUE(model);
    model->url = urlOf(fixturePath(Fixture::TextAsMp4));

    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    stage.view->setOutlineSource([gate](const QUrl& u, double w, double h, const StopToken& stop) {
        gate.wait();
        return KTMediaWaveHander::streamWavePoints(u, w, h, stop);
    });
    stage.view->load(model);
    EXPECT_TRUE(stage.view->isloading());
    EXPECT_FALSE(stage.view->wavePath());
    const QFontMetrics metrics(partFont(12));
    const int loadingWidth = metrics.horizontalAdvance(QStringLiteral("loading..."));
    const int failedWidth = metrics.horizontalAdvance(QStringLiteral("Failed to load."));
    EXPECT_NEAR(whiteSpan(stage.shot()), loadingWidth, 8);

    release.set_value();
    ASSERT_TRUE(waitFor([&] { return !stage.view->isloading(); }));
    EXPECT_TRUE(stage.view->isInvalid());
    EXPECT_NEAR(whiteSpan(stage.shot()), failedWidth, 8);
    EXPECT_GT(failedWidth, loadingWidth + 16);  // the two texts can be told apart

    // The outline of nothing: only the two margin points, a flat line at mid
    // height across the whole view.
    ASSERT_TRUE(stage.view->wavePath());
    const QPainterPath& path = *stage.view->wavePath();
    ASSERT_EQ(path.elementCount(), 2);
    const double h = 200 - 4;
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(-30, h / 2));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(400, h / 2));
}

TEST(BLAudioPlayerView, DrawsTheOutlineInRedOverTheBackView) {
    Stage stage;
    ASSERT_TRUE(stage.loadAndWait(item(constantLevel(0.5))));
    EXPECT_FALSE(stage.view->isInvalid());
    ASSERT_TRUE(stage.view->backView());
    EXPECT_EQ(stage.view->backView()->geometry(), stage.view->geometry());

    // The path is the outline at the area's size (the view inset by 30, 2),
    // turned upside down, between the two margin points.
    const double w = 400 - 60, h = 200 - 4;
    const auto points = KTMediaWaveHander::streamWavePoints(urlOf(constantLevel(0.5)), w, h);
    ASSERT_GT(points.size(), 500);
    const QPainterPath& path = *stage.view->wavePath();
    ASSERT_EQ(path.elementCount(), points.size() + 2);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(-30, h / 2));
    for (int i = 0; i < points.size(); ++i) {
        const QPointF got = path.elementAt(i + 1);
        ASSERT_NEAR(got.x(), points[i].x(), 1e-6) << i;
        ASSERT_NEAR(got.y(), h - points[i].y(), 1e-6) << i;
    }
    EXPECT_EQ(QPointF(path.elementAt(path.elementCount() - 1)), QPointF(400, h / 2));

    const QImage image = stage.shot();
    const int mid = 2 + (200 - 4) / 2;
    int red = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, mid);
        red += near(c, kRed);
        EXPECT_TRUE(near(c, kRed) || near(c, kBack)) << x << " " << colourName(c);
    }
    // 10 s give about 300 columns over 340 px, every one crossing the middle row.
    EXPECT_GT(red, 300);
    // A level of 0.5 reaches a quarter of the area above and below the middle.
    const auto [top, bottom] = strokeRows(image);
    EXPECT_NEAR(top, mid - 49, 2);
    EXPECT_NEAR(bottom, mid + 49, 2);
    for (int y : {0, top - 3, bottom + 3, image.height() - 1})
        for (int x = 0; x < image.width(); ++x)
            ASSERT_TRUE(near(image.pixelColor(x, y), kBack)) << x << "," << y;
}

namespace {

struct TintCase {
    const char* name;
    double progress;
    double cutStart, cutEnd;  // seconds; negative: the whole file
    double duration;          // 0: the item's own
};

// The colour the outline has at view column x, by the drawing's rules.
QColor expectedAt(const TintCase& c, double x, double viewWidth) {
    const double w = viewWidth - 60;
    if (c.cutStart >= 0 && c.duration != -1) {
        const double d = c.duration > 0 ? c.duration : 10;
        const double s = c.cutStart / d, e = c.cutEnd / d;
        if (s > 0 && x < s * w + 30) return kGrey;
        if (e > 0 && e < 1 && x >= e * w + 30) return kGrey;
    }
    if (c.progress != 0 && x < w * c.progress + 30 + (c.progress >= 1 ? 30 : 0)) return kBlue;
    return kRed;
}

bool nearBoundary(const TintCase& c, double x, double viewWidth) {
    for (double dx : {-2.0, 2.0})
        if (expectedAt(c, x + dx, viewWidth) != expectedAt(c, x, viewWidth)) return true;
    return false;
}

}  // namespace

TEST(BLAudioPlayerView, TintsThePlayedPartAndWhatLiesOutsideTheSelection) {
    const TintCase cases[] = {
        {"nothing played", 0, -1, -1, 0},
        {"half played", 0.5, -1, -1, 0},
        {"almost all played", 0.999, -1, -1, 0},
        {"all played, both margins", 1.0, -1, -1, 0},
        {"selection 2..8 s", 0, 2, 8, 0},
        {"selection 2..8 s, half played", 0.5, 2, 8, 0},
        {"selection of the whole file", 0, 0, 10, 0},
        {"zero duration", 0.3, 2, 8, -1},
        {"progress not a number", std::nan(""), -1, -1, 0},
    };
    const std::string file = constantLevel(0.5);
    for (const TintCase& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        auto model = item(file);
        ASSERT_TRUE(model);
        ASSERT_NEAR(model->duration, 10, 0.01);
        if (c.cutStart >= 0)
            model->cutRange = TimeRange::fromStartEnd(MediaTime::fromSeconds(c.cutStart),
                                                      MediaTime::fromSeconds(c.cutEnd));
        if (c.duration == -1) model->duration = 0;
        ASSERT_TRUE(stage.loadAndWait(model));
        stage.view->setPlayProgress(c.progress);

        // Layouts often size the view after the load: the tints must stay on
        // the outline at the new size too.
        for (const QSize size : {QSize(400, 200), QSize(700, 120)}) {
            SCOPED_TRACE(size.width());
            stage.parent.resize(size.width() + 40, size.height());
            stage.view->setGeometry(20, 0, size.width(), size.height());
            const QImage image = stage.shot();
            ASSERT_EQ(image.size(), size);
            const int mid = 2 + (size.height() - 4) / 2;
            const int above = mid - (size.height() - 4) / 4 - 4;
            std::map<QRgb, int> seen;
            for (int x = 0; x < image.width(); ++x) {
                ASSERT_TRUE(near(image.pixelColor(x, above), kBack)) << x;
                if (nearBoundary(c, x, size.width())) continue;
                const QColor got = image.pixelColor(x, mid);
                if (near(got, kBack)) continue;
                const QColor want = expectedAt(c, x, size.width());
                ++seen[want.rgb()];
                ASSERT_TRUE(near(got, want))
                    << "x " << x << " " << colourName(got) << " want " << colourName(want);
            }
            // Each colour the case expects shows on the outline.
            for (int x = 0; x < image.width(); ++x) {
                if (!nearBoundary(c, x, size.width())) {
                    EXPECT_GT(seen[expectedAt(c, x, size.width()).rgb()], 0) << x;
                }
            }
            EXPECT_EQ(stage.view->backView()->geometry(), stage.view->geometry());
        }
    }
}

TEST(BLAudioPlayerView, OnlyTheLatestLoadIsShown) {
    const std::string first = constantLevel(0.5);
    const std::string second = constantLevel(0.25);
    Stage stage;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    const QUrl held = urlOf(first);
    // The first outline is computed in full (not stopped) and arrives last.
    stage.view->setOutlineSource(
        [gate, held](const QUrl& u, double w, double h, const StopToken& stop) {
            if (u == held) {
                gate.wait();
                return KTMediaWaveHander::streamWavePoints(u, w, h);
            }
            return KTMediaWaveHander::streamWavePoints(u, w, h, stop);
        });
    stage.view->load(item(first));
    ASSERT_TRUE(stage.loadAndWait(item(second)));
    release.set_value();
    ASSERT_TRUE(waitFor([&] { return stage.view->finishedLoads() == 2; }));
    EXPECT_FALSE(stage.view->isloading());
    EXPECT_EQ(stage.view->response_object()->url, urlOf(second));

    // A level of 0.25 reaches an eighth of the area above and below the middle.
    const int mid = 2 + (200 - 4) / 2;
    const auto [top, bottom] = strokeRows(stage.shot());
    EXPECT_NEAR(top, mid - 24, 2);
    EXPECT_NEAR(bottom, mid + 24, 2);
    EXPECT_NEAR(stage.view->wavePath()->boundingRect().height(), 49, 1);
}

TEST(BLAudioPlayerView, AViewDestroyedDuringALoadIsLeftAlone) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    auto computed = std::make_shared<std::atomic<bool>>(false);
    {
        Stage stage;
        stage.view->setOutlineSource(
            [gate, computed](const QUrl& u, double w, double h, const StopToken&) {
                gate.wait();
                auto points = KTMediaWaveHander::streamWavePoints(u, w, h);
                *computed = true;
                return points;
            });
        stage.view->load(item(constantLevel(0.5)));
    }
    release.set_value();
    ASSERT_TRUE(waitFor([&] { return computed->load(); }));
    // The result's hop to the GUI thread finds no view (a sanitizer build
    // reports a touch of freed memory).
    waitFor([] { return false; }, 1);
}

TEST(BLAudioPlayerView, AreasWithoutRoomDrawNothingOutOfRange) {
    // Narrower than the margins, lower than the insets: the area is 0 x 0.
    Stage stage({40, 3});
    auto model = item(constantLevel(0.5));
    ASSERT_TRUE(model);
    ASSERT_TRUE(stage.loadAndWait(model));
    stage.view->setPlayProgress(std::numeric_limits<double>::infinity());
    stage.shot();
    const QPainterPath& path = *stage.view->wavePath();
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPointF p = path.elementAt(i);
        ASSERT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y())) << i;
        // The margins' ends, and every column at the 0-wide area's one x.
        ASSERT_TRUE(p.x() == -30 || p.x() == 0 || p.x() == 60) << i << " " << p.x();
        ASSERT_EQ(p.y(), 0) << i;
    }
    EXPECT_EQ(stage.view->playProgress(), 0);
}

TEST(BLAudioPlayerView, BackViewFollowsAViewPlacedLater) {
    QWidget window;
    window.resize(300, 100);
    auto* view = new BLAudioPlayerView;  // made first, put in the window afterwards
    EXPECT_FALSE(view->backView());
    view->setParent(&window);
    view->setGeometry(10, 10, 200, 80);
    window.show();
    ASSERT_TRUE(view->backView());
    EXPECT_EQ(view->backView()->parentWidget(), &window);
    EXPECT_EQ(view->backView()->geometry(), view->geometry());
    EXPECT_TRUE(view->backView()->isVisible());
    // Back grey shows through the view where nothing is drawn.
    const QImage image = window.grab(QRect(12, 12, 5, 5)).toImage();
    EXPECT_TRUE(near(image.pixelColor(2, 2), kBack)) << colourName(image.pixelColor(2, 2));
}

TEST(BLAudioPlayerView, BackViewFollowsTheViewsVisibility) {
    Stage stage;
    auto* back = stage.view->backView();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isVisible());
    stage.view->hide();
    EXPECT_FALSE(back->isVisible());
    stage.view->show();
    EXPECT_TRUE(back->isVisible());
    stage.view->move(5, 7);
    EXPECT_EQ(back->geometry(), stage.view->geometry());
    const auto children = stage.parent.children();
    EXPECT_LT(children.indexOf(back), children.indexOf(stage.view));  // under it
}

namespace {

struct Bars {
    SteppedTimerSource clock;
    std::unique_ptr<BLAudioAdvancedPlayer> view;
    explicit Bars(QSize size) {
        TimerSource::setCurrent(&clock);
        view = std::make_unique<BLAudioAdvancedPlayer>();
        view->resize(size);
        view->show();
    }
    ~Bars() {
        view.reset();
        TimerSource::setCurrent(nullptr);
    }
    QImage shot() { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

}  // namespace

TEST(BLAudioAdvancedPlayer, AParkedRowStaysStill) {
    Bars bars({400, 200});
    EXPECT_FALSE(bars.view->isRunning());
    const QImage first = bars.shot();
    bars.clock.advance(1000);
    EXPECT_EQ(bars.shot(), first);
    // Bars inside the area (10 px in, 60 px down), shortened by less than a
    // quarter of its height at each end.
    const QRectF area(10, 60, 380, 80);
    ASSERT_FALSE(bars.view->pieceRecs().isEmpty());
    double x = 20;
    for (const QRectF& bar : bars.view->pieceRecs()) {
        EXPECT_EQ(bar.left(), x);
        EXPECT_EQ(bar.width(), 3);
        EXPECT_GT(bar.top(), area.top() - 0.5);
        EXPECT_LT(bar.top() - area.top(), 20);
        EXPECT_DOUBLE_EQ(bar.top() - area.top(), area.bottom() - bar.bottom());
        x += 13;
    }
    EXPECT_LT(x - 13 + 3, area.width());
    EXPECT_GE(x + 3, area.width());
    // Red bars on black, nothing else.
    for (int y = 0; y < first.height(); ++y)
        for (int px = 0; px < first.width(); ++px)
            ASSERT_TRUE(near(first.pixelColor(px, y), kRed, 8) ||
                        near(first.pixelColor(px, y), kBlack, 8));
}

TEST(BLAudioAdvancedPlayer, EachTickMovesTheRow13PxLeft) {
    Bars bars({400, 200});
    bars.shot();
    const auto start = bars.view->pieceRecs();
    std::vector<std::function<void()>> steps = {
        [&] { bars.view->resume(); },  // one step at once, then every 200 ms
        [&] { bars.clock.advance(200); },
        [&] { bars.clock.advance(200); },
        [&] { bars.clock.advance(200); },
    };
    for (size_t step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE(step);
        const auto before = bars.view->pieceRecs();
        const QImage beforeImage = bars.shot();
        steps[step]();
        EXPECT_TRUE(bars.view->isRunning());
        const auto after = bars.view->pieceRecs();
        ASSERT_EQ(after.size(), before.size());
        for (int i = 0; i + 1 < before.size(); ++i)
            EXPECT_EQ(after[i], before[i + 1].translated(-13, 0)) << i;
        // The picture moved with them: every column of the bar area left of
        // the newest bar is the column 13 px to its right before the tick.
        const QImage afterImage = bars.shot();
        for (int x = 10; x < int(after.last().left()); ++x)
            for (int y = 0; y < afterImage.height(); ++y)
                ASSERT_EQ(afterImage.pixel(x, y), beforeImage.pixel(x + 13, y)) << x << "," << y;
    }
    EXPECT_EQ(bars.view->pieceRecs().first(), start[4].translated(-4 * 13, 0));
    bars.view->park();
    const QImage parked = bars.shot();
    bars.clock.advance(1000);
    EXPECT_EQ(bars.shot(), parked);
}

TEST(BLAudioAdvancedPlayer, AreasTooLowForBarsDrawNone) {
    struct Case {
        int height;
        bool bars;
    };
    for (const Case c : {Case{123, false}, Case{124, true}, Case{100, false}}) {
        SCOPED_TRACE(c.height);
        Bars bars({200, c.height});
        const QImage image = bars.shot();
        bars.view->tick();
        EXPECT_EQ(!bars.view->pieceRecs().isEmpty(), c.bars);
        bool anyRed = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) anyRed |= near(image.pixelColor(x, y), kRed, 8);
        EXPECT_EQ(anyRed, c.bars);
    }
}

// Zoomed to 4..6 s of a sound quiet for 5 s and loud after: the left half of
// the view shows the quiet part and the right half the loud one, first from
// the whole's outline stretched, then from a finer outline of the part alone;
// the selection's grey and the play tint follow the zoom.
TEST(BLAudioPlayerView, ZoomShowsThePartFinely) {
    const std::string file = makeFixture(
        "zoom-steps.wav", {"-f", "lavfi", "-i", "aevalsrc=if(lt(t\\,5)\\,0.2\\,0.8):s=8000:d=10",
                           "-c:a", "pcm_s16le"});
    Stage stage;
    auto model = item(file);
    ASSERT_TRUE(model);
    model->cutRange =
        TimeRange::fromStartEnd(MediaTime::fromSeconds(5), MediaTime::fromSeconds(10));
    ASSERT_TRUE(stage.loadAndWait(model));
    const double w = 400 - 60, h = 200 - 4;
    // Half the stroke's height where each half of the part shown lies.
    const auto levels = [&] {
        const QPainterPath& path = *stage.view->wavePath();
        double quiet = 0, loud = 0;
        for (int i = 1; i + 1 < path.elementCount(); ++i) {
            const QPointF p = path.elementAt(i);
            const double level = std::abs(p.y() - h / 2) / (h / 2);
            if (p.x() > 2 && p.x() < w / 2 - 4) quiet = std::max(quiet, level);
            if (p.x() > w / 2 + 4 && p.x() < w - 2) loud = std::max(loud, level);
        }
        return std::pair(quiet, loud);
    };
    stage.view->setVisibleRange(4, 2);
    EXPECT_TRUE(stage.view->isZoomed());
    EXPECT_FALSE(stage.view->showsPartOutline());
    auto [quiet, loud] = levels();
    EXPECT_NEAR(quiet, 0.2, 0.02);
    EXPECT_NEAR(loud, 0.8, 0.02);
    ASSERT_TRUE(waitFor([&] { return stage.view->showsPartOutline(); }));
    // The part's own outline: 2 s at 30 columns a second over the whole area.
    const QPainterPath& fine = *stage.view->wavePath();
    EXPECT_NEAR(fine.elementCount(), 2 * 30 * 2 + 2, 4);
    std::tie(quiet, loud) = levels();
    EXPECT_NEAR(quiet, 0.2, 0.02);
    EXPECT_NEAR(loud, 0.8, 0.02);

    // The outline's colour in the columns around a place across the area
    // (a zig-zag of 60 columns does not cross every pixel row everywhere).
    const auto strokeAt = [&](const QImage& image, double fraction) {
        const int x0 = 30 + int(w * fraction);
        for (int x = x0 - 3; x <= x0 + 3; ++x)
            for (int y = 0; y < image.height(); ++y)
                if (!near(image.pixelColor(x, y), kBack)) return image.pixelColor(x, y);
        return kBack;
    };
    const QImage image = stage.shot();
    EXPECT_TRUE(near(strokeAt(image, 0.25), kGrey)) << "before the selection";
    EXPECT_TRUE(near(strokeAt(image, 0.75), kRed)) << "in the selection";
    // Played to 5.5 s (55 %): blue up to three quarters across the zoomed view.
    stage.view->setPlayProgress(0.55);
    const QImage played = stage.shot();
    EXPECT_TRUE(near(strokeAt(played, 0.68), kBlue));
    EXPECT_TRUE(near(strokeAt(played, 0.85), kRed));

    // Back to the whole: the whole's outline, no part.
    stage.view->setVisibleRange(0, 10);
    EXPECT_FALSE(stage.view->isZoomed());
    EXPECT_FALSE(stage.view->showsPartOutline());
    EXPECT_GT(stage.view->wavePath()->elementCount(), 500);
}
