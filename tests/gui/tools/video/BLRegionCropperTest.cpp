#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "BLPlayerCropView.h"
#include "BLPlayerTopView.h"
#include "BLRate.h"
#include "BLRegionCropper.h"
#include "BLRootView.h"
#include "BLSaveAcessViewController.h"
#include "BLSoundSettingPanel.h"
#include "Commands.h"
#include "EventWait.h"
#include "Fixtures.h"
#include "JobRecorder.h"
#include "JobText.h"
#include "NullSoundOutput.h"
#include "PixelCheck.h"
#include "Probe.h"
#include "SaveNames.h"
#include "ScriptedDialogs.h"
#include "ToolSurroundings.h"

// Readable rectangles in failure messages.
void PrintTo(const QRectF& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

using namespace brindle;
using test::waitFor;

namespace {

using brindle::test::urlOf;

// 2 s of a moving colour pattern with a tone: every part of the picture differs.
std::string movie320() {
    return test::makeFixture("clip320.mp4",
                             {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-f",
                              "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "libx264",
                              "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// The same picture stored sideways with a 90-degree display matrix: shown
// upright it is 180 x 320. (ffmpeg 5.1 writes the matrix from the rotate tag
// on a remux; it has no -display_rotation yet.)
std::string rotatedMovie() {
    return test::makeFixture("clip-rot.mp4",
                             {"-i", movie320(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
}

// `a` and `b` decoded and compared frame by frame by ffmpeg's psnr filter: the
// average over Y, U and V; 0 when ffmpeg says nothing.
double psnr(const std::string& a, const std::string& b) {
    const auto r = test::runProcess("ffmpeg", {"-v", "info", "-nostats", "-i", a, "-i", b, "-lavfi",
                                               "[0:v][1:v]psnr", "-f", "null", "-"});
    const QRegularExpression average(QStringLiteral("PSNR .*average:([0-9.]+|inf)"));
    const auto m = average.match(QString::fromStdString(r.err));
    if (!m.hasMatch()) return 0;
    return m.captured(1) == "inf" ? 1000 : m.captured(1).toDouble();
}

struct Drag {
    int handle;  // 0..7, or 100 for the frame itself
    int dx, dy;  // on screen, y downwards
    int steps = 1;
};

struct RegionClipper : ::testing::Test {
    test::ToolSurroundings surroundings{{.stepTimers = false,
                                         .sound = test::ToolSurroundings::Sound::RealTime,
                                         .stillClock = false}};
    std::unique_ptr<QSettings>& settings = surroundings.settings;
    ScriptedDialogs& dialogs = surroundings.dialogs;
    BLRegionCropper tool;

    void SetUp() override {
        tool.view()->resize(760, 720);
        tool.view()->show();
    }

    BLPlayerCropView* overlay() { return tool.cropView(); }

    // The player view shows the picture at `area` points (plus the handles' margin).
    void showPictureAt(QSize area) { tool.playContainerView()->setFixedSize(area + QSize(24, 24)); }

    // Loads `path` and waits until its picture fills an area of `area` with
    // the frame around all of it.
    bool load(const std::string& path, QSizeF area) {
        tool.importURLs({urlOf(path)});
        test::waitForOpens();
        return waitFor(
            [&] {
                const auto& item = tool.player()->currentItem();
                const QRectF v = overlay()->videoArea();
                return item && item->status() == PlayerItem::Status::ReadyToPlay &&
                       v.size() == area && overlay()->cropRect() == v;
            },
            30);
    }

    // Presses on handle `d.handle` (its middle) or the frame's middle, moves
    // by (dx, dy) in `steps` equal moves, releases.
    void drag(const Drag& d) {
        BLPlayerCropView* o = overlay();
        const QRectF grip = d.handle == BLPlayerCropView::kWholeFrame
                                ? o->toWidget(o->cropRect())
                                : o->toWidget(o->handleRect(d.handle));
        QPoint at = grip.center().toPoint();
        QTest::mousePress(o, Qt::LeftButton, {}, at);
        EXPECT_EQ(o->select_vertex_rect_flag(), d.handle);
        for (int i = 0; i < d.steps; ++i) {
            at += QPoint(d.dx / d.steps, d.dy / d.steps);
            QTest::mouseMove(o, at);
        }
        QTest::mouseRelease(o, Qt::LeftButton, {}, at);
        EXPECT_EQ(o->select_vertex_rect_flag(), BLPlayerCropView::kNothing);
    }

    // The frame relative to the video area's bottom-left corner.
    QRectF frameInArea() {
        const QRectF v = overlay()->videoArea();
        return overlay()->cropRect().translated(-v.topLeft());
    }

    QRect spinBoxes() {
        auto value = [&](const char* name) {
            return tool.view()->findChild<QSpinBox*>(name)->value();
        };
        return QRect(value("xBox"), value("yBox"), value("wBox"), value("hBox"));
    }

    QSpinBox* box(const char* name) { return tool.view()->findChild<QSpinBox*>(name); }
};

}  // namespace

// The frame's rules on a 320 x 180 movie shown at 160 x 90 points (the
// 1920 x 1080 movie in a 960 x 540 area, scaled down six times). Frames are in
// points from the video area's bottom-left corner; the spin boxes in picture
// pixels from the top-left; the crop area in picture pixels from the
// bottom-left, as the engine takes it.
TEST_F(RegionClipper, HandleDragsFollowTheRules) {
    struct Case {
        const char* what;
        std::vector<Drag> drags;
        QRectF frame;
        QRect boxes;
        QRectF cropArea;
    };
    const Case cases[] = {
        {"fresh movie: the whole picture", {}, {0, 0, 160, 90}, {0, 0, 320, 180}, {0, 0, 320, 180}},
        {"handle 7 in by 60, then out by 50 in two moves: left edge fixed",
         {{7, -60, 0}, {7, 50, 0, 2}},
         {0, 0, 150, 90},
         {0, 0, 300, 180},
         {0, 0, 300, 180}},
        {"handle 7 past the area's right edge: width unchanged",
         {{7, -60, 0}, {7, 70, 0}},
         {0, 0, 100, 90},
         {0, 0, 200, 180},
         {0, 0, 200, 180}},
        {"17 points wide is refused",
         {{6, -143, 0}},
         {0, 0, 160, 90},
         {0, 0, 320, 180},
         {0, 0, 320, 180}},
        {"18 points wide is taken",
         {{6, -142, 0}},
         {0, 0, 18, 90},
         {0, 0, 36, 180},
         {0, 0, 36, 180}},
        {"a move whose top leaves the area moves only sideways",
         {{7, -60, 30}, {100, 20, -40}},
         {20, 0, 100, 60},
         {40, 60, 200, 120},
         {40, 0, 200, 120}},
        {"480x270 of 960x540 at the bottom-left: half the picture's size",
         {{7, -80, 45}},
         {0, 0, 80, 45},
         {0, 90, 160, 90},
         {0, 0, 160, 90}},
        {"handle 2 is the top-left corner on screen",
         {{2, 40, 20}},
         {40, 0, 120, 70},
         {80, 40, 240, 140},
         {80, 0, 240, 140}},
        {"handle 0 is the bottom-left corner on screen",
         {{0, 40, -20}},
         {40, 20, 120, 70},
         {80, 0, 240, 140},
         {80, 40, 240, 140}},
    };
    showPictureAt({160, 90});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(load(movie320(), {160, 90}));
        for (const Drag& d : c.drags) drag(d);
        EXPECT_EQ(frameInArea(), c.frame);
        EXPECT_EQ(spinBoxes(), c.boxes);
        EXPECT_EQ(tool.cropArea(), c.cropArea);
        // brindle-cli's crop given the spin boxes' numbers cuts the same area.
        EXPECT_EQ(video_recipes::cropAreaFromTopLeft(*tool.model()->asset, QRectF(c.boxes))
                      .value_or(QRectF()),
                  c.cropArea);
    }
}

// A press outside the frame and its handles holds nothing, so a drag moves nothing.
TEST_F(RegionClipper, PressOutsideTheFrameHoldsNothing) {
    showPictureAt({160, 90});
    ASSERT_TRUE(load(movie320(), {160, 90}));
    drag({7, -80, 45});
    const QRectF before = overlay()->cropRect();
    const QRectF outside = overlay()->toWidget(overlay()->videoArea());
    const QPoint at = outside.topRight().toPoint() + QPoint(-5, 5);
    QTest::mousePress(overlay(), Qt::LeftButton, {}, at);
    EXPECT_EQ(overlay()->select_vertex_rect_flag(), BLPlayerCropView::kNothing);
    QTest::mouseMove(overlay(), at + QPoint(-30, 20));
    QTest::mouseRelease(overlay(), Qt::LeftButton, {}, at + QPoint(-30, 20));
    EXPECT_EQ(overlay()->cropRect(), before);
}

// A bigger video area keeps the frame on the same part of the picture.
TEST_F(RegionClipper, ResizingKeepsTheRegion) {
    showPictureAt({160, 90});
    ASSERT_TRUE(load(movie320(), {160, 90}));
    drag({2, 40, 20});
    ASSERT_EQ(spinBoxes(), QRect(80, 40, 240, 140));
    showPictureAt({320, 180});
    ASSERT_TRUE(waitFor([&] { return overlay()->videoArea().size() == QSizeF(320, 180); }, 10));
    EXPECT_EQ(frameInArea(), QRectF(80, 0, 240, 140));
    EXPECT_EQ(spinBoxes(), QRect(80, 40, 240, 140));
    EXPECT_EQ(tool.cropArea(), QRectF(80, 0, 240, 140));
}

// Typed numbers move the frame through the drag's own rules; a refused edit
// shows the frame as it stayed.
TEST_F(RegionClipper, SpinBoxEditsMoveTheFrame) {
    showPictureAt({160, 90});
    ASSERT_TRUE(load(movie320(), {160, 90}));
    struct Edit {
        const char* box;
        int value;
        QRectF frame;
        QRect boxes;
    };
    const Edit edits[] = {
        {"wBox", 160, {0, 0, 80, 90}, {0, 0, 160, 180}},
        {"xBox", 100, {50, 0, 80, 90}, {100, 0, 160, 180}},
        {"xBox", 200, {50, 0, 80, 90}, {100, 0, 160, 180}},  // would leave the picture
        {"hBox", 100, {50, 40, 80, 50}, {100, 0, 160, 100}},
        {"yBox", 40, {50, 20, 80, 50}, {100, 40, 160, 100}},
        {"hBox", 20, {50, 20, 80, 50}, {100, 40, 160, 100}},  // 10 points: under 18
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(std::string(e.box) + " " + std::to_string(e.value));
        box(e.box)->setValue(e.value);
        EXPECT_EQ(frameInArea(), e.frame);
        EXPECT_EQ(spinBoxes(), e.boxes);
    }
}

// Without an item there is nothing to crop and Save asks nothing.
TEST_F(RegionClipper, NoItemNoCrop) {
    EXPECT_EQ(tool.cropArea(), QRectF());
    EXPECT_TRUE(tool.pictureRegion().isNull());
    EXPECT_FALSE(box("xBox")->isEnabled());
    tool.view()->findChild<QAbstractButton*>("saveButton")->click();
    EXPECT_TRUE(dialogs.sheets.empty());
    EXPECT_TRUE(dialogs.panels.empty());
}

// A new movie that becomes ready resets the frame; a file that cannot be read
// leaves the frame and the movie as they were.
TEST_F(RegionClipper, FrameResetsOnlyForANewMovie) {
    showPictureAt({160, 90});
    ASSERT_TRUE(load(movie320(), {160, 90}));
    drag({7, -80, 45});
    const auto loaded = tool.model();
    tool.importURLs({urlOf(test::fixturePath(test::Fixture::TextAsMp4))});
    test::waitForOpens();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    waitFor([] { return false; }, 1);
    EXPECT_EQ(tool.model(), loaded);
    EXPECT_EQ(frameInArea(), QRectF(0, 0, 80, 45));
    EXPECT_EQ(spinBoxes(), QRect(0, 90, 160, 90));
    EXPECT_TRUE(load(movie320(), {160, 90}));
    EXPECT_EQ(spinBoxes(), QRect(0, 0, 320, 180));
}

// The play button plays the selection and shows stop while playing.
TEST_F(RegionClipper, PlayButtonFollowsThePlayer) {
    showPictureAt({160, 90});
    ASSERT_TRUE(load(movie320(), {160, 90}));
    auto* button = tool.controlBtn();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(tool.videoPlayView()->controlsStyle(), PlayerView::ControlsStyle::None);
    tool.player()->pause();
    ASSERT_TRUE(waitFor([&] { return !button->property("playing").toBool(); }, 10));
    button->click();
    EXPECT_TRUE(waitFor([&] { return button->property("playing").toBool(); }, 10));
    button->click();
    EXPECT_TRUE(waitFor([&] { return !button->property("playing").toBool(); }, 10));
}

// The whole route: the frame dragged by its bottom-left handle onto the
// picture's top-right quarter, Save, the sound sheet, the save panel, the
// engine. Judged against ffmpeg's own crop of the source, which ffmpeg takes
// on the upright picture.
TEST_F(RegionClipper, SavesTheFramedQuarterUpright) {
    struct Case {
        const char* what;
        std::string source;
        QSize upright;
    };
    const Case cases[] = {{"plain", movie320(), {320, 180}},
                          {"90-degree display matrix", rotatedMovie(), {180, 320}}};
    ASSERT_NE(test::probeRotation(test::probeStream(test::ffprobe(rotatedMovie()), "video")), 0);
    const std::string dir = test::freshDir("saved");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showPictureAt(c.upright);
        ASSERT_TRUE(load(c.source, QSizeF(c.upright)));
        const int w = c.upright.width();
        const int h = c.upright.height();
        drag({0, w / 2, -h / 2, 2});
        const QRect quarter(w / 2, 0, w / 2, h / 2);
        ASSERT_EQ(spinBoxes(), quarter);

        tool.view()->findChild<QAbstractButton*>("saveButton")->click();
        ASSERT_FALSE(dialogs.sheets.empty());
        QDialog* sheet = dialogs.sheets.back().dialog;
        ASSERT_TRUE(sheet);
        sheet->findChild<QAbstractButton*>("continueButton")->click();
        ScriptedDialogs::Panel* panel = dialogs.panel();
        ASSERT_TRUE(panel && panel->isOpen());
        auto* formats = panel->accessory()->findChild<QComboBox*>("formatPopUp");
        ASSERT_NE(formats, nullptr);
        formats->setCurrentIndex(formats->findText("mp4"));
        EXPECT_FLOAT_EQ(tool.save_extra_controller()->factor(), 1.0f);
        const std::string out =
            dir + "/" + (c.upright.width() > c.upright.height() ? "a" : "b") + ".mp4";
        panel->answer(urlOf(out));
        ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
        ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();

        const QJsonObject video = test::probeStream(test::ffprobe(out), "video");
        EXPECT_EQ(video["width"].toInt(), quarter.width());
        EXPECT_EQ(video["height"].toInt(), quarter.height());
        EXPECT_EQ(video["width"].toInt() % 2, 0);
        EXPECT_EQ(video["height"].toInt() % 2, 0);
        EXPECT_EQ(test::probeRotation(video), 0);

        const std::string reference = dir + "/ref-" + (w > h ? "a" : "b") + ".mp4";
        test::runFfmpeg({"-i", c.source, "-vf",
                         QStringLiteral("crop=%1:%2:%3:%4")
                             .arg(quarter.width())
                             .arg(quarter.height())
                             .arg(quarter.x())
                             .arg(quarter.y())
                             .toStdString(),
                         "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p", "-an", reference});
        const double matched = psnr(out, reference);
        std::printf("%s: PSNR against ffmpeg's crop %.2f dB\n", c.what, matched);
        EXPECT_GT(matched, 30.0);
        // Not any picture passes: the quarter beside it differs.
        const std::string beside = dir + "/beside-" + (w > h ? "a" : "b") + ".mp4";
        test::runFfmpeg({"-i", c.source, "-vf",
                         QStringLiteral("crop=%1:%2:0:%3")
                             .arg(quarter.width())
                             .arg(quarter.height())
                             .arg(h / 2)
                             .toStdString(),
                         "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p", "-an", beside});
        const double other = psnr(out, beside);
        std::printf("%s: PSNR against the quarter beside it %.2f dB\n", c.what, other);
        EXPECT_LT(other, 25.0);
    }
}

// What the window hands the engine equals what brindle-cli's crop hands it for
// the spin boxes' rectangle and the same selection (set through the range
// slider's delegate call), field by field.
TEST_F(RegionClipper, HandsTheEngineWhatTheCommandLineDoes) {
    showPictureAt({160, 90});
    ASSERT_TRUE(load(movie320(), {160, 90}));
    drag({2, 40, 20});
    drag({100, -10, -10});
    const QRect region = spinBoxes();
    ASSERT_EQ(region, QRect(60, 20, 240, 140));
    tool.sliderViewRangeChanged(TimeRange(MediaTime::fromSeconds(0.5), MediaTime::fromSeconds(1.0)),
                                BLRootViewController::kEndHandle);

    test::JobRecording recording;
    const std::string out = test::freshDir("same") + "/same.mp4";
    tool.view()->findChild<QAbstractButton*>("saveButton")->click();
    ASSERT_FALSE(dialogs.sheets.empty());
    dialogs.sheets.back().dialog->findChild<QAbstractButton*>("continueButton")->click();
    ScriptedDialogs::Panel* panel = dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    auto* formats = panel->accessory()->findChild<QComboBox*>("formatPopUp");
    formats->setCurrentIndex(formats->findText("mp4"));
    panel->answer(urlOf(out));
    waitFor([&] { return !tool.isRunningJob(); });
    cli::runCommand({"crop", QString::fromStdString(movie320()), "-o", QString::fromStdString(out),
                     "--rect",
                     QStringLiteral("%1,%2,%3,%4")
                         .arg(region.x())
                         .arg(region.y())
                         .arg(region.width())
                         .arg(region.height()),
                     "--from", "0.5", "--to", "1.5", "-q"});
    const std::vector<RecordedJob> jobs = recording.take();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(test::jobText(jobs[0]), test::jobText(jobs[1]));
    EXPECT_NE(test::jobText(jobs[0]).find("crop 60,20,240,140"), std::string::npos)
        << test::jobText(jobs[0]);
}

// The picture shows as it is inside the frame and dimmed (grey 0.2 at 0.6)
// around it; the handles are yellow, the one held red.
TEST_F(RegionClipper, DimsAroundTheFrame) {
    showPictureAt({320, 180});
    ASSERT_TRUE(load(movie320(), {320, 180}));
    tool.player()->pause();
    ASSERT_TRUE(waitFor([&] { return tool.player()->rate() == 0; }, 10));
    drag({0, 160, -90});
    BLPlayerCropView* o = overlay();
    const QRectF frame = o->toWidget(o->cropRect());
    const QRectF area = o->toWidget(o->videoArea());
    const QRectF handle5 = o->toWidget(o->handleRect(5));
    QTest::mousePress(o, Qt::LeftButton, {}, handle5.center().toPoint());
    const QImage shown = test::shot(*tool.playContainerView());
    o->hide();
    const QImage bare = test::shot(*tool.playContainerView());
    o->show();
    QTest::mouseRelease(o, Qt::LeftButton, {}, handle5.center().toPoint());
    const QColor dim = QColor::fromRgbF(0.2f, 0.2f, 0.2f);
    const QPoint inside = frame.center().toPoint();
    const QPoint outside =
        QRectF(area.left(), area.center().y(), area.width() / 2, area.height() / 2)
            .center()
            .toPoint();
    EXPECT_EQ(shown.pixelColor(inside), bare.pixelColor(inside));
    EXPECT_TRUE(
        test::near(shown.pixelColor(outside), test::blend(dim, 0.6, bare.pixelColor(outside)), 4))
        << shown.pixelColor(outside).name().toStdString() << " over "
        << bare.pixelColor(outside).name().toStdString();
    EXPECT_TRUE(test::near(shown.pixelColor(o->toWidget(o->handleRect(2)).center().toPoint()),
                           QColor(255, 204, 0)));
    EXPECT_TRUE(test::near(shown.pixelColor(handle5.center().toPoint()), QColor(255, 59, 48)));
}
