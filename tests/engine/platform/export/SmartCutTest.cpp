// The fast cut of a movie's pictures, judged by the ffmpeg tool alone: the
// output's pictures against the source's, picture by picture.

#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Asset.h"
#include "Composition.h"
#include "ExportSession.h"
#include "Fixtures.h"
#include "Probe.h"
#include "Sound.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 30;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr auto kTimeout = std::chrono::seconds(120);

// 10 s of moving test pattern (neighbouring pictures differ by ~25 dB) with a
// sine, one keyframe a second; `video` picks the codec and its groups.
std::string fixture(const std::string& name, std::vector<std::string> video) {
    std::vector<std::string> args = {
        "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=10",
        "-f", "lavfi", "-i", "sine=frequency=440:duration=10"};
    args.insert(args.end(), video.begin(), video.end());
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    return test::makeFixture(name, args);
}

std::string h264NoBFrames() {
    return fixture("h264-gop1s.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-g", "30",
                                      "-keyint_min", "30", "-sc_threshold", "0", "-bf", "0"});
}
std::string h264BFrames() {
    return fixture("h264-bframes.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-g", "30",
                                        "-keyint_min", "30", "-sc_threshold", "0", "-bf", "2"});
}
std::string hevcClosed() {
    return fixture("hevc-closed.mp4",
                   {"-c:v", "libx265", "-preset", "veryfast", "-x265-params",
                    "keyint=30:min-keyint=30:no-open-gop=1:scenecut=0:log-level=error"});
}
std::string mpeg4Movie() {
    return fixture("mpeg4.mp4", {"-c:v", "mpeg4", "-q:v", "2", "-g", "30"});
}
// A keyframe every 5 s: one falls inside most ranges, far from their ends.
std::string h264LongGroups() {
    return fixture("h264-gop5s.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-g", "150",
                                      "-keyint_min", "150", "-sc_threshold", "0", "-bf", "3"});
}
// The HEVC encoder's defaults: an IDR at the start, open groups after it.
std::string hevcDefaults() {
    return fixture("hevc-default.mp4",
                   {"-c:v", "libx265", "-preset", "veryfast", "-x265-params", "log-level=error"});
}
// Every group after the first opens onto the one before it.
std::string h264OpenGops() {
    return fixture("h264-open.mp4",
                   {"-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-keyint_min", "30",
                    "-sc_threshold", "0", "-bf", "2", "-x264-params", "open-gop=1"});
}

// The decoded pictures, as the file presents them, in 8-bit 4:2:0.
std::vector<QByteArray> decodedPictures(const std::string& path) {
    const std::string raw = path + ".yuv";
    test::runFfmpeg({"-i", path, "-map", "0:v:0", "-vsync", "passthrough", "-f", "rawvideo",
                     "-pix_fmt", "yuv420p", raw});
    const QByteArray bytes = test::bytesOf(raw);
    fs::remove(raw);
    std::vector<QByteArray> pictures;
    for (qsizetype at = 0; at + static_cast<qsizetype>(kFrameBytes) <= bytes.size();
         at += kFrameBytes)
        pictures.push_back(bytes.mid(at, kFrameBytes));
    return pictures;
}

double psnr(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty()) return 0;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const double d = static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 100;
    return 10 * std::log10(255.0 * 255.0 / (sum / a.size()));
}

struct Outcome {
    ExportStatus status = ExportStatus::Unknown;
    std::string error;
    std::vector<std::string> routes;
};

Outcome cut(std::shared_ptr<const Asset> asset, const std::string& out, double from, double to,
            FileType type = filetype::MPEG4) {
    Outcome outcome;
    auto session = ExportSession::create(asset, ExportPreset::HighestQuality);
    if (!session) return outcome;
    session->outputPath = out;
    session->outputFileType = type;
    session->timeRange =
        TimeRange::fromStartEnd(MediaTime::fromSeconds(from), MediaTime::fromSeconds(to));
    session->fastCut = true;
    auto routes = std::make_shared<std::vector<std::string>>();
    session->onRouteChosen = [routes](const std::string& line) { routes->push_back(line); };
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    session->exportAsynchronously([done] { done->set_value(); });
    if (finished.wait_for(kTimeout) != std::future_status::ready) {
        session->cancelExport();
        finished.wait();
        outcome.error = "did not finish in time";
    }
    outcome.status = session->status();
    if (auto err = session->error()) outcome.error += err->summary();
    outcome.routes = *routes;
    return outcome;
}

struct CutCase {
    const char* name;
    std::string (*source)();
    double from, to;
    const char* codec;  // what the output's pictures are
    const char* route;  // a part of the route line
    // Source pictures [exactFrom, exactTo) come out bit-exact (copied).
    int exactFrom, exactTo;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class SmartCut : public ::testing::TestWithParam<CutCase> {};

// A run of a source's pictures as they should appear in the output, in order.
struct SourceRun {
    std::string path;
    double from, to;
    // Source pictures [exactFrom, exactTo) come out bit-exact (copied).
    int exactFrom, exactTo;
};

// The output holds each run's pictures and nothing else: the picture showing at
// a run's start comes first and the last is the one showing just before its end;
// each is the source's (PSNR above 40 dB, where a neighbour scores about 25),
// and the copied ones are the source's bit for bit. It decodes without a
// complaint; its length is the runs' and its sound starts with its pictures.
void expectPictures(const std::string& out, const std::vector<SourceRun>& runs, const char* codec) {
    const test::ProcessResult check =
        test::runProcess("ffmpeg", {"-v", "error", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.err, "");

    double length = 0;
    for (const SourceRun& run : runs) length += run.to - run.from;
    const QJsonObject probe = test::ffprobe(out);
    const QJsonObject video = test::probeStream(probe, "video");
    const QJsonObject audio = test::probeStream(probe, "audio");
    EXPECT_EQ(video.value("codec_name").toString().toStdString(), codec);
    EXPECT_NEAR(test::probeDuration(probe), length, 1.0 / kFps);
    EXPECT_NEAR(test::probeNumber(video.value("start_time")),
                test::probeNumber(audio.value("start_time")), 1.0 / kFps);

    const std::vector<QByteArray> got = decodedPictures(out);
    size_t at = 0;
    for (const SourceRun& run : runs) {
        SCOPED_TRACE(run.path);
        const std::vector<QByteArray> in = decodedPictures(run.path);
        ASSERT_EQ(in.size(), 10u * kFps);
        const int first = static_cast<int>(std::floor(run.from * kFps + 1e-6));
        const int end = static_cast<int>(std::ceil(run.to * kFps - 1e-6));
        ASSERT_GE(got.size(), at + (end - first)) << "pictures are missing";
        int exact = 0;
        for (int s = first; s < end; ++s, ++at) {
            EXPECT_GT(psnr(got[at], in[s]), 40.0)
                << "output picture " << at << " against source picture " << s;
            if (s >= run.exactFrom && s < run.exactTo) {
                EXPECT_EQ(got[at], in[s]) << "source picture " << s << " was not copied";
                ++exact;
            }
        }
        EXPECT_EQ(exact, std::max(0, run.exactTo - run.exactFrom));
    }
    EXPECT_EQ(got.size(), at) << "the output has pictures past the range";
    // A stricter decoder than the ffmpeg tool's plays every one of them too,
    // across every seam between copied pictures and those encoded again.
    EXPECT_EQ(test::secondDecoderPictures(out), int(got.size()))
        << "GStreamer's decoder against the ffmpeg tool's";
}

// The bytes of a file's coded pictures that show in [from, to) seconds, by the
// ffmpeg tool's reading of it; with `fromKeyframe`, from the keyframe showing
// at or before `from` on (what a copy of the coded pictures would hold).
double pictureBytes(const std::string& path, double from, double to, bool fromKeyframe) {
    const test::ProcessResult r =
        test::runProcess("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                     "packet=pts_time,size,flags", "-of", "csv=p=0", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct Picture {
        double time, bytes;
        bool key;
    };
    std::vector<Picture> pictures;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string time, size, flags;
        if (!std::getline(fields, time, ',') || !std::getline(fields, size, ',')) continue;
        std::getline(fields, flags, ',');
        pictures.push_back(
            {std::stod(time), std::stod(size), flags.find('K') != std::string::npos});
    }
    if (fromKeyframe) {
        double key = 0;
        for (const Picture& p : pictures)
            if (p.key && p.time <= from + 1e-6) key = std::max(key, p.time);
        from = key;
    }
    double bytes = 0;
    for (const Picture& p : pictures)
        if (p.time >= from - 1e-6 && p.time < to - 1e-6) bytes += p.bytes;
    return bytes;
}

// A fast cut's pictures encoded again cost about what the source's do: its
// pictures together stay within this much of what a copy of the source's
// from the keyframe before the range would hold (an end encoded at a fixed
// high quality came to twice that and more).
constexpr double kCutBytesOverSource = 1.6;

TEST_P(SmartCut, EveryPictureOfTheRangeAndOnlyThose) {
    const CutCase& c = GetParam();
    const std::string source = c.source();
    const std::string out = test::freshDir(std::string("cut-") + c.name) + "/out.mp4";
    const Outcome outcome = cut(FileAsset::open(source), out, c.from, c.to);
    ASSERT_EQ(outcome.status, ExportStatus::Completed) << outcome.error;
    ASSERT_EQ(outcome.routes.size(), 1u);
    EXPECT_NE(outcome.routes[0].find(c.route), std::string::npos) << outcome.routes[0];
    expectPictures(out, {{source, c.from, c.to, c.exactFrom, c.exactTo}}, c.codec);
    if (std::string(c.route).rfind("fast cut", 0) == 0) {
        const double sourceBytes = pictureBytes(source, c.from, c.to, true);
        const double cutBytes = pictureBytes(out, 0, c.to - c.from, false);
        ASSERT_GT(sourceBytes, 0);
        EXPECT_LE(cutBytes / sourceBytes, kCutBytesOverSource)
            << cutBytes << " bytes against " << sourceBytes;
        RecordProperty("bytes_over_source", std::to_string(cutBytes / sourceBytes));
    }

    // Beside a fast cut the AAC sound is copied: decoded, it is the source's
    // own from the range's start, sample for sample (an encoded copy would
    // differ by far more), and the file says it lasts as long as the range.
    if (std::string(c.route).rfind("fast cut", 0) != 0) return;
    const std::vector<float> in = test::decodeSound(source), got = test::decodeSound(out);
    const size_t first = static_cast<size_t>(std::llround(c.from * test::kJudgeRate));
    const size_t length = static_cast<size_t>(std::llround((c.to - c.from) * test::kJudgeRate));
    // ffmpeg plays the last packet whole; the edit list ends the sound in time.
    ASSERT_GE(got.size(), length);
    ASSERT_LE(got.size(), length + 1024);
    ASSERT_GE(in.size(), first + length);
    // The file's own last packet (a cut to its end) decodes a shade apart
    // when it is no longer the last of its file: judged up to it.
    double worst = 0;
    for (size_t i = 0; i + 1024 < length; ++i)
        worst = std::max(worst, double(std::fabs(got[i] - in[first + i])));
    EXPECT_LT(worst, 1e-4) << "the sound is not the source's from the range's start";
    const QJsonObject audio = test::probeStream(test::ffprobe(out), "audio");
    EXPECT_NEAR(test::probeNumber(audio.value("duration")), c.to - c.from, 1.0 / 44100);
}

// Keyframes fall every 30 pictures (one a second).
INSTANTIATE_TEST_SUITE_P(
    Cases, SmartCut,
    ::testing::Values(
        // No reordering: only the head is encoded again; the rest runs to the end.
        CutCase{"h264_middle", h264NoBFrames, 2.5, 7.5, "h264", "fast cut: copying", 90, 225},
        // B-frames: head and tail encoded again, the groups between copied.
        CutCase{"h264_bframes_middle", h264BFrames, 2.5, 7.5, "h264", "fast cut: copying", 90, 210},
        // Both ends between two pictures: the ones showing there are kept.
        CutCase{"h264_between_pictures", h264BFrames, 2.51, 7.49, "h264", "fast cut: copying", 90,
                210},
        CutCase{"h264_on_keyframe", h264BFrames, 3.0, 6.5, "h264", "fast cut: copying", 90, 180},
        CutCase{"h264_bframes_to_end", h264BFrames, 2.5, 10.0, "h264", "fast cut: copying", 90,
                300},
        CutCase{"hevc_middle", hevcClosed, 2.5, 7.5, "hevc", "fast cut: copying", 90, 210},
        // Inside one group: nothing to copy, all of it encoded again with the source's codec,
        // where that is quicker than the full re-encode; HEVC's encoder is slower than it.
        CutCase{"h264_inside_group", h264BFrames, 4.2, 4.7, "h264", "fast cut: re-encoding all", 0,
                0},
        CutCase{"hevc_inside_group", hevcClosed, 4.2, 4.7, "h264",
                "re-encoding every picture: encoding 0.5 s again as hevc would take longer than "
                "the full re-encode",
                0, 0},
        // A keyframe inside the range is found however far it is from its ends.
        CutCase{"h264_keyframe_far_inside", h264LongGroups, 2.5, 9.5, "h264", "fast cut: copying",
                150, 270},
        CutCase{"hevc_open_groups_from_start", hevcDefaults, 0, 9.5, "hevc", "fast cut: copying", 0,
                270},
        // Keyframes that lean on the group before them are no place to cut.
        CutCase{"h264_open_groups", h264OpenGops, 2.5, 7.5, "h264", "fast cut: re-encoding all", 0,
                0},
        CutCase{"mpeg4_falls_back", mpeg4Movie, 2.5, 7.5, "h264",
                "re-encoding every picture: mpeg4 pictures cannot be copied in part", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Two movies joined end to end, as the video joiner lays them out.
std::shared_ptr<Composition> joined(const std::vector<std::pair<std::string, TimeRange>>& parts) {
    auto c = Composition::create();
    for (const auto& [path, range] : parts) {
        const auto added = c->insertTimeRange(range, FileAsset::open(path), c->duration());
        EXPECT_FALSE(added) << added->summary();
    }
    return c;
}

TimeRange seconds(double from, double to) {
    return TimeRange::fromStartEnd(MediaTime::fromSeconds(from), MediaTime::fromSeconds(to));
}

// Each part is cut on its own: its clean groups copied, its ends encoded again,
// the second file's parameter sets in band where it starts.
TEST(SmartCutJoin, EachPartCutFastEndToEnd) {
    const std::string a = h264NoBFrames(), b = h264BFrames();
    const std::string out = test::freshDir("join") + "/out.mp4";
    const Outcome outcome =
        cut(joined({{a, seconds(1.5, 4.5)}, {b, seconds(2.5, 6.0)}}), out, 0, 6.5);
    ASSERT_EQ(outcome.status, ExportStatus::Completed) << outcome.error;
    ASSERT_EQ(outcome.routes.size(), 1u);
    EXPECT_NE(outcome.routes[0].find("fast cut: copying"), std::string::npos) << outcome.routes[0];
    expectPictures(out, {{a, 1.5, 4.5, 60, 135}, {b, 2.5, 6.0, 90, 180}}, "h264");
}

// Parts of different codecs cannot share one stream: every picture is encoded again.
TEST(SmartCutJoin, MixedCodecsFallBack) {
    const std::string a = h264NoBFrames(), b = hevcClosed();
    const std::string out = test::freshDir("join-mixed") + "/out.mp4";
    const Outcome outcome =
        cut(joined({{a, seconds(1.0, 2.0)}, {b, seconds(1.0, 2.0)}}), out, 0, 2.0);
    ASSERT_EQ(outcome.status, ExportStatus::Completed) << outcome.error;
    ASSERT_EQ(outcome.routes.size(), 1u);
    EXPECT_EQ(outcome.routes[0],
              "re-encoding every picture: the parts' pictures are of different codecs");
    expectPictures(out, {{a, 1.0, 2.0, 0, 0}, {b, 1.0, 2.0, 0, 0}}, "h264");
}

// Where the file type's sample entry must hold every parameter set (M4V and
// 3GP know only avc1), a reader that takes them from it alone, ignoring those
// in the samples, decodes every picture of a fast cut.
TEST(SmartCutSampleEntry, ReadersOfTheEntryAloneDecodeEveryPicture) {
    const std::string source = h264BFrames();
    for (const auto& [ext, type] : {std::pair<std::string, FileType>{"m4v", filetype::AppleM4V},
                                    std::pair<std::string, FileType>{"3gp", filetype::ThreeGPP}}) {
        SCOPED_TRACE(ext);
        const std::string dir = test::freshDir("cut-entry-" + ext);
        const std::string out = dir + "/out." + ext;
        const Outcome outcome = cut(FileAsset::open(source), out, 2.5, 7.5, type);
        ASSERT_EQ(outcome.status, ExportStatus::Completed) << outcome.error;
        ASSERT_EQ(outcome.routes.size(), 1u);
        EXPECT_NE(outcome.routes[0].find("fast cut: copying"), std::string::npos);
        const QJsonObject video = test::probeStream(test::ffprobe(out), "video");
        EXPECT_EQ(video.value("codec_tag_string").toString().toStdString(), "avc1");
        const std::string stripped = dir + "/stripped." + ext;
        test::runFfmpeg({"-i", out, "-map", "0:v", "-c", "copy", "-bsf:v",
                         "filter_units=remove_types=7|8", stripped});
        const test::ProcessResult check =
            test::runProcess("ffmpeg", {"-v", "error", "-i", stripped, "-f", "null", "-"});
        EXPECT_EQ(check.err, "");
        EXPECT_EQ(decodedPictures(stripped).size(), size_t(5 * kFps));
    }
}

// Copying would carry a damaged source's damage into the new file; the full
// re-encode conceals it, so a damaged range takes that route.
TEST(SmartCutDamage, DamagedSourceFallsBackAndDecodesCleanly) {
    QByteArray bytes = test::bytesOf(h264BFrames());
    ASSERT_GT(bytes.size(), 10000);
    uint32_t noise = 12345;
    for (qsizetype i = bytes.size() * 45 / 100; i < bytes.size() * 55 / 100; ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes[i] = char(noise >> 24);
    }
    const std::string dir = test::freshDir("cut-damaged");
    const std::string source = dir + "/garbled.mp4";
    {
        QFile file(QString::fromStdString(source));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    const std::string out = dir + "/out.mp4";
    const Outcome outcome = cut(FileAsset::open(source), out, 2.5, 7.5);
    ASSERT_EQ(outcome.status, ExportStatus::Completed) << outcome.error;
    ASSERT_EQ(outcome.routes.size(), 1u);
    EXPECT_EQ(outcome.routes[0],
              "re-encoding every picture: the source is damaged where its pictures would be "
              "copied");
    const test::ProcessResult check =
        test::runProcess("ffmpeg", {"-v", "error", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.err, "");
}

// A source of modest quality (groups of 150 pictures at x264's quality 30): a
// head of four and a half seconds encoded again at a fixed high quality came
// to three times what the source spends on it. Held to the source's own bit
// rate, the cut stays near the size of a copy of the source, and every
// picture is still the one at its time.
TEST(SmartCutRate, ReencodedEndsCostAboutWhatTheSourceSpends) {
    const std::string source = fixture(
        "h264-gop5s-q30.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-crf", "30", "-g", "150",
                               "-keyint_min", "150", "-sc_threshold", "0", "-bf", "3"});
    const std::string out = test::freshDir("cut-rate") + "/out.mp4";
    const double from = 0.5, to = 9.5;
    const Outcome outcome = cut(FileAsset::open(source), out, from, to);
    ASSERT_EQ(outcome.status, ExportStatus::Completed) << outcome.error;
    ASSERT_EQ(outcome.routes.size(), 1u);
    EXPECT_NE(outcome.routes[0].find("fast cut: copying"), std::string::npos) << outcome.routes[0];

    const double sourceBytes = pictureBytes(source, from, to, true);
    const double cutBytes = pictureBytes(out, 0, to - from, false);
    ASSERT_GT(sourceBytes, 0);
    EXPECT_LE(cutBytes / sourceBytes, kCutBytesOverSource)
        << cutBytes << " bytes against " << sourceBytes;

    // Each picture is the source's at its time: far closer to it than its
    // neighbours are (about 25 dB), at this source's own quality.
    const std::vector<QByteArray> in = decodedPictures(source), got = decodedPictures(out);
    const int first = static_cast<int>(std::floor(from * kFps + 1e-6));
    ASSERT_EQ(got.size(), size_t((to - from) * kFps));
    ASSERT_GE(in.size(), first + got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_GT(psnr(got[i], in[first + i]), 34.0) << "output picture " << i;
}

// A stopped fast cut leaves nothing behind at the destination.
TEST(SmartCutStop, StoppedCutLeavesNoFile) {
    const std::string source = hevcClosed();
    const std::string dir = test::freshDir("cut-stopped");
    const std::string out = dir + "/out.mp4";
    auto session = ExportSession::create(FileAsset::open(source), ExportPreset::HighestQuality);
    ASSERT_TRUE(session);
    session->outputPath = out;
    session->outputFileType = filetype::MPEG4;
    session->timeRange =
        TimeRange::fromStartEnd(MediaTime::fromSeconds(0.5), MediaTime::fromSeconds(9.5));
    session->fastCut = true;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    session->exportAsynchronously([done] { done->set_value(); });
    // Stop once the file being written is there and pictures are flowing.
    while (finished.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           (test::entriesOf(dir).empty() || session->progress() <= 0.0f)) {
    }
    session->cancelExport();
    ASSERT_EQ(finished.wait_for(kTimeout), std::future_status::ready);
    EXPECT_EQ(session->status(), ExportStatus::Cancelled);
    EXPECT_TRUE(test::entriesOf(dir).empty());
}

}  // namespace
}  // namespace brindle
