#include "Player.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <sstream>
#include <vector>

#include "Composition.h"
#include "Fixtures.h"
#include "NullSoundOutput.h"
#include "PlayerPipeline.h"
#include "TestSoundSources.h"

namespace brindle {
namespace {

constexpr int kRate = 48000;
// The null output's block: the largest gap the tap may show inside the sound.
constexpr int kBlockFrames = kRate / 100;

MediaTime sec(double s) {
    return MediaTime::fromSeconds(s);
}

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the event loop until `done` or the timeout; true when done.
template <typename F>
bool waitFor(F done, double timeoutSeconds) {
    const double until = nowSeconds() + timeoutSeconds;
    while (!done()) {
        if (nowSeconds() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A 5 s movie at 30 fps whose sound is a 440 Hz tone in 16-bit PCM (so the
// sound is sample-exact and the tone clean), 48 kHz stereo.
const std::string& toneMovie() {
    static const std::string path = [] {
        const std::string out = test::scratchDir() + "/tone5.mov";
        test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=5", "-f",
                         "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=5", "-ac",
                         "2", "-c:v", "libx264", "-x264-params",
                         "keyint=60:min-keyint=60:scenecut=0", "-pix_fmt", "yuv420p", "-c:a",
                         "pcm_s16le", out});
        return out;
    }();
    return path;
}

// 2 s of a 16:9 picture without sound.
const std::string& wideSilentMovie() {
    static const std::string path = [] {
        const std::string out = test::scratchDir() + "/wide2.mp4";
        test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-c:v",
                         "libx264", "-pix_fmt", "yuv420p", out});
        return out;
    }();
    return path;
}

// Records what the player shows.
class RecordingSink final : public VideoSink {
  public:
    void present(const PlayerVideoFrame& frame) override {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
        handled = frame.time;
    }
    void dropped(const MediaTime& time) override {
        std::lock_guard lock(mutex);
        ++drops;
        handled = time;
    }
    // The picture handed over or dropped last.
    MediaTime lastHandled() {
        std::lock_guard lock(mutex);
        return handled;
    }
    int dropCount() {
        std::lock_guard lock(mutex);
        return drops;
    }
    std::vector<PlayerVideoFrame> take() {
        std::lock_guard lock(mutex);
        return frames;
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    // Forgets the pictures and which was handed over last, so that the steps
    // wait for the next one (after a rate change the player shows the current
    // picture again, and a step must not take the stale one for it).
    void clear() {
        std::lock_guard lock(mutex);
        frames.clear();
        handled = MediaTime::invalid();
    }
    std::mutex mutex;
    std::vector<PlayerVideoFrame> frames;
    int drops = 0;
    MediaTime handled = MediaTime::invalid();
};

// The samples between the first and the last that is not silent.
std::vector<float> trimmed(const std::vector<float>& s) {
    auto first = std::find_if(s.begin(), s.end(), [](float x) { return x != 0.0f; });
    auto last = std::find_if(s.rbegin(), s.rend(), [](float x) { return x != 0.0f; });
    if (first == s.end()) return {};
    return std::vector<float>(first, last.base());
}

// The tone's frequency from its rising zero crossings, over the middle of
// the sound (where no start or end transient sits).
double frequencyOf(const std::vector<float>& s) {
    const size_t from = s.size() / 5, to = s.size() - s.size() / 5;
    double firstCross = -1, lastCross = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = double(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (firstCross < 0) firstCross = at;
            lastCross = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * kRate / (lastCross - firstCross);
}

// The largest step between neighbouring samples against the tone's usual
// steepest one: a click, a skip or a repeat in the sound shows as a larger step.
double worstStepRatio(const std::vector<float>& heard) {
    std::vector<float> steps;
    for (size_t i = 1; i < heard.size(); ++i) steps.push_back(std::abs(heard[i] - heard[i - 1]));
    if (steps.empty()) return 0;
    std::vector<float> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() * 999 / 1000, sorted.end());
    return *std::max_element(steps.begin(), steps.end()) / sorted[sorted.size() * 999 / 1000];
}

// A player whose time the test steps: the sound output plays one block
// (10 ms) per step, and the clock of an item without sound moves with it.
// Before each step the picture due at the current time has been handed over,
// so pictures keep up however slow the machine is.
struct PlayerFixture {
    Player player;
    RecordingSink sink;
    test::Tapped tap;                   // everything the null output played, first channel
    NullSoundOutput* output = nullptr;  // the player's
    std::atomic<int64_t> nowNs{0};
    MediaTime frameDuration = MediaTime(1, 30);  // of the item's pictures
    std::vector<Player::TimeControlStatus> statuses;
    int ends = 0;
    std::shared_ptr<PlayerItem> item;

    explicit PlayerFixture(std::shared_ptr<const Asset> asset) {
        auto stepped = std::make_unique<NullSoundOutput>(NullSoundOutput::Pace::Stepped);
        stepped->setTap(tap.tap());
        output = stepped.get();
        player.setSoundOutput(std::move(stepped));
        player.setTimeSource([this] { return nowNs.load(); });
        player.setVideoSink(&sink);
        QObject::connect(&player, &Player::timeControlStatusChanged, &player,
                         [this] { statuses.push_back(player.timeControlStatus()); });
        setItem(PlayerItem::create(std::move(asset)));
    }
    void setItem(std::shared_ptr<PlayerItem> next) {
        item = std::move(next);
        QObject::connect(item.get(), &PlayerItem::didPlayToEndTime, &player, [this] { ++ends; });
        player.replaceCurrentItem(item);
    }
    bool waitReady() {
        return waitFor([&] { return item->status() != PlayerItem::Status::Unknown; }, 10) &&
               item->status() == PlayerItem::Status::ReadyToPlay;
    }
    // One block of time.
    void step() {
        const MediaTime now = player.currentTime();
        const bool pictures = !item->asset()->tracksWithMediaType(MediaType::Video).empty();
        // Faster than 1x, the pictures shown are that much further apart.
        const double spacing = frameDuration.seconds() * std::max(1.0, player.rate());
        auto caughtUp = [&] {
            if (!pictures) return true;
            const MediaTime last = sink.lastHandled();
            return last.isNumeric() && last.seconds() + spacing > now.seconds() + 1e-9;
        };
        waitFor(caughtUp, 10);
        output->advance(1);
        nowNs += 10'000'000;
        player.checkClock();
    }
    // Steps time while the player plays (or waits to), until `done`; false
    // when it did not come within `mediaSeconds` of steps.
    template <typename F>
    bool run(F done, double mediaSeconds = 30) {
        int steps = static_cast<int>(mediaSeconds * 100);
        const double giveUp = nowSeconds() + 120;  // a safety net, not a measure
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (done()) break;
            if (nowSeconds() > giveUp) return false;
            if (player.timeControlStatus() == Player::TimeControlStatus::Playing) {
                if (steps-- <= 0) return false;
                step();
            } else {
                player.checkClock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return true;
    }
    bool waitEnd(int count = 1) {
        return run([&] { return ends >= count; });
    }
};

TEST(Player, PlaysWithTicksOneSecondApartAndStopsAtTheForwardEndOnce) {
    PlayerFixture f(FileAsset::open(toneMovie()));
    ASSERT_TRUE(f.waitReady());
    EXPECT_EQ(f.player.timeControlStatus(), Player::TimeControlStatus::Paused);
    EXPECT_EQ(f.player.currentTime(), MediaTime::zero());

    struct Tick {
        double media;
        bool onGuiThread;
    };
    std::vector<Tick> ticks;
    const auto token = f.player.addPeriodicTimeObserver(MediaTime(60, 60), [&](const MediaTime& t) {
        ticks.push_back(
            {t.seconds(), QThread::currentThread() == QCoreApplication::instance()->thread()});
    });
    ASSERT_NE(token, 0);
    int rateNotices = 0;
    QObject::connect(&f.player, &Player::rateChanged, &f.player, [&] { ++rateNotices; });
    f.item->setForwardPlaybackEndTime(sec(3));
    ticks.clear();
    f.player.play();
    EXPECT_EQ(f.player.rate(), 1.0);
    ASSERT_TRUE(f.waitEnd());
    // Nothing more arrives after the end.
    waitFor([] { return false; }, 0.4);
    EXPECT_EQ(f.ends, 1);
    EXPECT_EQ(f.player.rate(), 0.0);
    EXPECT_EQ(rateNotices, 2);
    EXPECT_EQ(f.player.currentTime(), sec(3));

    // Paused -> (waiting) -> playing -> paused, each announced.
    std::vector<Player::TimeControlStatus> seen;
    for (auto s : f.statuses)
        if (s != Player::TimeControlStatus::WaitingToPlayAtSpecifiedRate) seen.push_back(s);
    EXPECT_EQ(seen,
              (std::vector{Player::TimeControlStatus::Playing, Player::TimeControlStatus::Paused}));

    // Ticks at 0, 1, 2 and 3 s of media time, each within the step it fell in.
    ASSERT_EQ(ticks.size(), 4u);
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_NEAR(ticks[i].media, double(i), 0.0101) << "tick " << i;
    for (const Tick& t : ticks) EXPECT_TRUE(t.onGuiThread);

    // The sound stopped at 3 s: exactly 3 s of the source was heard, and
    // every picture from 0 to the last one before 3 s was shown, in order.
    const auto heard = trimmed(f.tap.take());
    EXPECT_NEAR(double(heard.size()) / kRate, 3.0, 1.0 / kRate * 2);
    const auto frames = f.sink.take();
    ASSERT_EQ(frames.size(), 90u);
    EXPECT_EQ(f.sink.dropCount(), 0);
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i].time, MediaTime(int64_t(i), 30)) << "picture " << i;

    // A removed observer hears nothing more.
    f.player.removeTimeObserver(token);
    const size_t before = ticks.size();
    f.player.seekToTime(sec(1), MediaTime::zero(), MediaTime::zero());
    waitFor([] { return false; }, 0.2);
    EXPECT_EQ(ticks.size(), before);
}

// Pixels of an ffmpeg-decoded frame, as BGRA like our pictures.
std::vector<uint8_t> ffmpegFrameAt(const std::string& file, double seconds, int w, int h) {
    const std::string out = test::scratchDir() + "/frame_" + std::to_string(seconds) + ".bgra";
    test::runFfmpeg({"-ss", std::to_string(seconds), "-i", file, "-frames:v", "1", "-f", "rawvideo",
                     "-pix_fmt", "bgra", out});
    QFile f(QString::fromStdString(out));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    if (bytes.size() != w * h * 4) return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// PSNR over the colour channels.
double psnr(const QImage& image, const std::vector<uint8_t>& bgra) {
    if (image.isNull() || bgra.size() != size_t(image.width()) * image.height() * 4) return 0;
    double sum = 0;
    size_t n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* line = image.constScanLine(y);
        const uint8_t* ref = bgra.data() + size_t(y) * image.width() * 4;
        for (int x = 0; x < image.width() * 4; ++x) {
            if (x % 4 == 3) continue;
            const double d = double(line[x]) - ref[x];
            sum += d * d;
            ++n;
        }
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

TEST(Player, SeekWithZeroToleranceLandsOnTheExactTimeAndShowsThatFrame) {
    PlayerFixture f(FileAsset::open(toneMovie()));
    ASSERT_TRUE(f.waitReady());
    ASSERT_TRUE(waitFor([&] { return f.sink.count() > 0; }, 10));

    int completions = 0;
    bool finished = false;
    f.player.seekToTime(sec(2.5), MediaTime::zero(), MediaTime::zero(), [&](bool ok) {
        ++completions;
        finished = ok;
    });
    EXPECT_EQ(f.player.currentTime(), MediaTime(1500, 600));
    ASSERT_TRUE(waitFor([&] { return completions > 0; }, 10));
    EXPECT_TRUE(finished);
    EXPECT_EQ(f.player.currentTime(), sec(2.5));
    EXPECT_EQ(f.item->currentTime(), sec(2.5));

    const auto frames = f.sink.take();
    ASSERT_FALSE(frames.empty());
    const PlayerVideoFrame& shown = frames.back();
    EXPECT_EQ(shown.time, sec(2.5));
    ASSERT_EQ(shown.image.size(), QSize(320, 240));
    const double atTarget = psnr(shown.image, ffmpegFrameAt(toneMovie(), 2.5, 320, 240));
    const double before = psnr(shown.image, ffmpegFrameAt(toneMovie(), 2.5 - 1.0 / 30, 320, 240));
    const double after = psnr(shown.image, ffmpegFrameAt(toneMovie(), 2.5 + 1.0 / 30, 320, 240));
    EXPECT_GT(atTarget, 35.0);
    EXPECT_GT(atTarget, before + 3);
    EXPECT_GT(atTarget, after + 3);

    // A seek overtaken by another completes with false; the later one lands.
    std::vector<bool> results;
    f.player.seekToTime(sec(1), MediaTime::zero(), MediaTime::zero(),
                        [&](bool ok) { results.push_back(ok); });
    f.player.seekToTime(sec(4), MediaTime::zero(), MediaTime::zero(),
                        [&](bool ok) { results.push_back(ok); });
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }, 10));
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_EQ(f.player.currentTime(), sec(4));
}

// Once the item's files are open, seeks, keyframe landings and rate changes
// open nothing more: with the movie renamed away they all still land, show
// their frame and play their sound.
TEST(Player, SeeksAndRateChangesReuseWhatIsOpen) {
    const std::string path = test::scratchDir() + "/reused.mov";
    const std::string away = path + ".gone";
    QFile::remove(QString::fromStdString(path));
    QFile::remove(QString::fromStdString(away));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(toneMovie()), QString::fromStdString(path)));
    PlayerFixture f(FileAsset::open(path));
    ASSERT_TRUE(f.waitReady());
    f.player.play();
    ASSERT_TRUE(f.run([&] { return f.player.currentTime() >= sec(0.3); }));
    f.player.pause();
    ASSERT_TRUE(QFile::rename(QString::fromStdString(path), QString::fromStdString(away)));

    bool done = false, landed = false;
    f.player.seekToTime(sec(2.5), [&](bool ok) { done = true, landed = ok; });
    ASSERT_TRUE(waitFor([&] { return done; }, 10));
    EXPECT_TRUE(landed);
    ASSERT_FALSE(f.sink.take().empty());
    const PlayerVideoFrame shown = f.sink.take().back();
    EXPECT_EQ(shown.time, sec(2.5));
    EXPECT_GT(psnr(shown.image, ffmpegFrameAt(away, 2.5, 320, 240)), 35.0);

    done = landed = false;
    const MediaTime inf = MediaTime::positiveInfinity();
    f.player.seekToTime(sec(3.8), inf, inf, [&](bool ok) { done = true, landed = ok; });
    ASSERT_TRUE(waitFor([&] { return done; }, 10));
    EXPECT_TRUE(landed);
    EXPECT_EQ(f.player.currentTime(), sec(4)) << "the keyframe nearest 3.8 s";

    { f.tap.clear(); }
    f.player.setRate(2.0);
    ASSERT_TRUE(f.waitEnd());
    EXPECT_EQ(f.item->status(), PlayerItem::Status::ReadyToPlay);
    // The last second, at twice the speed: half a second of sound, not the
    // second 1x would play. (Under a sanitizer the sound of the rebuilt
    // pipeline has come up to 50 ms after its first blocks were pulled, and the
    // silent start is trimmed off: so the lower bound has room, the upper none.)
    const double heard = double(trimmed(f.tap.take()).size()) / kRate;
    EXPECT_GT(heard, 0.42);
    EXPECT_LT(heard, 0.52);
    QFile::remove(QString::fromStdString(away));
}

// Keyframe times by the ffprobe tool.
std::vector<double> keyframeSeconds(const std::string& file) {
    const auto r = test::runProcess(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey",
                    "-show_entries", "frame=pts_time", "-of", "csv=p=0", file});
    std::vector<double> times;
    for (const QString& line : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts))
        times.push_back(line.trimmed().toDouble());
    return times;
}

// The sink a pipeline is built with has its first picture, however soon the
// pipeline's threads get to it (a sink set after they started could miss it,
// and a seek then ended with the old picture still on screen).
TEST(Player, APipelineShowsItsFirstPictureToTheSinkItWasBuiltWith) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        RecordingSink sink;
        std::atomic<bool> shown{false};
        PlayerPipeline::Config config;
        config.asset = FileAsset::open(toneMovie());
        config.start = sec(2);
        config.end = config.asset->duration();
        config.time = [] { return int64_t(0); };
        config.sink = &sink;
        PlayerPipeline::Events events;
        events.firstFrameShown = [&shown] { shown = true; };
        PlayerPipeline pipeline(std::move(config), std::move(events), nullptr);
        ASSERT_TRUE(waitFor([&] { return shown.load(); }, 10));
        const auto frames = sink.take();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames.front().time, sec(2));
    }
}

TEST(Player, SeekWithinTolerancesLandsOnTheNearestKeyframeOrExactly) {
    // The movie has a keyframe every 2 s.
    ASSERT_EQ(keyframeSeconds(toneMovie()), (std::vector<double>{0, 2, 4}));
    PlayerFixture f(FileAsset::open(toneMovie()));
    ASSERT_TRUE(f.waitReady());
    const MediaTime inf = MediaTime::positiveInfinity();
    struct Case {
        const char* name;
        double target;
        MediaTime before, after;
        double lands;
    };
    const Case cases[] = {
        {"zero tolerance", 2.5, MediaTime::zero(), MediaTime::zero(), 2.5},
        {"any, nearest is before", 2.5, inf, inf, 2.0},
        {"any, nearest is after", 3.8, inf, inf, 4.0},
        {"after only", 2.5, MediaTime::zero(), inf, 4.0},
        {"no keyframe within", 2.5, sec(0.1), sec(0.1), 2.5},
        {"before, wide enough", 2.3, sec(0.5), MediaTime::zero(), 2.0},
        {"on a keyframe", 2.0, inf, inf, 2.0},
    };
    for (const Case& c : cases) {
        bool done = false, finished = false;
        f.player.seekToTime(sec(c.target), c.before, c.after, [&](bool ok) {
            done = true;
            finished = ok;
        });
        ASSERT_TRUE(waitFor([&] { return done; }, 10)) << c.name;
        EXPECT_TRUE(finished) << c.name;
        EXPECT_EQ(f.player.currentTime(), sec(c.lands)) << c.name;
        const auto frames = f.sink.take();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().time, sec(c.lands)) << c.name;
    }
    // Playing on from a keyframe landing (the last, at 2 s) keeps time from there.
    f.item->setForwardPlaybackEndTime(sec(3));
    f.player.play();
    ASSERT_TRUE(f.waitEnd());
    EXPECT_EQ(f.player.currentTime(), sec(3));
    EXPECT_NEAR(double(trimmed(f.tap.take()).size()) / kRate, 1.0, 0.01);
}

struct RateCase {
    TimePitchAlgorithm algorithm;
    double expectedHz;
};

class PlayerRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(PlayerRate, TwiceAsFastPlaysFourSecondsInTwo) {
    PlayerFixture f(FileAsset::open(toneMovie()));
    f.item->setAudioTimePitchAlgorithm(GetParam().algorithm);
    f.item->setForwardPlaybackEndTime(sec(4));
    ASSERT_TRUE(f.waitReady());
    // The paused player's first picture is not part of the play.
    ASSERT_TRUE(waitFor([&] { return f.sink.count() > 0; }, 10));
    f.sink.clear();
    f.player.setRate(2.0);
    EXPECT_EQ(f.player.rate(), 2.0);
    // 4 s of the item in 2 s of steps.
    ASSERT_TRUE(f.run([&] { return f.ends > 0; }, 2.1));
    EXPECT_EQ(f.player.currentTime(), sec(4));
    const auto heard = trimmed(f.tap.take());
    EXPECT_NEAR(double(heard.size()) / kRate, 2.0, 0.02);
    EXPECT_NEAR(frequencyOf(heard), GetParam().expectedHz, GetParam().expectedHz * 0.02);
    // Pictures still follow the media time: 30 a second of playing, every
    // other one of the movie's, none dropped.
    const auto frames = f.sink.take();
    std::ostringstream times;
    for (const auto& frame : frames) times << ' ' << frame.time.seconds();
    ASSERT_EQ(frames.size(), 60u) << "shown:" << times.str();
    EXPECT_EQ(f.sink.dropCount(), 0);
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i].time, MediaTime(int64_t(i) * 2, 30)) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Algorithms, PlayerRate,
                         ::testing::Values(RateCase{TimePitchAlgorithm::Spectral, 440},
                                           RateCase{TimePitchAlgorithm::Varispeed, 880}),
                         [](const auto& info) {
                             return info.param.algorithm == TimePitchAlgorithm::Spectral
                                        ? "PitchKept"
                                        : "Varispeed";
                         });

TEST(Player, PlaysAcrossTheJoinOfTwoClipsWithoutAGapOrClick) {
    // The tone's first and last two seconds, one after the other: the join
    // is where the tone continues, so any jump there is the player's.
    auto file = FileAsset::open(toneMovie());
    auto comp = Composition::create();
    ASSERT_FALSE(comp->insertTimeRange(TimeRange(sec(0), sec(1.5)), file, sec(0)));
    ASSERT_FALSE(comp->insertTimeRange(TimeRange(sec(1.5), sec(1.5)), file, sec(1.5)));
    PlayerFixture f(comp);
    ASSERT_TRUE(f.waitReady());
    f.player.playImmediatelyAtRate(1.0);
    ASSERT_TRUE(f.waitEnd());

    const auto heard = trimmed(f.tap.take());
    EXPECT_NEAR(double(heard.size()) / kRate, 3.0, 0.02);
    // No run of silence longer than one output block inside the sound.
    int run = 0, longest = 0;
    for (float x : heard) {
        run = x == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, kBlockFrames);
    // No step between samples larger than the tone's own steepest.
    EXPECT_LE(worstStepRatio(heard), 1.2);

    // Pictures in timestamp order, from both sides of the join.
    const auto frames = f.sink.take();
    ASSERT_GE(frames.size(), 60u);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1].time, frames[i].time);
    EXPECT_LT(frames.front().time, sec(0.1));
    EXPECT_GT(frames.back().time, sec(2.8));
}

TEST(Player, PausesAndResumesWhereItStoodWithoutASeamInTheSound) {
    PlayerFixture f(FileAsset::open(toneMovie()));
    f.item->setForwardPlaybackEndTime(sec(1.5));
    ASSERT_TRUE(f.waitReady());
    f.player.playImmediatelyAtRate(1.0);
    EXPECT_EQ(f.player.timeControlStatus(), Player::TimeControlStatus::Playing);
    ASSERT_TRUE(f.run([&] { return f.player.currentTime() >= sec(0.7); }));
    const MediaTime running = f.player.currentTime();
    f.player.pause();
    // A pause holds what was heard: the running clock less at most the short
    // stretch it carries on between the output's counts.
    const MediaTime held = f.player.currentTime();
    EXPECT_LE(held, running);
    EXPECT_GE(held, running - sec(0.06));
    EXPECT_LT(held, sec(1.0));
    waitFor([] { return false; }, 0.3);
    EXPECT_EQ(f.player.currentTime(), held);
    const size_t shownWhilePaused = f.sink.count();
    waitFor([] { return false; }, 0.1);
    EXPECT_EQ(f.sink.count(), shownWhilePaused);

    f.player.playImmediatelyAtRate(1.0);
    ASSERT_TRUE(f.waitEnd());
    EXPECT_EQ(f.statuses,
              (std::vector{Player::TimeControlStatus::Playing, Player::TimeControlStatus::Paused,
                           Player::TimeControlStatus::Playing, Player::TimeControlStatus::Paused}));
    // Every sample from 0 to 1.5 s was heard once, in order.
    const auto heard = trimmed(f.tap.take());
    EXPECT_NEAR(double(heard.size()) / kRate, 1.5, 0.01);
    EXPECT_LE(worstStepRatio(heard), 1.2);
    const auto frames = f.sink.take();
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1].time, frames[i].time);
}

TEST(Player, ReportsItemStatusAndReplacesItemsWhilePlaying) {
    // An unreadable file fails.
    const std::string text = test::fixturePath(test::Fixture::TextAsMp4);
    PlayerFixture broken(FileAsset::open(text));
    ASSERT_TRUE(waitFor([&] { return broken.item->status() != PlayerItem::Status::Unknown; }, 10));
    EXPECT_EQ(broken.item->status(), PlayerItem::Status::Failed);
    ASSERT_TRUE(broken.item->error().has_value());
    broken.player.play();
    EXPECT_EQ(broken.player.timeControlStatus(), Player::TimeControlStatus::Paused);

    // A playing player carries on with the next item, from that item's start.
    PlayerFixture f(FileAsset::open(toneMovie()));
    EXPECT_EQ(f.item->status(), PlayerItem::Status::Unknown);
    ASSERT_TRUE(f.waitReady());
    f.player.play();
    ASSERT_TRUE(f.run([&] { return f.player.currentTime() >= sec(0.5); }));
    auto first = f.item;
    f.frameDuration = MediaTime(1, 25);
    f.setItem(PlayerItem::create(FileAsset::open(wideSilentMovie())));
    EXPECT_GE(first->currentTime(), sec(0.5));
    EXPECT_EQ(f.player.currentTime(), MediaTime::zero());
    ASSERT_TRUE(f.waitEnd(1));
    EXPECT_EQ(f.player.currentTime(), sec(2));
    const auto frames = f.sink.take();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().image.size(), QSize(320, 180));
    // Without sound the time source keeps the time: all 2 s of pictures.
    int wide = 0;
    for (const auto& fr : frames) wide += fr.image.size() == QSize(320, 180);
    EXPECT_EQ(wide, 50);
}

}  // namespace
}  // namespace brindle
