/*
 * Tests the gif command by running the command-line program and inspecting its output with ffprobe
 * and a raw byte search. outDir gives each test an empty folder, and probeGif turns a written GIF
 * into GifFacts: size, frame count, per-frame delays and loop count. The three tests cover these
 * cases: option combinations mapped to expected facts; bad command lines and unreadable inputs
 * that must fail with a message and write nothing; and SIGINT mid-job, which must leave either
 * nothing or a complete, shorter GIF.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Fixtures.h"

namespace brindle {
namespace {

using test::Fixture;
using test::ProcessResult;

// Removes any earlier contents before recreating the folder, so checks that list the folder see
// only what the current test wrote.
std::string outDir(const std::string& name) {
    const std::string dir = test::scratchDir() + "/gif-" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

struct GifFacts {
    // The defaults flag failed probes: frames stays -1 when the first ffprobe call fails, and loop
    // stays -2 when the file cannot be opened.
    int frames = -1;
    int width = 0;
    int height = 0;
    std::vector<int> delays;  // hundredths
    int loop = -2;            // the NETSCAPE2.0 count; -1 when the file has no loop block
};

GifFacts probeGif(const std::string& path) {
    GifFacts facts;
    ProcessResult r = test::runProcess(
        "ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames,width,height", "-of", "csv=p=0", path});
    const auto fields = QString::fromStdString(r.out).trimmed().split(',');
    // Requires exactly three comma-separated fields, read as width, height, frame count; otherwise
    // the defaults are returned and the frame assertion fails.
    if (r.exitCode != 0 || fields.size() != 3) return facts;
    facts.width = fields[0].toInt();
    facts.height = fields[1].toInt();
    facts.frames = fields[2].toInt();
    r = test::runProcess(
        "ffprobe", {"-v", "error", "-show_entries", "frame=pkt_duration", "-of", "csv=p=0", path});
    // Each non-empty output line is one frame's duration; for a GIF these are hundredths of a
    // second, so a 0.1 s delay reads as 10.
    for (const auto& line : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts))
        facts.delays.push_back(line.trimmed().toInt());
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf("NETSCAPE2.0");
        // In the GIF application extension, the 11 identifier bytes are followed by a block size
        // byte and a sub-block id byte. The loop count is the little-endian 16-bit value at
        // offsets 13 and 14, so bytes 3, 0 give 3.
        facts.loop = at < 0 ? -1 : uint8_t(bytes[at + 13]) | (uint8_t(bytes[at + 14]) << 8);
    }
    return facts;
}

TEST(GifCommand, WritesTheRangeWithScaleDelayAndLoop) {
    const std::string movie = test::fixturePath(Fixture::Movie);  // 3 s, 320 x 240
    const std::string dir = outDir("options");
    struct Case {
        std::vector<std::string> options;
        int frames, width, delay, loop;
    };
    // Expected facts per case: frames, width, per-frame delay in hundredths, and loop count, where
    // -1 means no loop block was written.
    const std::vector<Case> cases = {
        {{}, 18, 320, 5, 0},  // the whole 3 s at 6 a second, forever, 0.05 s
        {{"--loop", "forever", "--delay", "0.1"}, 18, 320, 10, 0},
        {{"--loop", "0", "--from", "1", "--to", "2"}, 6, 320, 5, -1},  // 0: play once
        {{"--loop", "3", "--scale", "0.5", "--from", "0:00:01.5"}, 6, 160, 5, 3},
    };
    for (const Case& c : cases) {
        const std::string out = dir + "/out.gif";
        std::vector<std::string> args = {"gif", movie, "-o", out, "-q"};
        // The case's options go after the fixed arguments; the same out.gif is overwritten on
        // every pass.
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string trace;
        for (const auto& o : c.options) trace += o + " ";
        SCOPED_TRACE(trace);
        const ProcessResult r = test::runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        const GifFacts facts = probeGif(out);
        EXPECT_EQ(facts.frames, c.frames);
        EXPECT_EQ(facts.width, c.width);
        // The fixture is 4:3, so height follows from width; with --scale 0.5, the width of 160
        // gives 160 * 3 / 4 = 120.
        EXPECT_EQ(facts.height, c.width * 3 / 4);
        // Every frame must carry the same delay; an 18-frame case expects eighteen copies of 5.
        EXPECT_EQ(facts.delays, std::vector<int>(c.frames, c.delay));
        EXPECT_EQ(facts.loop, c.loop);
    }
}

TEST(GifCommand, BadCommandLinesAndFailuresSayWhy) {
    const std::string movie = test::fixturePath(Fixture::Movie);
    const std::string dir = outDir("errors");
    const std::string out = dir + "/out.gif";
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"gif", movie}, 2, "-o OUT.gif is required"},
        {{"gif", movie, "-o", dir + "/out.mp4"}, 2, "gif writes .gif files"},
        {{"gif", movie, movie, "-o", out}, 2, "one input file"},
        {{"gif", movie, "-o", out, "--scale", "2"}, 2, "--scale"},
        {{"gif", movie, "-o", out, "--scale", "0"}, 2, "--scale"},
        {{"gif", movie, "-o", out, "--delay", "-1"}, 2, "--delay"},
        {{"gif", movie, "-o", out, "--loop", "-1"}, 2, "--loop"},
        {{"gif", movie, "-o", out, "--loop", "often"}, 2, "--loop"},
        {{"gif", movie, "-o", out, "--from", "soon"}, 2, "--from"},
        {{"gif", movie, "-o", out, "--quality", "0"}, 2, "--quality"},
        {{"gif", movie, "-o", out, "--quality", "101"}, 2, "--quality"},
        {{"gif", movie, "-o", out, "--quality", "best"}, 2, "--quality"},
        {{"gif", movie, "-o", out, "--fps", "3"}, 2, "unknown option --fps"},
        {{"gif", test::fixturePath(Fixture::TextAsMp4), "-o", out}, 1, "com.brindle 4113"},
        {{"gif", test::fixturePath(Fixture::Wav), "-o", out}, 1, "com.brindle 4097"},
        {{"gif", movie, "-o", dir + "/missing/out.gif"}, 1, "missing/out.gif: com.brindle 4097"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ProcessResult r = test::runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // No case may leave any file behind, not even a partial one from a failure after parsing
        // succeeded.
        EXPECT_TRUE(QDir(QString::fromStdString(dir)).entryList(QDir::Files).isEmpty());
    }
}

// Ctrl-C while frames are being written: the GIF keeps the frames so far.
// The work file is invisible until it is finished, so the signal goes at a
// few moments into the job (about 2 s long); at least one must land mid-way.
TEST(GifCommand, InterruptKeepsTheFramesMadeSoFar) {
    const std::string movie = test::scratchDir() + "/gif-interrupt-source.mp4";
    // The 200 s source is generated only once and reused across runs, since it lives in the shared
    // scratch folder.
    if (!std::filesystem::exists(movie))
        test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=5:duration=200", "-c:v",
                         "libx264", "-pix_fmt", "yuv420p", movie});
    const std::string dir = outDir("interrupt");
    const std::string out = dir + "/out.gif";
    int partial = 0;
    // The signal is tried at two different delays; partial counts the runs that left a GIF, and at
    // least one must.
    for (int delayMs : {300, 700}) {
        SCOPED_TRACE(delayMs);
        QFile::remove(QString::fromStdString(out));
        test::Child process(test::cliProgram(), {"gif", movie, "-o", out, "-q"});
        ASSERT_TRUE(process.started()) << process.err();
        // The delays count from the first frames reaching the job's hidden
        // work file, not from the start: a slow start (a loaded machine, a
        // sanitizer build) must not let the signal land before there is
        // anything to keep.
        const QDir folder(QString::fromStdString(dir));
        const auto written = [&] {
            for (const QFileInfo& f : folder.entryInfoList(QDir::Files | QDir::Hidden))
                if (f.size() > 0) return true;
            return false;
        };
        // Polls every 10 ms until some file, hidden ones included, holds bytes, or the process
        // exits on its own.
        while (!written() && !process.waitForExit(10)) {
        }
        // The wait doubles as the pause before the signal; if the job exits within delayMs, there
        // was nothing to interrupt.
        ASSERT_FALSE(process.waitForExit(delayMs)) << "the job ended before it was stopped";
        process.signal(SIGINT);
        ASSERT_TRUE(process.waitForExit(20000));
        // 130 is 128 plus SIGINT's value of 2.
        EXPECT_EQ(process.exitCode(), 130);
        const std::string& said = process.err();
        EXPECT_NE(said.find("stopped"), std::string::npos) << said;
        // This listing omits hidden files, so an empty result means no visible output was
        // produced.
        const QStringList left = QDir(QString::fromStdString(dir)).entryList(QDir::Files);
        if (left.isEmpty()) {
            // Stopped before the first frame: nothing at all is written.
            EXPECT_NE(said.find("nothing was written"), std::string::npos) << said;
            continue;
        }
        // Only the finished GIF is left, a shorter but whole animation.
        EXPECT_EQ(left, QStringList{"out.gif"});
        const GifFacts facts = probeGif(out);
        EXPECT_GE(facts.frames, 1);
        EXPECT_LT(facts.frames, 400);  // 200 s give 400 frames
        EXPECT_EQ(facts.width, 160);
        // Each frame in the kept GIF must carry its own delay entry.
        EXPECT_EQ(int(facts.delays.size()), facts.frames);
        ++partial;
    }
    EXPECT_GE(partial, 1);
}

}  // namespace
}  // namespace brindle
