// The Video Trimmer's timeline over a real movie: its ticks are the keyframes
// ffprobe lists, its pictures come from the pool, a Shift drag puts the
// selection on a keyframe, and the window keeps answering while pictures are
// slow to come.
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "BLTimelineStrip.h"
#include "BLVideoCropper.h"
#include "Fixtures.h"
#include "ImageGenerator.h"
#include "Probe.h"
#include "TimelineFeeder.h"
#include "ToolHarness.h"

using namespace brindle;
using test::urlOf;
using test::waitFor;

namespace {

std::string keyframedMovie() {
    return test::makeFixture(
        "timeline-movie.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=10", "-c:v", "libx264",
         "-x264-params", "keyint=1000:scenecut=0", "-force_key_frames", "0,2.4,5.12,7.68", "-bf",
         "2", "-pix_fmt", "yuv420p"});
}

BLTimelineStrip* stripOf(test::ToolHarness<BLVideoCropper>& h) {
    return h.part<BLTimelineStrip>("timelineStrip");
}

bool allPictured(BLTimelineStrip* strip) {
    const auto shown = strip->visibleSlots();
    if (shown.empty()) return false;
    for (const auto& slot : shown)
        if (!strip->hasPicture(slot.seconds)) return false;
    return true;
}

TEST(Timeline, TicksAreTheKeyframesAndShiftPutsTheSelectionOnThem) {
    const std::string movie = keyframedMovie();
    test::ToolHarness<BLVideoCropper> h;
    ASSERT_TRUE(h.drop({urlOf(movie)}));
    BLTimelineStrip* strip = stripOf(h);
    ASSERT_TRUE(strip && strip->isVisible());
    const std::vector<double> keyframes = test::probeKeyframeTimes(movie);
    ASSERT_EQ(keyframes.size(), 4u);
    ASSERT_TRUE(waitFor([&] { return strip->cutPoints().size() == keyframes.size(); }, 20));
    for (size_t i = 0; i < keyframes.size(); ++i)
        EXPECT_NEAR(strip->cutPoints()[i], keyframes[i], 0.001) << i;
    EXPECT_TRUE(waitFor([&] { return allPictured(strip); }, 20)) << "every slot's own picture";

    // With Shift, the handles land on the keyframe nearest the pointer; the
    // selection's 3-s floor still holds.
    h.dragHandle(0, 2.9, Qt::ShiftModifier);
    EXPECT_NEAR(h.tool->model()->cutRange.start.seconds(), 2.4, 0.001);
    h.dragHandle(10, 8.2, Qt::ShiftModifier);
    EXPECT_NEAR(h.tool->model()->cutRange.end().seconds(), 7.68, 0.001);
    h.dragHandle(2.4, 4.6, Qt::ShiftModifier);
    EXPECT_NEAR(h.tool->model()->cutRange.start.seconds(), 7.68 - 3, 0.001) << "not 5.12";
    h.dragHandle(4.68, 3.3);
    EXPECT_NEAR(h.tool->model()->cutRange.start.seconds(), 3.3, 0.05) << "free without Shift";
}

// Pictures that take long to make never hold the window up: while the pool
// is stuck on one, events are handled and the player's keys work.
TEST(Timeline, TheWindowAnswersWhilePicturesAreSlow) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int started = 0;
    // Released at the latest when the test ends, however it ends: the pool
    // waits for its work at exit.
    const auto letGo = [&] {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    };
    struct Finally {
        std::function<void()> run;
        ~Finally() { run(); }
    } finally{letGo};
    TimelineFeeder::setPictureMaker([&](ImageGenerator& generator, double seconds, double) {
        {
            std::unique_lock lock(mutex);
            ++started;
            released.wait(lock, [&] { return release; });
        }
        return generator.copyImageAtTime(MediaTime::fromSeconds(seconds));
    });
    {
        test::ToolHarness<BLVideoCropper> h;
        ASSERT_TRUE(h.drop({urlOf(keyframedMovie())}));
        BLTimelineStrip* strip = stripOf(h);
        ASSERT_TRUE(waitFor(
            [&] {
                std::lock_guard lock(mutex);
                return started > 0;
            },
            20));
        bool answered = false;
        QTimer::singleShot(0, [&] { answered = true; });
        ASSERT_TRUE(waitFor([&] { return answered; }, 5));
        ASSERT_TRUE(h.tool->playerKey(Qt::Key_Right, Qt::ShiftModifier));
        EXPECT_NEAR(h.tool->player()->currentTime().seconds(), 1.0, 0.05);
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(started, 1) << "the first picture is still being made";
        }
        letGo();
        EXPECT_TRUE(waitFor([&] { return allPictured(strip); }, 20));
    }
    TimelineFeeder::setPictureMaker({});
}

}  // namespace
