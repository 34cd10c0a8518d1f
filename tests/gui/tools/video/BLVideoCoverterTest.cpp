#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "BLProgressPanel.h"
#include "BLRootView.h"
#include "BLSaveAcessViewController.h"
#include "BLVideoCoverter.h"
#include "EventWait.h"
#include "GifPlanPart.h"
#include "Probe.h"
#include "ToolTestSupport.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// 10 s of moving test pattern, 320x180: the exporter samples 6 frames a second.
std::string movie10() {
    return makeFixture("gif-10s.mp4",
                       {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=10", "-c:v",
                        "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

std::string movie2() {
    return makeFixture("gif-2s.mp4",
                       {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=30:duration=2", "-c:v",
                        "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

struct Coverter : ToolTest {
    std::unique_ptr<BLVideoCoverter> tool;
    void SetUp() override {
        ToolTest::SetUp();
        // A job never waits for the window; the stop tests stop at a value the
        // sheet showed, so each value waits (a while at most: the window may
        // be quitting) until the window has drawn it.
        BLCommonRootViewController::setProgressTap([](float) {
            auto drawn = std::make_shared<std::promise<void>>();
            auto future = drawn->get_future();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [drawn] { drawn->set_value(); },
                Qt::QueuedConnection);
            future.wait_for(std::chrono::milliseconds(500));
        });
        tool = std::make_unique<BLVideoCoverter>();
        tool->view()->resize(800, 600);
        tool->view()->show();
    }
    void TearDown() override {
        tool.reset();
        BLCommonRootViewController::setProgressTap({});
        ToolTest::TearDown();
    }
    void load(const std::string& path) {
        tool->importURLs({urlOf(path)});
        test::waitForOpens();
        ASSERT_TRUE(tool->model());
    }
    // Presses Save; the save panel opens.
    void pressSave() {
        auto* save = tool->view()->findChild<QAbstractButton*>("saveButton");
        ASSERT_TRUE(save);
        QTest::mouseClick(save, Qt::LeftButton);
        ASSERT_TRUE(dialogs.panel() && dialogs.panel()->isOpen());
    }
    void setOptions(float factor, double delay, bool repeatAll, int count) {
        BLSaveAcessViewController* o = tool->save_extra_controller();
        ASSERT_TRUE(o);
        o->setFactor(factor);
        o->setDeleayTime(delay);
        o->setRepeatForever(repeatAll);
        o->setLoopCount(count);
    }
    bool convert(const std::string& out) {
        dialogs.panel()->answer(urlOf(out));
        return waitFor([&] { return !tool->isRunningJob(); });
    }
};

TEST_F(Coverter, WholeMovieAtHalfSizeTenthSecondThreeLoops) {
    load(movie10());
    pressSave();
    EXPECT_EQ(dialogs.panel()->allowedExtensions(), QStringList{"gif"});
    EXPECT_EQ(tool->save_extra_controller()->export_types(), QStringList{"gif"});
    setOptions(0.5f, 0.1, false, 3);
    EXPECT_EQ(tool->save_extra_controller()->dimension(), "160 x 90");
    const std::string out = freshDir("gif-e2e") + "/out.gif";
    ASSERT_TRUE(convert(out));

    const GifInfo gif = readGif(bytesOf(out));
    ASSERT_TRUE(gif.valid);
    EXPECT_EQ(gif.frames, 60);
    EXPECT_EQ(gif.loop, 3);
    EXPECT_EQ(gif.width, 160);
    EXPECT_EQ(gif.height, 90);
    ASSERT_EQ(int(gif.delays.size()), 60);
    for (int d : gif.delays) EXPECT_EQ(d, 10);
    // The independent judge agrees on the frames and the size.
    const ProcessResult probe = runProcess(
        "ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames,width,height", "-of", "csv=p=0", out});
    EXPECT_EQ(probe.out.substr(0, probe.out.find_last_not_of("\n") + 1), "160,90,60");

    EXPECT_TRUE(dialogs.alerts.empty());
    ASSERT_TRUE(waitFor([&] { return !dialogs.reveals.empty(); }, 5));
    EXPECT_EQ(dialogs.reveals.front(), urlOf(out));
    EXPECT_EQ(BLRate::run_count(), 1);
    EXPECT_FALSE(tool->progssPanel()->isVisible());
}

// The GIF options say what the conversion makes: its frames and how long
// they play with the delay chosen; keeping the movie's speed sets the delay to
// the time between two frames, and the file plays as long as the selection.
TEST_F(Coverter, ThePanelSaysWhatItWillMake) {
    load(movie10());
    pressSave();
    GifPlanPart* plan = tool->planPart();
    ASSERT_TRUE(plan);
    BLSaveAcessViewController* o = tool->save_extra_controller();
    ASSERT_TRUE(o->gif_part()->isAncestorOf(plan));
    auto* delayField = o->gif_part()->findChild<QDoubleSpinBox*>("delayField");
    ASSERT_TRUE(delayField);
    struct Case {
        double delay;
        const char* text;
    };
    for (const Case c : {Case{0.05, "Frames: 60, playing time: 3.00 s"},
                         Case{0.1, "Frames: 60, playing time: 6.00 s"},
                         Case{0.333, "Frames: 60, playing time: 19.80 s"}}) {
        o->setDeleayTime(c.delay);
        EXPECT_EQ(plan->planText(), c.text);
    }
    // Six frames a second of the movie: 1/6 s each, 0.17 s as the GIF stores it.
    EXPECT_FALSE(plan->keepsSpeed());
    plan->setKeepsSpeed(true);
    EXPECT_DOUBLE_EQ(o->deleayTime(), 0.17);
    EXPECT_DOUBLE_EQ(delayField->value(), 0.17);
    EXPECT_FALSE(delayField->isEnabled());
    EXPECT_EQ(plan->planText(), "Frames: 60, playing time: 10.20 s");

    const std::string out = freshDir("gif-plan") + "/kept.gif";
    ASSERT_TRUE(convert(out));
    const GifInfo gif = readGif(bytesOf(out));
    ASSERT_TRUE(gif.valid);
    EXPECT_EQ(gif.frames, 60);
    ASSERT_EQ(int(gif.delays.size()), 60);
    for (int d : gif.delays) EXPECT_EQ(d, 17);

    plan->setKeepsSpeed(false);
    EXPECT_TRUE(delayField->isEnabled());
}

TEST_F(Coverter, LoopingAsWrittenInTheFile) {
    struct Case {
        bool repeatAll;
        int count;
        int loop;  // the NETSCAPE count, -1: no loop block (plays once)
    };
    load(movie2());
    const std::string dir = freshDir("gif-loops");
    int n = 0;
    for (const Case c : {Case{true, 3, 0}, Case{false, 3, 3}, Case{false, 0, -1}}) {
        SCOPED_TRACE(n);
        pressSave();
        setOptions(1.0f, 0.05, c.repeatAll, c.count);
        const std::string out = dir + "/loop" + std::to_string(n++) + ".gif";
        ASSERT_TRUE(convert(out));
        const GifInfo gif = readGif(bytesOf(out));
        ASSERT_TRUE(gif.valid);
        EXPECT_EQ(gif.loop, c.loop);
        EXPECT_EQ(gif.frames, 12);
        EXPECT_EQ(gif.width, 160);
    }
    EXPECT_TRUE(dialogs.alerts.empty());
}

// As root a folder's mode bits stop nothing, so the folder that takes no
// file is a path through a regular file.
TEST_F(Coverter, UnwritableFolderAlertsAndRevealsNothing) {
    load(movie2());
    const std::string dir = freshDir("gif-unwritable");
    QFile blocker(QString::fromStdString(dir + "/notafolder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    pressSave();
    const std::string out = dir + "/notafolder/out.gif";
    ASSERT_TRUE(convert(out));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().error.code, 4097);
    EXPECT_EQ(dialogs.alerts.front().error.failureReason, "The operation could not be completed.");
    EXPECT_EQ(dialogs.alerts.front().style, AlertStyle::ApplicationModal);
    EXPECT_FALSE(tool->progssPanel()->isVisible());
    QTest::qWait(20);
    EXPECT_TRUE(dialogs.reveals.empty());
    EXPECT_EQ(BLRate::run_count(), 0);
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"notafolder"});
}

TEST_F(Coverter, OntoTheLoadedMovieIsRefusedUntouched) {
    const std::string dir = freshDir("gif-self");
    const std::string src = dir + "/movie.mp4";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(movie2()), QString::fromStdString(src)));
    load(src);
    const QByteArray before = bytesOf(src);
    pressSave();
    dialogs.panel()->answer(urlOf(src));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().error.code, 4101);
    EXPECT_FALSE(tool->isRunningJob());
    EXPECT_TRUE(dialogs.sheets.empty()) << "the progress sheet opened";
    EXPECT_EQ(bytesOf(src), before);
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"movie.mp4"});
}

TEST_F(Coverter, StopKeepsTheFramesSoFarAndReveals) {
    load(movie10());
    pressSave();
    setOptions(0.5f, 0.1, true, 0);
    // Stop at the first progress value: the job waits for that hop, so the
    // stop lands between frames.
    BLProgressPanel* panel = tool->progssPanel();
    bool stopped = false;
    QObject::connect(panel, &BLProgressPanel::process_messageChanged, panel, [&] {
        if (stopped || !panel->process_message().contains('%')) return;
        stopped = true;
        panel->stop();
    });
    const std::string out = freshDir("gif-stop") + "/out.gif";
    ASSERT_TRUE(convert(out));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(tool->ocStop()->boolValue());
    EXPECT_TRUE(tool->stopCommand()->boolValue());
    const GifInfo gif = readGif(bytesOf(out));
    ASSERT_TRUE(gif.valid);
    EXPECT_GE(gif.frames, 1);
    EXPECT_LT(gif.frames, 60);
    EXPECT_TRUE(dialogs.alerts.empty());
    ASSERT_TRUE(waitFor([&] { return !dialogs.reveals.empty(); }, 5));
    EXPECT_EQ(dialogs.reveals.front(), urlOf(out));
}

// The GIF takes the picture as it is shown: a movie stored on its side with
// a quarter-turn is written upright, and the panel says that size.
TEST_F(Coverter, SizeIsTheDisplayedPicture) {
    load(fixturePath(Fixture::RotatedMovie));
    pressSave();
    setOptions(0.5f, 0.1, true, 0);
    EXPECT_EQ(tool->save_extra_controller()->dimension(), "90 x 160");
    const std::string out = freshDir("gif-rotated") + "/out.gif";
    ASSERT_TRUE(convert(out));
    const GifInfo gif = readGif(bytesOf(out));
    ASSERT_TRUE(gif.valid);
    EXPECT_EQ(gif.width, 90);
    EXPECT_EQ(gif.height, 160);
}

// Quitting mid-conversion stops it through the common flag and reveals nothing.
TEST_F(Coverter, QuittingStopsTheConversion) {
    load(movie10());
    pressSave();
    setOptions(0.5f, 0.1, true, 0);
    BLProgressPanel* panel = tool->progssPanel();
    bool quit = false;
    QObject::connect(panel, &BLProgressPanel::process_messageChanged, panel, [&] {
        if (quit || !panel->process_message().contains('%')) return;
        quit = true;
        // Out of the progress hop, as the application's quit comes.
        QTimer::singleShot(0, tool.get(), [&] { tool->finishBeforeQuit(); });
    });
    const std::string out = freshDir("gif-quit") + "/out.gif";
    ASSERT_TRUE(convert(out));
    EXPECT_TRUE(quit);
    EXPECT_TRUE(tool->ocStop()->boolValue());
    const GifInfo gif = readGif(bytesOf(out));
    ASSERT_TRUE(gif.valid);
    EXPECT_LT(gif.frames, 60);
    QTest::qWait(20);
    EXPECT_TRUE(dialogs.reveals.empty());
    EXPECT_TRUE(dialogs.alerts.empty());
}

}  // namespace
