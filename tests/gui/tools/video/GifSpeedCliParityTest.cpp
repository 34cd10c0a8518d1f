// What the GIF and speed windows hand the engine equals what brindle-cli hands
// it for the same file and settings, field by field.
#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include "BLRootView.h"
#include "BLSaveAcessViewController.h"
#include "BLSoundSettingPanel.h"
#include "BLVideoCoverter.h"
#include "BLVideoRegulator.h"
#include "Commands.h"
#include "EventWait.h"
#include "JobRecorder.h"
#include "JobText.h"
#include "TimerSource.h"
#include "ToolTestSupport.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// 8 s at 160x90 and 10 fps with a 440 Hz sine, long enough for the 2-7 s selection.
std::string parityMovie() {
    return makeFixture(
        "parity.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=8", "-f", "lavfi",
                       "-i", "sine=frequency=440:duration=8", "-c:v", "libx264", "-pix_fmt",
                       "yuv420p", "-c:a", "aac", "-shortest"});
}

struct Parity : ToolTest {
    SteppedTimerSource timers;
    // Held in an optional so it starts after the timer source is set and ends before the source is
    // cleared.
    std::optional<JobRecording> recording;
    void SetUp() override {
        ToolTest::SetUp();
        TimerSource::setCurrent(&timers);
        recording.emplace();
    }
    void TearDown() override {
        recording.reset();
        TimerSource::setCurrent(nullptr);
        ToolTest::TearDown();
    }
    std::string cliJob(const QStringList& args) {
        // Drops anything recorded before, so only the jobs this command hands the engine are
        // compared.
        recording->take();
        cli::runCommand(args + QStringList{"-q"});
        const std::vector<RecordedJob> jobs = recording->take();
        // Anything but exactly one job becomes text such as jobs: 0, which fails the equality with
        // the window's job and shows the count.
        return jobs.size() == 1 ? jobText(jobs[0]) : "jobs: " + std::to_string(jobs.size());
    }
    // The selection the handles give: 2 s to 7 s.
    static void select(BLRootViewController& tool) {
        // Reported as an end-handle move; the range itself is whole seconds 2 and 7.
        tool.sliderViewRangeChanged(
            TimeRange::fromStartEnd(MediaTime::fromSeconds(2), MediaTime::fromSeconds(7)),
            BLRootViewController::kEndHandle);
    }
};

TEST_F(Parity, GifWindowAndCommandLine) {
    const std::string movie = parityMovie();
    const std::string out = freshDir("parity-gif") + "/g.gif";
    BLVideoCoverter tool;
    tool.view()->show();
    tool.importURLs({urlOf(movie)});
    test::waitForOpens();
    ASSERT_TRUE(tool.model());
    select(tool);
    QTest::mouseClick(tool.view()->findChild<QAbstractButton*>("saveButton"), Qt::LeftButton);
    ASSERT_TRUE(dialogs.panel() && dialogs.panel()->isOpen());
    BLSaveAcessViewController* o = tool.save_extra_controller();
    // Set after the panel opens and before it is answered, so the save uses half size, a 0.2 s
    // delay and three loops instead of repeating forever.
    o->setFactor(0.5f);
    o->setDeleayTime(0.2);
    o->setRepeatForever(false);
    o->setLoopCount(3);
    // Clears jobs recorded while loading and selecting.
    recording->take();
    dialogs.panel()->answer(urlOf(out));
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    const std::vector<RecordedJob> jobs = recording->take();
    ASSERT_EQ(jobs.size(), 1u);
    const std::string window = jobText(jobs[0]);
    EXPECT_EQ(window, cliJob({"gif", QString::fromStdString(movie), "-o",
                              QString::fromStdString(out), "--from", "2", "--to", "7", "--scale",
                              "0.5", "--delay", "0.2", "--loop", "3"}));
    // The loop count must reach the job itself, not merely agree with the command line's.
    EXPECT_NE(window.find("loop 3"), std::string::npos) << window;
}

// The window's handles count in 1/600 s and brindle-cli's "--from 2 --to 7" in
// whole seconds: both hand the engine the same speed change.
TEST_F(Parity, SpeedWindowAndCommandLine) {
    const std::string movie = parityMovie();
    BLVideoRegulator tool;
    tool.view()->show();
    tool.importURLs({urlOf(movie)});
    test::waitForOpens();
    ASSERT_TRUE(tool.model());
    select(tool);
    // Five right-arrow steps from 1.0X; the 100 ms advance lets the pending rebuild fire.
    for (int i = 0; i < 5; ++i) QTest::keyClick(tool.speedSlider(), Qt::Key_Right);
    timers.advance(100);
    ASSERT_EQ(tool.speed_str(), "2.0X");
    QTest::mouseClick(tool.view()->findChild<QAbstractButton*>("saveButton"), Qt::LeftButton);
    QTest::mouseClick(tool.sound_setting_panel()->findChild<QAbstractButton*>("continueButton"),
                      Qt::LeftButton);
    ASSERT_TRUE(dialogs.panel() && dialogs.panel()->isOpen());
    // The extension comes from the save options, so the command line writes to the same path and
    // format.
    const QString out = QString::fromStdString(freshDir("parity-speed")) + "/s." +
                        tool.save_extra_controller()->export_ext();
    recording->take();
    dialogs.panel()->answer(QUrl::fromLocalFile(out));
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    const std::vector<RecordedJob> jobs = recording->take();
    ASSERT_EQ(jobs.size(), 1u);
    const std::string window = jobText(jobs[0]);
    EXPECT_EQ(window, cliJob({"speed", QString::fromStdString(movie), "-o", out, "--from", "2",
                              "--to", "7", "--factor", "2"}));
    // The speed job must name tool 3.
    EXPECT_NE(window.find("tool 3 "), std::string::npos) << window;
}

}  // namespace
