// The kinds of file people bring, each cut both ways (the fast cut and the
// full re-encode) where a range can fall, by brindle-cli as a user runs it.
// Every source is made by the ffmpeg tool at test time (small and short, once
// per run); every output is judged by the ffmpeg tool and, where it plays the
// format, by GStreamer's own decoder (openh264dec, libde265dec):
//   - each picture is the source's picture on screen at the range's start plus
//     its time (PSNR against it; its neighbours score far lower), and there
//     are as many as the source shows over the range;
//   - the second decoder gives as many pictures as ffprobe counts;
//   - the ffmpeg tool reads the whole file without a complaint;
//   - the sound (a 1 kHz tone) keeps the source's level, and what is left of
//     it after the tone is taken out stays within a few dB of the source's own.

#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Probe.h"

namespace brindle {
namespace {

constexpr int kRate = 48000;  // the sound is judged at this rate, mono
constexpr int kBlock = 1024;  // in blocks of this many samples
// A picture is the source's when it scores this much against it; the test
// pattern's neighbouring pictures score about 15 dB less (checked below).
constexpr double kSameDb = 34.0;
// How far the residual under the tone may rise above the source's own.
constexpr double kResidualRiseDb = 6.0;
constexpr double kLevelDb = 1.0;      // how far the tone's level may stray
constexpr double kSilenceDb = -45.0;  // where the source is silent, the output stays below

const std::string kPicture = "testsrc2=size=160x90:rate=30:duration=3";
const std::string kTone = "sine=frequency=1000:sample_rate=48000:duration=3";

// Words split at spaces: ffmpeg arguments as one reads them on a command line.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The test pattern (one keyframe a second) and the tone, 3 s of each.
const std::string kInputs = "-f lavfi -i " + kPicture + " -f lavfi -i " + kTone + " ";
const std::string kH264 =
    "-c:v libx264 -preset veryfast -g 30 -keyint_min 30 -sc_threshold 0 -bf 2 -pix_fmt yuv420p ";
const std::string kHevc =
    "-c:v libx265 -preset veryfast -x265-params "
    "keyint=30:min-keyint=30:no-open-gop=1:scenecut=0:log-level=error ";

std::string made(const std::string& name, const std::string& line) {
    return test::makeFixture(name, words(line));
}

std::string closedBFrames() {
    return made("closed.mp4", kInputs + kH264 + "-bf 3 -c:a aac");
}

// The closed-group movie with a few of its sound packets overwritten with
// noise (about 1.6 s in), its pictures intact.
void damageSoundPackets(const std::string& path) {
    const test::ProcessResult list =
        test::runProcess("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                     "packet=pts_time,pos,size", "-of", "csv=p=0", path});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    std::istringstream lines(list.out);
    std::string line;
    uint32_t noise = 12345;
    int damaged = 0;
    while (std::getline(lines, line)) {
        // ffprobe writes the fields in its own order: pts_time, size, pos.
        double time = 0;
        long long size = 0, pos = 0;
        if (std::sscanf(line.c_str(), "%lf,%lld,%lld", &time, &size, &pos) != 3) continue;
        if (time < 1.55 || time > 1.63) continue;
        QByteArray bytes(static_cast<qsizetype>(size), 0);
        for (auto& b : bytes) {
            noise = noise * 1103515245u + 12345u;
            b = char(noise >> 24);
        }
        file.seek(pos);
        file.write(bytes);
        ++damaged;
    }
    ASSERT_GE(damaged, 3);
}

std::string damagedSound() {
    static std::once_flag once;
    const std::string path = made("damaged-sound.mp4", "-i " + closedBFrames() + " -c copy");
    std::call_once(once, [&] { damageSoundPackets(path); });
    return path;
}

// 24 pictures a second, then 30; a keyframe at each whole second.
std::string variableRate() {
    return made("vfr.mp4",
                "-f lavfi -i testsrc2=size=160x90:rate=24:duration=1.5 "
                "-f lavfi -i testsrc2=size=160x90:rate=30:duration=1.5 -f lavfi -i " +
                    kTone +
                    " -filter_complex [0:v][1:v]concat=n=2:v=1:a=0[v] -map [v] -map 2:a "
                    "-vsync vfr -c:v libx264 -preset veryfast -g 300 -sc_threshold 0 "
                    "-force_key_frames expr:gte(t,n_forced) -bf 2 -pix_fmt yuv420p -level 3.0 "
                    "-c:a aac");
}

// Copied from 0.2 s on: the pictures from the keyframe before it stay in the
// file, left out by its edit list; keyframes then fall on whole seconds.
std::string editList() {
    const std::string base = made(
        "long.mp4",
        "-f lavfi -i testsrc2=size=160x90:rate=30:duration=3.4 -f lavfi -i "
        "sine=frequency=1000:sample_rate=48000:duration=3.4 -c:v libx264 -preset veryfast "
        "-g 300 -sc_threshold 0 -force_key_frames 1.2,2.2,3.2 -bf 2 -pix_fmt yuv420p -c:a aac");
    return made("edit.mp4", "-ss 0.2 -i " + base + " -t 3 -c copy");
}

struct Source {
    const char* name;
    std::string (*make)();
    // Where a range holds a clean keyframe, the fast cut copies pictures.
    bool copies;
    // GStreamer's decoder plays what the fast cut writes of it (openh264:
    // 8-bit 4:2:0 progressive H.264; libde265: 4:2:0 HEVC). The full
    // re-encode writes 8-bit 4:2:0 H.264, progressive but for an interlaced
    // source's own fields.
    bool secondDecoderOnFast;
    // Its sound starts this late: silence before it.
    double soundFrom = 0;
};

const Source kSources[] = {
    {"mpegts", [] { return made("s.ts", kInputs + kH264 + "-c:a aac"); }, true, true},
    {"matroska", [] { return made("s.mkv", kInputs + kH264 + "-c:a aac"); }, true, true},
    {"webm",
     [] {
         return made("s.webm", kInputs +
                                   "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 30 "
                                   "-c:a libopus");
     },
     false, true},
    {"mov", [] { return made("s.mov", kInputs + kH264 + "-c:a aac"); }, true, true},
    {"closed_bframes", closedBFrames, true, true},
    {"open_gop",
     [] { return made("open.mp4", kInputs + kH264 + "-x264-params open-gop=1 -c:a aac"); }, false,
     true},
    {"hevc", [] { return made("hevc.mp4", kInputs + kHevc + "-pix_fmt yuv420p -c:a aac"); }, true,
     true},
    {"hevc_10bit",
     [] { return made("hevc10.mp4", kInputs + kHevc + "-pix_fmt yuv420p10le -c:a aac"); }, true,
     true},
    {"h264_422", [] { return made("422.mp4", kInputs + kH264 + "-pix_fmt yuv422p -c:a aac"); },
     true, false},
    {"interlaced",
     [] {
         return made("interlaced.mp4",
                     "-f lavfi -i testsrc2=size=160x96:rate=30:duration=3 -f lavfi -i " + kTone +
                         " " + kH264 + "-flags +ildct+ilme -x264-params tff=1 -c:a aac");
     },
     true, false},
    {"vfr", variableRate, true, true},
    {"edit_list", editList, true, true},
    {"late_sound",
     [] {
         return made("late.mp4", "-f lavfi -i " + kPicture +
                                     " -itsoffset 0.5 -f lavfi -i "
                                     "sine=frequency=1000:sample_rate=48000:duration=2.5 " +
                                     kH264 + "-c:a aac");
     },
     true, true, 0.5},
    {"two_sounds",
     [] {
         return made("two-sounds.mp4", kInputs + "-f lavfi -i " + kTone +
                                           " -map 0:v -map 1:a -map 2:a " + kH264 + "-c:a aac");
     },
     true, true},
    {"damaged_sound", damagedSound, true, true},
};

struct Range {
    const char* name;
    double from;
    std::optional<double> to;  // none: to the end
    bool holdsKeyframe;        // a keyframe (one a second) falls inside
};

const Range kRanges[] = {
    {"between_frames", 0.51, 2.49, true},
    {"on_keyframes", 1.0, 2.0, true},
    {"inside_one_group", 1.2, 1.7, false},
    {"to_the_end", 1.51, std::nullopt, true},
};

enum class Route { Fast, Full };

// The pictures of a file as the ffmpeg tool decodes them, 8-bit 4:2:0, with
// their times on the file's timeline (from its first time on).
struct Pictures {
    int width = 0, height = 0;
    std::vector<double> times;
    std::vector<QByteArray> frames;
    // Each picture's fields as the decoder reads them: "progressive", "top
    // first", "bottom first".
    std::vector<std::string> fields;
};

Pictures decodePictures(const std::string& path) {
    Pictures p;
    const QJsonObject probe = test::ffprobe(path);
    const QJsonObject video = test::probeStream(probe, "video");
    p.width = video.value("width").toInt();
    p.height = video.value("height").toInt();
    const test::ProcessResult raw = test::runProcess(
        "ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-vsync", "passthrough",
                   "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    const test::ProcessResult times = test::runProcess(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                    "frame=best_effort_timestamp_time,interlaced_frame,top_field_first", "-of",
                    "csv=p=0", path});
    EXPECT_EQ(times.exitCode, 0) << times.err;
    const double origin = test::probeStartTime(probe);
    std::istringstream lines(times.out);
    std::string line;
    // One line a picture: its time, whether interlaced, whether its top field
    // comes first (and, on some, side data after them).
    while (std::getline(lines, line)) {
        double time = 0;
        int interlaced = 0, top = 0;
        if (std::sscanf(line.c_str(), "%lf,%d,%d", &time, &interlaced, &top) != 3) continue;
        p.times.push_back(time - origin);
        p.fields.push_back(!interlaced ? "progressive" : top ? "top first" : "bottom first");
    }
    const qsizetype bytes = qsizetype(p.width) * p.height * 3 / 2;
    for (qsizetype at = 0; bytes > 0 && at + bytes <= qsizetype(raw.out.size()); at += bytes)
        p.frames.push_back(QByteArray(raw.out.data() + at, bytes));
    EXPECT_EQ(p.frames.size(), p.times.size()) << path;
    return p;
}

double psnr(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty()) return 0;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    if (sum == 0) return 100;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// The sound as the ffmpeg tool decodes it (every track mixed, as the export
// mixes them), mono, on the file's timeline from its first time on.
std::vector<float> decodeTone(const std::string& path) {
    const QJsonObject probe = test::ffprobe(path);
    const int tracks = test::probeStreamCount(probe, "audio");
    std::vector<std::string> args = {"-v", "error", "-nostdin", "-i", path};
    // Samples a damaged packet lost are stood in for by silence, so the rest
    // stays in place.
    const std::string align = "aresample=async=1";
    if (tracks > 1) {
        std::string graph, mix;
        for (int i = 0; i < tracks; ++i) {
            const std::string n = std::to_string(i);
            graph += "[0:a:" + n + "]" + align + "[a" + n + "];";
            mix += "[a" + n + "]";
        }
        args.insert(args.end(), {"-filter_complex", graph + mix + "amix=inputs=" +
                                                        std::to_string(tracks) + ":normalize=0"});
    } else {
        args.insert(args.end(), {"-map", "0:a:0", "-af", align});
    }
    args.insert(args.end(), {"-ac", "1", "-ar", std::to_string(kRate), "-f", "f32le", "-c:a",
                             "pcm_f32le", "-"});
    const test::ProcessResult r = test::runProcess("ffmpeg", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    double start = 0;
    for (int i = 0; i < tracks; ++i) {
        const double s =
            test::probeNumber(test::probeStream(probe, "audio", i).value("start_time"));
        if (!std::isnan(s)) start = i == 0 ? s : std::min(start, s);
    }
    const size_t lead =
        size_t(std::max<long long>(0, std::llround((start - test::probeStartTime(probe)) * kRate)));
    std::vector<float> samples(lead + r.out.size() / sizeof(float), 0.0f);
    std::memcpy(samples.data() + lead, r.out.data(), r.out.size() / sizeof(float) * sizeof(float));
    return samples;
}

// A block's level, and what is left once the 1 kHz tone (fitted in phase and
// level) is taken out, both in dB against full scale.
struct BlockSound {
    double levelDb;
    double residualDb;
};

BlockSound measure(const float* s) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0, energy = 0;
    for (int i = 0; i < kBlock; ++i) {
        const double w = 2 * M_PI * 1000.0 * i / kRate;
        const double sn = std::sin(w), cs = std::cos(w), y = s[i];
        ss += sn * sn;
        sc += sn * cs;
        cc += cs * cs;
        ys += y * sn;
        yc += y * cs;
        energy += y * y;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double residual = 0;
    for (int i = 0; i < kBlock; ++i) {
        const double w = 2 * M_PI * 1000.0 * i / kRate;
        const double d = s[i] - (a * std::sin(w) + b * std::cos(w));
        residual += d * d;
    }
    auto db = [](double e) { return 10 * std::log10(std::max(e / kBlock, 1e-20)); };
    return {db(energy), db(residual)};
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Case {
    const Source* source;
    Route route;
    const Range* range;
};

std::string caseName(const Case& c) {
    return std::string(c.source->name) + "_" + (c.route == Route::Fast ? "fast" : "full") + "_" +
           c.range->name;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << caseName(c);
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Source& s : kSources)
        for (Route route : {Route::Fast, Route::Full})
            for (const Range& r : kRanges) cases.push_back({&s, route, &r});
    return cases;
}

// Each source's pictures and sound, decoded once per run.
struct Decoded {
    Pictures pictures;
    std::vector<float> sound;
    QJsonObject probe;
};

const Decoded& decodedSource(const std::string& path) {
    static std::map<std::string, Decoded> cache;
    auto it = cache.find(path);
    if (it == cache.end())
        it =
            cache
                .emplace(path, Decoded{decodePictures(path), decodeTone(path), test::ffprobe(path)})
                .first;
    return it->second;
}

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, PicturesAndSoundOfTheRange) {
    const Case& c = GetParam();
    const std::string source = c.source->make();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const Decoded& in = decodedSource(source);
    ASSERT_FALSE(in.pictures.frames.empty());
    const double duration = test::probeDuration(in.probe);
    const double from = c.range->from;
    const double to = c.range->to.value_or(duration);

    const std::string out = test::freshDir(caseName(c)) + "/out.mp4";
    std::vector<std::string> args = {"trim",     source, "-o", out, "--from", std::to_string(from),
                                     "--verbose"};
    if (c.range->to) args.insert(args.end(), {"--to", std::to_string(*c.range->to)});
    args.push_back(c.route == Route::Fast ? "--fast" : "--exact-reencode");
    const test::ProcessResult run = test::runCli(args, 180000);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // The route the fast cut says it took.
    if (c.route == Route::Fast) {
        const bool copied = run.err.find("fast cut: copying") != std::string::npos;
        EXPECT_EQ(copied, c.source->copies && c.range->holdsKeyframe) << run.err;
        if (std::string(c.source->name) == "damaged_sound") {
            EXPECT_NE(run.err.find("the sound is encoded again: it is damaged"), std::string::npos)
                << run.err;
        }
    }

    // The ffmpeg tool reads it without a complaint.
    const test::ProcessResult check =
        test::runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.err, "");

    // Each picture is the one on screen at the range's start plus its time,
    // and there are as many as the source shows over the range.
    const Pictures got = decodePictures(out);
    const Pictures& src = in.pictures;
    size_t onScreen = 0;
    for (size_t k = 0; k < src.times.size(); ++k) {
        const double next = k + 1 < src.times.size() ? src.times[k + 1] : duration;
        if (next > from + 1e-6 && src.times[k] < to - 1e-6) ++onScreen;
    }
    EXPECT_EQ(got.frames.size(), onScreen) << "pictures on screen over the range";
    double worst = 100;
    std::vector<size_t> matched;  // the source picture each output picture should be
    for (size_t i = 0; i < got.frames.size() && i < got.times.size(); ++i) {
        const double at = from + got.times[i] + 1e-4;
        size_t k = 0;
        while (k + 1 < src.times.size() && src.times[k + 1] <= at) ++k;
        matched.push_back(k);
        const double score = psnr(got.frames[i], src.frames[k]);
        worst = std::min(worst, score);
        EXPECT_GE(score, kSameDb) << "picture " << i << " at " << got.times[i]
                                  << " s against source picture " << k;
        // The judge tells neighbours apart.
        for (size_t n : {k - 1, k + 1})
            if (n < src.frames.size() && src.frames[n] != src.frames[k]) {
                EXPECT_LT(psnr(src.frames[n], src.frames[k]), kSameDb);
            }
    }
    RecordProperty("worst_psnr_db", std::to_string(worst));

    const QJsonObject probe = test::ffprobe(out);
    const QJsonObject video = test::probeStream(probe, "video");
    // Interlaced pictures, copied or encoded again, keep their fields and their
    // order on either route.
    for (size_t i = 0; i < matched.size() && i < got.fields.size(); ++i)
        EXPECT_EQ(got.fields[i], src.fields[matched[i]]) << "picture " << i;

    // A second decoder makes as many pictures as the ffmpeg tool counts.
    const bool interlaced =
        std::any_of(src.fields.begin(), src.fields.end(), [](const std::string& f) {
            return f != "progressive";
        });
    if ((c.route == Route::Full && !interlaced) || c.source->secondDecoderOnFast) {
        EXPECT_EQ(test::secondDecoderPictures(out), int(got.frames.size()))
            << "GStreamer's decoder against ffprobe's count";
    }

    // The tone: its level where the source has it, silence where it has none,
    // and what is left after it within a few dB of the source's own.
    const std::vector<float> sound = decodeTone(out);
    const std::vector<float>& ref = in.sound;
    const size_t offset = size_t(std::llround(from * kRate));
    const double soundEnd = std::min(to, double(ref.size()) / kRate);
    const size_t blocks = size_t(std::max(0.0, soundEnd - from) * kRate) / kBlock;
    auto toned = [&](size_t b) {
        const size_t at = offset + b * kBlock;
        return at + kBlock <= ref.size() && measure(&ref[at]).levelDb > -40;
    };
    // Blocks that end before the source's sound starts.
    auto beforeSound = [&](size_t b) {
        return double(offset + (b + 1) * kBlock) / kRate < c.source->soundFrom;
    };
    std::vector<double> outResidual, srcResidual, levelGap;
    for (size_t b = 1; b + 1 < blocks; ++b) {
        if ((b + 1) * kBlock > sound.size()) {
            ADD_FAILURE() << "the sound ends early, at " << double(sound.size()) / kRate << " s";
            break;
        }
        const BlockSound o = measure(&sound[b * kBlock]);
        const bool tone = toned(b - 1) && toned(b) && toned(b + 1);
        if (tone) {
            const BlockSound s = measure(&ref[offset + b * kBlock]);
            outResidual.push_back(o.residualDb - s.levelDb);
            srcResidual.push_back(s.residualDb - s.levelDb);
            levelGap.push_back(std::abs(o.levelDb - s.levelDb));
        } else if (beforeSound(b)) {
            EXPECT_LT(o.levelDb, kSilenceDb) << "sound where the source is silent, block " << b;
        }
    }
    ASSERT_FALSE(outResidual.empty());
    EXPECT_LE(median(levelGap), kLevelDb) << "the tone's level";
    EXPECT_LE(median(outResidual), median(srcResidual) + kResidualRiseDb)
        << "residual under the tone: output " << median(outResidual) << " dB, source "
        << median(srcResidual) << " dB";
}

INSTANTIATE_TEST_SUITE_P(Table, Conformance, ::testing::ValuesIn(allCases()),
                         [](const auto& info) { return caseName(info.param); });

}  // namespace
}  // namespace brindle
