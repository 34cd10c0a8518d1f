/*
 * Tests of the play panel dialog, run on a stepped clock. The fixture installs a stepped timer
 * source before it builds the panel. It gives the player a null sound output that plays one block
 * per step, and a picture clock that reads an atomic counter. It then loads a 10 s movie with a
 * cut range set on the model. Tests advance time only through play(), which moves sound and clock
 * only while the player reports Playing. They check the labels, looping inside the part, the
 * delayed resume after a range move, the held position bar, every way of closing, and
 * translations.
 */
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

#include "BLAudioAdvancedPlayer.h"
#include "BLBrowserView.h"
#include "BLPlayPanel.h"
#include "EventWait.h"
#include "Fixtures.h"
#include "NullSoundOutput.h"
#include "PlayerView.h"
#include "TimerSource.h"
#include "Translations.h"

using namespace brindle;
using test::waitFor;

namespace {

std::string movie10() {
    // The movie is 10 s of a 160x90 test picture with a 440 Hz tone, with a keyframe every 25
    // frames, which is one per second at its 25 fps.
    return test::makeFixture(
        "panel10.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=10", "-f",
                        "lavfi", "-i", "sine=frequency=440:duration=10", "-c:v", "libx264", "-g",
                        "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// A panel whose player the test steps: the null output plays one 10 ms block
// per step and the clock of the pictures moves with it; the panel's resume
// timer is stepped too.
struct PanelFixture {
    SteppedTimerSource timers;
    std::unique_ptr<BLPlayPanel> panel;
    NullSoundOutput* output = nullptr;
    std::atomic<int64_t> nowNs{0};
    std::shared_ptr<BLModel> model;

    PanelFixture() {
        // The timer source is made current before the panel exists, so the panel can take its
        // timers from it. The destructor clears the source only after the panel is gone.
        TimerSource::setCurrent(&timers);
        panel = std::make_unique<BLPlayPanel>();
        auto stepped = std::make_unique<NullSoundOutput>(NullSoundOutput::Pace::Stepped);
        output = stepped.get();
        panel->player()->setSoundOutput(std::move(stepped));
        // The picture clock reads nowNs, and only play() moves it, so pictures advance only with
        // stepped time.
        panel->player()->setTimeSource([this] { return nowNs.load(); });
        model = BLModel::create(QUrl::fromLocalFile(QString::fromStdString(movie10())),
                                BLModelType::video, false);
    }
    ~PanelFixture() {
        panel.reset();
        TimerSource::setCurrent(nullptr);
    }
    void load(double from, double to) {
        // The cut range goes on the model before loadItem so the panel picks up the part. load()
        // then waits until the item's status leaves Unknown.
        model->cutRange =
            TimeRange::fromStartEnd(MediaTime::fromSeconds(from), MediaTime::fromSeconds(to));
        panel->show();
        panel->loadItem(model->url, model);
        waitFor([&] {
            return panel->player()->currentItem()->status() != PlayerItem::Status::Unknown;
        });
    }
    Player* player() { return panel->player(); }
    double now() { return player()->currentTime().seconds(); }
    // Plays on for `seconds` of stepped time (10 ms a step), the resume timer included.
    void play(double seconds) {
        // The loop runs seconds*100 steps of 10 ms: play(0.05) is 5 steps and play(1.2) is 120.
        // int() drops any fraction of a step.
        for (int i = 0; i < int(seconds * 100); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            // Sound and clock move only while playing, so a pause or a pending resume holds the
            // position still. The timers below still advance on every step.
            if (player()->timeControlStatus() == Player::TimeControlStatus::Playing) {
                output->advance(1);
                nowNs += 10'000'000;
            }
            timers.advance(10);
            player()->checkClock();
        }
    }
    bool waitPlaying() {
        return waitFor(
            [&] {
                player()->checkClock();
                return player()->timeControlStatus() == Player::TimeControlStatus::Playing;
            },
            20);
    }
};

}  // namespace

TEST(PlayPanel, LabelsShowThePart) {
    PanelFixture f;
    f.load(2, 5);
    // The part 2..5 gives a start of 2, an end of 5 and a duration of 3, each formatted as
    // hh:mm:ss.mmm.
    EXPECT_EQ(f.panel->start(), "Start: 00:00:02.000");
    EXPECT_EQ(f.panel->end(), "End: 00:00:05.000");
    EXPECT_EQ(f.panel->duration(), "Duration: 00:00:03.000");
    EXPECT_EQ(f.panel->findChild<QLabel*>("durationLabel")->text(), "Duration: 00:00:03.000");
    EXPECT_EQ(f.panel->playRange(), f.model->cutRange);
    EXPECT_TRUE(f.panel->defaultPlayView()->isVisible());
    EXPECT_FALSE(f.panel->audioPlayView()->isVisible());
    // setPlayAudio swaps which of the two views is visible.
    f.panel->setPlayAudio(true);
    EXPECT_FALSE(f.panel->defaultPlayView()->isVisible());
    EXPECT_TRUE(f.panel->audioPlayView()->isVisible());
}

TEST(PlayPanel, APartPlaysInALoop) {
    PanelFixture f;
    f.load(4, 5);
    ASSERT_TRUE(f.waitPlaying());
    double latest = 0;
    bool wrapped = false;
    // The test runs up to 40 rounds of 50 ms, so 2 s of stepped time for a 1 s part. A wrap is a
    // drop of more than 0.5 s below the latest time seen, for example from 4.98 to 4.02.
    for (int i = 0; i < 40 && !wrapped; ++i) {
        f.play(0.05);
        const double t = f.now();
        if (t + 0.5 < latest) wrapped = true;
        latest = std::max(latest, t);
    }
    EXPECT_TRUE(wrapped) << "never went back from " << latest;
    EXPECT_NEAR(latest, 5.0, 0.05);  // up to the part's end
    // After the wrap the position is back at or just after the part's start of 4 s; the 1e-9
    // allows for rounding.
    EXPECT_GE(f.now(), 4.0 - 1e-9);
    EXPECT_LT(f.now(), 4.5);
    EXPECT_TRUE(f.waitPlaying());  // and on again
}

TEST(PlayPanel, MovingTheEndPausesSeeksAndResumesOnceASecondLater) {
    PanelFixture f;
    f.load(2, 8);
    ASSERT_TRUE(f.waitPlaying());
    f.play(0.3);
    const TimeRange moved =
        TimeRange::fromStartEnd(MediaTime::fromSeconds(2), MediaTime::fromSeconds(6));
    // Moving the end from 8 to 6 pauses the player, updates the model's cut range at once, and
    // seeks the position to the new end, 6 s.
    f.panel->sliderViewRangeChanged(moved, 1);
    EXPECT_EQ(f.player()->rate(), 0.0);
    EXPECT_EQ(f.model->cutRange, moved);  // the item follows at once
    EXPECT_EQ(f.panel->end(), "End: 00:00:06.000");
    EXPECT_TRUE(waitFor([&] { return std::abs(f.now() - 6.0) < 1e-6; }, 20));
    // A second move within the second does not push the resume back.
    f.timers.advance(500);
    f.panel->sliderViewRangeChanged(moved, 1);
    EXPECT_EQ(f.player()->rate(), 0.0);
    // This makes 999 ms since the first move, so the player is still paused.
    f.timers.advance(499);
    EXPECT_EQ(f.player()->rate(), 0.0);
    // At 1000 ms after the first move, and only 500 ms after the second, playback resumes at rate
    // 1 and nothing is left pending.
    f.timers.advance(1);
    EXPECT_EQ(f.player()->rate(), 1.0);
    EXPECT_FALSE(f.panel->isResumePending());
}

TEST(PlayPanel, HeldPositionBarFreezesProgressNotCurrent) {
    PanelFixture f;
    f.load(0, 10);
    ASSERT_TRUE(f.waitPlaying());
    f.play(1.2);
    EXPECT_GT(f.panel->progress(), 0.05);
    // Holding the bar freezes progress while the current-time text keeps following playback
    // through the next 2.2 s.
    f.panel->setSliderSeek(true);
    const double frozen = f.panel->progress();
    const QString before = f.panel->current();
    f.play(2.2);
    EXPECT_EQ(f.panel->progress(), frozen);
    EXPECT_NE(f.panel->current(), before);
    f.panel->setSliderSeek(false);
    f.play(1.1);
    // Once the bar is released, 1.1 s more of play moves progress past the frozen value.
    EXPECT_GT(f.panel->progress(), frozen);
}

TEST(PlayPanel, EveryWayOfClosingStopsPlaybackAndTheResume) {
    struct Way {
        const char* name;
        std::function<void(BLPlayPanel&)> close;
    };
    const Way ways[] = {
        {"Close button", [](BLPlayPanel& p) { p.findChild<QPushButton*>("closeButton")->click(); }},
        {"Escape", [](BLPlayPanel& p) { QTest::keyClick(&p, Qt::Key_Escape); }},
        {"title bar", [](BLPlayPanel& p) { p.close(); }},
    };
    // Each way of closing gets a fresh fixture, so no state carries over between them.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        PanelFixture f;
        f.load(2, 8);
        ASSERT_TRUE(f.waitPlaying());
        // Re-sending the unchanged range arms the resume, so each close must also cancel a pending
        // resume.
        f.panel->sliderViewRangeChanged(f.model->cutRange, 16);
        ASSERT_TRUE(f.panel->isResumePending());
        QSignalSpy finished(f.panel.get(), &QDialog::finished);
        way.close(*f.panel);
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(f.panel->isVisible());
        EXPECT_EQ(f.player()->rate(), 0.0);
        // The 2 s of stepped play after closing is longer than the 1000 ms resume delay, so a
        // leftover resume would restart playback and output frames.
        const int64_t played = f.output->framesPlayed();
        f.play(2.0);
        EXPECT_EQ(f.player()->rate(), 0.0);
        EXPECT_EQ(f.output->framesPlayed(), played);  // silent
    }
}

TEST(PlayPanel, CaptionsAndMenuAreTranslated) {
    // Translations are installed before the fixture so the panel is built translated. The inner
    // block destroys the panel and browser before removeTranslations runs, so later tests see
    // English.
    ASSERT_TRUE(installTranslations(QLocale(QLocale::Chinese, QLocale::China)));
    {
        PanelFixture f;
        EXPECT_FALSE(f.panel->start().startsWith("Start:"));
        EXPECT_FALSE(f.panel->duration().startsWith("Duration:"));
        EXPECT_NE(f.panel->findChild<QPushButton*>("closeButton")->text(), "Close");
        // The browser's menu that opens the panel.
        BLBrowserView browser;
        QStringList items;
        for (QAction* action : browser.rightMenu()->actions()) items << action->text();
        // The browser's right-click menu must have exactly two entries, and neither may still be
        // in English.
        ASSERT_EQ(items.size(), 2);
        EXPECT_NE(items[0], "Adjust selection area");
        EXPECT_NE(items[1], "Delete");
        EXPECT_FALSE(items[0].isEmpty());
    }
    removeTranslations();
}

TEST(PlayPanel, PositionBarSeeksWithinThePartWhileHeld) {
    PanelFixture f;
    f.load(2, 8);
    ASSERT_TRUE(f.waitPlaying());
    auto* bar = f.panel->findChild<QSlider*>("positionBar");
    ASSERT_NE(bar, nullptr);
    // setSliderDown(true) stands in for a press, and setSliderPosition while down emits
    // sliderMoved.
    bar->setSliderDown(true);  // a press on its handle
    EXPECT_TRUE(f.panel->isSliderSeek());
    // Half of the bar's maximum maps to the middle of the 2..8 part: 2 + 6/2 = 5 s.
    bar->setSliderPosition(bar->maximum() / 2);  // moved while held: sliderMoved
    EXPECT_TRUE(waitFor(
        [&] {
            f.player()->checkClock();
            return std::abs(f.now() - 5.0) < 1e-6;
        },
        20));
    EXPECT_EQ(f.panel->current(), "Current: 00:00:05.000");
    bar->setSliderDown(false);
    EXPECT_FALSE(f.panel->isSliderSeek());
}
