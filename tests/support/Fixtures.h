#pragma once

#include <QByteArray>
#include <QUrl>

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace brindle::test {

// Media made at test time by the ffmpeg tool from its synthetic sources. Each is
// generated on first use into one temporary folder per test process.
enum class Fixture {
    Movie,           // 3 s, 320x240, 25 fps H.264 test pattern + 440 Hz AAC sine, mp4
    SilentMovie,     // 3 s, 320x240 H.264, no sound, mp4
    Wav,             // 3 s, 44.1 kHz stereo 16-bit sine
    Mp3,             // 3 s, 44.1 kHz mono sine
    M4a,             // 3 s, 48 kHz stereo AAC sine
    RotatedMovie,    // 2 s, 320x180 H.264 with a 90-degree display matrix (ffprobe: rotation 90)
    TwoAudioMovie,   // 2 s, 320x240 H.264 + two AAC tracks (440 Hz and 880 Hz)
    TextAsMp4,       // a text file named .mp4
    ZeroByte,        // an empty .mp4
    TruncatedMovie,  // Movie cut to half its bytes, index at the end, so it has none
    // Written to a pipe, so the writer cannot go back to fill a length in: ffprobe gives
    // none. About 0.5 MB each, more than the first window read at the end of a file.
    LiveWebm,       // 4 s, 320x240, 25 fps VP9 + 440 Hz Opus, WebM written live
    PipedMatroska,  // 4 s, 320x240, 25 fps H.264 + 440 Hz AAC, Matroska
};

std::string fixturePath(Fixture fixture);
std::string fixtureName(Fixture fixture);
// Fixtures that are real media / that are not.
std::vector<Fixture> mediaFixtures();
std::vector<Fixture> brokenFixtures();
// Real media whose container states no length.
std::vector<Fixture> unstatedLengthFixtures();

// The per-process temporary folder (removed when the process ends).
std::string scratchDir();
// A new, empty folder of that name in the scratch folder.
std::string freshDir(const std::string& name);
// The names in a folder, hidden files too, sorted.
std::vector<std::string> entriesOf(const std::string& dir);
// The file URL of a local path.
QUrl urlOf(const std::string& path);
// A file's bytes; empty when it cannot be read.
QByteArray bytesOf(const std::string& path);

struct ProcessResult {
    int exitCode = -1;  // -1: could not start, crashed or timed out
    std::string out;
    std::string err;
};
// A program started without a shell and left running, for tests that watch
// what it does, signal it and wait for its end. Its input is /dev/null; its
// output and errors are collected while it is waited for. Dropped while still
// running, it is killed and reaped.
class Child {
  public:
    struct Options {
        std::string workingDirectory;                              // empty: this one
        std::vector<std::pair<std::string, std::string>> environment;  // set over this one's
    };
    Child(const std::string& program, const std::vector<std::string>& args,
          const Options& options);
    Child(const std::string& program, const std::vector<std::string>& args)
        : Child(program, args, Options{}) {}
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // False when it could not be started; err() says why.
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool signal(int number) const;
    // Collects output until the program ends or `ms` pass; true once it has ended.
    bool waitForExit(int ms);
    bool running() const { return started() && !ended_; }
    // Its exit status; -1 while running or when a signal ended it.
    int exitCode() const { return exitCode_; }
    // The signal that ended it, 0 for none.
    int endingSignal() const { return endingSignal_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

  private:
    // Reads what is ready, waiting at most `ms` for some.
    void collect(int ms);

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};  // its output and its errors, -1 once at their end
    bool ended_ = false;
    int exitCode_ = -1;
    int endingSignal_ = 0;
    std::string out_;
    std::string err_;
};

// Runs a program without a shell.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         int timeoutMs = 120000);
// The brindle-cli program named by the BRINDLE_CLI environment variable.
std::string cliProgram();
// Runs that program.
ProcessResult runCli(const std::vector<std::string>& args, int timeoutMs = 60000);
// Runs the ffmpeg tool with "-v error -y" prepended; fails the current test on error.
void runFfmpeg(const std::vector<std::string>& args);
// A test program's own fixture: the ffmpeg tool run once per process with `args`
// and `name` in the scratch folder as its output; returns the path.
std::string makeFixture(const std::string& name, std::vector<std::string> args);
// The same, with the ffmpeg tool writing to a pipe (so that it cannot go back to
// fill in a length or an index) and its output saved as `name`.
std::string makePipedFixture(const std::string& name, std::vector<std::string> args);

}  // namespace brindle::test
