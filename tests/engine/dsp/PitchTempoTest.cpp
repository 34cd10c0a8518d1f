/*
 * Exercises the pitch, tempo and rate job BLSoundkit::changer, and BLSoundkit::wav_to_statand,
 * against WAV files that the ffmpeg tool generates or that are assembled byte by byte. Each test
 * runs the job, decodes its output back to interleaved floats through ffmpeg and checks duration,
 * zero-crossing frequency and RMS level against what the settings imply. Parameterised suites
 * cover tempo, pitch and rate changes, sample formats, unusual and malformed headers, and failing
 * jobs. Further tests compare the output byte for byte with a single-threaded SoundTouch loop,
 * force a write error in a child process, and stop jobs through a StopToken.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <chrono>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <thread>

#include <soundtouch/SoundTouch.h>

#include "BLAudioChanger.h"
#include "BLSoundkit.h"
#include "Fixtures.h"
#include "Probe.h"
#include "WavFile.h"

using namespace brindle;
using namespace brindle::test;
namespace fs = std::filesystem;

namespace {

// Every generated or hand-built file uses this rate, and durations are derived from it: a 2 s tone
// is 88200 frames.
constexpr int kRate = 44100;

std::string ptPath(const std::string& name) {
    // All scratch files share the "pt-" prefix; the stop test looks for a part file named from
    // this prefix.
    return scratchDir() + "/pt-" + name;
}

// A 440 Hz tone of amplitude 0.5 in every channel, made by the ffmpeg tool.
// Each channel gets its own expression: upmixing would lower the level.
std::string makeTone(const std::string& name, double seconds, int channels, const char* codec) {
    // The file lands in the scratch directory and is overwritten when a test runs again.
    const std::string path = ptPath(name);
    std::string exprs = "0.5*sin(2*PI*440*t)";
    for (int c = 1; c < channels; ++c) exprs += "|0.5*sin(2*PI*440*t)";
    runFfmpeg(
        {"-f", "lavfi", "-i",
         "aevalsrc=" + exprs + ":s=" + std::to_string(kRate) + ":d=" + std::to_string(seconds),
         "-c:a", codec, path});
    return path;
}

// The sound of a file as the ffmpeg tool decodes it: interleaved floats.
struct Decoded {
    int channels = 0;
    std::vector<float> samples;
    // Guards against division by zero when the channel count is 0, for example if probing failed.
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
    double seconds() const { return static_cast<double>(frames()) / kRate; }
};

Decoded decode(const std::string& path) {
    Decoded d;
    // The channel count comes from ffprobe, because raw f32le output carries no layout of its own.
    d.channels = static_cast<int>(probeNumber(probeStream(ffprobe(path), "audio")["channels"]));
    const ProcessResult r =
        runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", "f32le", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;  // a damaged file makes the decoder complain
    // Any trailing bytes short of a whole float are dropped by the integer division.
    d.samples.resize(r.out.size() / sizeof(float));
    std::memcpy(d.samples.data(), r.out.data(), d.samples.size() * sizeof(float));
    return d;
}

// Frequency of one channel by upward zero crossings over the middle 80 %, with
// a little hysteresis so noise at a crossing is not counted twice.
double frequency(const Decoded& d, int channel) {
    // Skipping the first and last tenth keeps out fade-in, tail and edge effects of the processor.
    // For a 2 s tone that is frames 8820 up to 79380.
    const std::size_t first = d.frames() / 10, last = d.frames() - d.frames() / 10;
    bool below = false;
    int crossings = 0;
    std::size_t firstCrossing = 0, lastCrossing = 0;
    for (std::size_t i = first; i < last; ++i) {
        const float v = d.samples[i * d.channels + channel];
        // below must be set below -0.01 before a rise above 0.01 counts, so jitter around zero is
        // not counted as a second crossing.
        if (v < -0.01f) below = true;
        if (below && v > 0.01f) {
            below = false;
            if (crossings++ == 0) firstCrossing = i;
            lastCrossing = i;
        }
    }
    // Fewer than two crossings give no span to measure, so 0 Hz is reported and any expected
    // frequency fails.
    if (crossings < 2) return 0;
    // Counts whole periods between the first and last crossing: for 440 Hz over 70560 frames,
    // roughly 704 crossings spanning about 70500 frames give close to 440 Hz.
    return (crossings - 1) * static_cast<double>(kRate) / (lastCrossing - firstCrossing);
}

double rms(const Decoded& d, int channel) {
    // Uses the same middle 80 % window as frequency; a sine of amplitude 0.5 yields 0.5 / sqrt(2),
    // about 0.354.
    const std::size_t first = d.frames() / 10, last = d.frames() - d.frames() / 10;
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) {
        const double v = d.samples[i * d.channels + channel];
        sum += v * v;
    }
    // An empty window yields 0, not a division by zero.
    return last > first ? std::sqrt(sum / (last - first)) : 0;
}

// No job leaves anything but its output behind.
void expectOnlyFiles(const fs::path& dir, const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        found.push_back(entry.path().filename().string());
    // Both lists are sorted, so directory iteration order does not matter, and an extra or missing
    // name fails the comparison.
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// ---------------------------------------------------------------- hand-made WAV files

void put(std::string& s, std::uint32_t v, int bytes) {
    // Writes the low `bytes` bytes least significant first, as RIFF requires; higher bits are
    // dropped, which is how a negative int16 ends up as two bytes.
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

struct Fmt {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = kRate;
    std::uint16_t bits = 16;
    // Lets a test write a block alignment that disagrees with the channels and bits.
    int blockAlign = -1;  // -1: channels x bits / 8
};

// A chunk header alone, with any length it claims.
std::string chunkHeader(const char* id, std::uint32_t length) {
    // Takes exactly four characters of the id, so ids with unprintable bytes can be built.
    std::string s(id, 4);
    put(s, length, 4);
    return s;
}

std::string chunk(const char* id, const std::string& body) {
    std::string s = chunkHeader(id, static_cast<std::uint32_t>(body.size())) + body;
    // RIFF chunks are word aligned: an odd body such as "abc" gets one pad byte not counted in its
    // length, making 12 bytes in all.
    if (body.size() % 2) s.push_back('\0');
    return s;
}

std::string fmtBody(const Fmt& f) {
    const std::uint16_t align =
        f.blockAlign >= 0 ? static_cast<std::uint16_t>(f.blockAlign) : f.channels * f.bits / 8;
    std::string s;
    put(s, f.tag, 2);
    put(s, f.channels, 2);
    put(s, f.rate, 4);
    put(s, f.rate * align, 4);
    put(s, align, 2);
    put(s, f.bits, 2);
    return s;
}

// The extensible form: cbSize, valid bits, channel mask, sub-format GUID.
std::string extensibleFmtBody(Fmt f, std::uint16_t subTag, bool standardGuid = true) {
    // 0xFFFE marks the extensible form; the 16 plain bytes are followed by 22 extension bytes,
    // matching the cbSize written next.
    f.tag = 0xFFFE;
    std::string s = fmtBody(f);
    put(s, 22, 2);
    put(s, f.bits, 2);
    // A channel mask of 0 leaves no speaker positions assigned.
    put(s, 0, 4);
    put(s, subTag, 2);
    const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    s.append(reinterpret_cast<const char*>(tail), sizeof tail);
    // Changes the final byte, so the GUID differs from the one written otherwise.
    if (!standardGuid) s.back() = 0x72;
    return s;
}

std::string riff(const std::string& chunks) {
    std::string s = "RIFF";
    // The RIFF length covers the "WAVE" tag plus all chunks, but not the first 8 bytes.
    put(s, static_cast<std::uint32_t>(4 + chunks.size()), 4);
    return s + "WAVE" + chunks;
}

// `seconds` of 16-bit samples, channel c a sine of 200 + 100 c Hz at half scale.
std::string pcm16(int channels, double seconds) {
    std::string s;
    // Truncates to whole frames: 0.5 s gives 22050 frames, or 198450 values for 9 channels.
    const int frames = static_cast<int>(seconds * kRate);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double v = 0.5 * std::sin(2 * std::numbers::pi * (200 + 100 * c) * i / kRate);
            // Scaling by 32767 before rounding keeps full scale within int16; half scale peaks at
            // 16384.
            put(s, static_cast<std::uint32_t>(static_cast<std::int16_t>(std::lround(v * 32767))),
                2);
        }
    return s;
}

// Mono 32-bit float: a 440 Hz sine of amplitude 0.5.
std::string float32(double seconds) {
    std::string s;
    const int frames = static_cast<int>(seconds * kRate);
    for (int i = 0; i < frames; ++i) {
        const float v = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / kRate));
        std::uint32_t bits;
        // Copies the float's bit pattern so it can be written as four little-endian bytes.
        std::memcpy(&bits, &v, sizeof bits);
        put(s, bits, 4);
    }
    return s;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Fails the current test only; a caller continues, so a failed write shows up later as a job
    // failure too.
    ASSERT_TRUE(out.good()) << path;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a missing file gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of its own per test, so leftovers can be seen.
fs::path freshDir(const std::string& name) {
    const fs::path dir = ptPath("dir-" + name);
    // Removing first means files from an earlier run cannot pass or fail the leftover checks.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Supplies gtest's instance names from each case's name, which must therefore be unique and hold
// only letters, digits and underscores.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---------------------------------------------------------------- tempo, pitch, rate

struct Change {
    const char* name;
    double tempo, pitch, rate;
    double durationRatio;  // output / input
    double hz;             // of the 440 Hz input
};

class PitchTempoChange : public testing::TestWithParam<Change> {};

TEST_P(PitchTempoChange, DurationAndFrequencyFollowTheSettings) {
    const Change& c = GetParam();
    // Static, so the tone is generated once and shared by all instances of this suite.
    static const std::string in = makeTone("tone-2s.wav", 2, 1, "pcm_s16le");
    const std::string out = ptPath(std::string("change-") + c.name + ".wav");
    // The last argument is an empty StopToken, so these jobs run to the end; the job returns 1 on
    // success.
    ASSERT_EQ(BLSoundkit::changer(in, out, c.tempo, c.pitch, c.rate, {}), 1);

    const Decoded d = decode(out);
    // Tolerates 1 % of the expected length: for TempoHalf, 4 s within 0.04 s.
    EXPECT_NEAR(d.seconds(), 2.0 * c.durationRatio, 0.01 * 2.0 * c.durationRatio);
    EXPECT_NEAR(frequency(d, 0), c.hz, 0.01 * c.hz);
    // The level may drift by 10 % through processing, wider than the format test's fixed 0.02.
    EXPECT_NEAR(rms(d, 0), 0.5 / std::sqrt(2.0), 0.1 * 0.5 / std::sqrt(2.0));
}

// Tempo and rate change the length, pitch and rate change the frequency; rate 100 both halves the
// length and doubles 440 Hz to 880 Hz, while 12 semitones double it.
const Change kChanges[] = {
    {"Unchanged", 1.0, 0, 0, 1.0, 440},         {"TempoTwice", 2.0, 0, 0, 0.5, 440},
    {"TempoHalf", 0.5, 0, 0, 2.0, 440},         {"PitchOctaveUp", 1.0, 12, 0, 1.0, 880},
    {"PitchOctaveDown", 1.0, -12, 0, 1.0, 220}, {"RateDoubled", 1.0, 0, 100, 0.5, 880},
};
INSTANTIATE_TEST_SUITE_P(PitchTempo, PitchTempoChange, testing::ValuesIn(kChanges),
                         caseName<Change>);

// ---------------------------------------------------------------- sample formats

struct Format {
    const char* name;
    const char* codec;  // as the ffmpeg tool writes it and ffprobe names it
    int channels;
    int bits;
};

class PitchTempoFormat : public testing::TestWithParam<Format> {};

// An unchanged job keeps the format, the level and the tone; a wrong conversion
// either way would show as another level, a DC offset or noise.
TEST_P(PitchTempoFormat, KeepsFormatAndLevel) {
    const Format& f = GetParam();
    const std::string in =
        makeTone(std::string("format-") + f.name + ".wav", 1, f.channels, f.codec);
    const std::string out = ptPath(std::string("format-") + f.name + "-out.wav");
    ASSERT_EQ(BLSoundkit::changer(in, out, 1.0, 0, 0, {}), 1);

    const QJsonObject stream = probeStream(ffprobe(out), "audio");
    // The output must keep the input's codec; converting float to integer or the reverse would
    // fail here first.
    EXPECT_EQ(stream["codec_name"].toString().toStdString(), f.codec);
    EXPECT_EQ(probeNumber(stream["bits_per_sample"]), f.bits);
    EXPECT_EQ(probeNumber(stream["channels"]), f.channels);
    EXPECT_EQ(probeNumber(stream["sample_rate"]), kRate);

    const Decoded d = decode(out);
    EXPECT_NEAR(d.seconds(), 1.0, 0.01);
    for (int c = 0; c < f.channels; ++c) {
        // 4.4 Hz is 1 % of 440 Hz.
        EXPECT_NEAR(frequency(d, c), 440, 4.4) << "channel " << c;
        // An 8-bit unsigned conversion that forgets the 128 offset would shift the level and fail
        // this check.
        EXPECT_NEAR(rms(d, c), 0.5 / std::sqrt(2.0), 0.02) << "channel " << c;
    }
}

const Format kFormats[] = {
    {"Unsigned8Mono", "pcm_u8", 1, 8},      {"Signed16Stereo", "pcm_s16le", 2, 16},
    {"Signed24Stereo", "pcm_s24le", 2, 24}, {"Signed32Mono", "pcm_s32le", 1, 32},
    {"Float32Stereo", "pcm_f32le", 2, 32},
};
INSTANTIATE_TEST_SUITE_P(PitchTempo, PitchTempoFormat, testing::ValuesIn(kFormats),
                         caseName<Format>);

// ---------------------------------------------------------------- hand-made headers

struct MadeFile {
    const char* name;
    std::string bytes;
    int channels;
    double seconds;  // of sound the output must hold
    double hz;       // of channel 0; each further channel 100 Hz higher
};

class PitchTempoMadeFile : public testing::TestWithParam<MadeFile> {};

TEST_P(PitchTempoMadeFile, IsReadInFull) {
    const MadeFile& m = GetParam();
    const std::string in = ptPath(std::string("made-") + m.name + ".wav");
    const std::string out = ptPath(std::string("made-") + m.name + "-out.wav");
    writeBytes(in, m.bytes);
    ASSERT_EQ(BLSoundkit::changer(in, out, 1.0, 0, 0, {}), 1);

    const Decoded d = decode(out);
    // ASSERT rather than EXPECT, because the per-channel loop would read past each frame with a
    // wrong channel count.
    ASSERT_EQ(d.channels, m.channels);
    EXPECT_NEAR(d.seconds(), m.seconds, 0.01 * m.seconds);
    for (int c = 0; c < m.channels; ++c) {
        // Matches pcm16, where channel c is 100 c Hz above channel 0.
        const double hz = m.hz + 100 * c;
        EXPECT_NEAR(frequency(d, c), hz, 0.01 * hz) << "channel " << c;
        EXPECT_NEAR(rms(d, c), 0.5 / std::sqrt(2.0), 0.02) << "channel " << c;
    }
}

std::vector<MadeFile> madeFiles() {
    // The designated initialisers below change single fields and keep the other defaults of Fmt.
    const Fmt mono;
    const Fmt nine{.channels = 9};
    // Tag 3 with 32 bits is plain IEEE float, mono at 44100 Hz.
    const Fmt float32Fmt{.tag = 3, .bits = 32};
    return {
        // Plain format tag 3: read as float, not as integers near 2^31.
        {"FloatPlain", riff(chunk("fmt ", fmtBody(float32Fmt)) + chunk("data", float32(0.5))), 1,
         0.5, 440},
        {"FloatExtensible",
         riff(chunk("fmt ", extensibleFmtBody(float32Fmt, 3)) + chunk("data", float32(0.5))), 1,
         0.5, 440},
        {"PcmExtensible",
         riff(chunk("fmt ", extensibleFmtBody(mono, 1)) + chunk("data", pcm16(1, 0.5))), 1, 0.5,
         200},
        // 6720 values are not whole frames of 9 channels.
        {"NineChannels", riff(chunk("fmt ", fmtBody(nine)) + chunk("data", pcm16(9, 0.5))), 9, 0.5,
         200},
        // An odd chunk with its pad byte, and a fact chunk, before the sound.
        {"OddChunkBeforeData",
         riff(chunk("fmt ", fmtBody(mono)) + chunk("LIST", "abc") +
              chunk("fact", std::string("\x10\0\0\0", 4)) + chunk("data", pcm16(1, 0.5))),
         1, 0.5, 200},
        // Streaming writers leave the data length at its largest.
        {"DataLengthPastEnd",
         riff(chunk("fmt ", fmtBody(mono)) + chunkHeader("data", 0xFFFFFFFF) + pcm16(1, 0.5)), 1,
         0.5, 200},
    };
}
INSTANTIATE_TEST_SUITE_P(PitchTempo, PitchTempoMadeFile, testing::ValuesIn(madeFiles()),
                         caseName<MadeFile>);

// Float stays float: values above full scale survive a float-to-float job.
TEST(PitchTempoFloat, OutputIsFloatAndKeepsLoudPeaks) {
    std::string loud;
    for (int i = 0; i < kRate / 2; ++i) {
        // Amplitude 1.5 exceeds full scale; an integer path would clip it near 1.0 and lower the
        // RMS.
        const float v = 1.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / kRate));
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        put(loud, bits, 4);
    }
    const std::string in = ptPath("float-loud.wav"), out = ptPath("float-loud-out.wav");
    writeBytes(in, riff(chunk("fmt ", fmtBody({.tag = 3, .bits = 32})) + chunk("data", loud)));
    ASSERT_EQ(BLSoundkit::changer(in, out, 1.0, 0, 0, {}), 1);
    EXPECT_EQ(probeStream(ffprobe(out), "audio")["codec_name"].toString().toStdString(),
              "pcm_f32le");
    // 1.5 / sqrt(2) is about 1.06; the 0.05 margin is far less than clipping would cost.
    EXPECT_NEAR(rms(decode(out), 0), 1.5 / std::sqrt(2.0), 0.05);
}

struct BadFile {
    const char* name;
    std::string bytes;
};

class PitchTempoBadFile : public testing::TestWithParam<BadFile> {};

TEST_P(PitchTempoBadFile, FailsAndWritesNothing) {
    // A directory per case makes any partial or temporary output visible to expectOnlyFiles.
    const fs::path dir = freshDir(GetParam().name);
    writeBytes((dir / "in.wav").string(), GetParam().bytes);
    EXPECT_EQ(
        BLSoundkit::changer((dir / "in.wav").string(), (dir / "out.wav").string(), 1.0, 0, 0, {}),
        0);
    // Only the input may remain: no output, part file or other leftover.
    expectOnlyFiles(dir, {"in.wav"});
}

std::vector<BadFile> badFiles() {
    // 0.05 s of mono sound, 2205 frames, shared by the cases that need a valid data chunk.
    const std::string data = chunk("data", pcm16(1, 0.05));
    auto with = [&](const Fmt& f) { return riff(chunk("fmt ", fmtBody(f)) + data); };
    const Fmt float64{.tag = 3, .bits = 64};
    // The fmt header claims 0xFFFFFFF0 bytes, far past the end of the file.
    const std::string hugeFmt = riff(chunkHeader("fmt ", 0xFFFFFFF0) + fmtBody({}) + data);
    // The header claims 16 bytes but only 8 follow, and no data chunk exists.
    const std::string truncatedFmt = riff(chunkHeader("fmt ", 16) + fmtBody({}).substr(0, 8));
    return {
        {"Empty", ""},
        {"Text", "Shopping list\nmilk\nbread\ncoffee beans\n"},
        {"NotWave", riff("").replace(8, 4, "AVI ")},
        {"NoData", riff(chunk("fmt ", fmtBody({})))},
        {"DataBeforeFmt", riff(data + chunk("fmt ", fmtBody({})))},
        {"FmtTooShort", riff(chunk("fmt ", fmtBody({}).substr(0, 12)) + data)},
        {"FmtTruncated", truncatedFmt},
        {"FmtLengthHuge", hugeFmt},
        {"ChunkNameUnprintable", riff(chunk("fm\x01 ", fmtBody({})) + data)},
        {"NoChannels", with({.channels = 0})},
        {"TenChannels", with({.channels = 10})},
        {"RateTooLow", with({.rate = 3999})},
        {"RateTooHigh", with({.rate = 192001})},
        {"BlockAlignWrong", with({.channels = 2, .blockAlign = 2})},
        {"TwelveBits", with({.bits = 12, .blockAlign = 2})},
        {"Compressed", with({.tag = 2, .bits = 4, .blockAlign = 1})},
        {"Float64", with(float64)},
        {"ExtensibleTooShort", with({.tag = 0xFFFE})},
        {"ExtensibleUnknownGuid", riff(chunk("fmt ", extensibleFmtBody({}, 1, false)) + data)},
    };
}
INSTANTIATE_TEST_SUITE_P(PitchTempo, PitchTempoBadFile, testing::ValuesIn(badFiles()),
                         caseName<BadFile>);

// ---------------------------------------------------------------- jobs that fail

struct Failure {
    const char* name;
    bool inputExists;
    bool outputFolderExists;
    double tempo, pitch, rate;
};

class PitchTempoFailure : public testing::TestWithParam<Failure> {};

// A failed job returns 0 and leaves an existing destination as it was.
TEST_P(PitchTempoFailure, ReturnsZeroAndKeepsTheDestination) {
    const Failure& f = GetParam();
    // A 0.2 s tone, made once and copied into each case's directory.
    static const std::string tone = makeTone("tone-short.wav", 0.2, 1, "pcm_s16le");
    const fs::path dir = freshDir(f.name);
    const fs::path in = dir / "in.wav";
    if (f.inputExists) fs::copy_file(tone, in);
    // When the folder is absent the output path points inside a directory that does not exist, so
    // it cannot be created.
    const fs::path out = f.outputFolderExists ? dir / "out.wav" : dir / "missing" / "out.wav";
    // A destination that already exists, whose content must come through the failed job unchanged.
    if (f.outputFolderExists) writeBytes(out.string(), "precious");

    EXPECT_EQ(BLSoundkit::changer(in.string(), out.string(), f.tempo, f.pitch, f.rate, {}), 0);
    std::vector<std::string> expected;
    if (f.inputExists) expected.push_back("in.wav");
    if (f.outputFolderExists) {
        EXPECT_EQ(readBytes(out.string()), "precious");
        expected.push_back("out.wav");
    }
    expectOnlyFiles(dir, expected);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Besides missing files, rejected settings include zero, negative, NaN and huge tempo, a rate of
// -100 and a pitch of 200 semitones.
const Failure kFailures[] = {
    {"MissingInput", false, true, 1, 0, 0}, {"UnwritableOutput", true, false, 1, 0, 0},
    {"TempoZero", true, true, 0, 0, 0},     {"TempoNegative", true, true, -2, 0, 0},
    {"TempoNaN", true, true, kNaN, 0, 0},   {"RateMinusHundred", true, true, 1, 0, -100},
    {"PitchHuge", true, true, 1, 200, 0},   {"TempoHuge", true, true, 1e6, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(PitchTempo, PitchTempoFailure, testing::ValuesIn(kFailures),
                         caseName<Failure>);

TEST(PitchTempoInPlace, SameFileInAndOut) {
    const std::string path = makeTone("in-place.wav", 2, 1, "pcm_s16le");
    // Input and output are the same path, so the job must not truncate the file it is still
    // reading; tempo 2 halves the 2 s to 1 s.
    ASSERT_EQ(BLSoundkit::changer(path, path, 2.0, 0, 0, {}), 1);
    const Decoded d = decode(path);
    EXPECT_NEAR(d.seconds(), 1.0, 0.01);
    EXPECT_NEAR(frequency(d, 0), 440, 4.4);
}

TEST(PitchTempoStandardLayout, RewritesExtensibleAsPlain) {
    // A 24-bit stereo tone, so the rewritten file's level can be checked on channel 1.
    const std::string in = makeTone("standard.wav", 1, 2, "pcm_s24le");
    const std::string out = ptPath("standard-out.wav");
    ASSERT_EQ(BLSoundkit::wav_to_statand(in, out), 1);
    const std::string bytes = readBytes(out);
    // 56 bytes is the RIFF header, a 16-byte fmt, a fact chunk and the data header, the layout the
    // next checks assume.
    ASSERT_GE(bytes.size(), 56u);
    EXPECT_EQ(bytes.substr(36, 4), "fact");
    EXPECT_EQ(bytes.substr(48, 4), "data");
    // The format tag sits at byte 20, just after the RIFF header and the fmt chunk header.
    EXPECT_EQ(bytes[20], 1);  // PCM, not the extensible form
    const Decoded d = decode(out);
    EXPECT_NEAR(d.seconds(), 1.0, 0.01);
    EXPECT_NEAR(rms(d, 1), 0.5 / std::sqrt(2.0), 0.02);
}

// ---------------------------------------------------------------- reading and writing alongside

// The job reads and writes on threads of its own and moves the files in larger
// steps than the processor's blocks. Its file must be the one a plain loop
// gives, block for block on one thread: the same bytes, whatever the channel
// count (9 channels do not divide the block), the length (not a whole number of
// blocks or chunks) and the sample format.
struct Straight {
    const char* name;
    int channels;
    double seconds;
    const char* codec;
    double tempo, pitch, rate;
};

// Lets gtest print a case by its name in failure messages instead of its raw bytes.
void PrintTo(const Straight& c, std::ostream* os) {
    *os << c.name;
}

class PitchTempoStraight : public testing::TestWithParam<Straight> {};

void straightLoop(const std::string& in, const std::string& out, double tempo, double pitch,
                  double rate) {
    WavInFile reader(in);
    // The plain file copies the input's rate, bit depth, channels and sample format, the same as
    // the job's output must.
    WavOutFile writer(out, reader.sampleRate(), reader.bitsPerSample(), reader.channels(),
                      reader.sampleFormat());
    soundtouch::SoundTouch processor;
    // Uses the job's own setup of the processor, so both paths apply identical settings.
    BLAudioChanger::xsetup(processor, reader, tempo, pitch, rate);
    const int channels = reader.channels();
    // Rounded down to whole frames: for 9 channels a block holds fewer than kBlockValues values.
    const int perFrames = BLAudioChanger::kBlockValues / channels;
    std::vector<float> block(BLAudioChanger::kBlockValues);
    while (!reader.eof()) {
        const int n = reader.read(block.data(), perFrames * channels);
        // read returns values, not frames, so it is divided by the channel count; a short last
        // read passes fewer frames.
        processor.putSamples(block.data(), static_cast<unsigned>(n / channels));
        unsigned received;
        do {
            // Drains everything the processor has ready after each block, until it returns 0
            // frames.
            received = processor.receiveSamples(block.data(), static_cast<unsigned>(perFrames));
            writer.write(block.data(), static_cast<int>(received) * channels);
        } while (received > 0);
    }
    // flush pushes out the samples still buffered inside the processor, which the tail loop then
    // writes.
    processor.flush();
    unsigned received;
    while ((received = processor.receiveSamples(block.data(), static_cast<unsigned>(perFrames))) >
           0)
        writer.write(block.data(), static_cast<int>(received) * channels);
    // Closing finalises the file, so its header sizes match what was written.
    writer.close();
}

TEST_P(PitchTempoStraight, SameBytesAsAPlainLoop) {
    const Straight& c = GetParam();
    const std::string in =
        makeTone(std::string("straight-") + c.name + ".wav", c.seconds, c.channels, c.codec);
    const std::string ours = ptPath(std::string("straight-") + c.name + "-ours.wav");
    const std::string plain = ptPath(std::string("straight-") + c.name + "-plain.wav");
    ASSERT_EQ(BLSoundkit::changer(in, ours, c.tempo, c.pitch, c.rate, {}), 1);
    ASSERT_NO_THROW(straightLoop(in, plain, c.tempo, c.pitch, c.rate));
    const std::string expected = readBytes(plain);
    // More than 56 bytes means the plain file holds at least some sound beyond its header.
    ASSERT_GT(expected.size(), 56u);
    // Compared as one bool, so a mismatch does not dump two long binary strings.
    EXPECT_TRUE(readBytes(ours) == expected) << "the output differs from the plain loop's";
}

// Durations such as 3.37 s are not whole blocks; 9 channels do not divide a block; every setting
// is used at least once.
const Straight kStraights[] = {
    {"Stereo16Slower", 2, 3.37, "pcm_s16le", 0.7, 0, 0},
    {"Mono16Faster", 1, 5.03, "pcm_s16le", 2.5, 0, 0},
    {"Nine24Pitch", 9, 1.21, "pcm_s24le", 1, 4, 0},
    {"StereoFloatRate", 2, 2.9, "pcm_f32le", 1, 0, 35},
    {"Mono8All", 1, 0.05, "pcm_u8", 1.3, -3, -20},
};
INSTANTIATE_TEST_SUITE_P(PitchTempo, PitchTempoStraight, testing::ValuesIn(kStraights),
                         caseName<Straight>);

// A write that fails on the writer's thread (here: the file outgrows the
// process's size limit) fails the job, which leaves nothing behind. Run in a
// child process, which alone gets the limit.
[[noreturn]] void changeUnderSizeLimit(const std::string& in, const std::string& out) {
    // Ignoring SIGXFSZ makes an oversized write return an error instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    // 1 MiB, far below the 20 s stereo 16-bit output of about 3.5 MB.
    limit.rlim_cur = limit.rlim_max = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &limit);
    // _Exit skips destructors and exit handlers in the child; it exits with 0 only when the job
    // reported failure.
    std::_Exit(BLSoundkit::changer(in, out, 1.0, 2, 0, {}) == 0 ? 0 : 1);
}

TEST(PitchTempoWriteError, FailsTheJobAndLeavesNothing) {
    const std::string in = makeTone("write-error.wav", 20, 2, "pcm_s16le");
    const fs::path dir = freshDir("write-error");
    const std::string out = (dir / "out.wav").string();
    // The threadsafe style runs the death test in a freshly started process, as the job starts
    // threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Besides exit code 0, the child's stderr must match "pitch and tempo".
    EXPECT_EXIT(changeUnderSizeLimit(in, out), testing::ExitedWithCode(0), "pitch and tempo");
    // The failed job must remove its partial output too.
    expectOnlyFiles(dir, {});
}

// ---------------------------------------------------------------- stopping

// A stopped job still writes a complete file: the header's sizes match the file.
void expectValidShorterFile(const std::string& path, double atMostSeconds) {
    const std::string bytes = readBytes(path);
    ASSERT_GE(bytes.size(), 56u);
    const auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // Assembles a little-endian 32-bit value from byte 3 down to byte 0.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    // The RIFF length must be the file size less its first 8 bytes.
    EXPECT_EQ(le32(4), bytes.size() - 8);
    // The data length sits at byte 52, after a 12-byte RIFF header, a 24-byte fmt chunk, a 12-byte
    // fact chunk and the data id.
    const std::uint32_t data = le32(52);
    // An odd data length must be followed by exactly one pad byte.
    EXPECT_EQ(56 + data + data % 2, bytes.size());
    const Decoded d = decode(path);
    EXPECT_GT(d.frames(), 0u);
    EXPECT_LT(d.seconds(), atMostSeconds);
}

TEST(PitchTempoStop, FlagSetBeforeTheJob) {
    const std::string in = makeTone("stop-before.wav", 10, 2, "pcm_s16le");
    const std::string out = ptPath("stop-before-out.wav");
    const StopToken stop = StopToken::create();
    stop.requestStop();
    ASSERT_EQ(BLSoundkit::changer(in, out, 1.0, 3, 0, stop), 1);
    // One block of 3360 stereo frames goes through, then the processor's tail.
    expectValidShorterFile(out, 0.5);
}

TEST(PitchTempoStop, FlagSetWhileRunning) {
    // 300 s of mono 16-bit is about 26 MB, so the job is still busy when the stop arrives.
    const std::string in = makeTone("stop-during.wav", 300, 1, "pcm_s16le");
    const std::string out = ptPath("stop-during-out.wav");
    const StopToken stop = StopToken::create();
    // Stop once the job has written about a megabyte, well before its end,
    // whatever the speed of the machine.
    std::thread stopper([&] {
        // Gives up after 30 s, so a job that never writes the part file cannot hang the test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop.stopRequested() && std::chrono::steady_clock::now() < giveUp) {
            // The part file may be renamed while we look: errors are not failures.
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(scratchDir(), ec)) {
                const std::string name = entry.path().filename().string();
                // Matches the job's part file beside the output; it must exceed 1 MiB before the
                // stop is requested.
                if (name.rfind(".pt-stop-during-out.wav.part-", 0) == 0 &&
                    entry.file_size(ec) > (1u << 20) && !ec)
                    stop.requestStop();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const int result = BLSoundkit::changer(in, out, 1.0, 5, 0, stop);
    // Read before the main thread requests a stop itself, so the result tells whether the stopper
    // fired while the job ran.
    const bool stoppedInTime = stop.stopRequested();
    // Ends the stopper's loop even if it never fired.
    stop.requestStop();
    stopper.join();
    ASSERT_EQ(result, 1);
    ASSERT_TRUE(stoppedInTime) << "the job ended before it could be stopped";
    // The file must be valid and shorter than the 300 s input.
    expectValidShorterFile(out, 250);
}

}  // namespace
