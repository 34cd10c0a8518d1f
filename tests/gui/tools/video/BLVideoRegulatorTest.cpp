/*
 * Exercises the speed tool with a stepped timer source, so the test decides when rebuild timers
 * fire. It checks that slider positions map to speed labels and that a burst of key steps rebuilds
 * the preview once, after the changes stop. It checks that a change during playback resumes at the
 * scaled selection start and that an unreadable import leaves all state as it was. Saved files are
 * judged on duration, picture, pitch and size. save() walks button, sound sheet and panel, and
 * returns the written path or an empty string.
 */
#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "BLModel.h"
#include "BLRootView.h"
#include "BLSaveAcessViewController.h"
#include "BLSoundSettingPanel.h"
#include "BLVideoRegulator.h"
#include "EventWait.h"
#include "PlayerItem.h"
#include "Probe.h"
#include "Sound.h"
#include "TimerSource.h"
#include "ToolTestSupport.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// 10 s of moving test pattern with a 440 Hz tone.
std::string toneMovie10() {
    // 10 s at 320x180 and 25 fps with a 440 Hz sine at 44.1 kHz, cut to the shorter stream.
    return makeFixture(
        "speed-10s.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=10", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=10", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// Wide enough that any shrink at 1.0 would land on another even number:
// 0.999 of 2500 is 2498.
std::string wideMovie() {
    return makeFixture(
        "speed-wide.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=2500x32:rate=10:duration=2", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

struct Regulator : ToolTest {
    SteppedTimerSource timers;
    std::unique_ptr<BLVideoRegulator> tool;
    void SetUp() override {
        ToolTest::SetUp();
        // Installed before the tool is made, so the timers it starts advance only with
        // timers.advance.
        TimerSource::setCurrent(&timers);
        tool = std::make_unique<BLVideoRegulator>();
        tool->view()->resize(800, 600);
        tool->view()->show();
    }
    void TearDown() override {
        // The tool is destroyed while the stepped source is still current; only then is the source
        // cleared.
        tool.reset();
        TimerSource::setCurrent(nullptr);
        ToolTest::TearDown();
    }
    void load(const std::string& path) {
        tool->importURLs({urlOf(path)});
        test::waitForOpens();
        ASSERT_TRUE(tool->model());
    }
    // The scale stepped with the arrow keys, as a user does: 4 a step.
    void stepScale(int steps) {
        for (int i = 0; i < std::abs(steps); ++i)
            QTest::keyClick(tool->speedSlider(), steps > 0 ? Qt::Key_Right : Qt::Key_Left);
    }
    // Save, Continue on the sound sheet, the destination `base` with the
    // format the panel offers first; the file's path once the job ended.
    std::string save(const std::string& base) {
        auto* button = tool->view()->findChild<QAbstractButton*>("saveButton");
        // Each early return yields an empty path: no button, no visible sound sheet, or no open
        // panel.
        if (!button) return {};
        QTest::mouseClick(button, Qt::LeftButton);
        auto* cont = tool->sound_setting_panel()->findChild<QAbstractButton*>("continueButton");
        if (!cont || !tool->sound_setting_panel()->isVisible()) return {};
        QTest::mouseClick(cont, Qt::LeftButton);
        if (!dialogs.panel() || !dialogs.panel()->isOpen()) return {};
        const std::string out =
            base + "." + tool->save_extra_controller()->export_ext().toStdString();
        dialogs.panel()->answer(urlOf(out));
        // Also empty if the job is still running when waitFor gives up.
        return waitFor([&] { return !tool->isRunningJob(); }) ? out : std::string();
    }
};

TEST_F(Regulator, ScaleMapsToTheKeptSpeedAndItsLabel) {
    load(toneMovie10());
    auto* label = tool->view()->findChild<QLabel*>("speedLabel");
    ASSERT_TRUE(label);
    EXPECT_EQ(tool->speedSlider()->value(), 20);
    EXPECT_EQ(label->text(), "1.0X");
    struct Case {
        double position;
        const char* text;
    };
    // The slider's own report at each position reaches the tool.
    for (const Case c :
         {Case{0, "0.1X"}, Case{20, "1.0X"}, Case{50, "3.5X"}, Case{100, "100.0X"}}) {
        SCOPED_TRACE(c.position);
        tool->speedSlider()->setValue(c.position);
        // The slider's speedFactor at each position is passed on explicitly, as the slider would
        // report it; position 50, for example, must read 3.5X.
        tool->customSliderSpeedChanged(tool->speedSlider()->speedFactor());
        EXPECT_EQ(tool->speed_str(), c.text);
        EXPECT_EQ(label->text(), c.text);
    }
    // A new movie starts again at 1.0X with the scale at 20.
    load(toneMovie10());
    EXPECT_EQ(tool->speed_str(), "1.0X");
    EXPECT_EQ(tool->speed(), 1.0);
    EXPECT_EQ(tool->speedSlider()->value(), 20);
    // Back at 1.0X the preview is the model's own asset, not a rebuilt one.
    EXPECT_EQ(tool->current_asset(), tool->model()->asset);
}

TEST_F(Regulator, BurstRebuildsOnceAfterTheLastChange) {
    load(toneMovie10());
    QSignalSpy rebuilt(tool.get(), &BLVideoRegulator::previewRebuilt);
    for (int i = 0; i < 5; ++i) {
        stepScale(1);
        // Five steps 30 ms apart: no gap is long enough to fire the rebuild.
        timers.advance(30);
    }
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(tool->current_asset(), tool->model()->asset);
    // 130 ms after the last step the single rebuild has happened; another 500 ms brings no second
    // one.
    timers.advance(100);
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(tool->speed_str(), "2.0X");  // 20 + 5 steps of 4 = 40
    EXPECT_NE(tool->current_asset(), tool->model()->asset);
    timers.advance(500);
    EXPECT_EQ(rebuilt.count(), 1);
}

TEST_F(Regulator, ChangeWhilePlayingRestartsAtTheScaledStart) {
    load(toneMovie10());
    // Selects 4-8 s as if the start handle had moved.
    tool->sliderViewRangeChanged(
        TimeRange::fromStartEnd(MediaTime::fromSeconds(4), MediaTime::fromSeconds(8)),
        BLRootViewController::kStartHandle);
    tool->playAction();
    ASSERT_NE(tool->player()->rate(), 0);
    stepScale(5);  // 2.0X
    timers.advance(100);
    ASSERT_NE(tool->current_asset(), tool->model()->asset);
    EXPECT_NE(tool->player()->rate(), 0) << "the preview stopped";
    auto item = tool->player()->currentItem();
    ASSERT_TRUE(item);
    // At 2.0X the 4-8 s selection becomes 2-4 s in the rebuilt preview, so playback must end at
    // 8/2 = 4 s and restart within 50 ms of 4/2 = 2 s, waited for up to 10.
    EXPECT_NEAR(item->forwardPlaybackEndTime().seconds(), 4.0, 1e-3);
    EXPECT_TRUE(
        waitFor([&] { return std::abs(tool->player()->currentTime().seconds() - 2.0) < 0.05; }, 10))
        << tool->player()->currentTime().seconds();
}

TEST_F(Regulator, UnreadableFileKeepsMovieSpeedAndPreview) {
    load(toneMovie10());
    stepScale(5);
    timers.advance(100);
    // Model, preview and speed are captured after a 2.0X rebuild, so the failed import can be
    // compared against them.
    const auto model = tool->model();
    const auto preview = tool->current_asset();
    tool->importURLs({urlOf(fixturePath(Fixture::TextAsMp4))});
    test::waitForOpens();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(tool->model(), model);
    EXPECT_EQ(tool->current_asset(), preview);
    EXPECT_EQ(tool->speed_str(), "2.0X");
    EXPECT_EQ(tool->player()->currentItem()->asset(), preview);
}

TEST_F(Regulator, TwiceAsFastHalvesTheMovieAndKeepsThePitch) {
    const std::string src = toneMovie10();
    load(src);
    stepScale(5);
    timers.advance(100);
    ASSERT_EQ(tool->speed_str(), "2.0X");
    const std::string file = save(freshDir("speed-2x") + "/out");
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();
    const QJsonObject probe = ffprobe(file);
    ASSERT_EQ(probeStreamCount(probe, "video"), 1);
    ASSERT_EQ(probeStreamCount(probe, "audio"), 1);
    // 10 s at 2.0X gives 5 s for the container and each stream, within 0.1 s.
    EXPECT_NEAR(probeDuration(probe), 5.0, 0.1);
    EXPECT_NEAR(probeNumber(probeStream(probe, "video").value("duration")), 5.0, 0.1);
    EXPECT_NEAR(probeNumber(probeStream(probe, "audio").value("duration")), 5.0, 0.1);
    // The picture follows: the output at t shows the source at 2t.
    for (double t : {1.0, 3.0}) {
        SCOPED_TRACE(t);
        // The output frame at t must match the source at 2t (PSNR above 30) and differ from the
        // source at t (below 25); t = 3 compares with the source at 6 s.
        EXPECT_GT(psnr(greyFrame(file, t), greyFrame(src, 2 * t)), 30);
        EXPECT_LT(psnr(greyFrame(file, t), greyFrame(src, t)), 25)
            << "the picture did not speed up";
    }
    const std::vector<float> sound = decodeSound(file);
    EXPECT_NEAR(double(sound.size()) / kJudgeRate, 5.0, 0.1);
    // The tone stays at 440 Hz within 5 Hz over 1-4 s, showing the speed-up kept the pitch.
    EXPECT_NEAR(toneFrequency(sound, kJudgeRate, 1.0, 4.0), 440, 5);
    ASSERT_TRUE(waitFor([&] { return !dialogs.reveals.empty(); }, 5));
}

TEST_F(Regulator, AtOneTimesTheExportKeepsTheOwnSize) {
    load(wideMovie());
    ASSERT_EQ(tool->speed_str(), "1.0X");
    const std::string file = save(freshDir("speed-1x") + "/out");
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();
    // The scale stayed at 1.0, and the panel says the picture's own size.
    EXPECT_EQ(tool->save_extra_controller()->factor(), 1.0f);
    // At 1.0 the options report the picture's own 2500 x 32, and the probe confirms both
    // dimensions, so nothing shrank the width.
    EXPECT_EQ(tool->save_extra_controller()->dimension(), "2500 x 32");
    const QJsonObject probe = ffprobe(file);
    const QJsonObject video = probeStream(probe, "video");
    EXPECT_EQ(video.value("width").toInt(), 2500);
    EXPECT_EQ(video.value("height").toInt(), 32);
    EXPECT_NEAR(probeDuration(probe), 2.0, 0.15);
}

}  // namespace
