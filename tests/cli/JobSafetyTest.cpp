// What every job owes the user's files, whatever goes wrong: it never writes
// over a file it reads, leaves an existing output as it was when it fails or
// is stopped, leaves no partial or work file, and says what failed in one line.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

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
using test::ProcessResult;

constexpr int kTimeoutMs = 60000;

std::string fresh(const std::string& name) {
    return test::freshDir("safe-" + name);
}

using test::bytesOf;
using test::entriesOf;

void writeFile(const std::string& path, const QByteArray& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

int lineCount(const std::string& text) {
    return int(std::count(text.begin(), text.end(), '\n'));
}

std::string movie() {
    return test::makeFixture(
        "safe-movie-10s.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=10", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
         "yuv420p", "-c:a", "aac"});
}

std::string sound(int seconds = 10) {
    return test::makeFixture(
        "safe-sound-" + std::to_string(seconds) + "s.wav",
        {"-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds), "-ac", "2"});
}

// One command per kind of job, writing `out` (the input is put in by the case).
struct Command {
    const char* name;
    std::string input;
    std::vector<std::string> rest;  // after "-o OUT"
    const char* extension;
};

std::vector<Command> commands() {
    return {
        {"denoise", sound(), {}, "wav"},
        {"voice", sound(), {"--pitch", "3"}, "wav"},
        {"tempo", sound(), {"--speed", "1.5"}, "wav"},
        {"trim", movie(), {"--to", "2"}, "mp4"},
        {"audio-join", sound(), {}, "wav"},
        {"mix", sound(), {}, "wav"},
        {"gif", movie(), {"--to", "2"}, "gif"},
    };
}

std::vector<std::string> argsFor(const Command& c, const std::string& input,
                                 const std::string& out) {
    std::vector<std::string> args{c.name, input};
    if (std::string(c.name) == "audio-join" || std::string(c.name) == "mix")
        args.push_back(sound(3));  // a second input
    args.insert(args.end(), {"-o", out, "-q"});
    args.insert(args.end(), c.rest.begin(), c.rest.end());
    return args;
}

// Every way of naming the input as the output is refused before anything is
// touched: the same path, "./x", "sub/../x", absolute, a symbolic and a hard
// link.
TEST(JobSafety, OutputThatIsAnInputIsRefusedUnderAnyName) {
    for (const Command& c : commands()) {
        const std::string dir = fresh(std::string("alias-") + c.name);
        const std::string name = std::string("in.") + c.extension;
        const std::string in = dir + "/" + name;
        // The input, under the output's extension (a GIF of a movie is still
        // a movie the demuxer reads).
        fs::copy_file(c.input, in);
        fs::create_directories(dir + "/sub");
        fs::create_symlink(in, dir + "/link." + c.extension);
        fs::create_hard_link(in, dir + "/hard." + c.extension);
        const QByteArray before = bytesOf(in);
        const std::vector<std::string> aliases{name,
                                               "./" + name,
                                               "sub/../" + name,
                                               in,
                                               "link." + std::string(c.extension),
                                               "hard." + std::string(c.extension)};
        for (const std::string& out : aliases) {
            SCOPED_TRACE(std::string(c.name) + " -o " + out);
            test::Child p(test::cliProgram(), argsFor(c, name, out), {dir, {}});
            ASSERT_TRUE(p.waitForExit(kTimeoutMs)) << p.err();
            const std::string& err = p.err();
            EXPECT_EQ(p.exitCode(), 1) << err;
            EXPECT_NE(err.find("com.brindle 4101"), std::string::npos) << err;
            EXPECT_EQ(lineCount(err), 1) << err;
            EXPECT_TRUE(bytesOf(in) == before) << "the input changed";
        }
        EXPECT_EQ(entriesOf(dir),
                  (std::vector<std::string>{"hard." + std::string(c.extension), name,
                                            "link." + std::string(c.extension), "sub"}));
    }
}

// A folder that cannot take the new file: a small file system mounted for the
// test (full), or one made to take nothing once the old output is in it
// (remounted read-only, or, for a user other than root, without write
// permission: root writes through permission bits).
class Folder {
  public:
    enum Kind { Full, Unwritable };
    Folder(Kind kind, const std::string& name) : kind_(kind), path_(fresh(name)) {
        if (kind == Unwritable && ::geteuid() != 0) {
            ready_ = true;
            return;
        }
        const ProcessResult r = test::runProcess(
            "mount",
            {"-t", "tmpfs", "-o", kind == Full ? "size=128k" : "size=64k", "tmpfs", path_});
        mounted_ = ready_ = r.exitCode == 0;
        why_ = r.err;
    }
    ~Folder() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, ignored);
        if (mounted_) test::runProcess("umount", {path_});
    }
    // From now on the folder takes no new file.
    void seal() {
        if (kind_ == Full) return;
        if (mounted_) {
            const ProcessResult r = test::runProcess("mount", {"-o", "remount,ro", path_});
            EXPECT_EQ(r.exitCode, 0) << r.err;
        } else {
            fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
        }
    }
    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }

  private:
    Kind kind_;
    std::string path_;
    bool mounted_ = false;
    bool ready_ = false;
    std::string why_;
};

// A full disk or a folder that takes nothing: exit 1 with one line that names
// the output and the system's reason, the old output byte for byte, and
// nothing else in the folder.
TEST(JobSafety, FullOrUnwritableFolderKeepsTheOldOutput) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // before "-o OUT"
        const char* extension;
    };
    const std::vector<Case> cases{
        {"trim", {"trim", movie()}, "mp4"},
        {"voice", {"voice", sound(), "--pitch", "2"}, "wav"},
        {"denoise", {"denoise", sound()}, "wav"},
        {"gif", {"gif", movie(), "--to", "10"}, "gif"},
    };
    for (const Folder::Kind kind : {Folder::Full, Folder::Unwritable}) {
        for (const Case& c : cases) {
            const std::string tag =
                std::string(kind == Folder::Full ? "full-" : "unwritable-") + c.name;
            SCOPED_TRACE(tag);
            Folder folder(kind, tag);
            if (!folder.ready())
                GTEST_SKIP() << "cannot mount a small file system here: " << folder.why();
            const std::string outName = std::string("out.") + c.extension;
            const std::string out = folder.path() + "/" + outName;
            writeFile(out, "the older output");
            folder.seal();

            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"-o", out, "-q"});
            const ProcessResult r = test::runCli(args, kTimeoutMs);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(lineCount(r.err), 1) << r.err;
            EXPECT_NE(r.err.find("brindle-cli: " + out + ": "), std::string::npos) << r.err;
            const char* reasons[] = {"No space left on device", "Permission denied",
                                     "Read-only file system"};
            EXPECT_TRUE(std::any_of(std::begin(reasons), std::end(reasons), [&](const char* why) {
                return r.err.find(why) != std::string::npos;
            })) << r.err;
            EXPECT_EQ(bytesOf(out), QByteArray("the older output"));
            EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{outName});
        }
    }
}

// Whether a job has visibly started: something in `dir`, and with `written`
// a file there that holds bytes. The destination check makes and removes a
// file of the same hidden name before the job begins; one gone between the
// listing and its size is not taken for a written one (a failed size reads
// as the largest number).
bool seenRunning(const std::string& dir, bool written) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (!written) return true;
        std::error_code sizeError;
        const auto size = e.file_size(sizeError);
        if (!sizeError && size > 0) return true;
    }
    return false;
}

// A job under way stopped by SIGTERM or SIGHUP: 128 + the signal, nothing
// left in the output folder or the temporary folder. GIF keeps the frames
// made so far, as with Ctrl-C.
TEST(JobSafety, TermAndHangupStopTheJobAndLeaveNothing) {
    const std::string longSound = sound(180);
    const std::string longMovie = test::makeFixture(
        "safe-movie-60s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=60",
                               "-f", "lavfi", "-i", "sine=duration=60", "-c:v", "libx264",
                               "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    struct Case {
        const char* name;
        std::vector<std::string> args;  // before "-o OUT"
        const char* extension;
        // The job is seen running by its work folder, else by its hidden
        // output holding bytes (for GIF: a first frame, which a stop keeps).
        bool inTemp;
    };
    const Case cases[] = {
        // Scaled, so the whole movie is encoded and cannot end before the signal.
        {"trim", {"trim", longMovie, "--scale", "0.5"}, "mp4", false},
        {"voice", {"voice", longSound, "--pitch", "4"}, "wav", true},
        {"gif", {"gif", longMovie, "--to", "60"}, "gif", false},
    };
    for (const int signal : {SIGTERM, SIGHUP}) {
        for (const Case& c : cases) {
            const std::string tag = std::string(c.name) + "-" + std::to_string(signal);
            SCOPED_TRACE(tag);
            const std::string outDir = fresh("signal-" + tag);
            const std::string temp = fresh("signal-temp-" + tag);
            const std::string out = outDir + "/out." + c.extension;
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"-o", out, "-q"});
            test::Child p(test::cliProgram(), args, {{}, {{"TMPDIR", temp}}});
            ASSERT_TRUE(p.started()) << p.err();
            const std::string watched = c.inTemp ? temp : outDir;
            // One look decides: a second one could race the job's own end.
            QElapsedTimer timer;
            timer.start();
            bool seen = false;
            while (!(seen = seenRunning(watched, !c.inTemp)) && timer.elapsed() < kTimeoutMs &&
                   !p.waitForExit(2)) {
            }
            ASSERT_TRUE(seen) << "the job was not seen running; it ended with " << p.exitCode()
                              << ": " << p.err();
            ASSERT_TRUE(p.signal(signal));
            ASSERT_TRUE(p.waitForExit(kTimeoutMs)) << "the job did not stop";
            const std::string& err = p.err();
            EXPECT_EQ(p.endingSignal(), 0);
            EXPECT_EQ(p.exitCode(), 128 + signal) << err;
            EXPECT_EQ(lineCount(err), 1) << err;
            EXPECT_TRUE(entriesOf(temp).empty()) << "a work file was left in the temporary folder";
            if (std::string(c.name) == "gif") {
                EXPECT_EQ(entriesOf(outDir), std::vector<std::string>{"out.gif"});
                const QJsonObject probe = test::ffprobe(out);
                EXPECT_EQ(test::probeStream(probe, "video").value("codec_name").toString(), "gif");
            } else {
                EXPECT_TRUE(entriesOf(outDir).empty())
                    << "left behind: " << entriesOf(outDir).front();
            }
        }
    }
}

// Each failure is one line on stderr, and nothing goes to stdout unless asked.
TEST(JobSafety, OneErrorLineAndQuietStdout) {
    const std::string dir = fresh("lines");
    const std::string headerOnly = test::makeFixture(
        "safe-empty.wav", {"-f", "lavfi", "-i", "anullsrc", "-t", "0", "-c:a", "pcm_s16le"});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {"denoise, no sound", {"denoise", headerOnly, "-o", dir + "/d.wav"}, "holds no sound"},
        {"voice, no sound", {"voice", headerOnly, "-o", dir + "/v.wav"}, "com.brindle"},
        {"tempo, empty selection",
         {"tempo", sound(), "-o", dir + "/t.wav", "--speed", "2", "--from", "3", "--to", "3"},
         "the selection is empty"},
        {"trim, empty selection",
         {"trim", movie(), "-o", dir + "/t.mp4", "--from", "3", "--to", "3"},
         "the selection is empty"},
        {"gif, empty selection",
         {"gif", movie(), "-o", dir + "/g.gif", "--from", "3", "--to", "3"},
         "the selection is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = test::runCli(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_TRUE(entriesOf(dir).empty());

    // Success is silent on stdout; --verbose gives the time taken.
    ProcessResult r = test::runCli({"denoise", sound(), "-o", dir + "/ok.wav", "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    r = test::runCli({"denoise", sound(), "-o", dir + "/ok.wav", "-q", "--verbose"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("time interval: "), std::string::npos) << r.out;
}

TEST(JobSafety, SpeedTakesFactorsUpTo100) {
    const std::string out = fresh("speed") + "/fast.mp4";
    const ProcessResult r = test::runCli({"speed", movie(), "-o", out, "--factor", "100", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NEAR(test::probeDuration(test::ffprobe(out)), 0.1, 0.04);
}

}  // namespace
}  // namespace brindle
