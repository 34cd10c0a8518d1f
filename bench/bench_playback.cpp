// Plays a file through the player at 1x with the null sound output and an
// off-screen picture sink that draws at a view's size (--view WxH; 0x0: the
// picture's own size), then seeks to arbitrary frames while paused.
// Ends with one line:
//   shown N dropped M late_ms_p95 L seek_ms_median S play_cpu_s C
// Not a test: it prints numbers.

#include <QCoreApplication>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Player.h"

using namespace brindle;

namespace {

// Seconds on the steady clock; only differences between two calls mean anything.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User plus system CPU time of the whole process, every thread included. Seconds and
    // microseconds are summed apart, so 1 s 600000 µs plus 0 s 500000 µs gives 1 + 1.1 = 2.1 s.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Polls `done`, letting Qt handle events for up to 5 ms and then sleeping 1 ms each turn. It
// returns false only when `done` is still false after the deadline.
template <typename F>
bool waitFor(F done, double timeoutSeconds) {
    const double until = nowSeconds() + timeoutSeconds;
    while (!done()) {
        if (nowSeconds() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records when each picture was due and when it was handed over, and when
// the picture a seek asked for arrived.
class OffscreenSink final : public VideoSink {
  public:
    explicit OffscreenSink(QSize view) : view_(view) {}
    QSize preferredSize() const override { return view_; }
    // Every member locks the same mutex, so the main loop can read the counters while pictures are
    // handed over. Lateness is shown_ns minus due_ns in ms; it is negative for an early picture.
    void present(const PlayerVideoFrame& frame) override {
        std::lock_guard lock(mutex_);
        ++shown_;
        lateMs_.push_back(double(frame.shown_ns - frame.due_ns) / 1e6);
        // Only an exact time match counts. Clearing the target keeps later pictures at that time
        // from moving arrivedAt_.
        if (waitingFor_.isValid() && frame.time == waitingFor_) {
            arrivedAt_ = nowSeconds();
            waitingFor_ = MediaTime::invalid();
        }
    }
    void dropped(const MediaTime&) override {
        std::lock_guard lock(mutex_);
        ++dropped_;
    }
    void expect(const MediaTime& t) {
        std::lock_guard lock(mutex_);
        waitingFor_ = t;
        // -1 means not arrived; main waits for arrivedAt() > 0.
        arrivedAt_ = -1;
    }
    double arrivedAt() {
        std::lock_guard lock(mutex_);
        return arrivedAt_;
    }
    // Leaves a pending seek target and its arrival time as they are.
    void reset() {
        std::lock_guard lock(mutex_);
        shown_ = dropped_ = 0;
        lateMs_.clear();
    }
    int shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    int dropped() {
        std::lock_guard lock(mutex_);
        return dropped_;
    }
    double lateP95() {
        std::lock_guard lock(mutex_);
        if (lateMs_.empty()) return 0;
        std::vector<double> v = lateMs_;
        std::sort(v.begin(), v.end());
        // Nearest-rank 95th percentile: 10 samples give ceil(9.5) − 1 = index 9, the largest; 1
        // sample gives index 0. The min keeps the index inside the vector.
        return v[std::min(v.size() - 1, size_t(std::ceil(0.95 * v.size())) - 1)];
    }

  private:
    const QSize view_;
    std::mutex mutex_;
    int shown_ = 0;
    int dropped_ = 0;
    std::vector<double> lateMs_;
    MediaTime waitingFor_ = MediaTime::invalid();
    double arrivedAt_ = -1;
};

int usage() {
    std::fprintf(stderr, "usage: bench_playback FILE [--seconds N] [--seeks K] [--view WxH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return usage();
    const std::string file = argv[1];
    double seconds = 30;
    int seeks = 20;
    int viewW = 0, viewH = 0;
    // Each option takes the next argument. A bad `--view` value has already been consumed when
    // sscanf fails, so the run falls through to usage(). Any unknown option also ends with exit
    // status 2.
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--seeks") && i + 1 < argc)
            seeks = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--view") && i + 1 < argc &&
                 std::sscanf(argv[++i], "%dx%d", &viewW, &viewH) == 2)
            continue;
        else
            return usage();
    }

    auto asset = FileAsset::open(file);
    if (!asset->isReadable()) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), asset->loadError().c_str());
        return 1;
    }
    Player player;
    player.setSoundOutput(SoundOutput::createNull());
    OffscreenSink sink(QSize(viewW, viewH));
    player.setVideoSink(&sink);
    auto item = PlayerItem::create(asset);
    // Play no further than `--seconds`: a 10 s file with the default 30 plays 10 s.
    const MediaTime end = std::min(asset->duration(), MediaTime::fromSeconds(seconds));
    item->setForwardPlaybackEndTime(end);
    bool ended = false;
    QObject::connect(item.get(), &PlayerItem::didPlayToEndTime, &player, [&] { ended = true; });
    player.replaceCurrentItem(item);
    // Waits up to 30 s for the item to leave Unknown; any status but ReadyToPlay ends the run.
    if (!waitFor([&] { return item->status() != PlayerItem::Status::Unknown; }, 30) ||
        item->status() != PlayerItem::Status::ReadyToPlay) {
        std::fprintf(stderr, "%s: cannot be played\n", file.c_str());
        return 1;
    }

    // Playback at 1x.
    waitFor([&] { return sink.shown() > 0; }, 10);
    // Cleared only after the first picture, so the picture shown before play() is not counted.
    sink.reset();
    const double cpu0 = cpuSeconds(), wall0 = nowSeconds();
    player.play();
    // Allows three times the media length plus 30 s; the result is not checked, so the numbers
    // cover whatever played.
    waitFor([&] { return ended; }, end.seconds() * 3 + 30);
    const double cpu = cpuSeconds() - cpu0, wall = nowSeconds() - wall0;
    const int shown = sink.shown(), dropped = sink.dropped();
    const double lateP95 = sink.lateP95();
    // cpu/wall × 100; this can pass 100% when several threads work.
    std::printf("played %.2f s of media in %.2f s, cpu %.2f s (%.0f%% of one core)\n",
                end.seconds(), wall, cpu, 100 * cpu / wall);

    // Seeks to arbitrary frames, paused, with zero tolerance: the time until
    // that frame is shown.
    double fps = 30;
    // The last video track with a positive nominal rate sets fps; without one, 30 is assumed.
    for (const auto& t : asset->tracksWithMediaType(MediaType::Video))
        if (t.nominalFrameRate > 0) fps = t.nominalFrameRate;
    // Keeps the last half second out of reach: 10 s at 25 fps gives (9.5 × 25) = 237.
    const int64_t lastFrame = int64_t((asset->duration().seconds() - 0.5) * fps);
    // Fixed seed: every run seeks to the same frames.
    std::mt19937 random(1234);
    std::vector<double> seekMs;
    for (int i = 0; i < seeks && lastFrame > 0; ++i) {
        const int64_t frame = std::uniform_int_distribution<int64_t>(0, lastFrame)(random);
        // Scaling both numbers by 1001 keeps fractional rates whole: 29.97 × 1001 rounds to 30000,
        // and frame 300 gives 300300.
        const MediaTime target = MediaTime(frame * 1001, int32_t(std::lround(fps * 1001)));
        sink.expect(target);
        const double t0 = nowSeconds();
        // Zero tolerance before and after, so only the exact frame can answer the seek.
        player.seekToTime(target, MediaTime::zero(), MediaTime::zero());
        // A seek that times out is reported and left out of the timings.
        if (!waitFor([&] { return sink.arrivedAt() > 0; }, 10)) {
            std::fprintf(stderr, "seek to %s showed no frame there\n", target.toString().c_str());
            continue;
        }
        seekMs.push_back((sink.arrivedAt() - t0) * 1000);
    }
    std::sort(seekMs.begin(), seekMs.end());
    // Upper middle for an even count; 0 when no seek succeeded.
    const double seekMedian = seekMs.empty() ? 0 : seekMs[seekMs.size() / 2];
    std::printf("seeks %zu: fastest %.1f ms, slowest %.1f ms\n", seekMs.size(),
                seekMs.empty() ? 0 : seekMs.front(), seekMs.empty() ? 0 : seekMs.back());
    std::printf("shown %d dropped %d late_ms_p95 %.1f seek_ms_median %.1f play_cpu_s %.2f\n", shown,
                dropped, lateP95, seekMedian, cpu);
    return 0;
}
