/*
 * Tests the joiner tool through JoinerHarness, on three tones generated by ffmpeg: 5 s at 440 Hz
 * in WAV, 7 s at 660 Hz in MP3 with a cover picture, and 3 s at 880 Hz in M4A. arrange drops them,
 * moves the M4A to the front and trims the WAV to 1–4 s; then tests check the saved file with
 * ffprobe and decoded samples and compare it with brindle-cli's output and recorded job. The last
 * two tests check that the preview's waveform outline belongs to the newest composition and
 * matches the engine's stream.
 */
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "AudioTools.h"
#include "BLAudioJoiner.h"
#include "Fixtures.h"
#include "JoinerHarness.h"
#include "KTMediaWaveHander.h"
#include "Probe.h"
#include "Sound.h"
#include "TimeText.h"
#include "ToneCheck.h"

using namespace brindle;
using test::urlOf;
using test::waitFor;
using Harness = test::JoinerHarness<BLAudioJoiner>;

namespace {

// 5 s of 440 Hz, mono, 16-bit PCM at 44.1 kHz.
std::string wav440() {
    return test::makeFixture(
        "aj-440.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=5",
                       "-ac", "1", "-c:a", "pcm_s16le"});
}

// Stereo, with a cover picture in the file.
std::string mp3660() {
    // 7 s of 660 Hz in stereo MP3; the audio comes from the first input, and one 64x64 red frame
    // from the second is stored as the attached picture in ID3v2.3 tags.
    return test::makeFixture("aj-660.mp3", {"-f",
                                            "lavfi",
                                            "-i",
                                            "sine=frequency=660:sample_rate=44100:duration=7",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "color=c=red:size=64x64:duration=1",
                                            "-map",
                                            "0:a",
                                            "-map",
                                            "1:v",
                                            "-frames:v",
                                            "1",
                                            "-ac",
                                            "2",
                                            "-c:a",
                                            "libmp3lame",
                                            "-b:a",
                                            "128k",
                                            "-c:v",
                                            "mjpeg",
                                            "-disposition:v",
                                            "attached_pic",
                                            "-id3v2_version",
                                            "3"});
}

// 3 s of 880 Hz in AAC at 128 kb/s.
std::string m4a880() {
    return test::makeFixture(
        "aj-880.m4a", {"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=44100:duration=3",
                       "-c:a", "aac", "-b:a", "128k"});
}

// Only the audio stream is decoded and hashed, so two files compare equal when their sound is
// equal, whatever their containers hold.
std::string decodedHash(const std::string& path) {
    const auto r = test::runProcess(
        "ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-map", "0:a", "-f", "md5", "-"});
    // A failed run is recorded as a test failure, but its output is still returned.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The longest run of near-silent samples between two times, in seconds.
double longestQuietRun(const std::vector<float>& s, double from, double to) {
    // The times become sample indices at kJudgeRate, and the end is clamped to the samples there
    // are.
    const size_t a = size_t(from * test::kJudgeRate);
    const size_t b = std::min(s.size(), size_t(to * test::kJudgeRate));
    size_t run = 0, longest = 0;
    for (size_t i = a; i < b; ++i) {
        // A sample under 0.005 in magnitude extends the run and any other resets it; a run of
        // kJudgeRate/100 samples measures 0.010 s.
        run = std::fabs(s[i]) < 0.005f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return double(longest) / test::kJudgeRate;
}

// The three sounds dropped, the last tile dragged to the front, the WAV's
// part set to 1-4 s: the order is m4a, WAV (1-4 s), MP3.
void arrange(Harness& h) {
    // Dropped in the order WAV, MP3, M4A.
    ASSERT_TRUE(h.drop({urlOf(wav440()), urlOf(mp3660()), urlOf(m4a880())}));
    ASSERT_EQ(h.tool->items().size(), 3u);
    // Tile 2 (the M4A) moves to index 0, giving the order M4A, WAV, MP3.
    ASSERT_TRUE(h.dragTile(2, 0));
    // Item 1, now the WAV, is trimmed to 1–4 s.
    h.adjustPart(1, 1, 4);
    // A fatal assertion inside adjustPart ends only that call, so it is checked here.
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(h.tool->items()[0]->url, urlOf(m4a880()));
    ASSERT_EQ(h.tool->items()[1]->url, urlOf(wav440()));
    ASSERT_EQ(h.tool->items()[1]->cutRange,
              TimeRange::fromStartEnd(MediaTime::fromSeconds(1), MediaTime::fromSeconds(4)));
}

}  // namespace

TEST(AudioJoiner, IsTheFactorysToolSevenWithItsParts) {
    Harness h;
    auto made = makeAudioTool(ToolIdentifier::AudioJoiner);
    // The factory's tool for this identifier is a BLAudioJoiner.
    ASSERT_TRUE(dynamic_cast<BLAudioJoiner*>(made.get()));
    EXPECT_EQ(h.tool->toolIdentifier(), ToolIdentifier::AudioJoiner);
    ASSERT_TRUE(h.tool->autoPlayView());
    EXPECT_EQ(h.tool->autoPlayView()->player(), h.tool->player());
    ASSERT_TRUE(h.browser());
    // The browser sends its events to the tool itself.
    EXPECT_EQ(h.browser()->delegete(), h.tool.get());
    ASSERT_TRUE(h.panel());
    EXPECT_TRUE(h.panel()->isPlayAudio());
    EXPECT_TRUE(h.tool->playerSlider());
    EXPECT_TRUE(h.tool->controlBtn());
    // Tiles are title cards, drawn as the files open.
    ASSERT_TRUE(h.drop({urlOf(wav440()), urlOf(mp3660())}));
    // Each dropped item already has an image once the drop returns.
    for (const auto& item : h.tool->items()) EXPECT_FALSE(item->image.isNull());
}

// The acceptance case: drop, reorder, adjust, Save; the file judged by
// ffprobe and decoded samples, and equal to brindle-cli's.
TEST(AudioJoiner, SavesTheJoinedSound) {
    Harness h;
    arrange(h);
    if (HasFatalFailure()) return;
    // 13 s of parts, and the few milliseconds the coded files add, to the millisecond.
    const double joinedLength = h.tool->joined()->duration().seconds();
    EXPECT_NEAR(joinedLength, 13, 0.05);
    EXPECT_EQ(h.tool->duration(), timeText(joinedLength));

    const std::string out = test::freshDir("aj-window") + "/joined.m4a";
    h.saveAs(out);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(h.dialogs.alerts.empty()) << h.dialogs.alerts.front().error.summary();
    EXPECT_EQ(h.dialogs.panel()->allowedExtensions(), QStringList{"m4a"});

    const QJsonObject probe = test::ffprobe(out);
    EXPECT_NEAR(test::probeDuration(probe), 13.0, 0.05);
    // The MP3's cover picture does not carry over into the joined file.
    EXPECT_EQ(test::probeStreamCount(probe, "video"), 0);
    EXPECT_EQ(test::probeStreamCount(probe, "audio"), 1);

    const std::vector<float> sound = test::decodeSound(out);
    EXPECT_NEAR(double(sound.size()) / test::kJudgeRate, 13.0, 0.05);
    const struct {
        double from, to;
        int hz;
    } parts[] = {{0.05, 2.95, 880}, {3.05, 5.95, 440}, {6.05, 12.95, 660}};
    for (const auto& p : parts) {
        SCOPED_TRACE(p.hz);
        // Over 90 % of the window's sound is at the part's own tone, and under 1 % at each of the
        // other two.
        EXPECT_GT(test::toneShare(sound, p.from, p.to, p.hz), 0.9);
        for (int other : {440, 660, 880}) {
            if (other != p.hz) {
                EXPECT_LT(test::toneShare(sound, p.from, p.to, other), 0.01);
            }
        }
    }
    // At the joins at 3 s and 6 s, no quiet stretch longer than 10 ms, so no gap was put in.
    for (double join : {3.0, 6.0}) {
        SCOPED_TRACE(join);
        EXPECT_LE(longestQuietRun(sound, join - 0.2, join + 0.2), 0.010);
    }

    const std::string cliOut = test::freshDir("aj-cli") + "/joined.m4a";
    // --part 2 trims the second file named, the WAV, to 1–4 s, the same as the window's cut.
    const auto cli = test::runCli({"audio-join", m4a880(), wav440(), mp3660(), "--part",
                                   "2=1.000000-4.000000", "-o", cliOut});
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
    // Equal decoded hashes mean both tools wrote the same sound.
    EXPECT_EQ(decodedHash(cliOut), decodedHash(out));
}

TEST(AudioJoiner, HandsTheEngineWhatTheCliHands) {
    const std::string out = test::freshDir("aj-record") + "/joined.m4a";
    std::vector<RecordedJob> window;
    QString part;
    {
        Harness h;
        arrange(h);
        if (HasFatalFailure()) return;
        // Builds the --part argument from the WAV's cut in the same form the command line takes.
        part = test::partArg(2, h.tool->items()[1]->cutRange);
        window = test::recordedJobs([&] { h.saveAs(out); });
        if (HasFatalFailure()) return;
    }
    const auto cli = test::recordedCli(
        {"audio-join", QString::fromStdString(m4a880()), QString::fromStdString(wav440()),
         QString::fromStdString(mp3660()), "--part", part, "-o", QString::fromStdString(out)});
    ASSERT_EQ(window.size(), 1u);
    ASSERT_EQ(cli.size(), 1u);
    EXPECT_EQ(test::jobText(window[0]), test::jobText(cli[0]));
    // The job text must name an m4a audio output.
    EXPECT_NE(test::jobText(window[0]).find("audio 1 extension m4a"), std::string::npos)
        << test::jobText(window[0]);
}

// The joined outline: "loading..." after each rebuild until the outline of
// that very composition arrives; an older one arriving late is dropped.
TEST(AudioJoiner, ShowsTheOutlineOfTheNewestComposition) {
    Harness h;
    std::mutex mutex;
    std::vector<std::shared_ptr<const Asset>> asked;
    // Outline k is made once the test has released k of them: the newer
    // one comes back first, the older one after it.
    std::atomic<int> released{0};
    // Replaces the outline computation; it is called once per rebuilt composition, with a stop
    // token.
    h.tool->setJoinedOutlineSource(
        [&](const std::shared_ptr<const Asset>& joined, const StopToken& stop) {
            int call;
            {
                std::lock_guard lock(mutex);
                asked.push_back(joined);
                call = int(asked.size());
            }
            // Call 2 waits only for release 1, call 1 for release 2, so the newer outline finishes
            // before the older one.
            const int turn = call == 2 ? 1 : 2;
            while (released < turn) QThread::msleep(1);
            // Only the first call, already superseded by the rebuild, must see its stop requested.
            EXPECT_EQ(call == 1, stop.stopRequested());
            // A flat outline at a height that tells the compositions apart.
            const double y = joined->duration().seconds() / 20;
            return QList<QPointF>{{0, y}, {1, y}};
        });
    BLAudioPlayerView* view = h.tool->autoPlayView();
    // The WAV alone: the outline is loading and there is no path yet.
    ASSERT_TRUE(h.drop({urlOf(wav440())}));
    EXPECT_TRUE(view->isloading());
    EXPECT_FALSE(view->wavePath());
    // The 3 s M4A joins the 5 s WAV, an 8 s composition, and loading starts again.
    ASSERT_TRUE(h.drop({urlOf(m4a880())}));
    EXPECT_TRUE(view->isloading());
    EXPECT_FALSE(view->wavePath());

    // 8 s joined: y = 0.4 of the area's height up from its bottom.
    const double area = view->height() - 4;
    const double expected = area - 0.4 * area;
    // Lets call 2, for the newest composition, finish first.
    released = 1;
    ASSERT_TRUE(waitFor([&] { return h.tool->finishedOutlines() == 1; }, 30));
    EXPECT_FALSE(view->isloading());
    ASSERT_TRUE(view->wavePath());
    EXPECT_NEAR(view->wavePath()->elementAt(1).y, expected, 1e-6);
    // The older outline now arrives as well; the 0.4 height stays, so it was dropped.
    released = 2;
    ASSERT_TRUE(waitFor([&] { return h.tool->finishedOutlines() == 2; }, 30));
    ASSERT_TRUE(view->wavePath());
    EXPECT_NEAR(view->wavePath()->elementAt(1).y, expected, 1e-6) << "the older one is dropped";
    std::lock_guard lock(mutex);
    ASSERT_EQ(asked.size(), 2u);
    // The second request was for the composition the tool holds now.
    EXPECT_EQ(asked[1], h.tool->joined());
}

// Without a stand-in source the outline is the engine's stream of the very
// composition the preview plays.
TEST(AudioJoiner, OutlineIsTheStreamedJoinedSound) {
    Harness h;
    BLAudioPlayerView* view = h.tool->autoPlayView();
    ASSERT_TRUE(h.drop({urlOf(wav440()), urlOf(m4a880())}));
    // Waits until an outline has finished and the view has stopped loading.
    ASSERT_TRUE(waitFor([&] { return h.tool->finishedOutlines() >= 1 && !view->isloading(); }, 60));
    EXPECT_FALSE(view->isInvalid());
    ASSERT_TRUE(view->wavePath());
    // The engine's points for the same joined composition the preview plays.
    const QList<QPointF> points = KTMediaWaveHander::streamWavePoints(h.tool->joined(), 1, 1);
    ASSERT_FALSE(points.isEmpty());
    const double inset = BLAudioPlayerView::insetByDx;
    // The expected path uses the view's width minus the inset on both sides and its height minus
    // 4, the same area the view draws in.
    const QPainterPath expected = KTMediaWaveHander::wavePathFor(points, view->width() - 2 * inset,
                                                                 view->height() - 4, inset);
    EXPECT_EQ(*view->wavePath(), expected);
}
