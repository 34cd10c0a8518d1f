#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Composition.h"
#include "EventWait.h"
#include "ExportSession.h"
#include "Fixtures.h"
#include "KTMediaWaveHander.h"
#include "Probe.h"

using namespace brindle;
using namespace brindle::test;

namespace {

using Channels = std::vector<std::vector<float>>;

// `seconds` of `expr` (one aevalsrc expression per channel, "|"-separated) as
// a 16-bit WAV at `rate`.
std::string wav(const std::string& name, const std::string& expr, int rate, int seconds) {
    return makeFixture("ws-" + name + ".wav", {"-f", "lavfi", "-i",
                                               "aevalsrc=" + expr + ":s=" + std::to_string(rate) +
                                                   ":d=" + std::to_string(seconds),
                                               "-c:a", "pcm_s16le"});
}

// A stereo tone whose channels and loudness differ, so that order and the
// loudest-channel pick both show in the outline.
std::string stereo(const std::string& name, double freq, double gain, int seconds) {
    const std::string f = std::to_string(freq), g = std::to_string(gain);
    return wav(name, g + "*sin(2*PI*" + f + "*t)*(1-t/10)|" + g + "*0.5*cos(2*PI*" + f + "*t)",
               22050, seconds);
}

// 10 s of a cheap 8 kHz mono tone: the brick of the long compositions.
std::string brick() {
    return wav("brick", "0.6*sin(2*PI*300*t)*(0.5+0.5*sin(2*PI*0.1*t))", 8000, 10);
}

// The samples as the ffmpeg tool decodes them, one vector per channel.
Channels decoded(const std::string& path) {
    const int channels = probeStream(ffprobe(path), "audio")["channels"].toInt();
    EXPECT_GT(channels, 0) << path;
    if (channels <= 0) return {};
    const std::string raw = path + ".f32";
    runFfmpeg({"-i", path, "-f", "f32le", "-c:a", "pcm_f32le", raw});
    const QByteArray bytes = bytesOf(raw);
    const auto* samples = reinterpret_cast<const float*>(bytes.constData());
    const size_t frames = static_cast<size_t>(bytes.size()) / sizeof(float) / channels;
    Channels out(static_cast<size_t>(channels));
    for (size_t c = 0; c < out.size(); ++c) {
        out[c].resize(frames);
        for (size_t i = 0; i < frames; ++i) out[c][i] = samples[i * channels + c];
    }
    return out;
}

// Frames [from, to) of `part` appended to `into`.
void append(Channels& into, const Channels& part, size_t from, size_t to) {
    if (into.empty()) into.resize(part.size());
    ASSERT_EQ(into.size(), part.size());
    for (size_t c = 0; c < part.size(); ++c)
        into[c].insert(into[c].end(), part[c].begin() + from, part[c].begin() + to);
}

std::shared_ptr<FileAsset> opened(const std::string& path) {
    auto asset = FileAsset::open(path);
    EXPECT_TRUE(asset->isReadable()) << path << ": " << asset->loadError();
    return asset;
}

// The parts back to back, as the joiner lays its items' selections.
struct Part {
    std::string path;
    TimeRange range;  // invalid: the whole file
};
std::shared_ptr<Composition> joined(const std::vector<Part>& parts) {
    auto c = Composition::create();
    for (const Part& p : parts) {
        auto asset = opened(p.path);
        const TimeRange range =
            p.range.isValid() ? p.range : TimeRange(MediaTime::zero(), asset->duration());
        EXPECT_FALSE(c->insertTimeRange(range, asset, c->duration()).has_value());
    }
    return c;
}

std::shared_ptr<Composition> bricks(int count) {
    return joined(std::vector<Part>(static_cast<size_t>(count), Part{brick(), TimeRange()}));
}

using brindle::test::urlOf;

constexpr double kW = 640, kH = 90;

}  // namespace

// An asset that is one whole WAV, opened as it is or laid in a composition,
// gives exactly the file form's points on that WAV, below and above a minute.
TEST(WaveStream, OneWholeFileGivesTheFileFormsPoints) {
    for (const std::string& path : {stereo("short", 440, 0.5, 3),
                                    wav("mono61", "0.7*sin(2*PI*200*t)*sin(PI*t/61)", 8000, 61)}) {
        const KTWaveChannels file = KTMediaWaveHander::loadChannels(urlOf(path));
        ASSERT_FALSE(file.channels.empty()) << path;
        const auto expected = KTMediaWaveHander::wavePoints(file.channels, file.sampleRate, kW, kH);
        const std::shared_ptr<const Asset> forms[] = {opened(path), joined({{path, TimeRange()}})};
        for (const auto& asset : forms) {
            const auto streamed = KTMediaWaveHander::streamWavePoints(asset, kW, kH);
            ASSERT_EQ(streamed.size(), expected.size()) << path;
            EXPECT_TRUE(streamed == expected) << path;
        }
    }
}

// Two selections back to back: the outline of their samples one after the
// other (as the ffmpeg tool decodes them), and the file form's outline of
// the file an export of the composition writes.
TEST(WaveStream, TwoPartsGiveTheConcatenatedOutline) {
    const std::string a = stereo("a", 440, 0.4, 2), b = stereo("b", 660, 0.9, 3);
    // A's 0.5..1.5 s, then all of B.
    const auto c = joined(
        {{a, TimeRange(MediaTime(11025, 22050), MediaTime(22050, 22050))}, {b, TimeRange()}});
    Channels expectedSamples;
    const Channels da = decoded(a), db = decoded(b);
    ASSERT_EQ(da.size(), 2u);
    append(expectedSamples, da, 11025, 33075);
    append(expectedSamples, db, 0, db[0].size());
    ASSERT_EQ(expectedSamples[0].size(), 4u * 22050);
    const auto expected = KTMediaWaveHander::wavePoints(expectedSamples, 22050, kW, kH);

    const auto streamed = KTMediaWaveHander::streamWavePoints(c, kW, kH);
    ASSERT_EQ(streamed.size(), expected.size());
    EXPECT_TRUE(streamed == expected);
}

// The file form's points on the file an export of the composition writes, in
// the channels it picks (the most of any part, wherever that part is), up to
// the file's 16-bit samples.
TEST(WaveStream, TheOutlineIsThatOfTheExportedFile) {
    const std::string a = stereo("a", 440, 0.4, 2), b = stereo("b", 660, 0.9, 3);
    const std::string m = wav("m", "0.8*sin(2*PI*250*t)*t/2", 22050, 2);
    const TimeRange aPart(MediaTime(11025, 22050), MediaTime(22050, 22050));
    struct Case {
        std::vector<Part> parts;
        int channels;  // of the written file
    };
    const std::vector<Case> cases = {
        {{{a, aPart}, {b, TimeRange()}}, 2},
        {{{m, TimeRange()}, {b, TimeRange()}}, 2},
        {{{b, TimeRange()}, {m, TimeRange()}}, 2},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto c = joined(cases[k].parts);
        const auto streamed = KTMediaWaveHander::streamWavePoints(c, kW, kH);
        ASSERT_FALSE(streamed.isEmpty()) << k;

        const std::string out = freshDir("ws-export") + "/joined.wav";
        auto session = ExportSession::create(c, ExportPreset::Passthrough);
        session->outputPath = out;
        session->outputFileType = filetype::WAVE;
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        session->exportAsynchronously([done] { done->set_value(); });
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        ASSERT_EQ(session->status(), ExportStatus::Completed) << k;
        ASSERT_EQ(probeStream(ffprobe(out), "audio")["channels"].toInt(), cases[k].channels) << k;

        const KTWaveChannels written = KTMediaWaveHander::loadChannels(urlOf(out));
        const auto expected =
            KTMediaWaveHander::wavePoints(written.channels, written.sampleRate, kW, kH);
        ASSERT_EQ(streamed.size(), expected.size()) << k;
        // Up to the file's 16-bit rounding: half a step of the stroke's half-height.
        const double halfStep = kH / 2 / 32768 / 2;
        for (qsizetype i = 0; i < streamed.size(); ++i) {
            ASSERT_EQ(streamed[i].x(), expected[i].x()) << k << " " << i;
            ASSERT_LE(std::abs(streamed[i].y() - expected[i].y()), halfStep * 1.001)
                << k << " " << i;
        }
    }
}

// Three minutes of sound: the points are right, every frame was read, and
// what the reduction held is the same as for one minute: a block and the
// ~600 column values, not the mix.
TEST(WaveStream, MemoryStaysFlatForLongSound) {
    const Channels one = decoded(brick());
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(one[0].size(), 80000u);
    KTWaveStreamStats peak[2];
    const int lengths[] = {7, 18};  // bricks of 10 s
    for (int k = 0; k < 2; ++k) {
        Channels all;
        for (int i = 0; i < lengths[k]; ++i) append(all, one, 0, one[0].size());
        const auto expected = KTMediaWaveHander::wavePoints(all, 8000, kW, kH);
        KTWaveStreamOptions options;
        KTWaveStreamStats last;
        options.afterBlock = [&](const KTWaveStreamStats& s) { last = s; };
        const auto streamed =
            KTMediaWaveHander::streamWavePoints(bricks(lengths[k]), kW, kH, options);
        EXPECT_TRUE(streamed == expected) << lengths[k];
        EXPECT_EQ(last.totalFrames, int64_t(lengths[k]) * 80000);
        EXPECT_EQ(last.framesRead, last.totalFrames);
        peak[k] = last;
    }
    EXPECT_LE(peak[1].peakHeldSamples, peak[0].peakHeldSamples + 8);
    EXPECT_LT(peak[1].peakHeldSamples, peak[1].totalFrames / 100);
}

// A stop ends the reading at the next block: nothing more is read, nothing returned.
TEST(WaveStream, StopEndsTheReadingEarly) {
    KTWaveStreamOptions options;
    options.stop = StopToken::create();
    std::vector<KTWaveStreamStats> seen;
    options.afterBlock = [&](const KTWaveStreamStats& s) {
        seen.push_back(s);
        options.stop.requestStop();
    };
    EXPECT_TRUE(KTMediaWaveHander::streamWavePoints(bricks(18), kW, kH, options).isEmpty());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_LT(seen[0].framesRead * 100, seen[0].totalFrames);
}

TEST(WaveStream, NoSoundGivesNoPoints) {
    EXPECT_TRUE(KTMediaWaveHander::streamWavePoints(nullptr, kW, kH).isEmpty());
    EXPECT_TRUE(KTMediaWaveHander::streamWavePoints(Composition::create(), kW, kH).isEmpty());
    EXPECT_TRUE(KTMediaWaveHander::streamWavePoints(
                    FileAsset::open(fixturePath(Fixture::SilentMovie)), kW, kH)
                    .isEmpty());
}

// The path the waveform view draws: margins at mid height, y turned downwards.
TEST(WaveStream, PathForTheView) {
    const QList<QPointF> unit = {{0, 0.5}, {0, 0.75}, {0, 0.25}, {0.5, 1}, {0.5, 0}, {0.5, 0.5}};
    const QPainterPath path = KTMediaWaveHander::wavePathFor(unit, 200, 40, 30);
    const QList<QPointF> expected = {{-30, 20}, {0, 20},   {0, 10},   {0, 30},
                                     {100, 0},  {100, 40}, {100, 20}, {260, 20}};
    ASSERT_EQ(path.elementCount(), expected.size());
    for (int i = 0; i < path.elementCount(); ++i)
        EXPECT_EQ(QPointF(path.elementAt(i)), expected[i]) << i;
}

namespace {

// Deliveries of a runner, by generation.
struct Deliveries {
    std::vector<quint64> generations;
    std::vector<QList<QPointF>> points;
    KTWaveStreamRunner::Done to(quint64 generation) {
        return [this, generation](const QList<QPointF>& p) {
            generations.push_back(generation);
            points.push_back(p);
        };
    }
};

// Holds a request's work after its first block until released, so that the
// test acts while it is surely running; keeps what each generation read.
struct Gate {
    std::atomic<bool> reached{false};
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::mutex mutex;
    std::map<quint64, KTWaveStreamStats> last;

    KTWaveStreamRunner::BlockObserver observer(quint64 held) {
        return [this, held](quint64 generation, const KTWaveStreamStats& s) {
            {
                std::lock_guard lock(mutex);
                last[generation] = s;
            }
            if (generation == held && !reached.exchange(true))
                opened.wait_for(std::chrono::seconds(30));
        };
    }
    KTWaveStreamStats of(quint64 generation) {
        std::lock_guard lock(mutex);
        return last[generation];
    }
};

// Spins without handling events until the runner's work has ended, so that
// whatever it posted waits in the queue.
bool workEnded(const KTWaveStreamRunner& runner) {
    // Bounded, so that work that never ends fails the test instead of hanging it.
    for (int i = 0; i < 60000 && runner.workingRequests() > 0; ++i) QThread::msleep(1);
    return runner.workingRequests() == 0;
}

// Handles what is in the queue, posted results included.
void drain() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST(WaveStreamRunner, ANewerRequestDropsAnOlderOne) {
    QObject context;
    KTWaveStreamRunner runner(&context);
    Deliveries got;
    const std::string shortFile = stereo("short", 440, 0.5, 3);
    const auto expectedShort = KTMediaWaveHander::streamWavePoints(opened(shortFile), 1, 1);
    ASSERT_FALSE(expectedShort.isEmpty());

    // Superseded while reading: it stops early and never arrives.
    Gate gate;
    runner.setBlockObserver(gate.observer(1));
    const quint64 first = runner.request(bricks(18), 1, 1, got.to(1));
    ASSERT_EQ(first, 1u);
    ASSERT_TRUE(waitFor([&] { return gate.reached.load(); }));
    const quint64 second = runner.request(opened(shortFile), 1, 1, got.to(2));
    EXPECT_GT(second, first);
    EXPECT_TRUE(runner.isLoading());
    gate.open.set_value();
    ASSERT_TRUE(waitFor([&] { return !got.generations.empty() && runner.workingRequests() == 0; }));
    drain();
    EXPECT_EQ(got.generations, std::vector<quint64>{2});
    EXPECT_TRUE(got.points.at(0) == expectedShort);
    EXPECT_FALSE(runner.isLoading());
    const KTWaveStreamStats dropped = gate.of(first);
    EXPECT_LT(dropped.framesRead * 10, dropped.totalFrames);

    // Finished and posted before the newer request was made: still dropped.
    got = {};
    runner.setBlockObserver({});
    runner.request(opened(shortFile), 1, 1, got.to(3));
    ASSERT_TRUE(workEnded(runner));
    runner.request(joined({{shortFile, TimeRange()}, {shortFile, TimeRange()}}), 1, 1, got.to(4));
    ASSERT_TRUE(waitFor([&] { return !got.generations.empty() && runner.workingRequests() == 0; }));
    drain();
    EXPECT_EQ(got.generations, std::vector<quint64>{4});
    EXPECT_EQ(got.points.at(0).size(), 2 * expectedShort.size() - 2);

    // A cancelled request never arrives.
    got = {};
    runner.request(opened(shortFile), 1, 1, got.to(5));
    runner.cancel();
    EXPECT_FALSE(runner.isLoading());
    ASSERT_TRUE(workEnded(runner));
    drain();
    EXPECT_TRUE(got.generations.empty());
}

TEST(WaveStreamRunner, NothingArrivesOnceTheContextOrTheRunnerIsGone) {
    const std::string shortFile = stereo("short", 440, 0.5, 3);
    // The context goes while the work reads: the reading stops, nothing arrives.
    {
        auto* context = new QObject;
        KTWaveStreamRunner runner(context);
        Deliveries got;
        Gate gate;
        runner.setBlockObserver(gate.observer(1));
        runner.request(bricks(18), 1, 1, got.to(1));
        ASSERT_TRUE(waitFor([&] { return gate.reached.load(); }));
        delete context;
        gate.open.set_value();
        ASSERT_TRUE(workEnded(runner));
        drain();
        EXPECT_TRUE(got.generations.empty());
        const KTWaveStreamStats s = gate.of(1);
        EXPECT_LT(s.framesRead * 10, s.totalFrames);
    }
    // The result is already posted when the context, or the runner, goes.
    for (const bool contextGoes : {true, false}) {
        auto context = std::make_unique<QObject>();
        auto runner = std::make_unique<KTWaveStreamRunner>(context.get());
        Deliveries got;
        runner->request(opened(shortFile), 1, 1, got.to(1));
        ASSERT_TRUE(workEnded(*runner));
        if (contextGoes)
            context.reset();
        else
            runner.reset();
        drain();
        EXPECT_TRUE(got.generations.empty()) << contextGoes;
    }
}
