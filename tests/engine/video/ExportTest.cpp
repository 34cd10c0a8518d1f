#include <QFile>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AudioRecipes.h"
#include "BLSaveJob.h"
#include "BLUnitKit.h"
#include "Composition.h"
#include "ExportSession.h"
#include "Fixtures.h"
#include "Probe.h"
#include "VideoRecipes.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

constexpr auto kTimeout = std::chrono::seconds(60);
constexpr double kFrame = 1.0 / 25;
// The progress loop polls every 10 ms; this is several passes.
constexpr auto kLoopSettles = std::chrono::milliseconds(60);

MediaTime sec(double s) {
    return MediaTime::fromSeconds(s);
}

using brindle::test::urlOf;

std::string made(const std::string& name, const std::vector<std::string>& args) {
    const std::string path = test::scratchDir() + "/" + name;
    if (!fs::exists(path)) {
        std::vector<std::string> all = args;
        all.push_back(path);
        test::runFfmpeg(all);
    }
    return path;
}

// 10 s, 320x240, 25 fps test pattern with a sine.
std::string movie(bool faststart = true) {
    std::vector<std::string> args = {
        "-f",       "lavfi",   "-i",      "testsrc2=size=320x240:rate=25:duration=10",
        "-f",       "lavfi",   "-i",      "sine=frequency=440:duration=10",
        "-c:v",     "libx264", "-preset", "ultrafast",
        "-pix_fmt", "yuv420p", "-c:a",    "aac"};
    if (faststart) args.insert(args.end(), {"-movflags", "+faststart"});
    return made(faststart ? "engine-movie.mp4" : "engine-movie-tail-index.mp4", args);
}

// 30 s of stereo sine: long enough for many progress passes.
std::string longSound() {
    return made("engine-sound.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=30", "-ac",
                                     "2", "-c:a", "pcm_s16le"});
}

using test::bytesOf;

void writeBytes(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder holding a copy of `source`; returns the copy's path.
std::string folderWith(const std::string& name, const std::string& source) {
    const std::string dir = test::scratchDir() + "/engine-" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string copy = dir + "/" + fs::path(source).filename().string();
    fs::copy_file(source, copy);
    return copy;
}

std::shared_ptr<BLModel> itemOf(const std::string& path, BLModelType type) {
    BLError error;
    auto item = BLModel::create(urlOf(path), type, false, &error);
    EXPECT_TRUE(item) << path << ": " << error.summary();
    return item;
}

// What one export reported. Shared with the engine's threads, which may still
// call the progress function a last time after the completion.
struct Report {
    std::mutex mutex;
    std::vector<float> progress;
    int completions = 0;
    std::optional<BLError> error;
    std::shared_ptr<BLBool> stop = std::make_shared<BLBool>();
    int stopAfterCalls = -1;  // sets the stop flag once this many values have come
    std::promise<void> done;

    std::vector<float> values() {
        std::lock_guard lock(mutex);
        return progress;
    }
};

using Starter =
    std::function<void(std::shared_ptr<BLBool>, BLUnitKit::Progress, BLUnitKit::Completion)>;

// Runs one export and waits for it; false when it did not finish in time.
bool run(const Starter& start, const std::shared_ptr<Report>& report) {
    std::future<void> finished = report->done.get_future();
    start(
        report->stop,
        [report](float value) {
            std::lock_guard lock(report->mutex);
            report->progress.push_back(value);
            if (report->stopAfterCalls >= 0 &&
                int(report->progress.size()) >= report->stopAfterCalls)
                report->stop->setBoolValue(true);
        },
        [report](std::optional<BLError> error) {
            std::lock_guard lock(report->mutex);
            report->error = std::move(error);
            if (++report->completions == 1) report->done.set_value();
        });
    if (finished.wait_for(kTimeout) != std::future_status::ready) {
        ADD_FAILURE() << "the export did not finish within "
                      << std::chrono::seconds(kTimeout).count() << " s";
        return false;
    }
    std::this_thread::sleep_for(kLoopSettles);
    return true;
}

Starter videoRoute(const BLUnitPars& pars) {
    return [pars](auto stop, auto progress, auto completion) {
        BLUnitKit::exportVideo(pars, stop, progress, completion);
    };
}

Starter mediaRoute(const BLUnitPars& pars) {
    return [pars](auto stop, auto progress, auto completion) {
        BLUnitKit::exportMedia(pars, stop, progress, completion);
    };
}

Starter saveJob(const BLSaveRequest& request) {
    return [request](auto stop, auto progress, auto completion) {
        BLSaveJob::start(request, stop, progress, completion);
    };
}

// The Save as the window and brindle-cli start it: the job's destination
// checked first.
Starter checkedSaveJob(const BLSaveRequest& request) {
    return [request](auto stop, auto progress, auto completion) {
        std::make_shared<BLSaveJob>(request)->checkAndStart(
            stop, progress, [completion](JobOutcome outcome) { completion(outcome.error); });
    };
}

// The trimmer's save of a whole movie (or a sound, for the sound route).
BLSaveRequest trimRequest(const std::string& source, const std::string& destination, bool sound) {
    BLSaveRequest request;
    auto item = itemOf(source, sound ? BLModelType::audio : BLModelType::video);
    if (!item) return request;
    request.record = sound ? audio_recipes::trimmerRecord(*item)
                           : video_recipes::trimmerRecord(*item, SoundSettings{});
    request.isAudio = sound;
    request.tool = sound ? ToolIdentifier::AudioTrimmer : ToolIdentifier::VideoTrimmer;
    request.extension = sound ? "m4a" : "mp4";
    request.destination = urlOf(destination);
    return request;
}

void expectRising(const std::vector<float>& values, float ceiling) {
    ASSERT_GE(values.size(), 3u) << "too few progress reports to see it rise";
    EXPECT_GE(values.front(), 0.0f);
    for (size_t i = 1; i < values.size(); ++i)
        ASSERT_GE(values[i], values[i - 1]) << "progress fell at report " << i;
    EXPECT_LE(values.back(), ceiling);
    EXPECT_GT(values.back(), values.front()) << "progress never rose";
}

TEST(ExportEngine, ProgressRisesToEachRoutesCeiling) {
    const std::string dir = test::scratchDir() + "/engine-progress";
    fs::create_directories(dir);
    struct Case {
        const char* name;
        bool sound;
        float ceiling;  // the last value, once the file is done
    };
    // The movie route keeps its last sliver for the file's finishing; the
    // sound route passes the session's own value on, up to 1.
    for (const Case c : {Case{"movie route", false, 0.996f}, Case{"sound route", true, 1.0f}}) {
        SCOPED_TRACE(c.name);
        const std::string source = c.sound ? longSound() : movie();
        const std::string out = dir + (c.sound ? "/sound.m4a" : "/movie.mp4");
        BLSaveRequest request = trimRequest(source, out, c.sound);
        // Every picture encoded, so the movie takes long enough to watch it
        // rise (a fast cut of this file copies it in a few milliseconds).
        request.choices.fastCut = false;
        const BLUnitPars pars = BLSaveJob::finalRecord(request);
        auto report = std::make_shared<Report>();
        ASSERT_TRUE(run(c.sound ? mediaRoute(pars) : videoRoute(pars), report));
        ASSERT_FALSE(report->error) << report->error->summary();
        EXPECT_EQ(report->completions, 1);
        const std::vector<float> values = report->values();
        expectRising(values, c.ceiling);
        EXPECT_EQ(values.back(), c.ceiling);
        const QJsonObject probe = test::ffprobe(out);
        EXPECT_NEAR(test::probeDuration(probe), c.sound ? 30.0 : 10.0, kFrame);
    }
}

TEST(ExportEngine, StopEndsCancelledAndLeavesNothing) {
    struct Case {
        const char* name;
        bool sound;
    };
    for (const Case c : {Case{"movie route", false}, Case{"sound route", true}}) {
        SCOPED_TRACE(c.name);
        const std::string source =
            folderWith(c.sound ? "stop-sound" : "stop-movie", c.sound ? longSound() : movie());
        const std::string dir = fs::path(source).parent_path().string();
        const QByteArray before = bytesOf(source);
        BLSaveRequest request =
            trimRequest(source, dir + (c.sound ? "/out.m4a" : "/out.mp4"), c.sound);
        // The full re-encode, long enough to be stopped midway; the fast cut's
        // stop has its own test.
        request.choices.fastCut = false;
        const BLUnitPars pars = BLSaveJob::finalRecord(request);
        auto report = std::make_shared<Report>();
        report->stopAfterCalls = 2;
        ASSERT_TRUE(run(c.sound ? mediaRoute(pars) : videoRoute(pars), report));
        EXPECT_FALSE(report->values().empty());
        ASSERT_TRUE(report->error) << "the stopped export reported success";
        EXPECT_EQ(report->error->code, ExportSession::kCancelledCode) << report->error->summary();
        EXPECT_EQ(report->completions, 1);
        // Neither the file nor its temporary twin is left; the source is as it was.
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{fs::path(source).filename().string()});
        EXPECT_TRUE(bytesOf(source) == before) << "the source was changed";
    }
}

TEST(ExportEngine, DestinationThatIsASourceIsRefused) {
    const std::string movieCopy = folderWith("same-movie", movie());
    const std::string soundCopy = folderWith("same-sound", longSound());
    const std::string link = fs::path(movieCopy).parent_path().string() + "/link.mp4";
    fs::create_symlink(movieCopy, link);
    struct Case {
        const char* name;
        std::string source;
        std::string destination;
        bool sound;
    };
    const Case cases[] = {
        {"movie onto itself", movieCopy, movieCopy, false},
        {"movie through a link", movieCopy, link, false},
        {"sound onto itself", soundCopy, soundCopy, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = bytesOf(c.source);
        auto report = std::make_shared<Report>();
        ASSERT_TRUE(run(checkedSaveJob(trimRequest(c.source, c.destination, c.sound)), report));
        ASSERT_TRUE(report->error) << "the export went ahead";
        EXPECT_EQ(report->error->code, BLSaveJob::kDestinationIsSourceCode);
        EXPECT_EQ(report->error->domain, "com.brindle");
        EXPECT_NE(report->error->summary().find(
                      "The destination is one of the source files. Choose another name."),
                  std::string::npos)
            << report->error->summary();
        EXPECT_TRUE(bytesOf(c.source) == before) << "the source was changed";
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

TEST(ExportEngine, DamagedSourcesEndCleanly) {
    const QByteArray whole = bytesOf(movie());
    const QByteArray tailIndexed = bytesOf(movie(false));
    ASSERT_GT(whole.size(), 10000);
    ASSERT_GT(tailIndexed.size(), 10000);
    const std::string dir = test::scratchDir() + "/engine-damaged";
    fs::remove_all(dir);
    fs::create_directories(dir);

    // The index is at the front, so the cut keeps it but loses the later media.
    writeBytes(dir + "/cut.mp4", whole.left(whole.size() * 6 / 10));
    // The index is at the end, so the cut has none.
    writeBytes(dir + "/no-index.mp4", tailIndexed.left(tailIndexed.size() / 2));
    // A tenth of the media data in the middle replaced by noise.
    QByteArray garbled = whole;
    uint32_t noise = 12345;
    for (qsizetype i = garbled.size() * 45 / 100; i < garbled.size() * 55 / 100; ++i) {
        noise = noise * 1103515245u + 12345u;
        garbled[i] = char(noise >> 24);
    }
    writeBytes(dir + "/garbled.mp4", garbled);
    fs::copy_file(movie(), dir + "/whole.mp4");

    struct Case {
        const char* name;
        std::string source;
        TimeRange range;
    };
    const Case cases[] = {
        {"truncated media", dir + "/cut.mp4", TimeRange(sec(0), sec(10))},
        {"truncated index", dir + "/no-index.mp4", TimeRange(sec(0), sec(10))},
        {"undecodable middle", dir + "/garbled.mp4", TimeRange(sec(0), sec(10))},
        {"zero-length selection", dir + "/whole.mp4", TimeRange(sec(4), sec(0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/out-" + fs::path(c.source).filename().string();
        BLSaveRequest request;
        request.record.asset = FileAsset::open(c.source);
        request.record.timeRange = c.range;
        request.record.isResetVideoComposition = true;
        request.tool = ToolIdentifier::VideoTrimmer;
        request.extension = "mp4";
        request.destination = urlOf(out);
        const std::vector<std::string> filesBefore = filesIn(dir);

        auto report = std::make_shared<Report>();
        ASSERT_TRUE(run(saveJob(request), report));
        EXPECT_EQ(report->completions, 1);
        if (report->error) {
            EXPECT_NE(report->error->code, 0);
            EXPECT_FALSE(report->error->domain.empty());
            EXPECT_FALSE(report->error->localizedDescription().empty());
            EXPECT_FALSE(fs::exists(out)) << "a failed export left its file";
            EXPECT_EQ(filesIn(dir), filesBefore) << "a failed export left a file behind";
        } else {
            // Whatever could be read, as a file that plays.
            const QJsonObject probe = test::ffprobe(out);
            ASSERT_FALSE(probe.isEmpty())
                << "the export reported success but ffprobe cannot read " << out;
            EXPECT_EQ(test::probeStreamCount(probe, "video"), 1);
            EXPECT_GT(test::probeDuration(probe), 0.0);
            EXPECT_LE(test::probeDuration(probe), c.range.duration.seconds() + kFrame);
            const test::ProcessResult decode = test::runProcess(
                "ffmpeg", {"-v", "error", "-nostdin", "-i", out, "-f", "null", "-"});
            EXPECT_EQ(decode.exitCode, 0) << decode.err;
            EXPECT_EQ(decode.err, "") << "the written file does not decode cleanly";
        }
    }
}

// ---- sample formats of WAV, AIFF and AIFC ----

constexpr int kNoiseRate = 44100;

// 1 s of stereo noise at a level that is not a round number, so that every
// bit of every sample carries something and a loss of precision shows.
std::string noise(const std::string& codec) {
    return test::makeFixture(
        "engine-noise-" + codec +
            (codec == "libmp3lame"  ? ".mp3"
             : codec == "pcm_s24be" ? ".aif"
                                    : ".wav"),
        {"-f", "lavfi", "-i",
         "anoisesrc=color=white:amplitude=0.61:seed=5:duration=1:sample_rate=44100", "-ac", "2",
         "-c:a", codec});
}

// Samples as the ffmpeg tool decodes them, as 64-bit floats (which hold
// every sample of up to 32 bits exactly), from frame `first` on.
std::vector<double> samplesOf(const std::string& path, int first = 0, int frames = -1) {
    std::vector<std::string> args{"-v", "error", "-nostdin", "-i", path};
    if (first > 0 || frames >= 0)
        args.insert(args.end(),
                    {"-af", "atrim=start_sample=" + std::to_string(first) +
                                (frames >= 0 ? ":end_sample=" + std::to_string(first + frames)
                                             : std::string())});
    args.insert(args.end(), {"-f", "f64le", "-"});
    const test::ProcessResult r = test::runProcess("ffmpeg", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<double> out(r.out.size() / sizeof(double));
    std::memcpy(out.data(), r.out.data(), out.size() * sizeof(double));
    return out;
}

// The four bytes at `offset`: the IFF form type (AIFF, AIFC) or WAVE at 8.
std::string fourBytesAt(const std::string& path, int offset) {
    return bytesOf(path).mid(offset, 4).toStdString();
}

// "" when there is no error, else what it says.
std::string errorText(const std::optional<BLError>& error) {
    return error ? error->summary() : std::string();
}

// Exports `asset` through a pass-through session and waits for it.
std::optional<BLError> exportSound(std::shared_ptr<const Asset> asset, const FileType& type,
                                   const std::string& path,
                                   std::optional<TimeRange> range = std::nullopt,
                                   std::optional<AudioOutputFormat> format = std::nullopt) {
    auto session = ExportSession::create(std::move(asset), ExportPreset::Passthrough);
    session->outputPath = path;
    session->outputFileType = type;
    session->timeRange = range;
    session->audioOutputFormat = format;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    session->exportAsynchronously([done] { done->set_value(); });
    if (finished.wait_for(kTimeout) != std::future_status::ready) {
        session->cancelExport();
        return BLError::operationFailed("the export did not finish in time");
    }
    if (session->status() == ExportStatus::Completed) return std::nullopt;
    return session->error().value_or(BLError::operationFailed("failed without an error"));
}

// The session reads its settings once, when it starts: a caller that changes
// them while it runs changes nothing in that export, and cancelExport() still
// reaches the running export after the caller swapped in another token.
TEST(ExportEngine, SettingsChangedAfterStartChangeNothing) {
    auto asset = FileAsset::open(movie());
    ASSERT_TRUE(asset->isReadable()) << asset->loadError();
    const std::string dir = test::scratchDir() + "/snapshot";
    fs::create_directories(dir);
    const std::string first = dir + "/first.mp4", second = dir + "/second.mov";
    fs::remove(first);
    fs::remove(second);

    auto session = ExportSession::create(asset, ExportPreset::HighestQuality);
    session->outputPath = first;
    session->outputFileType = filetype::MPEG4;
    session->timeRange = TimeRange(sec(1), sec(2));
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    session->exportAsynchronously([done] { done->set_value(); });
    session->outputPath = second;
    session->outputFileType = filetype::QuickTimeMovie;
    session->timeRange = TimeRange(sec(0), sec(5));
    VideoComposition half;
    half.renderSize = {160, 120};
    session->videoComposition = half;
    session->audioOutputFormat = AudioOutputFormat{22050, 1};
    session->stopToken = StopToken::create();
    ASSERT_EQ(finished.wait_for(kTimeout), std::future_status::ready);
    ASSERT_EQ(session->status(), ExportStatus::Completed) << errorText(session->error());

    EXPECT_FALSE(fs::exists(second));
    const QJsonObject probe = test::ffprobe(first);
    EXPECT_NEAR(test::probeDuration(probe), 2.0, 0.1);
    const QJsonObject video = test::probeStream(probe, "video");
    EXPECT_EQ(video["width"].toInt(), 320);
    EXPECT_EQ(video["height"].toInt(), 240);
    const QJsonObject sound = test::probeStream(probe, "audio");
    EXPECT_EQ(sound["channels"].toInt(), 1);  // the source's mono sine
    EXPECT_EQ(test::probeNumber(sound["sample_rate"]), 44100);

    // A swapped token does not leave the running export unstoppable.
    fs::remove(first);
    auto stopped = ExportSession::create(asset, ExportPreset::HighestQuality);
    stopped->outputPath = first;
    stopped->outputFileType = filetype::MPEG4;
    auto stoppedDone = std::make_shared<std::promise<void>>();
    std::future<void> stoppedFinished = stoppedDone->get_future();
    stopped->exportAsynchronously([stoppedDone] { stoppedDone->set_value(); });
    stopped->stopToken = StopToken::create();
    stopped->cancelExport();
    ASSERT_EQ(stoppedFinished.wait_for(kTimeout), std::future_status::ready);
    EXPECT_EQ(stopped->status(), ExportStatus::Cancelled);
    EXPECT_FALSE(fs::exists(first));
}

// Each source format into each PCM container: what it is written with, and
// the whole file (which the engine may copy) agrees with a part of it (which
// it encodes), sample for sample.
TEST(ExportEngine, SoundContainersKeepTheSourcesSampleFormat) {
    struct Case {
        const char* source;  // the source's codec (an AIFF file for big-endian, else WAV)
        const FileType* type;
        const char* codec;  // ffprobe's codec_name of both outputs
        const char* form;   // the four bytes at 8: WAVE, or the IFF form type
        const char* tag;    // ffprobe's codec_tag_string for AIFF and AIFC
        // How far the part's samples may stray from the whole file's (full
        // scale 1): 0 but where the whole file is copied and the part passes
        // through the renderer's 32-bit floats, which round 32-bit integers to
        // their 24-bit mantissa.
        double tolerance = 0;
    };
    const Case cases[] = {
        {"pcm_u8", &filetype::WAVE, "pcm_u8", "WAVE", nullptr},
        {"pcm_s16le", &filetype::WAVE, "pcm_s16le", "WAVE", nullptr},
        {"pcm_s24le", &filetype::WAVE, "pcm_s24le", "WAVE", nullptr},
        {"pcm_s32le", &filetype::WAVE, "pcm_s32le", "WAVE", nullptr, std::ldexp(1.0, -25)},
        {"pcm_f32le", &filetype::WAVE, "pcm_f32le", "WAVE", nullptr},
        {"pcm_f64le", &filetype::WAVE, "pcm_f32le", "WAVE", nullptr},
        {"pcm_u8", &filetype::AIFF, "pcm_s8", "AIFF", "[0][0][0][0]"},
        {"pcm_s16le", &filetype::AIFF, "pcm_s16be", "AIFF", "[0][0][0][0]"},
        {"pcm_s24le", &filetype::AIFF, "pcm_s24be", "AIFF", "[0][0][0][0]"},
        {"pcm_s32le", &filetype::AIFF, "pcm_s32be", "AIFF", "[0][0][0][0]"},
        // Plain AIFF has no float samples.
        {"pcm_f32le", &filetype::AIFF, "pcm_s16be", "AIFF", "[0][0][0][0]"},
        {"pcm_u8", &filetype::AIFC, "pcm_u8", "AIFC", "raw "},
        {"pcm_s16le", &filetype::AIFC, "pcm_s16le", "AIFC", "sowt"},
        {"pcm_s24le", &filetype::AIFC, "pcm_s24be", "AIFC", "in24"},
        {"pcm_s32le", &filetype::AIFC, "pcm_s32be", "AIFC", "in32"},
        {"pcm_f32le", &filetype::AIFC, "pcm_f32be", "AIFC", "fl32"},
        // From AIFF: the whole file is copied into AIFF and AIFC as it is.
        {"pcm_s24be", &filetype::WAVE, "pcm_s24le", "WAVE", nullptr},
        {"pcm_s24be", &filetype::AIFF, "pcm_s24be", "AIFF", "[0][0][0][0]"},
        {"pcm_s24be", &filetype::AIFC, "pcm_s24be", "AIFC", "in24"},
    };
    const std::string dir = test::scratchDir() + "/engine-formats";
    fs::create_directories(dir);
    const int first = kNoiseRate / 4, frames = kNoiseRate / 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " as " + *c.type);
        const std::string source = noise(c.source);
        auto asset = FileAsset::open(source);
        const std::string whole = dir + "/whole", part = dir + "/part";
        ASSERT_EQ(errorText(exportSound(asset, *c.type, whole)), "");
        ASSERT_EQ(errorText(exportSound(
                      asset, *c.type, part,
                      TimeRange(MediaTime(first, kNoiseRate), MediaTime(frames, kNoiseRate)))),
                  "");
        for (const std::string& out : {whole, part}) {
            SCOPED_TRACE(out);
            const QJsonObject audio = test::probeStream(test::ffprobe(out), "audio");
            EXPECT_EQ(audio.value("codec_name").toString().toStdString(), c.codec);
            EXPECT_EQ(fourBytesAt(out, 8), c.form);
            if (c.tag) {
                EXPECT_EQ(audio.value("codec_tag_string").toString().toStdString(), c.tag);
            }
        }
        const std::vector<double> wholeSamples = samplesOf(whole, first, frames);
        ASSERT_EQ(wholeSamples.size(), size_t(2 * frames));
        const std::vector<double> partSamples = samplesOf(part);
        ASSERT_EQ(partSamples.size(), wholeSamples.size());
        double worst = 0;
        for (size_t i = 0; i < partSamples.size(); ++i)
            worst = std::max(worst, std::abs(partSamples[i] - wholeSamples[i]));
        EXPECT_LE(worst, c.tolerance) << "the part differs from the whole file";
    }
}

// A join or a mix of files of different formats is written in the widest of
// them, and the samples of each part are the source's own.
TEST(ExportEngine, SeveralSourcesTakeTheWidestSampleFormat) {
    struct Case {
        const char* name;
        const char* first;   // codec of the first source
        const char* second;  // codec of the second
        bool mixed;          // one track each, summed, instead of one after the other
        const char* codec;   // what ffprobe reports for the WAV written
    };
    const Case cases[] = {
        {"16 then 24 bits", "pcm_s16le", "pcm_s24le", false, "pcm_s24le"},
        {"24 then 8 bits", "pcm_s24le", "pcm_u8", false, "pcm_s24le"},
        {"8 bits then float", "pcm_u8", "pcm_f32le", false, "pcm_f32le"},
        {"MP3 then 24 bits", "libmp3lame", "pcm_s24le", false, "pcm_s24le"},
        {"16 under 24 bits", "pcm_s16le", "pcm_s24le", true, "pcm_s24le"},
    };
    const std::string dir = test::scratchDir() + "/engine-widest";
    fs::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string firstPath = noise(c.first), secondPath = noise(c.second);
        std::shared_ptr<const Asset> first = FileAsset::open(firstPath);
        std::shared_ptr<const Asset> second = FileAsset::open(secondPath);
        auto composition = Composition::create();
        if (c.mixed) {
            for (const auto& source : {first, second}) {
                const int32_t track = source->tracksWithMediaType(MediaType::Audio).at(0).trackID;
                ASSERT_EQ(
                    errorText(composition->addTrack(MediaType::Audio)
                                  .insertTimeRange(TimeRange(MediaTime::zero(), source->duration()),
                                                   source, track, MediaTime::zero())),
                    "");
            }
        } else {
            ASSERT_EQ(
                errorText(composition->insertTimeRange(
                    TimeRange(MediaTime::zero(), first->duration()), first, MediaTime::zero())),
                "");
            ASSERT_EQ(
                errorText(composition->insertTimeRange(
                    TimeRange(MediaTime::zero(), second->duration()), second, first->duration())),
                "");
        }
        const std::string out = dir + "/out.wav";
        ASSERT_EQ(errorText(exportSound(composition, filetype::WAVE, out)), "");
        const QJsonObject audio = test::probeStream(test::ffprobe(out), "audio");
        EXPECT_EQ(audio.value("codec_name").toString().toStdString(), c.codec);
        if (c.mixed) continue;  // a sum is nobody's samples
        // Every PCM part comes out as it went in (the MP3's are lossy).
        const int secondStart = static_cast<int>(first->duration().convertScale(kNoiseRate).value);
        if (std::string(c.first) != "libmp3lame") {
            EXPECT_TRUE(samplesOf(out, 0, secondStart) == samplesOf(firstPath))
                << "the first part differs from its source";
        }
        const std::vector<double> secondSamples = samplesOf(secondPath);
        ASSERT_FALSE(secondSamples.empty());
        EXPECT_TRUE(samplesOf(out, secondStart) == secondSamples)
            << "the second part differs from its source";
    }
}

// A fixed output format (the converters' work files) stays 16-bit.
TEST(ExportEngine, FixedSoundFormatIs16Bit) {
    const std::string out = test::scratchDir() + "/engine-fixed.wav";
    ASSERT_EQ(errorText(exportSound(FileAsset::open(noise("pcm_s24le")), filetype::WAVE, out,
                                    std::nullopt, AudioOutputFormat{22050, 1})),
              "");
    const QJsonObject audio = test::probeStream(test::ffprobe(out), "audio");
    EXPECT_EQ(audio.value("codec_name").toString(), "pcm_s16le");
    EXPECT_EQ(test::probeNumber(audio.value("sample_rate")), 22050);
    EXPECT_EQ(test::probeNumber(audio.value("channels")), 1);
}

}  // namespace
}  // namespace brindle
