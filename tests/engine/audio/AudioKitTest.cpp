/*
 * Tests the audio engine by checking its output files. It covers MP3 to WAV conversion, mixing
 * every sound track to 8 kHz stereo, preparing a temporary WAV of a selection (by sample copy or
 * by the engine), the noise and voice chains against brindle-cli, and per-process work folders.
 * Source files are generated with ffmpeg into a scratch folder and reused once they exist. Results
 * are judged by ffprobe metadata, by exact bytes, or by decoding to floats and measuring a tone's
 * level. Callback-based calls are made blocking by setting a promise in their completion and
 * waiting on its future.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "BLAudioKit.h"
#include "BLConverter.h"
#include "BLSoundkit.h"
#include "Convert_mp3_wav.h"
#include "Fixtures.h"
#include "Probe.h"

using namespace brindle;
using namespace brindle::test;

namespace {

using brindle::test::urlOf;

// A file already at the path is reused as is, so a recipe only takes effect the first time its
// name is built in the scratch folder.
std::string make(const std::string& name, const std::vector<std::string>& recipe) {
    const std::string path = scratchDir() + "/kit-" + name;
    if (!QFile::exists(QString::fromStdString(path))) {
        std::vector<std::string> args = recipe;
        // ffmpeg takes the output file after all options, so the path goes last.
        args.push_back(path);
        runFfmpeg(args);
    }
    return path;
}

// Decoded samples as the ffmpeg tool sees them, interleaved.
std::vector<float> decode(const std::string& path, const std::vector<std::string>& extra = {}) {
    // "-v error" limits stderr to errors, which keeps the failure message short.
    std::vector<std::string> args{"-v", "error", "-i", path};
    args.insert(args.end(), extra.begin(), extra.end());
    // Raw 32-bit float samples go to stdout ("-"), with channels interleaved frame by frame.
    args.insert(args.end(), {"-f", "f32le", "-"});
    const ProcessResult r = runProcess("ffmpeg", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The count rounds down, so a trailing partial sample is dropped.
    std::vector<float> out(r.out.size() / sizeof(float));
    std::memcpy(out.data(), r.out.data(), out.size() * sizeof(float));
    return out;
}

// Energy of `frequency` in one channel, by correlation with a sine and cosine.
double toneLevel(const std::vector<float>& x, int channels, int channel, int rate,
                 double frequency) {
    // For a sine of amplitude A at `frequency`, s and c sum to about A·n/2 in quadrature, so
    // 2·hypot/n gives about A whatever the phase. A source at 1/8 of full scale gives about 0.125.
    double s = 0, c = 0;
    size_t n = 0;
    // Only one channel's samples are visited; n counts frames, so t is time in frames, not in
    // interleaved samples.
    for (size_t i = channel; i < x.size(); i += channels, ++n) {
        const double t = 2 * M_PI * frequency * double(n) / rate;
        s += x[i] * std::sin(t);
        c += x[i] * std::cos(t);
    }
    // An empty or too short signal gives 0 rather than a division by zero.
    return n ? 2 * std::hypot(s, c) / double(n) : 0;
}

TEST(Convert_mp3_wav, StereoMp3BecomesMono44k16BitWav) {
    const std::string mp3 = make(
        "stereo48k.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                          "-ac", "2", "-c:a", "libmp3lame"});
    const std::string out = scratchDir() + "/kit-converted.wav";
    // An older file at the destination is replaced.
    QFile old(QString::fromStdString(out));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // 100000 bytes of 'x' is far more than the result's header. If the file were appended to, or
    // not truncated, the probe or the decode below would fail.
    old.write(QByteArray(100000, 'x'));
    old.close();

    ASSERT_TRUE(Convert_mp3_wav::convertToWav(urlOf(mp3), urlOf(out)));
    const QJsonObject probe = ffprobe(out);
    const QJsonObject audio = probeStream(probe, "audio");
    EXPECT_EQ(audio.value("codec_name").toString(), "pcm_s16le");
    EXPECT_EQ(probeNumber(audio.value("sample_rate")), 44100);
    EXPECT_EQ(probeNumber(audio.value("channels")), 1);
    // The tolerance is 1% of the source's length, for example ±0.02 s on a 2 s source.
    EXPECT_NEAR(probeDuration(probe), probeDuration(ffprobe(mp3)),
                probeDuration(ffprobe(mp3)) * 0.01);
    EXPECT_GT(toneLevel(decode(out), 1, 0, 44100, 440),
              0.08);  // the source is at 1/8 of full scale
}

TEST(Convert_mp3_wav, UndecodableSourceFails) {
    const std::string out = scratchDir() + "/kit-never.wav";
    EXPECT_FALSE(Convert_mp3_wav::convertToWav(urlOf(fixturePath(Fixture::TextAsMp4)), urlOf(out)));
    // A failed conversion must not leave even a partial file behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
}

TEST(BLConverter, MixesEverySoundTrackTo8kStereo) {
    const std::string out = scratchDir() + "/kit-mixed.wav";
    // The promise is fulfilled from the completion callback. get() below blocks until the
    // conversion reports.
    std::promise<std::optional<BLError>> done;
    BLConverter::convetM4aToWav(urlOf(fixturePath(Fixture::TwoAudioMovie)), urlOf(out),
                                [&](std::optional<BLError> e) { done.set_value(e); });
    const auto error = done.get_future().get();
    // gtest evaluates the streamed message only when the assertion fails, so error is dereferenced
    // only when it holds a value.
    ASSERT_FALSE(error) << error->summary();
    const QJsonObject probe = ffprobe(out);
    // Two source tracks in, one audio stream out: they are mixed, not kept side by side.
    ASSERT_EQ(probeStreamCount(probe, "audio"), 1);
    const QJsonObject audio = probeStream(probe, "audio");
    EXPECT_EQ(audio.value("codec_name").toString(), "pcm_s16le");
    EXPECT_EQ(probeNumber(audio.value("sample_rate")), 8000);
    EXPECT_EQ(probeNumber(audio.value("channels")), 2);
    // Both tracks (440 Hz and 880 Hz) are in the mix, in both channels.
    const auto samples = decode(out);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_GT(toneLevel(samples, 2, ch, 8000, 440), 0.05) << "channel " << ch;
        EXPECT_GT(toneLevel(samples, 2, ch, 8000, 880), 0.05) << "channel " << ch;
    }

    // The second call feeds a text file posing as MP4; the callback must receive an error.
    std::promise<std::optional<BLError>> failed;
    BLConverter::convetM4aToWav(urlOf(fixturePath(Fixture::TextAsMp4)),
                                urlOf(scratchDir() + "/kit-nothing.wav"),
                                [&](std::optional<BLError> e) { failed.set_value(e); });
    EXPECT_TRUE(failed.get_future().get());
}

struct Prepared {
    std::optional<BLError> error;
    QString folder;
};

// Runs one prepareWav job and blocks until it completes. The completion captures `done` by
// reference, which holds only because this function waits on the future before returning.
Prepared prepare(const std::string& source, double from, double to, bool failDirect,
                 QTemporaryDir& dir) {
    BLAudioKit::WavPreparation job;
    job.folder = dir.path();
    job.asset = FileAsset::open(source);
    job.range = TimeRange::fromStartEnd(MediaTime::fromSeconds(from), MediaTime::fromSeconds(to));
    // A fresh stop flag that is never set, so the job runs to its end.
    job.stop = std::make_shared<BLBool>();
    // The M4A fallback test below sets failDirect.
    job.failDirectExport = failDirect;
    std::promise<std::optional<BLError>> done;
    job.completion = [&](std::optional<BLError> e) { done.set_value(e); };
    BLAudioKit::prepareWav(std::move(job));
    return {done.get_future().get(), dir.path()};
}

// The selection 0.5–2.0 s at 44100 Hz covers samples 22050 to 88200, or 66150 frames. Two channels
// make 132300 floats, compared against ffmpeg's own trim of the same range.
TEST(BLAudioKit, TempWavHoldsExactlyTheSelection) {
    const std::string wav = fixturePath(Fixture::Wav);  // 3 s, 44.1 kHz stereo
    QTemporaryDir dir;
    // A leftover from an earlier job is replaced, not appended to.
    QFile leftover(BLAudioKit::workFile(dir.path(), BLAudioKit::kTempWav));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    // Half a megabyte of 0x01 bytes. Any of it surviving would change the size or the samples
    // checked below.
    leftover.write(QByteArray(500000, '\1'));
    leftover.close();

    const Prepared p = prepare(wav, 0.5, 2.0, false, dir);
    ASSERT_FALSE(p.error) << p.error->summary();
    const std::string temp = BLAudioKit::workFile(dir.path(), BLAudioKit::kTempWav).toStdString();
    const auto got = decode(temp);
    const auto want = decode(wav, {"-af", "atrim=start_sample=22050:end_sample=88200"});
    ASSERT_EQ(got.size(), want.size());
    ASSERT_EQ(got.size(), size_t(66150 * 2));
    double worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, double(std::abs(got[i] - want[i])));
    // 1e-4 is below one step of 16-bit PCM (about 3e-5 per step), so only rounding differences
    // pass.
    EXPECT_LT(worst, 1e-4);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // An unreadable or missing file gives an empty array, which fails the comparisons rather than
    // throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList folderEntries(const QString& folder) {
    // Hidden files are listed too, so a leftover dot file would show up.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The whole of a plain PCM WAV file is copied over behind the engine's own
// header; the file must be the one the engine writes, byte for byte, and the
// copy must be taken only where the engine would pass the samples through.
struct WholeWav {
    // Used both as the gtest case name and to pick the ChunkAfterSamples special case.
    const char* name;
    std::vector<std::string> recipe;  // ffmpeg arguments before the output
    bool copied;
};

// gtest calls this to print a parameter in failure messages, instead of dumping its raw bytes.
void PrintTo(const WholeWav& c, std::ostream* os) {
    *os << c.name;
}

class WholeWavPreparation : public testing::TestWithParam<WholeWav> {};

struct WholePrepared {
    std::optional<BLError> error;
    bool copied = false;
    float lastProgress = 0;
};

// Prepares the whole asset, from zero to its duration. stopFirst sets the stop flag before the job
// starts. The shared copy flag and the last progress value are read only after completion.
WholePrepared prepareWhole(const std::string& source, bool allowCopy, const QString& folder,
                           bool stopFirst = false) {
    BLAudioKit::WavPreparation job;
    job.folder = folder;
    job.asset = FileAsset::open(source);
    job.range = TimeRange(MediaTime::zero(), job.asset->duration());
    job.stop = std::make_shared<BLBool>();
    job.stop->setBoolValue(stopFirst);
    job.allowSampleCopy = allowCopy;
    job.samplesCopied = std::make_shared<std::atomic<bool>>(false);
    // A shared pointer keeps the value alive in every copy of the progress lambda, wherever the
    // job stores it.
    auto last = std::make_shared<std::atomic<float>>(0.0f);
    job.progress = [last](float f) { last->store(f); };
    std::promise<std::optional<BLError>> done;
    job.completion = [&](std::optional<BLError> e) { done.set_value(e); };
    // A handle is kept here because `job`, and its own pointer, is moved into prepareWav.
    auto copied = job.samplesCopied;
    BLAudioKit::prepareWav(std::move(job));
    WholePrepared r;
    r.error = done.get_future().get();
    r.copied = copied->load();
    r.lastProgress = last->load();
    return r;
}

TEST_P(WholeWavPreparation, CopyWritesTheEnginesFile) {
    const WholeWav& c = GetParam();
    std::string source = make(std::string("whole-") + c.name + ".wav", c.recipe);
    // Builds a variant with a chunk after the data, where the copy must decline.
    if (std::string(c.name) == "ChunkAfterSamples") {
        // A chunk after the samples: the copy declines, the engine writes.
        const std::string with = scratchDir() + "/kit-whole-after-samples.wav";
        QByteArray bytes = fileBytes(QString::fromStdString(source));
        // A "JUNK" id, a little-endian size of 4 and four payload bytes make 12 bytes. The length
        // is given because the literal holds NUL bytes.
        bytes.append("JUNK\x04\0\0\0abcd", 12);
        // The RIFF size at offset 4 is the file length minus 8, written little-endian. For
        // example, a 44156-byte file gets 44148.
        const quint32 riff = static_cast<quint32>(bytes.size() - 8);
        for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
        QFile f(QString::fromStdString(with));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        source = with;
    }

    // Separate folders let the copy's and the engine's temp.wav be compared side by side.
    QTemporaryDir copyDir, engineDir;
    const QString copyTemp = BLAudioKit::workFile(copyDir.path(), BLAudioKit::kTempWav);
    const QString engineTemp = BLAudioKit::workFile(engineDir.path(), BLAudioKit::kTempWav);
    // A leftover from an earlier job is replaced, not appended to.
    QFile leftover(copyTemp);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write(QByteArray(300000, '\1'));
    leftover.close();

    const WholePrepared copy = prepareWhole(source, true, copyDir.path());
    ASSERT_FALSE(copy.error) << copy.error->summary();
    EXPECT_EQ(copy.copied, c.copied);
    if (c.copied) {
        // Full progress is only required when the copy path was the one taken.
        EXPECT_EQ(copy.lastProgress, 1.0f);
    }
    const WholePrepared engine = prepareWhole(source, false, engineDir.path());
    ASSERT_FALSE(engine.error) << engine.error->summary();
    EXPECT_FALSE(engine.copied);

    const QByteArray expected = fileBytes(engineTemp);
    // More than a bare 44-byte header, so there are samples to compare.
    ASSERT_GT(expected.size(), 44);
    EXPECT_TRUE(fileBytes(copyTemp) == expected) << "temp.wav differs from the engine's";
    // The engine's samples are the source's: the file is what was asked for.
    EXPECT_EQ(decode(copyTemp.toStdString()), decode(source));
    // Nothing but temp.wav is left (the format sample is gone).
    EXPECT_EQ(folderEntries(copyDir.path()), QStringList{BLAudioKit::kTempWav});
}

// Each case names its recipe and whether the sample copy is expected to be taken.
const WholeWav kWholeWavs[] = {
    {"Stereo16",
     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1.3", "-ac", "2", "-c:a",
      "pcm_s16le"},
     true},
    // An odd number of bytes of samples: the file ends with a pad byte.
    {"Mono8BitOddLength",
     {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=8000", "-af", "atrim=end_sample=2401",
      "-c:a", "pcm_u8"},
     true},
    // Above 16 bits the engine writes the extensible form.
    {"Stereo24At48k",
     {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=0.7", "-ac", "2", "-c:a",
      "pcm_s24le"},
     true},
    {"Mono32At96k",
     {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=96000:duration=0.4", "-c:a",
      "pcm_s32le"},
     true},
    // Six channels come in the extensible form.
    {"SixChannels16",
     {"-f", "lavfi", "-i", "sine=frequency=700:sample_rate=22050:duration=0.5", "-ac", "6", "-c:a",
      "pcm_s16le"},
     true},
    // Tags before the samples, which the engine does not carry over.
    {"WithTags",
     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.5", "-metadata",
      "title=Brindle", "-metadata", "artist=Test", "-c:a", "pcm_s16le"},
     true},
    // Float samples get a sample count in the header: the engine writes them.
    {"Float",
     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.5", "-c:a",
      "pcm_f32le"},
     false},
    {"ChunkAfterSamples",
     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.5", "-c:a",
      "pcm_s16le"},
     false},
};
// The case name becomes the test name, so every name must be letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(BLAudioKit, WholeWavPreparation, testing::ValuesIn(kWholeWavs),
                         [](const testing::TestParamInfo<WholeWav>& info) {
                             return std::string(info.param.name);
                         });

// A stop before the job: nothing is written and nothing is left behind.
TEST(BLAudioKit, StoppedCopyLeavesNothing) {
    const std::string source =
        make("whole-Stereo16.wav",
             {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1.3", "-ac", "2",
              "-c:a", "pcm_s16le"});
    QTemporaryDir dir;
    // The stop is set before the job starts: it must fail, copy nothing and leave the folder
    // empty.
    const WholePrepared p = prepareWhole(source, true, dir.path(), true);
    EXPECT_TRUE(p.error);
    EXPECT_FALSE(p.copied);
    EXPECT_EQ(folderEntries(dir.path()), QStringList{});
}

TEST(BLAudioKit, FallbackThroughM4aLeavesOnlyTempWav) {
    QTemporaryDir dir;
    // failDirect forces the path through the M4A converter.
    const Prepared p = prepare(fixturePath(Fixture::M4a), 0.5, 2.5, true, dir);
    ASSERT_FALSE(p.error) << p.error->summary();
    const QString temp = BLAudioKit::workFile(dir.path(), BLAudioKit::kTempWav);
    EXPECT_TRUE(QFile::exists(temp));
    EXPECT_FALSE(QFile::exists(BLAudioKit::workFile(dir.path(), BLAudioKit::kTemp2Wav)));
    const QJsonObject probe = ffprobe(temp.toStdString());
    EXPECT_EQ(probeStream(probe, "audio").value("codec_name").toString(), "pcm_s16le");
    // The fallback goes through the 8 kHz converter; the length is the selection's.
    EXPECT_NEAR(probeDuration(probe), 2.0, 0.03);
    EXPECT_GT(toneLevel(decode(temp.toStdString()), 2, 0, 8000, 440), 0.05);
}

}  // namespace

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The command line runs the same chains as the window's tools: same bytes out.
TEST(SoundChains, CommandLineWritesWhatTheOperationsWrite) {
    const std::string wav = fixturePath(Fixture::Wav);
    QTemporaryDir dir;

    bool ok = false;
    QUrl noise;
    // ok is checked right after the call, so the callback must have run by the time
    // runNoiseReduction returns.
    BLAudioKit::runNoiseReduction(dir.path(), QString::fromStdString(wav), [&](bool s, QUrl u) {
        ok = s;
        noise = u;
    });
    ASSERT_TRUE(ok);
    const std::string cliDenoised = dir.path().toStdString() + "/cli-denoised.wav";
    ProcessResult r = runCli({"denoise", wav, "-o", cliDenoised, "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(bytesOf(QString::fromStdString(cliDenoised)), bytesOf(noise.toLocalFile()));

    // The same 0.5–2.5 s selection as the CLI's --from and --to below.
    const Prepared p = prepare(wav, 0.5, 2.5, false, dir);
    ASSERT_FALSE(p.error);
    const QString pitched = dir.path() + "/kit-pitched.wav";
    ASSERT_EQ(
        BLSoundkit::changer(BLAudioKit::workFile(dir.path(), BLAudioKit::kTempWav).toStdString(),
                            pitched.toStdString(), 1.0, 5, 10, {}),
        1);
    const std::string cliPitched = dir.path().toStdString() + "/cli-pitched.wav";
    r = runCli({"voice", wav, "-o", cliPitched, "--from", "0.5", "--to", "2.5", "--pitch", "5",
                "--rate", "10", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(bytesOf(QString::fromStdString(cliPitched)), bytesOf(pitched));
}

}  // namespace

// The window's work folder: one per process in $XDG_DATA_HOME/brindle; at
// start the folders of processes that no longer run and the older versions'
// data folder go, a running process's folder stays; at quit this process's goes.
TEST(WorkFolders, OnePerProcessClearedAtQuitAndAfterACrash) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // isNull tells "unset" from "set but empty", so the variable is restored to the same state.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const QString data = home.filePath(QStringLiteral("brindle"));
    EXPECT_EQ(BLAudioKit::dataFolder(), data);
    const QString mine = BLAudioKit::defaultWorkFolder();
    EXPECT_EQ(mine, data + QStringLiteral("/work-") +
                        QString::number(QCoreApplication::applicationPid()));
    EXPECT_TRUE(QDir(mine).exists());

    // A process that has ended (a child reaped here), and one that runs
    // (this test's parent).
    const pid_t gonePid = ::fork();
    // _exit ends the child without running atexit handlers or flushing the test's stdio buffers.
    if (gonePid == 0) ::_exit(0);
    ASSERT_GT(gonePid, 0);
    // Reaping the child means its pid no longer names a running process.
    ASSERT_EQ(::waitpid(gonePid, nullptr, 0), gonePid);
    const auto leave = [&](const QString& folder) {
        QDir().mkpath(data + "/" + folder);
        QFile f(data + "/" + folder + "/noise.wav");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left");
    };
    leave(QStringLiteral("work-%1").arg(gonePid));
    leave(QStringLiteral("work-%1").arg(::getppid()));
    // A folder named "brindle" inside the data folder stands for the older versions' data.
    leave(QStringLiteral("brindle"));
    // A name without a number is not treated as a process folder, so it must stay.
    leave(QStringLiteral("work-notapid"));
    QFile mineFile(mine + "/noise.wav");
    ASSERT_TRUE(mineFile.open(QIODevice::WriteOnly));
    mineFile.close();

    // Exactly two go: the ended child's folder and the "brindle" folder. The parent's, this
    // process's and the non-numeric folder remain.
    EXPECT_EQ(BLAudioKit::clearAbandonedWorkFolders(), 2);
    QStringList left = QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    left.sort();
    QStringList want{QStringLiteral("work-%1").arg(::getppid()), QStringLiteral("work-notapid"),
                     QStringLiteral("work-%1").arg(QCoreApplication::applicationPid())};
    want.sort();
    EXPECT_EQ(left, want);

    // Only this process's folder is removed; the running parent's must survive.
    BLAudioKit::removeWorkFolder();
    EXPECT_FALSE(QDir(mine).exists());
    EXPECT_TRUE(QDir(data + QStringLiteral("/work-%1").arg(::getppid())).exists());
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}
