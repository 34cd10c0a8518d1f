/*
 * Plays a four-second generated movie in real time and checks the pace against the steady clock.
 * The player uses a null sound output and a counting video sink, and a forward end time stops the
 * item at 3 s. The test pumps the Qt event loop until didPlayToEndTime sets `ended` or 30 s pass.
 * It then checks the total wall time, the spacing of the one-second periodic ticks and how many
 * pictures reached the sink.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "Player.h"

// The player at the real-time pace, judged against the steady clock: the one
// player test that measures time (the stepped tests cover the rest). A loaded
// machine may make it fail; it is labelled realtime for that reason.

using namespace brindle;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts presented pictures under a mutex, so `present` may run on a thread other than the test's
// while the final check reads `shown` under the same lock.
class CountingSink final : public VideoSink {
  public:
    void present(const PlayerVideoFrame&) override {
        std::lock_guard lock(mutex);
        ++shown;
    }
    std::mutex mutex;
    int shown = 0;
};

}  // namespace

TEST(PlayerRealTime, PlaysThreeSecondsInAboutThreeWithTicksASecondApart) {
    const std::string movie = test::makeFixture(
        "realtime-tone.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=4", "-f",
                              "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
                              "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    Player player;
    player.setSoundOutput(SoundOutput::createNull());
    CountingSink sink;
    player.setVideoSink(&sink);
    auto item = PlayerItem::create(FileAsset::open(movie));
    // The end time of 3/1 s cuts the 4 s fixture short, so the end signal should come about 3 s
    // after play.
    item->setForwardPlaybackEndTime(MediaTime(3, 1));
    bool ended = false;
    QObject::connect(item.get(), &PlayerItem::didPlayToEndTime, &player, [&] { ended = true; });
    std::vector<double> tickWall;
    // Taken before the observer is added and before play, so tick times and the total are measured
    // from the same point.
    const auto start = Clock::now();
    player.addPeriodicTimeObserver(
        MediaTime(1, 1), [&](const MediaTime&) { tickWall.push_back(secondsSince(start)); });
    player.replaceCurrentItem(item);
    player.play();
    // processEvents delivers queued signals such as the end notification on this thread; the 30 s
    // cap keeps a stalled player from hanging the test.
    while (!ended && secondsSince(start) < 30) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(ended);
    EXPECT_NEAR(secondsSince(start), 3.0, 0.6);
    ASSERT_GE(tickWall.size(), 4u);
    // Starting at i = 2 leaves out the gap between the first two ticks, so start-up delay does not
    // count against the one-second spacing.
    for (size_t i = 2; i < tickWall.size(); ++i)
        EXPECT_NEAR(tickWall[i] - tickWall[i - 1], 1.0, 0.35) << "tick " << i;
    std::lock_guard lock(sink.mutex);
    // 3 s at the fixture's 30 pictures a second is 90 pictures; 80 leaves room for a few drops.
    EXPECT_GE(sink.shown, 80) << "of 90 pictures";
}
