// Several inputs in one command: one job each into an output folder, named
// from a template, run side by side, summed up in a table; and the cut route
// flags of trim and join.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Probe.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using test::entriesOf;
using test::ProcessResult;

// A small movie of `seconds`, in the container `name`'s extension says.
std::string smallMovie(const std::string& name, int seconds = 2) {
    return test::makeFixture(
        "batch-" + std::to_string(seconds) + "s-" + name,
        {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=" + std::to_string(seconds),
         "-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds), "-c:v",
         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// `source` copied into `dir` as `name`.
std::string copyAs(const std::string& source, const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    return path;
}

int lineCount(const std::string& text) {
    return int(std::count(text.begin(), text.end(), '\n'));
}

// The summary row that starts with `input`, or empty.
std::string rowOf(const std::string& out, const std::string& input) {
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        if (line.rfind(input + " ", 0) == 0) return line;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

std::vector<std::string> withArgs(std::vector<std::string> args,
                                  const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Five inputs, one missing: the four others are written, each a movie of the
// selection's length in its own container (an mkv, which trim cannot write,
// becomes an mp4); the summary names the missing one; exit 1.
TEST(Batch, OneMissingInputFailsAloneAndTheSummarySaysSo) {
    const std::string in = test::freshDir("batch-accept-in");
    const std::string out = test::freshDir("batch-accept-out");
    const std::vector<std::string> inputs{
        copyAs(smallMovie("a.mp4", 3), in, "a.mp4"), copyAs(smallMovie("a.mp4", 3), in, "b.mov"),
        in + "/gone.mp4", copyAs(smallMovie("c.mkv", 3), in, "c.mkv"),
        copyAs(smallMovie("a.mp4", 3), in, "d.m4v")};
    const ProcessResult r = test::runCli(withArgs(
        {"trim"}, withArgs(inputs, {"-O", out, "--from", "0.5", "--to", "2.5", "-q", "-j", "2"})));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(entriesOf(out), (std::vector<std::string>{"a.mp4", "b.mov", "c.mp4", "d.m4v"}));
    const std::pair<const char*, const char*> written[] = {
        {"a.mp4", "a.mp4"}, {"b.mov", "b.mov"}, {"c.mkv", "c.mp4"}, {"d.m4v", "d.m4v"}};
    for (const auto& [input, output] : written) {
        SCOPED_TRACE(output);
        const QJsonObject probe = test::ffprobe(out + "/" + output);
        EXPECT_EQ(test::probeStreamCount(probe, "video"), 1);
        EXPECT_EQ(test::probeStreamCount(probe, "audio"), 1);
        EXPECT_NEAR(test::probeDuration(probe), 2.0, 0.15);
        const std::string row = rowOf(r.out, in + "/" + input);
        EXPECT_NE(row.find(out + "/" + output), std::string::npos) << r.out;
        EXPECT_EQ(row.substr(row.size() - 4), "  ok") << r.out;
    }
    const std::string gone = rowOf(r.out, in + "/gone.mp4");
    EXPECT_NE(gone.find(out + "/gone.mp4"), std::string::npos) << r.out;
    EXPECT_NE(gone.find("failed: com.brindle"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n4 ok, 1 failed\n"), std::string::npos) << r.out;
    // The failure's usual one line, and nothing else.
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("brindle-cli: " + in + "/gone.mp4: com.brindle"), std::string::npos)
        << r.err;
}

// The names and types of the outputs: the template's fields, --format, the
// input's own type when the command writes it, else the command's usual one.
TEST(Batch, TemplateAndFormatNameTheOutputs) {
    const std::string in = test::freshDir("batch-names-in");
    const std::string a = copyAs(smallMovie("a.mp4"), in, "a.mp4");
    const std::string b = copyAs(smallMovie("c.mkv"), in, "b.mkv");
    struct Case {
        std::vector<std::string> args;  // after the inputs
        std::vector<std::string> files;
        const char* formatName;  // what ffprobe calls the first file's container
    };
    const std::vector<Case> cases{
        {{"trim"}, {"a.mp4", "b.mp4"}, "mp4"},
        {{"trim", "--name", "{n}-{name}-cut.{ext}"}, {"1-a-cut.mp4", "2-b-cut.mp4"}, "mp4"},
        {{"trim", "--format", "mov"}, {"a.mov", "b.mov"}, "mov"},
        {{"trim", "--name", "clip{n}.{ext}", "--format", "m4v"}, {"clip1.m4v", "clip2.m4v"}, "mp4"},
        // Matroska is written when named, not for being the input's own type.
        {{"trim", "--format", "mkv"}, {"a.mkv", "b.mkv"}, "matroska"},
        {{"extract-audio"}, {"a.m4a", "b.m4a"}, "m4a"},
        {{"extract-audio", "--format", "wav", "--name", "{name}-sound.{ext}"},
         {"a-sound.wav", "b-sound.wav"},
         "wav"},
        {{"gif", "--to", "0.5", "--scale", "0.5"}, {"a.gif", "b.gif"}, "gif"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string out = test::freshDir("batch-names-out-" + std::to_string(i));
        std::vector<std::string> args{c.args.front(), a, b, "-O", out, "-q"};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult r = test::runCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(entriesOf(out), c.files);
        if (entriesOf(out).empty()) continue;
        const QJsonObject probe = test::ffprobe(out + "/" + c.files.front());
        const QString formats = probe.value("format").toObject().value("format_name").toString();
        EXPECT_TRUE(formats.split(',').contains(c.formatName)) << formats.toStdString();
        EXPECT_NE(r.out.find("\n2 ok\n"), std::string::npos) << r.out;
    }
}

// A command line that cannot work as a whole is refused before any job runs:
// exit 2, nothing written, nothing on stdout.
TEST(Batch, MisuseIsAUsageErrorAndWritesNothing) {
    const std::string in = test::freshDir("batch-misuse-in");
    const std::string a = copyAs(smallMovie("a.mp4"), in, "a.mp4");
    const std::string b = copyAs(smallMovie("a.mp4"), in, "b.mp4");
    fs::create_directories(in + "/sub");
    const std::string subA = copyAs(smallMovie("a.mp4"), in + "/sub", "a.mp4");
    const std::string aMov = copyAs(smallMovie("a.mp4"), in, "a.mov");
    const std::string two = copyAs(smallMovie("a.mp4"), in, "2.mp4");
    const std::string out = test::freshDir("batch-misuse-out");
    const std::vector<std::string> inputs = entriesOf(in);
    struct Case {
        const char* why;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases{
        {"-o with several inputs", {"trim", a, b, "-o", out + "/x.mp4"}},
        {"several inputs, no -O", {"trim", a, b}},
        {"-O and -o", {"trim", a, "-O", out, "-o", out + "/x.mp4"}},
        {"no such folder", {"trim", a, b, "-O", out + "/nowhere"}},
        {"a template without {name} or {n}", {"trim", a, b, "-O", out, "--name", "same.{ext}"}},
        {"an unknown field", {"trim", a, b, "-O", out, "--name", "{title}.{ext}"}},
        {"a name without a type", {"trim", a, b, "-O", out, "--name", "{name}"}},
        {"a name of another type", {"trim", a, b, "-O", out, "--name", "{name}.wav"}},
        {"same name from two folders", {"trim", a, subA, "-O", out}},
        {"same name after --format", {"trim", a, aMov, "-O", out, "--format", "mp4"}},
        {"one job writing over another's input", {"trim", two, a, "-O", in, "--name", "{n}.{ext}"}},
        {"a type trim does not write", {"trim", a, b, "-O", out, "--format", "gif"}},
        {"-j 0", {"trim", a, b, "-O", out, "-j", "0"}},
        {"-j 17", {"trim", a, b, "-O", out, "-j", "17"}},
        {"a bad time", {"trim", a, b, "-O", out, "--to", "soon"}},
        {"both cut routes", {"trim", a, b, "-O", out, "--fast", "--exact-reencode"}},
        {"an unknown option", {"voice", a, b, "-O", out, "--fast"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult r = test::runCli(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: brindle-cli"), std::string::npos) << r.err;
        EXPECT_TRUE(entriesOf(out).empty());
        EXPECT_EQ(entriesOf(in), inputs);
    }
}

// Two at a time gives what one at a time gives. A trim's fast cut: copied
// pictures and sound, ends encoded by x264, whose output does not depend on
// how busy the machine is.
TEST(Batch, ParallelJobsWriteTheSameAsOneAtATime) {
    const std::string in = test::freshDir("batch-parallel-in");
    std::vector<std::string> args{"trim"};
    for (const char* name : {"p.mp4", "q.mp4", "r.mp4"})
        args.push_back(copyAs(smallMovie("a.mp4", 3), in, name));
    args.insert(args.end(), {"--from", "0.5", "--to", "2.5", "-q", "-O"});
    std::vector<std::vector<std::string>> streams[2];
    for (const int jobs : {1, 2}) {
        const std::string out = test::freshDir("batch-parallel-" + std::to_string(jobs));
        const ProcessResult r = test::runCli(withArgs(args, {out, "-j", std::to_string(jobs)}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(entriesOf(out), (std::vector<std::string>{"p.mp4", "q.mp4", "r.mp4"}));
        for (const std::string& name : entriesOf(out)) {
            // The decoded pictures and sound, not the container's dates.
            const ProcessResult md5 = test::runProcess(
                "ffmpeg", {"-v", "error", "-i", out + "/" + name, "-f", "streamhash", "-"});
            ASSERT_EQ(md5.exitCode, 0) << md5.err;
            streams[jobs - 1].push_back({name, md5.out});
        }
    }
    EXPECT_EQ(streams[0], streams[1]);
}

// Ctrl-C stops every running job, starts none of the queued ones, and leaves
// no partial output and no work file: 130, every job "stopped" or "skipped".
TEST(Batch, InterruptStopsEveryJobAndLeavesNothing) {
    const std::string longMovie = test::makeFixture(
        "safe-movie-60s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=60",
                               "-f", "lavfi", "-i", "sine=duration=60", "-c:v", "libx264",
                               "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    const std::string in = test::freshDir("batch-stop-in");
    const std::string out = test::freshDir("batch-stop-out");
    const std::string temp = test::freshDir("batch-stop-temp");
    std::vector<std::string> args{"trim"};
    for (const char* name : {"l1.mp4", "l2.mp4", "l3.mp4"}) {
        fs::create_symlink(longMovie, in + "/" + name);
        args.push_back(in + "/" + name);
    }
    for (const char* arg : {"--scale", "0.5", "-q", "-j", "2", "-O"}) args.push_back(arg);
    args.push_back(out);
    test::Child p(test::cliProgram(), args, {{}, {{"TMPDIR", temp}}});
    ASSERT_TRUE(p.started()) << p.err();
    // Both running jobs have written something before the signal.
    auto written = [&] {
        int files = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(out, ec)) {
            std::error_code sizeError;
            const auto size = e.file_size(sizeError);
            if (!sizeError && size > 0) ++files;
        }
        return files;
    };
    QElapsedTimer timer;
    timer.start();
    while (written() < 2 && timer.elapsed() < 120000 && !p.waitForExit(5)) {
    }
    ASSERT_EQ(written(), 2) << "the jobs were not seen running: " << p.err();
    ASSERT_TRUE(p.signal(SIGINT));
    ASSERT_TRUE(p.waitForExit(120000)) << "the batch did not stop";
    const std::string& stdOut = p.out();
    const std::string& err = p.err();
    EXPECT_EQ(p.endingSignal(), 0);
    EXPECT_EQ(p.exitCode(), 130) << err;
    EXPECT_TRUE(entriesOf(out).empty()) << "left behind: " << entriesOf(out).front();
    EXPECT_TRUE(entriesOf(temp).empty()) << "a work file was left in the temporary folder";
    for (const char* name : {"l1.mp4", "l2.mp4"})
        EXPECT_NE(rowOf(stdOut, in + "/" + name).find(" stopped"), std::string::npos) << stdOut;
    EXPECT_NE(rowOf(stdOut, in + "/l3.mp4").find(" skipped"), std::string::npos) << stdOut;
    EXPECT_NE(stdOut.find("\n0 ok, 2 stopped, 1 skipped\n"), std::string::npos) << stdOut;
}

// One input with -o stays the single job it always was: no summary.
TEST(Batch, OneInputWithOutputStaysASingleJob) {
    const std::string out = test::freshDir("batch-single") + "/one.mp4";
    const ProcessResult r =
        test::runCli({"trim", smallMovie("a.mp4"), "-o", out, "--to", "1", "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_NEAR(test::probeDuration(test::ffprobe(out)), 1.0, 0.15);
}

// info describes each file it is given, the missing ones failing alone.
TEST(Batch, InfoDescribesEveryFile) {
    const std::string a = smallMovie("a.mp4");
    const std::string mkv = smallMovie("c.mkv");
    const std::string gone = test::freshDir("batch-info") + "/gone.mp4";
    ProcessResult r = test::runCli({"info", a, gone, mkv});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find(a + "\n  duration 2.0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(mkv + "\n  duration 2.0"), std::string::npos) << r.out;
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(gone), std::string::npos) << r.err;
    r = test::runCli({"info", a, mkv, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
    ASSERT_TRUE(json.isArray()) << r.out;
    ASSERT_EQ(json.array().size(), 2);
    EXPECT_EQ(json.array()[1].toObject().value("file").toString().toStdString(), mkv);
}

// --fast (the default) and --exact-reencode: both cut trim and join to the
// same length; together they are refused, and commands without a cut route
// take neither.
TEST(Batch, CutRouteFlags) {
    const std::string a = smallMovie("a.mp4", 3);
    const std::string dir = test::freshDir("batch-route");
    struct Case {
        std::vector<std::string> args;  // after "-o OUT"
        int exitCode;
        double seconds;  // of the output, when written
    };
    const std::vector<Case> cases{
        {{"trim", a, "--from", "0.5", "--to", "2", "--exact-reencode"}, 0, 1.5},
        {{"trim", a, "--from", "0.5", "--to", "2", "--fast"}, 0, 1.5},
        {{"join", a, a, "--exact-reencode"}, 0, 6.0},
        {{"join", a, a, "--fast"}, 0, 6.0},
        {{"trim", a, "--fast", "--exact-reencode"}, 2, 0},
        {{"join", a, a, "--exact-reencode", "--fast"}, 2, 0},
        {{"crop", a, "--rect", "0,0,80,60", "--exact-reencode"}, 2, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const std::string out = dir + "/out" + std::to_string(i) + ".mp4";
        const ProcessResult r = test::runCli(withArgs(c.args, {"-o", out, "-q"}));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode != 0) {
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        const QJsonObject probe = test::ffprobe(out);
        EXPECT_NEAR(test::probeDuration(probe), c.seconds, 0.15);
    }
}

// A batch cuts fast by default and nobody watches each job: where a job
// cannot cut fast, it says so as a warning even without --fast.
TEST(Batch, FallbacksFromTheFastCutAreSaid) {
    // MPEG-4 Visual (mpeg4) pictures are never cut fast.
    const std::string part2 = test::makeFixture(
        "batch-part2.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=2", "-c:v", "mpeg4"});
    const std::string h264 = smallMovie("fast.mp4", 3);
    const std::string dir = test::freshDir("batch-fallback");
    const ProcessResult r =
        test::runCli({"trim", part2, h264, "-O", dir, "--from", "0.5", "--to", "1.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string warning = "brindle-cli: " + part2 + ": warning: ";
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    // The job that was cut fast has nothing to warn about.
    EXPECT_EQ(r.err.find("brindle-cli: " + h264 + ": warning: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace brindle
