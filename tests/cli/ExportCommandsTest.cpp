/*
 * Drives the command-line program through each of its commands as a user would, then judges what
 * it wrote with the ffmpeg and ffprobe tools. Every source movie or sound is built at test time
 * with lavfi inputs through `made`, reused while its file stays in the scratch folder, and each
 * test writes into its own emptied folder from `outDir`, so `filesIn` can prove that a failure
 * left nothing behind. Pictures are compared as 8-bit gray through `grayFrame`, `sourceFrame` and
 * `outputFrame` with `psnr` against `kSamePicture`. Sound is placed in time by `onsets` and
 * measured with `rms` on decoded samples. Sizes and lengths come from `probeOutput`.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Pictures.h"
#include "Probe.h"
#include "Sound.h"

namespace brindle {
namespace {

using test::Fixture;
using test::ProcessResult;

// How long the interrupt test waits, first for the export to show a file and then for the program
// to stop.
constexpr int kTimeoutMs = 60000;
// Length tolerance for movie outputs: one frame, 0.04 s, since a cut may land a frame either side.
constexpr double kFrame = 1.0 / 25;  // the test movies' frame length
// Every sound measure (onset times, `rms` windows) counts samples at this one rate.
constexpr int kRate = test::kJudgeRate;
// A decoded frame this close to its reference is the same picture; neighbouring
// frames of the test pattern differ by far more (about 24 dB).
constexpr double kSamePicture = 30.0;

bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// A fresh, empty folder for one test's outputs, so leftovers are easy to see.
std::string outDir(const std::string& name) {
    // Any earlier run's outputs are removed first, so an emptiness check sees only what this run
    // wrote.
    const std::string dir = test::scratchDir() + "/out-" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Names are sorted so a listing can be compared to an expected vector; an empty result is how each
// test proves nothing was written.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Makes a fixture once per process; `args` are the ffmpeg arguments before the output.
std::string made(const std::string& name, const std::vector<std::string>& args) {
    // The file is made only when it does not exist yet, so later calls (and later tests) reuse it
    // without running the ffmpeg tool again.
    const std::string path = test::scratchDir() + "/" + name;
    if (!exists(path)) {
        std::vector<std::string> all = args;
        all.push_back(path);
        test::runFfmpeg(all);
    }
    return path;
}

std::vector<std::string> pattern(const std::string& source, const std::string& size, int fps,
                                 double seconds) {
    // A lavfi video input as ffmpeg arguments; for example ("testsrc2", "320x240", 25, 10) gives
    // "testsrc2=size=320x240:rate=25:duration=10.000000".
    return {"-f", "lavfi", "-i",
            source + "=size=" + size + ":rate=" + std::to_string(fps) +
                ":duration=" + std::to_string(seconds)};
}

// Takes the left vector by value so argument lists can be chained with + without touching any
// named list.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fast H.264 in 8-bit 4:2:0, appended after the inputs of most movie fixtures.
const std::vector<std::string> kH264 = {"-c:v",      "libx264",  "-preset",
                                        "ultrafast", "-pix_fmt", "yuv420p"};

// 10 s, 320x240, 25 fps test pattern; the sound is silence with 0.1 s 1 kHz
// beeps at 1, 4 and 8 s, so where the sound lands can be measured.
std::string beepMovie() {
    // The beeps sit far enough apart that `onsets` sees each as a separate start, and the 10 s
    // leave room for ranges that hold one, two or none of them.
    return made("beeps-10s.mp4",
                pattern("testsrc2", "320x240", 25, 10) +
                    std::vector<std::string>{
                        "-f", "lavfi", "-i",
                        "aevalsrc=exprs='0.5*sin(2*PI*1000*t)*(between(t,1,1.1)+between(t,4,4.1)"
                        "+between(t,8,8.1))':s=44100:d=10"} +
                    kH264 + std::vector<std::string>{"-c:a", "aac", "-movflags", "+faststart"});
}

// A different picture (the older pattern) with a steady 440 Hz tone.
std::string toneMovie() {
    // Both the pattern and the pitch differ from the beep movie's, so joined parts can be told
    // apart by picture and by sound.
    return made("tone-4s.mp4",
                pattern("testsrc", "320x240", 25, 4) +
                    std::vector<std::string>{"-f", "lavfi", "-i", "sine=frequency=440:duration=4"} +
                    kH264 + std::vector<std::string>{"-c:a", "aac"});
}

// The seconds go into the name through `std::to_string`, so 5 s at 440 Hz becomes
// "sine-440-5.000000.wav" and each length and pitch gets its own file.
std::string sineWav(double seconds, int frequency) {
    const std::string s = std::to_string(seconds);
    return made("sine-" + std::to_string(frequency) + "-" + s + ".wav",
                {"-f", "lavfi", "-i",
                 "sine=frequency=" + std::to_string(frequency) + ":sample_rate=44100:duration=" + s,
                 "-c:a", "pcm_s16le"});
}

// ---- Judging pictures ----

// One frame as 8-bit gray, as the ffmpeg tool shows it (display matrix
// applied), picked by a select expression and then passed through `filter`.
std::string grayFrame(const std::string& path, const std::string& select,
                      const std::string& filter = {}) {
    // The selection runs before `filter`, so a crop or shrink applies to the chosen frame only. On
    // a decoding failure a test failure is recorded and the returned bytes are whatever came out,
    // usually none, which `psnr` then scores -1.
    std::string graph = "select='" + select + "'";
    if (!filter.empty()) graph += "," + filter;
    const ProcessResult r =
        test::runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-vf", graph,
                                    "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    if (r.exitCode != 0) ADD_FAILURE() << "ffmpeg cannot decode " << path << ": " << r.err;
    return r.out;
}

// PSNR of two gray pictures of the same size; -1 when they cannot be compared.
double psnr(const std::string& a, const std::string& b) {
    // Mean squared error over every byte, in dB against 255. An MSE of 1 gives about 48.1 dB;
    // identical pictures give 99 rather than infinity, and a size mismatch gives -1, so any
    // "greater than" check against `kSamePicture` fails.
    if (a.empty() || a.size() != b.size()) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The frame on screen at `seconds` in a 25 fps source (the latest at or before it).
std::string sourceFrame(const std::string& path, double seconds, const std::string& filter = {}) {
    // The frame number is found by flooring: 2.5 s gives 62.5, so frame 62. The 1e-6 keeps a time
    // such as 4.96, whose product with 25 may fall just below 124, on the frame it names.
    const int n = int(std::floor(seconds * 25 + 1e-6));
    return grayFrame(path, "eq(n," + std::to_string(n) + ")", filter);
}

// The output frame on screen at `seconds`: the last one that starts by then.
// A cut that keeps the source's own frame times may start between two of its
// frames, so the output's frames need not fall on a grid from zero.
std::string outputFrame(const std::string& path, double seconds, const std::string& filter = {}) {
    // The select keeps every frame starting by the time (1 ms slack), and image2 with -update 1
    // rewrites one picture file for each of them, so the file ends up holding the last frame shown
    // by then.
    std::string graph = "select='lte(t," + std::to_string(seconds + 0.001) + ")'";
    if (!filter.empty()) graph += "," + filter;
    // The name is hashed from the file and the graph, so separate calls write separate files; each
    // is removed once read.
    const std::string picture = test::scratchDir() + "/shown-" +
                                std::to_string(std::hash<std::string>{}(path + graph)) + ".pgm";
    const ProcessResult r =
        test::runProcess("ffmpeg", {"-v", "error", "-nostdin", "-y", "-i", path, "-vf", graph,
                                    "-pix_fmt", "gray", "-update", "1", "-f", "image2", picture});
    if (r.exitCode != 0) ADD_FAILURE() << "ffmpeg cannot decode " << path << ": " << r.err;
    const QByteArray pgm = test::bytesOf(picture);
    std::filesystem::remove(picture);
    // "P5\nW H\n255\n", then the pixels.
    int newlines = 0;
    qsizetype at = 0;
    while (at < pgm.size() && newlines < 3)
        if (pgm[at++] == '\n') ++newlines;
    // A short or missing file yields an empty picture, which `psnr` refuses to compare.
    if (newlines < 3) return {};
    return pgm.mid(at).toStdString();
}

// ---- Judging sound ----

using test::decodeSound;
using test::rms;

// Times where a loud sound starts after at least 50 ms of near silence.
std::vector<double> onsets(const std::vector<float>& s) {
    // Samples below 0.1 in size count as quiet. A loud sample is a new onset when it is the first
    // one, or when more than a twentieth of `kRate` samples (50 ms) have passed since the last
    // loud one.
    std::vector<double> found;
    const size_t quiet = kRate / 20;
    size_t lastLoud = 0;
    bool any = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) < 0.1f) continue;
        // A 0.1 s beep at 1 kHz falls below 0.1 around every zero crossing, less than a
        // millisecond at a time, so the whole beep yields only its first onset.
        if (!any || i - lastLoud > quiet) found.push_back(double(i) / kRate);
        any = true;
        lastLoud = i;
    }
    return found;
}

// Times in brackets, separated by spaces, for failure messages: for example "[1.500000 4.000000]".
std::string listed(const std::vector<double>& times) {
    std::string text = "[";
    for (double t : times) {
        if (text.size() > 1) text += ' ';
        text += std::to_string(t);
    }
    text += ']';
    return text;
}

void expectOnsets(const std::vector<float>& sound, const std::vector<double>& expected,
                  double tolerance) {
    const std::vector<double> found = onsets(sound);
    // The count is asserted first, so the element-by-element comparison below never reads past
    // either list; a missing or extra beep stops the check there.
    ASSERT_EQ(found.size(), expected.size())
        << "beeps at " << listed(found) << ", expected " << listed(expected);
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(found[i], expected[i], tolerance)
            << "beeps at " << listed(found) << ", expected " << listed(expected);
}

// ---- Probing ----

double streamDuration(const QJsonObject& probe, const char* type) {
    // The named stream's own duration, which may differ from the container's.
    return test::probeNumber(test::probeStream(probe, type).value("duration"));
}

double samplesTime(const QJsonObject& probe, int samples) {
    // The time `samples` sound at the audio stream's rate: 1024 samples at 44.1 kHz come to about
    // 0.023 s, one AAC frame. With no rate it gives a loose 1 s.
    const double rate = test::probeNumber(test::probeStream(probe, "audio").value("sample_rate"));
    return rate > 0 ? samples / rate : 1.0;
}

// The probe of a file the command should have written.
QJsonObject probeOutput(const std::string& path) {
    // The probe is returned even when it fails, so the checks that follow record their own
    // failures instead of ending the test.
    EXPECT_TRUE(exists(path)) << path << " was not written";
    const QJsonObject probe = test::ffprobe(path);
    EXPECT_FALSE(probe.isEmpty()) << "ffprobe cannot read " << path;
    return probe;
}

bool hasDisplayMatrix(const QJsonObject& stream) {
    // A rotation shows either as a "Display Matrix" side data entry or as a "rotate" tag; either
    // one counts.
    for (const QJsonValue& entry : stream.value("side_data_list").toArray())
        if (entry.toObject().value("side_data_type").toString() == QLatin1String("Display Matrix"))
            return true;
    return stream.value("tags").toObject().contains("rotate");
}

std::string oneLine(const std::string& text) {
    // Only one trailing newline is dropped, so a message of two lines still holds a '\n' and fails
    // the one-line checks.
    std::string line = text;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// ---- trim ----

TEST(TrimCommand, KeepsTheSelectionInSyncFromItsFirstFrame) {
    // The range 2.5–7.5 s is cut out of the 10 s beep movie; the output should last 5 s in both
    // streams and start on the source's frame at 2.5 s.
    const std::string source = beepMovie();
    const std::string out = outDir("trim") + "/trimmed.mp4";
    const ProcessResult r =
        test::runCli({"trim", source, "-o", out, "--from", "2.5", "--to", "7.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject probe = probeOutput(out);
    ASSERT_EQ(test::probeStreamCount(probe, "video"), 1);
    ASSERT_EQ(test::probeStreamCount(probe, "audio"), 1);
    EXPECT_NEAR(test::probeDuration(probe), 5.0, kFrame);
    EXPECT_NEAR(streamDuration(probe, "video"), 5.0, kFrame);
    // The sound may also run over by one AAC frame of 1024 samples, besides one picture frame.
    EXPECT_NEAR(streamDuration(probe, "audio"), 5.0, kFrame + samplesTime(probe, 1024));

    // The output's picture at 0 s must be the source's frame 62, and its picture at 3 s the
    // source's frame 137 (5.5 s).
    EXPECT_GT(psnr(outputFrame(out, 0), sourceFrame(source, 2.5)), kSamePicture)
        << "the first frame is not the source's frame at 2.5 s";
    EXPECT_GT(psnr(outputFrame(out, 3.0), sourceFrame(source, 5.5)), kSamePicture)
        << "the frame at 3 s is not the source's frame at 5.5 s";
    // Of the beeps at 1, 4 and 8 s only the one at 4 s is inside, 1.5 s in.
    expectOnsets(decodeSound(out), {1.5}, kFrame);
}

TEST(TrimCommand, MuteDropsTheSound) {
    // The output is a .mov, so muting is tested in another container as well.
    const std::string out = outDir("mute") + "/muted.mov";
    const ProcessResult r =
        test::runCli({"trim", beepMovie(), "-o", out, "--from", "1", "--to", "3", "--mute"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject probe = probeOutput(out);
    EXPECT_EQ(test::probeStreamCount(probe, "video"), 1);
    EXPECT_EQ(test::probeStreamCount(probe, "audio"), 0);
    // 1 to 3 s: 2 s long, with only a picture stream.
    EXPECT_NEAR(test::probeDuration(probe), 2.0, kFrame);
}

TEST(TrimCommand, BackgroundSoundRepeatsAndIsCutAtTheEnd) {
    // 2 s of silence that starts with a loud 0.1 s beep.
    const std::string background =
        made("background-2s.wav",
             {"-f", "lavfi", "-i", "aevalsrc=exprs='0.6*sin(2*PI*2000*t)*lt(t,0.1)':s=44100:d=2",
              "-c:a", "pcm_s16le"});
    // The 2 s background is shorter than the 5 s range, so it must repeat: from 0 to 2, 2 to 4,
    // and from 4 to the cut at 5 s.
    const std::string out = outDir("background") + "/background.mp4";
    // Muted, so the movie's own beep at 4 s (1.5 s in) must not be heard.
    const ProcessResult r = test::runCli({"trim", beepMovie(), "-o", out, "--from", "2.5", "--to",
                                          "7.5", "--mute", "--background", background});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject probe = probeOutput(out);
    ASSERT_EQ(test::probeStreamCount(probe, "audio"), 1);
    EXPECT_EQ(test::probeStreamCount(probe, "video"), 1);
    EXPECT_NEAR(test::probeDuration(probe), 5.0, kFrame);
    EXPECT_NEAR(streamDuration(probe, "audio"), 5.0, kFrame + samplesTime(probe, 1024));
    // Each repeat of the background starts with its beep, giving onsets at 0, 2 and 4 s; the
    // movie's own beep at 1.5 s would add a fourth.
    expectOnsets(decodeSound(out), {0.0, 2.0, 4.0}, kFrame);
}

// ---- the picture: rotation, crop and scale ----

struct PictureCase {
    // Names the test's own output file as well as the trace.
    const char* name;
    std::vector<std::string> args;  // after the command's input and -o OUT
    const char* command;
    std::string source;
    // The size the output must have; no display matrix may be left to change it.
    int width, height;
    std::string reference;   // filter on the source frame that gives the expected picture
    std::string judgeScale;  // both pictures are shrunk to this before comparing, when set
};

// Pictures are compared after both have gone through the same shrink, so the
// choice of scaling filter does not count, only what is shown where.
void checkPicture(const PictureCase& c, const std::string& dir) {
    // Runs one picture command on the case's source, checks the written size and that no rotation
    // is left, then compares the output's first frame to the source's first frame passed through
    // the case's reference filter.
    SCOPED_TRACE(c.name);
    const std::string out = dir + "/" + c.name + ".mp4";
    std::vector<std::string> args = {c.command, c.source, "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = test::runCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject probe = probeOutput(out);
    const QJsonObject video = test::probeStream(probe, "video");
    ASSERT_FALSE(video.isEmpty());
    EXPECT_EQ(video.value("width").toInt(), c.width);
    EXPECT_EQ(video.value("height").toInt(), c.height);
    EXPECT_FALSE(hasDisplayMatrix(video)) << "the output still carries a rotation";

    // With no judge size the filters pass unchanged. With one, an area shrink is added after them,
    // so a scaled output and a full-size reference both reach the same small size.
    auto shrunk = [&](const std::string& filter) {
        if (c.judgeScale.empty()) return filter;
        const std::string shrink = "scale=" + c.judgeScale + ":flags=area";
        return filter.empty() ? shrink : filter + "," + shrink;
    };
    // The reference is always the source's frame 0, so these cases cut from the start.
    std::string reference = grayFrame(c.source, "eq(n,0)", shrunk(c.reference));
    EXPECT_GT(psnr(outputFrame(out, 0, shrunk("")), reference), kSamePicture)
        << "the first frame does not show the expected picture";
}

TEST(PictureCommands, RotatedMovieBecomesUpright) {
    // 320x180 coded, shown 180x320 by the display matrix; ffmpeg's decoded
    // frames are already upright.
    const std::string rotated = test::fixturePath(Fixture::RotatedMovie);
    const std::string dir = outDir("rotated");
    // The crop rectangle reads x,y,width,height: "20,40,100,120" is the ffmpeg crop 100:120:20:40
    // on the upright picture. Half of 180x320 is 90x160, judged at 45:80.
    const PictureCase cases[] = {
        {"trim", {}, "trim", rotated, 180, 320, "", ""},
        {"crop", {"--rect", "20,40,100,120"}, "crop", rotated, 100, 120, "crop=100:120:20:40", ""},
        {"scale", {"--scale", "0.5"}, "trim", rotated, 90, 160, "", "45:80"},
    };
    for (const auto& c : cases) checkPicture(c, dir);
}

TEST(PictureCommands, SizesFollowScaleSpeedAndCrop) {
    // One second at 5 fps is enough: only the first frame is judged.
    const std::string wide = made("wide-640x360.mp4", pattern("testsrc2", "640x360", 5, 1) + kH264);
    const std::string fullHd = made("full-hd.mp4", pattern("testsrc2", "1920x1080", 5, 1) + kH264);
    const std::string dir = outDir("sizes");
    // The speed case checks that factor 1.0 keeps the full HD size; the crop case crops the
    // 320x240 beep movie.
    const PictureCase cases[] = {
        {"half", {"--scale", "0.5"}, "trim", wide, 320, 180, "", "80:45"},
        // The speed tool at 1.0 keeps the picture's own size.
        {"speed-one", {"--factor", "1.0"}, "speed", fullHd, 1920, 1080, "", "96:54"},
        {"crop", {"--rect", "10,20,160,90"}, "crop", beepMovie(), 160, 90, "crop=160:90:10:20", ""},
    };
    for (const auto& c : cases) checkPicture(c, dir);
}

// ---- containers ----

std::string fourBytes(const std::string& path, int offset) {
    // Returns fewer than four bytes, or none, when the file is short or cannot be opened or
    // seeked, so the comparison fails.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) return {};
    return file.read(4).toStdString();
}

TEST(ExportCommands, WritesEveryContainerWithItsCodecs) {
    // `movie` picks the source type and whether a video stream is expected; the brand is checked
    // by prefix, or as the form type for WAV and AIFF.
    struct Case {
        const char* extension;
        bool movie;
        const char* audioCodec;
        const char* brand;  // ffprobe's major_brand, or the IFF form type at byte 8
    };
    const Case cases[] = {
        {"mov", true, "aac", "qt  "},        {"mp4", true, "aac", "isom"},
        {"m4v", true, "aac", "M4V "},        {"m4a", false, "aac", "M4A "},
        {"mp3", false, "mp3", nullptr},      {"3gp", false, "aac", "3gp"},
        {"wav", false, "pcm_s16le", "WAVE"}, {"aifc", false, "pcm_s16le", "AIFC"},
        {"aif", false, "pcm_s16be", "AIFF"}, {"3g2", false, "aac", "3g2"},
    };
    // Sound types from a part of a file (re-encoded) and from whole files,
    // which may be copied as they are when the container takes the stream.
    struct Source {
        const char* name;
        std::vector<std::string> args;  // the command and its input
        double length;
    };
    // A movie container gets one source: a 2 s part of the beep movie, re-encoded. A sound-only
    // container gets the three sound sources instead.
    const Source movieSource = {"movie part", {"trim", beepMovie(), "--from", "3", "--to", "5"}, 2};
    const Source soundSources[] = {
        {"wav part",
         {"audio-trim", test::fixturePath(Fixture::Wav), "--from", "0.5", "--to", "2.5"},
         2},
        {"whole wav", {"audio-trim", test::fixturePath(Fixture::Wav)}, 3},
        {"whole m4a", {"audio-trim", test::fixturePath(Fixture::M4a)}, 3},
    };
    const std::string dir = outDir("containers");
    int n = 0;
    for (const auto& c : cases) {
        // Sound types replace the movie source, so mp3, wav and the rest are never written from a
        // movie in this test.
        std::vector<const Source*> sources = {&movieSource};
        if (!c.movie) {
            sources.clear();
            for (const auto& source : soundSources) sources.push_back(&source);
        }
        for (const Source* source : sources) {
            SCOPED_TRACE(std::string(c.extension) + " from " + source->name);
            // A running number keeps every output's name apart, so no case overwrites another's
            // file.
            const std::string out = dir + "/out" + std::to_string(n++) + "." + c.extension;
            std::vector<std::string> args = source->args;
            args.insert(args.end(), {"-o", out});
            const ProcessResult r = test::runCli(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const QJsonObject probe = probeOutput(out);
            EXPECT_EQ(test::probeStreamCount(probe, "video"), c.movie ? 1 : 0);
            ASSERT_EQ(test::probeStreamCount(probe, "audio"), 1);
            if (c.movie) {
                EXPECT_EQ(test::probeStream(probe, "video").value("codec_name").toString(), "h264");
            }
            EXPECT_EQ(test::probeStream(probe, "audio").value("codec_name").toString(),
                      c.audioCodec);
            // Give or take a frame of the codec (mp3: 1152 samples, plus its padding).
            EXPECT_NEAR(test::probeDuration(probe), source->length, c.movie ? kFrame : 0.06);

            const QJsonObject format = probe.value("format").toObject();
            const std::string formatName = format.value("format_name").toString().toStdString();
            const std::string ext = c.extension;
            // mp3 has no brand to check (its brand is null). wav and aiff are judged by their
            // first bytes and form type at byte 8. Every other type must be an MP4-family file
            // whose major_brand starts with the case's brand.
            if (ext == "mp3") {
                EXPECT_EQ(formatName, "mp3");
            } else if (ext == "wav") {
                EXPECT_EQ(formatName, "wav");
                EXPECT_EQ(fourBytes(out, 0), "RIFF");
                EXPECT_EQ(fourBytes(out, 8), c.brand);
            } else if (ext == "aif" || ext == "aifc") {
                EXPECT_EQ(formatName, "aiff");
                EXPECT_EQ(fourBytes(out, 0), "FORM");
                EXPECT_EQ(fourBytes(out, 8), c.brand);
            } else {
                EXPECT_NE(formatName.find("mp4"), std::string::npos) << formatName;
                const std::string brand =
                    format.value("tags").toObject().value("major_brand").toString().toStdString();
                // `rfind(brand, 0) == 0` is a starts-with test, so "3gp" matches any major brand
                // beginning with those three letters.
                EXPECT_EQ(brand.rfind(c.brand, 0), 0u) << "major brand " << brand;
            }
        }
    }
}

TEST(ExportCommands, InfoOffersTheTypesThatCanBeWritten) {
    // The list of sound types is the same for a movie and for a sound file, and is compared as a
    // set, so its order does not count.
    const std::set<std::string> soundTypes = {"m4a", "mp3", "3gp", "wav", "aifc", "aif", "3g2"};
    for (const std::string& path : {beepMovie(), test::fixturePath(Fixture::Wav)}) {
        SCOPED_TRACE(path);
        const ProcessResult r = test::runCli({"info", path, "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
        std::set<std::string> audio;
        for (const QJsonValue& v : info.value("audio_formats").toArray())
            audio.insert(v.toString().toStdString());
        EXPECT_EQ(audio, soundTypes) << r.out;
        // The movie's path comes from the same fixture file, so it compares equal; the video types
        // are compared in order, which a vector keeps.
        if (path == beepMovie()) {
            std::vector<std::string> video;
            for (const QJsonValue& v : info.value("video_formats").toArray())
                video.push_back(v.toString().toStdString());
            EXPECT_EQ(video, (std::vector<std::string>{"mov", "mp4", "m4v"})) << r.out;
        }
    }
}

// ---- sound out of movies ----

TEST(ExtractAudioCommand, WritesTheSelectedSoundAsAac) {
    // 2 to 6 s of the beep movie: 4 s of AAC, holding the 4 s beep 2 s in.
    const std::string out = outDir("extract") + "/sound.m4a";
    const ProcessResult r =
        test::runCli({"extract-audio", beepMovie(), "-o", out, "--from", "2", "--to", "6"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject probe = probeOutput(out);
    EXPECT_EQ(test::probeStreamCount(probe, "video"), 0);
    ASSERT_EQ(test::probeStreamCount(probe, "audio"), 1);
    EXPECT_EQ(test::probeStream(probe, "audio").value("codec_name").toString(), "aac");
    EXPECT_NEAR(test::probeDuration(probe), 4.0, samplesTime(probe, 1024));
    // Only the beep at 4 s falls inside; it sounds 2 s in.
    expectOnsets(decodeSound(out), {2.0}, kFrame);
}

TEST(ExtractAudioCommand, SilentMovieFailsAndWritesNothing) {
    const std::string source = test::fixturePath(Fixture::SilentMovie);
    const std::string dir = outDir("extract-silent");
    // A movie with no sound track must fail with exit code 1 and a single line holding both the
    // code and the message.
    const ProcessResult r = test::runCli({"extract-audio", source, "-o", dir + "/sound.m4a"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string line = oneLine(r.err);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "more than one line:\n" << r.err;
    EXPECT_NE(line.find("4098"), std::string::npos) << line;
    EXPECT_NE(line.find("Operation failed. This video has no audio track."), std::string::npos)
        << line;
    // The output's folder must stay empty: no partial file, no file written beside it.
    EXPECT_TRUE(filesIn(dir).empty()) << "something was written";
}

TEST(ExtractAudioCommand, MovieWithOnlyAnEmptySoundTrackFailsAndWritesNothing) {
    // Matroska written to a pipe: its sound track is declared but never gets a packet.
    const std::string source = test::makePipedFixture(
        "empty-sound-track.mkv",
        {"-f",   "lavfi",   "-i",      "testsrc=size=160x120:rate=25:duration=2",
         "-f",   "lavfi",   "-i",      "anullsrc=r=44100:cl=stereo:d=0",
         "-map", "0:v",     "-map",    "1:a",
         "-c:v", "libx264", "-preset", "ultrafast",
         "-c:a", "aac",     "-f",      "matroska"});
    // The probe must still report one audio track, so this case differs from the silent movie: the
    // track is there, only with no sound in it.
    ASSERT_EQ(test::probeStreamCount(test::ffprobe(source), "audio"), 1);
    const std::string dir = outDir("extract-empty");
    const ProcessResult r = test::runCli({"extract-audio", source, "-o", dir + "/sound.m4a"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string line = oneLine(r.err);
    EXPECT_NE(line.find("4098"), std::string::npos) << line;
    EXPECT_NE(line.find("Operation failed. This video has no audio track."), std::string::npos)
        << line;
    EXPECT_TRUE(filesIn(dir).empty()) << "something was written";
}

// ---- speed ----

TEST(SpeedCommand, PictureAndSoundBothFollowTheFactor) {
    // Each factor is run in turn on the 10 s beep movie: 2.0 gives 5 s, 0.5 gives 20 s and 1.0
    // gives 10 s, with the picture and the beeps moved to match.
    const std::string source = beepMovie();
    const std::string dir = outDir("speed");
    struct Case {
        const char* factor;
        double k;
    };
    for (const Case c : {Case{"2.0", 2.0}, Case{"0.5", 0.5}, Case{"1.0", 1.0}}) {
        SCOPED_TRACE(c.factor);
        const std::string out = dir + "/speed-" + c.factor + ".mp4";
        const ProcessResult r = test::runCli({"speed", source, "-o", out, "--factor", c.factor});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const QJsonObject probe = probeOutput(out);
        // The picture keeps its own size at every speed.
        const QJsonObject video = test::probeStream(probe, "video");
        EXPECT_EQ(video.value("width").toInt(), 320);
        EXPECT_EQ(video.value("height").toInt(), 240);
        // Only at 1.0 is the frame rate pinned; at other factors the written rate is left free.
        if (c.k == 1.0) {
            EXPECT_EQ(video.value("avg_frame_rate").toString(), "25/1")
                << "at its own speed the movie keeps its frame rate";
        }
        // At 2.0, the length is 5 s, the output's picture at 2 s is the source's at 4 s, and the
        // beeps land at 0.5, 2 and 4 s.
        const double length = 10.0 / c.k;
        EXPECT_NEAR(test::probeDuration(probe), length, kFrame);
        EXPECT_NEAR(streamDuration(probe, "video"), length, kFrame);
        EXPECT_NEAR(streamDuration(probe, "audio"), length, kFrame + samplesTime(probe, 1024));
        // The output at 2 s shows the source at 2k s.
        EXPECT_GT(psnr(outputFrame(out, 2.0), sourceFrame(source, 2.0 * c.k)), kSamePicture);
        // Retimed sound smears a beep's start a little, so allow two frames.
        expectOnsets(decodeSound(out), {1 / c.k, 4 / c.k, 8 / c.k}, 2 * kFrame);
    }
}

// ---- joining and mixing ----

TEST(JoinCommand, PartsFollowEachOther) {
    // Part 1 is 0–5 s of the beep movie and part 2 is 0–3 s of the tone movie, so the output lasts
    // 8 s and switches pictures at 5 s.
    const std::string a = beepMovie(), b = toneMovie();
    const std::string out = outDir("join") + "/joined.mp4";
    const ProcessResult r =
        test::runCli({"join", a, b, "-o", out, "--part", "1=0-5", "--part", "2=0-3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject probe = probeOutput(out);
    EXPECT_NEAR(test::probeDuration(probe), 8.0, kFrame);
    EXPECT_NEAR(streamDuration(probe, "video"), 8.0, kFrame);
    // 4.96 s is the last 25 fps frame start before 5 s (frame 124), so it must still come from the
    // first movie.
    EXPECT_GT(psnr(outputFrame(out, 4.96), sourceFrame(a, 4.96)), kSamePicture)
        << "the last frame before 5 s is not the first movie's";
    EXPECT_GT(psnr(outputFrame(out, 5.0), sourceFrame(b, 0)), kSamePicture)
        << "the frame at 5 s is not the second movie's first";
    EXPECT_GT(psnr(outputFrame(out, 7.0), sourceFrame(b, 2.0)), kSamePicture);
}

TEST(JoinCommand, SilentClipStaysSilent) {
    // The same tone movie comes first and last around the silent movie; each part is 2 s, so the
    // silence must fill 2–4 s.
    const std::string tone = toneMovie(), silent = test::fixturePath(Fixture::SilentMovie);
    const std::string out = outDir("join-silent") + "/joined.mp4";
    const ProcessResult r = test::runCli({"join", tone, silent, tone, "-o", out, "--part", "1=0-2",
                                          "--part", "2=0-2", "--part", "3=0-2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject probe = probeOutput(out);
    EXPECT_NEAR(test::probeDuration(probe), 6.0, kFrame);
    const std::vector<float> sound = decodeSound(out);
    // A 440 Hz sine at ffmpeg's default level has an RMS near 0.088.
    EXPECT_GT(rms(sound, 0.1, 1.9), 0.03);
    // The windows keep 0.1 s off each join, so a short fade or a leftover AAC frame at a boundary
    // does not count.
    EXPECT_LT(rms(sound, 2.1, 3.9), 0.001);
    EXPECT_GT(rms(sound, 4.1, 5.9), 0.03);
}

TEST(AudioJoinCommand, LengthsAddUpWithoutGaps) {
    const std::string out = outDir("audio-join") + "/joined.m4a";
    // Three sine files of 5, 7 and 3 s at different pitches; the output must last 15 s.
    const ProcessResult r =
        test::runCli({"audio-join", sineWav(5, 440), sineWav(7, 550), sineWav(3, 660), "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject probe = probeOutput(out);
    EXPECT_NEAR(test::probeDuration(probe), 15.0, samplesTime(probe, 1024));
    const std::vector<float> sound = decodeSound(out);
    // Every quarter second up to 15 s must hold sound, so a gap of even a quarter second at a join
    // would be found.
    for (double t = 0; t + 0.25 <= 15.0; t += 0.25)
        EXPECT_GT(rms(sound, t, t + 0.25), 0.03) << "a gap at " << t << " s";
}

// A join keeps the best of its files, whichever comes first: a 32 kHz mono
// file ahead of a 96 kHz stereo FLAC does not bring the FLAC down.
TEST(AudioJoinCommand, WritesAtTheHighestRateAndMostChannels) {
    // 2 s at 32 kHz, mono.
    const std::string low = made(
        "join-32k-mono.wav",
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=32000:d=2", "-c:a", "pcm_s16le"});
    // 2 s at 96 kHz; amerge puts the 660 Hz sine on the first channel and the 880 Hz sine on the
    // second.
    const std::string high = made(
        "join-96k-stereo.flac",
        {"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=96000:d=2", "-f", "lavfi", "-i",
         "sine=frequency=880:sample_rate=96000:d=2", "-filter_complex", "[0][1]amerge=inputs=2"});
    const std::string dir = outDir("audio-join-format");
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
    };
    const Case cases[] = {
        {"low-first.wav", {low, high}},
        {"high-first.wav", {high, low}},
        {"low-first.m4a", {low, high}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/" + c.name;
        std::vector<std::string> args = {"audio-join"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        args.insert(args.end(), {"-o", out});
        const ProcessResult r = test::runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const QJsonObject probe = probeOutput(out);
        const QJsonObject audio = test::probeStream(probe, "audio");
        EXPECT_EQ(audio.value("sample_rate").toString().toInt(), 96000);
        EXPECT_EQ(audio.value("channels").toInt(), 2);
        EXPECT_NEAR(test::probeDuration(probe), 4.0, samplesTime(probe, 1024));
        // The stereo file keeps its two channels apart: 660 Hz left, 880 Hz right.
        const ProcessResult right =
            test::runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", out, "-af",
                                        "pan=mono|c0=c1", "-f", "f32le", "-ar", "96000", "-"});
        ASSERT_EQ(right.exitCode, 0) << right.err;
        std::vector<float> samples(right.out.size() / sizeof(float));
        std::memcpy(samples.data(), right.out.data(), samples.size() * sizeof(float));
        // When the low file comes first, the FLAC's part starts 2 s in; otherwise it starts at 0.
        const size_t at = std::string(c.name).rfind("low", 0) == 0 ? 2 : 0;
        // There must be room for one second starting half a second into the FLAC's part: with the
        // low file first, samples up to 3.5 s.
        ASSERT_GE(samples.size(), (at + 1) * 96000 + 48000);
        // Zero crossings over a second of the FLAC's part count its tone.
        int crossings = 0;
        // Counting starts half a second in, so `i - 1` is never negative and any fade at the join
        // is skipped; it runs over 96000 samples, one second.
        for (size_t i = (at + 0) * 96000 + 48000; i < (at + 1) * 96000 + 48000; ++i)
            if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
        // A sine crosses zero twice per period, so half the crossings in one second is its
        // frequency: 880 Hz shows the right channel came from the FLAC's second channel.
        EXPECT_NEAR(crossings / 2.0, 880, 10);
    }
}

TEST(MixCommand, LengthIsTheLongestOrTheShortest) {
    // Stated lengths: 10 s and 25 s.
    const std::string ten = sineWav(10, 440), long25 = sineWav(25, 660);
    const std::string dir = outDir("mix");
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        double length;
    };
    // With no --length the mix lasts as long as the longest file.
    const Case cases[] = {
        {"default", {}, 25.0},
        {"longest", {"--length", "longest"}, 25.0},
        {"shortest", {"--length", "shortest"}, 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/" + c.name + ".m4a";
        std::vector<std::string> args = {"mix", ten, long25, "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult r = test::runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const QJsonObject probe = probeOutput(out);
        EXPECT_NEAR(test::probeDuration(probe), c.length, samplesTime(probe, 1024));
        const std::vector<float> sound = decodeSound(out);
        // Both sines sound together at first; the longer one alone at the end.
        const double both = rms(sound, 1, 9), end = rms(sound, c.length - 1, c.length - 0.1);
        // The two sines at their default level sum to more RMS than either alone, so above 0.1
        // shows both are there.
        EXPECT_GT(both, 0.1) << "the two sines are not both there";
        EXPECT_GT(end, 0.03);
    }
}

// ---- conventions ----

TEST(ExportCommands, FailuresAreOneLineNamingTheFile) {
    const std::string dir = outDir("failures");
    // The source is copied into the output folder, so the "destination is the source" case can
    // point at it, and so the folder's listing must end holding exactly this one file.
    const std::string source = dir + "/source.mp4";
    std::filesystem::copy_file(beepMovie(), source);
    const std::string sound = sineWav(5, 440);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string file;  // named in the error line
        const char* domain;
        const char* code;
        const char* text;
    };
    // Each failure must name its file, an error domain, a number and the text, all on one line.
    const Case cases[] = {
        {"destination is the source",
         {"trim", source, "-o", source, "--from", "0", "--to", "1"},
         source,
         "com.brindle",
         "4101",
         "The destination is one of the source files. Choose another name."},
        {"movie without sound",
         {"extract-audio", test::fixturePath(Fixture::SilentMovie), "-o", dir + "/x.m4a"},
         test::fixturePath(Fixture::SilentMovie),
         "com.brindle",
         "4098",
         "Operation failed. This video has no audio track."},
        {"mix of one file",
         {"mix", sound, "-o", dir + "/mix.m4a"},
         sound,
         "com.bl.err",
         "1048577",
         "Mixing requires at least 2 audio files."},
    };
    // The source's bytes before any command runs, to show afterwards that the refused cases left
    // it unchanged.
    const QByteArray before = [&] {
        QFile f(QString::fromStdString(source));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The window shows these texts in the user's language; the command line
    // speaks English whatever the language of the session.
    struct ChineseSession {
        // The old value and whether it was set at all are kept, so the session can be put back as
        // it was even when the variable was unset.
        const QByteArray saved = qgetenv("LANGUAGE");
        const bool wasSet = qEnvironmentVariableIsSet("LANGUAGE");
        ChineseSession() { qputenv("LANGUAGE", "zh_CN:zh"); }
        // Restores the earlier LANGUAGE, or unsets it if there was none, when the test ends, even
        // on an early return.
        ~ChineseSession() { wasSet ? qputenv("LANGUAGE", saved) : qunsetenv("LANGUAGE"); }
    } chinese;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = test::runCli(c.args);
        // Each case must fail with exit code 1 and print nothing on standard output.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        const std::string line = oneLine(r.err);
        EXPECT_EQ(line.find('\n'), std::string::npos) << "more than one line:\n" << r.err;
        for (const std::string& part :
             {c.file, std::string(c.domain), std::string(c.code), std::string(c.text)})
            EXPECT_NE(line.find(part), std::string::npos) << "no \"" << part << "\" in: " << line;
    }
    // Only the copied source may be in the folder; "x.m4a" and "mix.m4a" must not exist.
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"source.mp4"}) << "something was written";
    QFile after(QString::fromStdString(source));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == before) << "the source was changed";
}

TEST(ExportCommands, BadCommandLinesAreUsageErrors) {
    const std::string movie = beepMovie();
    const std::string dir = outDir("usage");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;  // in the message, when set
    };
    // Each of these must end with exit code 2 and a message mentioning usage. The rectangle
    // 300,0,100,100 runs to x = 400, past the 320-pixel-wide movie.
    const Case cases[] = {
        {"unknown extension",
         {"trim", movie, "-o", dir + "/out.avi"},
         "mov, mp4, m4v, mkv, m4a, mp3, 3gp, wav, aifc, aif, 3g2"},
        {"no output", {"trim", movie}, nullptr},
        {"unknown option", {"trim", movie, "-o", dir + "/o.mp4", "--sharpen"}, nullptr},
        {"bad time", {"trim", movie, "-o", dir + "/o.mp4", "--from", "soon"}, nullptr},
        {"rect outside", {"crop", movie, "-o", dir + "/o.mp4", "--rect", "300,0,100,100"}, nullptr},
        {"speed without factor", {"speed", movie, "-o", dir + "/o.mp4"}, nullptr},
        {"bad length", {"mix", movie, movie, "-o", dir + "/o.m4a", "--length", "mean"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = test::runCli(c.args);
        // Exit code 2 sets usage errors apart from failed jobs, which end with 1.
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(QString::fromStdString(r.err).contains("usage", Qt::CaseInsensitive)) << r.err;
        if (c.says) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
    }
    EXPECT_TRUE(filesIn(dir).empty()) << "something was written";
}

TEST(ExportCommands, InterruptStopsTheJobAndLeavesNothing) {
    const std::string dir = outDir("interrupt");
    // The factor 0.2 makes the 10 s movie last 50 s, so there is time to interrupt the job while
    // it writes.
    const std::string out = dir + "/slow.mp4";
    // A 50 s output: long enough to be stopped half way.
    test::Child process(test::cliProgram(),
                        {"speed", beepMovie(), "-o", out, "--factor", "0.2"});
    // The program runs as a child process here instead of through `runCli`, so it can be signalled
    // while it runs.
    ASSERT_TRUE(process.started()) << process.err();
    // The export writes beside the destination; once that file shows, the job runs.
    QElapsedTimer timer;
    timer.start();
    bool writing = false;
    // Polls every 5 ms, with a zero wait on the child, until a file appears in the folder, the
    // child ends or the time runs out; no file shown means no job to interrupt.
    while (!writing && !process.waitForExit(0) && timer.elapsed() < kTimeoutMs) {
        writing = !filesIn(dir).empty();
        if (!writing) QThread::msleep(5);
    }
    ASSERT_TRUE(writing) << "no export was seen running";
    ASSERT_TRUE(process.signal(SIGINT));
    ASSERT_TRUE(process.waitForExit(kTimeoutMs)) << "the job did not stop";
    // No ending signal is expected: the program must catch SIGINT and exit on its own, instead of
    // being ended by it.
    EXPECT_EQ(process.endingSignal(), 0);
    // 130 is the usual exit code for a program stopped by SIGINT (128 + 2).
    EXPECT_EQ(process.exitCode(), 130) << process.err();
    EXPECT_TRUE(filesIn(dir).empty())
        << "left behind: " << (filesIn(dir).empty() ? "" : filesIn(dir)[0]);
}

// --- files made elsewhere ----------------------------------------------------

// The source, small: 30 fps with B-frames and a 1 kHz tone at 48 kHz.
std::string worldMovie() {
    // 8 s at 30 fps with a keyframe every 2 s (-g 60) and up to 3 B-frames in a row, so cuts land
    // between keyframes and in reordered pictures.
    return made("world-tone.mp4",
                pattern("testsrc2", "320x180", 30, 8) +
                    std::vector<std::string>{
                        "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=8",
                        "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-bf", "3",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k"});
}
// The same streams copied into MPEG-TS and Matroska.
std::string toneMovieAs(const std::string& extension) {
    // A stream copy, so the pictures and sound are the same as the MP4's and only the container
    // differs.
    return made("world-tone." + extension, {"-i", worldMovie(), "-c", "copy"});
}
// Its pictures as a raw H.264 stream, without any times.
std::string rawStream() {
    // Sound is dropped with -an, and the .h264 name makes ffmpeg write a bare stream with no
    // container times.
    return made("world-tone.h264", {"-i", worldMovie(), "-an", "-c", "copy"});
}
// 24 fps for 2 s, then 30 fps for 1.5 s.
std::string variableRateMovie() {
    // The concat joins the two rates, and -fps_mode vfr keeps each picture's own time, so the
    // frame spacing changes at 2 s.
    return made("world-vfr.mp4",
                pattern("testsrc2", "320x180", 24, 2) + pattern("testsrc2", "320x180", 30, 1.5) +
                    std::vector<std::string>{"-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]",
                                             "-map", "[v]", "-fps_mode", "vfr", "-c:v", "libx264",
                                             "-preset", "veryfast", "-g", "40"});
}

// One full re-encode: a source maker, the range as the strings passed on the command line, and the
// output's type.
struct ExactCutCase {
    const char* name;
    std::string (*source)();
    const char* from;
    const char* to;  // empty: to the end
    const char* extension;
};

// A full re-encode writes the source's pictures on screen over the range, in
// number and time: each output picture, as ffmpeg decodes it, is the
// source's picture on screen at start + t (its neighbours fall short), and
// there are exactly as many as the source shows over the range.
TEST(TrimCommand, FullReencodeWritesThePicturesOnScreenAtTheirTimes) {
    // Starts between two frames (2.345 s), a start after a seek, a raw stream with no times, and a
    // variable rate cut to its end, written to MP4, MOV and Matroska.
    const ExactCutCase cases[] = {
        {"transport stream from its start", [] { return toneMovieAs("ts"); }, "0", "3", "mp4"},
        {"transport stream after a seek", [] { return toneMovieAs("ts"); }, "5", "6.5", "mov"},
        {"matroska between two frames", [] { return toneMovieAs("mkv"); }, "2.345", "3.9", "mkv"},
        {"variable rate to its end", variableRateMovie, "1.25", "", "mp4"},
        {"mp4 between two frames", worldMovie, "2.345", "4.1", "mp4"},
        {"raw stream", rawStream, "3.51", "5", "mp4"},
    };
    const std::string dir = outDir("exact-cuts");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = c.source();
        const std::string out = dir + "/cut" + std::to_string(n++) + "." + c.extension;
        std::vector<std::string> args = {
            "trim", source, "-o", out, "--from", c.from, "--exact-reencode", "-q"};
        if (*c.to) args.insert(args.end(), {"--to", c.to});
        const ProcessResult r = test::runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const ProcessResult check =
            test::runProcess("ffmpeg", {"-v", "error", "-i", out, "-f", "null", "-"});
        // Every output but Matroska must decode with nothing at all printed at the error level.
        if (std::string(c.extension) != "mkv") {
            // Matroska keeps no decoding times: ffmpeg's guess of the first ones
            // may complain of a first picture shorter than the rest.
            EXPECT_EQ(check.err, "") << "ffmpeg -v error";
        }

        const test::TimedPictures want = test::timedPictures(source);
        const test::TimedPictures got = test::timedPictures(out);
        const double from = std::stod(c.from);
        // An empty end is read as 1e9 s, past the end of any source, so every picture from the
        // start on is expected.
        const double to = *c.to ? std::stod(c.to) : 1e9;
        // The first expected picture is the one on screen at the start, even if it began before
        // it. For the MP4 from 2.345 at 30 fps that is picture 70 (2.333 s).
        const int first = want.onScreenAt(from);
        int last = first;
        for (int i = first + 1; i < int(want.times.size()); ++i)
            if (want.times[i] < to - 1e-6) last = i;
        // The count runs from that picture to the last to begin before the end. For 2.345–4.1:
        // picture 122 (4.067 s), since picture 123 begins at exactly 4.1; 53 pictures in all.
        ASSERT_EQ(int(got.luma.size()), last - first + 1);
        int worstIndex = -1;
        double worst = 100;
        for (size_t k = 0; k < got.luma.size(); ++k) {
            const int i = first + int(k);
            // The first picture sits at the start, 0 s in; each later one keeps its offset from
            // the start. Picture 71 (2.367 s) falls 0.0217 s after a start of 2.345 s.
            const double expected = k == 0 ? 0.0 : want.times[i] - from;
            // From the first picture: Matroska's writer moves the whole file by
            // the sound's priming, so its first picture is not at zero.
            EXPECT_NEAR(got.times[k] - got.times[0], expected, 0.001) << "picture " << k;
            const double p = test::lumaPsnr(got.luma[k], want.luma[i]);
            if (p < worst) worst = p, worstIndex = int(k);
            // A picture must fall below 40 dB against the source's pictures either side of its
            // own, so a picture one off in time cannot pass.
            for (int neighbour : {i - 1, i + 1})
                if (neighbour >= 0 && neighbour < int(want.luma.size())) {
                    EXPECT_LT(test::lumaPsnr(got.luma[k], want.luma[neighbour]), 40)
                        << "picture " << k << " is also like source picture " << neighbour;
                }
        }
        // The worst match over the whole cut must reach 40 dB, and its index is reported.
        EXPECT_GE(worst, 40) << "picture " << worstIndex;
    }
}

// Matroska and MPEG-TS sound is right to the sample at any start: a 1 kHz
// tone stays one (before, every third AAC frame of a Matroska file was cut
// or repeated, depending on the start).
TEST(ExtractAudioCommand, SoundFromOtherContainersStaysACleanTone) {
    const std::string dir = outDir("world-sound");
    int n = 0;
    // 2 containers × 3 commands × 4 starts, 24 outputs in all; the trim outputs are full
    // re-encodes.
    for (const std::string& extension : {std::string("mkv"), std::string("ts")}) {
        const std::string source = toneMovieAs(extension);
        for (const char* command : {"extract-audio", "audio-trim", "trim"}) {
            for (const char* from : {"0", "4", "5", "2.345"}) {
                SCOPED_TRACE(extension + " " + command + " from " + from);
                const bool movie = std::string(command) == "trim";
                const std::string out =
                    dir + "/tone" + std::to_string(n++) + (movie ? ".mp4" : ".m4a");
                // Each range is 2.5 s from its start: 0, 4, 5 and 2.345 s, the last between two
                // AAC frames.
                const std::string to = std::to_string(std::stod(from) + 2.5);
                std::vector<std::string> args = {command, source, "-o", out, "--from",
                                                 from,    "--to", to,   "-q"};
                if (movie) args.push_back("--exact-reencode");
                const ProcessResult r = test::runCli(args);
                ASSERT_EQ(r.exitCode, 0) << r.err;
                // The worst residual left once the 1 kHz tone is taken out; a cut or repeated AAC
                // frame would leave a click well above -40 dB.
                const double residual =
                    test::worstToneResidualDb(test::decodeSound(out), kRate, 1000);
                EXPECT_LE(residual, -40);
            }
        }
    }
}

TEST(ExportCommands, MatroskaIsWrittenWhenNamed) {
    const std::string movie = worldMovie();
    const std::string dir = outDir("matroska");
    struct Case {
        std::vector<std::string> args;
        double seconds;
    };
    // Expected lengths: 2 s for the cuts, 1 s for the crop, 4 s at twice the speed is 2 s, and two
    // 1 s parts joined make 2 s.
    const Case cases[] = {
        {{"trim", movie, "--from", "1", "--to", "3"}, 2},
        {{"trim", movie, "--from", "1", "--to", "3", "--exact-reencode"}, 2},
        {{"crop", movie, "--rect", "10,10,160,90", "--from", "1", "--to", "2"}, 1},
        {{"speed", movie, "--factor", "2", "--from", "0", "--to", "4"}, 2},
        {{"join", movie, movie, "--part", "1=0-1", "--part", "2=2-3"}, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const std::string out = dir + "/out" + std::to_string(n++) + ".mkv";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out, "-q"});
        const ProcessResult r = test::runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const QJsonObject probe = probeOutput(out);
        EXPECT_EQ(probe.value("format").toObject().value("format_name").toString(),
                  "matroska,webm");
        EXPECT_EQ(test::probeStream(probe, "video").value("codec_name").toString(), "h264");
        EXPECT_EQ(test::probeStream(probe, "audio").value("codec_name").toString(), "aac");
        // 0.05 s of slack, a little over one frame at 30 fps.
        EXPECT_NEAR(test::probeDuration(probe), c.seconds, 0.05);
    }
}

TEST(ExportCommands, HelpOnEveryCommandIsItsUsage) {
    for (const char* command :
         {"info", "trim", "crop", "speed", "join", "extract-audio", "audio-trim", "audio-join",
          "mix", "denoise", "voice", "tempo", "gif"}) {
        SCOPED_TRACE(command);
        for (const char* flag : {"--help", "-h"}) {
            const ProcessResult r = test::runCli({command, flag});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // The usage must start the output, and the command must also appear indented by two
            // spaces in its text.
            EXPECT_EQ(r.out.rfind("usage: brindle-cli " + std::string(command), 0), 0u) << r.out;
            EXPECT_NE(r.out.find("  " + std::string(command) + " "), std::string::npos) << r.out;
        }
    }
    // Anywhere among the arguments, and nothing runs.
    const std::string dir = outDir("help");
    // --help after the other arguments still prints the usage with exit code 0, and no output is
    // written.
    const ProcessResult r = test::runCli({"trim", worldMovie(), "-o", dir + "/o.mp4", "--help"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(filesIn(dir).empty());
}

TEST(TrimCommand, TimesTakeAnyNumberOfDecimals) {
    const std::string dir = outDir("decimals");
    const std::string out = dir + "/o.mp4";
    // Times with many decimals on both ends; the program must keep the start and the end as given.
    const ProcessResult r = test::runCli({"trim", worldMovie(), "-o", out, "--from", "1.350000001",
                                          "--to", "2.12345678901234", "--exact-reencode", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const test::TimedPictures got = test::timedPictures(out);
    // Pictures 40 (at 4/3 s, on screen at 1.35) to 63 (at 2.1 s, the last to
    // begin before 2.1234), the second 1/60 s after the first.
    EXPECT_EQ(got.luma.size(), 24u);
    ASSERT_GE(got.times.size(), 2u);
    // The first picture sits at 1.35, 1/60 s after picture 40 begins at 4/3 s; picture 41 begins
    // at 1.3667 s, 1/60 s later.
    EXPECT_NEAR(got.times[1] - got.times[0], 1.0 / 60, 0.001);
    // A time with two points is a usage error, exit code 2.
    EXPECT_EQ(test::runCli({"trim", worldMovie(), "-o", out, "--from", "1.5.5"}).exitCode, 2);
}

// Pictures of odd sizes (down to one pixel) and 4:4:4 chroma go through the
// full re-encode at the nearest even size, every one of them kept.
TEST(TrimCommand, OddSizesKeepEveryPicture) {
    struct Case {
        const char* name;
        const char* size;  // W:H
        const char* pixFmt;
        int width, height;  // written
    };
    // Odd sizes are written rounded up to even numbers: 1×1 becomes 2×2, 33×17 becomes 34×18, and
    // 35×19 becomes 36×20.
    const Case cases[] = {
        {"one pixel 4:4:4", "1:1", "yuv444p", 2, 2},
        {"odd 4:4:4", "33:17", "yuv444p", 34, 18},
        {"odd 4:4:4 10-bit", "35:19", "yuv444p10le", 36, 20},
    };
    const std::string dir = outDir("odd-sizes");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "odd" + std::to_string(n++);
        // A flat red picture made at 36×20 and scaled to the case's size and pixel format, so
        // every pixel of the output should hold the same luma.
        const std::string source =
            made(name + ".mp4",
                 {"-f", "lavfi", "-i", "color=c=red:size=36x20:rate=25:duration=2", "-vf",
                  std::string("scale=") + c.size + ",format=" + c.pixFmt, "-c:v", "libx264"});
        const std::string out = dir + "/" + name + ".mp4";
        const ProcessResult r = test::runCli({"trim", source, "-o", out, "--exact-reencode", "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const test::TimedPictures want = test::timedPictures(source);
        const test::TimedPictures got = test::timedPictures(out);
        // The written size must be the even one; the picture count must match the source's, so no
        // picture is lost.
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
        EXPECT_EQ(got.luma.size(), want.luma.size());
        // Red in video range: luma near 81 everywhere.
        for (const auto& picture : got.luma)
            for (uint8_t y : picture) ASSERT_NEAR(int(y), 81, 6);
    }
}

}  // namespace
}  // namespace brindle
