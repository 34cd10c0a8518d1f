/*
 * Builds test media on demand by running the ffmpeg tool on its lavfi synthetic sources, and runs
 * child programs for tests. fixturePath maps each Fixture to a file in the per-process scratch
 * folder from scratchDir. Under one mutex it runs the fixture's recipe once, writing under a
 * partial- name and renaming on success. Every ffmpeg run goes through runQuietFfmpeg and
 * runProcess. These start a Child with posix_spawnp, read its stdout and stderr through pipes
 * while polling for its end, and kill it on timeout. makeFixture and makePipedFixture give tests
 * their own once-per-process outputs by name through madeOnce.
 */
#include "Fixtures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// The process's environment list, read by the Child constructor as the base for each child's
// environment.
extern char** environ;

namespace brindle::test {

namespace {

// Tests of several threads may ask for the same fixture; one of them makes it.
std::mutex& fixtureMutex() {
    // A function-local static is initialised once in a thread-safe way on first call, so every
    // caller locks the same mutex whatever the order of static initialisation.
    static std::mutex mutex;
    return mutex;
}

// File names inside the scratch folder; they must all differ, since both the final path and the
// partial- name in fixturePath are built from them. A value outside the enumeration gets
// "unknown".
const char* fileName(Fixture fixture) {
    switch (fixture) {
        case Fixture::Movie:
            return "movie.mp4";
        case Fixture::SilentMovie:
            return "silent.mp4";
        case Fixture::Wav:
            return "sine.wav";
        case Fixture::Mp3:
            return "sine.mp3";
        case Fixture::M4a:
            return "sine.m4a";
        case Fixture::RotatedMovie:
            return "rotated.mp4";
        case Fixture::TwoAudioMovie:
            return "two-audio.mp4";
        case Fixture::TextAsMp4:
            return "notes.mp4";
        case Fixture::ZeroByte:
            return "empty.mp4";
        case Fixture::TruncatedMovie:
            return "truncated.mp4";
        case Fixture::LiveWebm:
            return "live.webm";
        case Fixture::PipedMatroska:
            return "piped.mkv";
    }
    return "unknown";
}

// scratchDir creates the folder on its first call, so this also works before any fixture exists.
std::string inDir(const std::string& name) {
    return scratchDir() + "/" + name;
}

// For example ("320x240", 3) gives testsrc2=size=320x240:rate=25:duration=3, which is 75 pictures.
std::vector<std::string> testPattern(const char* size, int seconds) {
    return {"-f", "lavfi", "-i",
            std::string("testsrc2=size=") + size + ":rate=25:duration=" + std::to_string(seconds)};
}

// For example (440, 44100, 3) gives sine=frequency=440:sample_rate=44100:duration=3. Each call
// adds its own -i, so inputs are numbered in the order they are joined.
std::vector<std::string> sine(int frequency, int sampleRate, int seconds) {
    return {"-f", "lavfi", "-i",
            "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" +
                std::to_string(sampleRate) + ":duration=" + std::to_string(seconds)};
}

// H.264 in 4:2:0 planar pixels, shared by every movie recipe.
const std::vector<std::string> kH264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};

// Concatenates in order; ffmpeg options are position-sensitive, so callers put inputs first and
// the output path last.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Runs ffmpeg quietly with `args`; a failure is reported to the current test.
ProcessResult runQuietFfmpeg(const std::vector<std::string>& args) {
    // -v error limits stderr to errors, and -y overwrites an output left by an earlier failed run.
    // -nostdin keeps ffmpeg from reading input. They go first so they apply to the whole command.
    std::vector<std::string> all = {"-v", "error", "-y", "-nostdin"};
    all.insert(all.end(), args.begin(), args.end());
    // A run that exceeds runProcess's default timeout keeps exitCode -1 and is reported like any
    // other failure.
    ProcessResult r = runProcess("ffmpeg", all);
    // The full command line goes into the failure message so it can be rerun by hand; the result
    // is still returned so callers can use out.
    if (r.exitCode != 0) {
        std::string command = "ffmpeg";
        for (const auto& arg : all) command += " " + arg;
        ADD_FAILURE() << command << "\nexit " << r.exitCode << ": " << r.err;
    }
    return r;
}

// Runs ffmpeg and reports a failure to the current test; true on success.
bool ffmpeg(const std::vector<std::string>& args) {
    return runQuietFfmpeg(args).exitCode == 0;
}

// The movie recipe, with or without the index moved to the front.
bool writeMovie(const std::string& out, bool faststart) {
    // 3 s of 320x240 test pattern with a 440 Hz tone, encoded as H.264 and AAC; the output path is
    // appended last.
    std::vector<std::string> args =
        join({testPattern("320x240", 3), sine(440, 44100, 3), kH264, {"-c:a", "aac"}});
    // faststart makes ffmpeg move the moov index in front of the media data once writing ends;
    // TruncatedMovie needs it left at the end.
    if (faststart) args.insert(args.end(), {"-movflags", "+faststart"});
    args.push_back(out);
    return ffmpeg(args);
}

// Succeeds only when the file opens and every byte is written; Truncate makes a rerun replace an
// earlier file rather than extend it.
bool writeFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
        return true;
    ADD_FAILURE() << "cannot write " << path;
    return false;
}

// Runs ffmpeg writing to a pipe and saves what it wrote to `out`; true on success.
bool ffmpegThroughPipe(std::vector<std::string> args, const std::string& out) {
    // pipe:1 sends the output to stdout, which Child collects into out; the muxer cannot seek back
    // in a pipe to write a length.
    args.push_back("pipe:1");
    const ProcessResult r = runQuietFfmpeg(args);
    // The file is written only after ffmpeg succeeded, so a failed run leaves none.
    return r.exitCode == 0 && writeFile(out, QByteArray::fromStdString(r.out));
}

// Keeps the first half of a file's bytes.
bool writeFirstHalf(const std::string& from, const std::string& out) {
    QFile file(QString::fromStdString(from));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << from;
        return false;
    }
    const QByteArray bytes = file.readAll();
    // An odd size rounds down: 1001 bytes keep the first 500.
    return writeFile(out, bytes.left(bytes.size() / 2));
}

// Writes the fixture to `out`; false when a step failed (already reported).
bool make(Fixture fixture, const std::string& out) {
    switch (fixture) {
        case Fixture::Movie:
            return writeMovie(out, true);
        case Fixture::SilentMovie:
            // No sine input, so the file has a video stream only.
            return ffmpeg(
                join({testPattern("320x240", 3), kH264, {"-movflags", "+faststart", out}}));
        case Fixture::Wav:
            // -ac 2 with pcm_s16le gives stereo 16-bit samples; the mp3 below uses -ac 1 for mono.
            return ffmpeg(join({sine(440, 44100, 3), {"-ac", "2", "-c:a", "pcm_s16le", out}}));
        case Fixture::Mp3:
            return ffmpeg(join({sine(440, 44100, 3), {"-ac", "1", "-c:a", "libmp3lame", out}}));
        case Fixture::M4a:
            return ffmpeg(join({sine(440, 48000, 3), {"-ac", "2", "-c:a", "aac", out}}));
        case Fixture::RotatedMovie: {
            // Remuxing with the rotate tag makes ffmpeg write a display matrix;
            // the coded pictures stay 320x180.
            const std::string plain = inDir("rotated-plain.mp4");
            // -c copy leaves the coded stream untouched, so only the container's rotation changes.
            // The && skips the remux when the first encode failed.
            return ffmpeg(join({testPattern("320x180", 2), kH264, {plain}})) &&
                   ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", out});
        }
        case Fixture::TwoAudioMovie:
            // ffmpeg's default selection keeps one audio stream; these maps take the video of
            // input 0 and the tones of inputs 1 and 2 as two separate audio tracks.
            return ffmpeg(join({testPattern("320x240", 2),
                                sine(440, 44100, 2),
                                sine(880, 44100, 2),
                                {"-map", "0:v", "-map", "1:a", "-map", "2:a"},
                                kH264,
                                {"-c:a", "aac", out}}));
        case Fixture::TextAsMp4:
            // Plain text under an .mp4 name, with no container structure for a demuxer to find.
            return writeFile(out, "Shopping list\nmilk\nbread\ncoffee beans\n");
        case Fixture::ZeroByte:
            return writeFile(out, QByteArray());
        case Fixture::TruncatedMovie: {
            // Without faststart the index (moov) is written last, so the first
            // half of the file holds media data and no index.
            const std::string whole = inDir("truncated-whole.mp4");
            // The whole movie stays in the scratch folder under its own name.
            return writeMovie(whole, false) && writeFirstHalf(whole, out);
        }
        case Fixture::LiveWebm:
            // VP9 and Opus at realtime encoder settings, with the WebM muxer in live mode, written
            // through stdout.
            return ffmpegThroughPipe(
                join({testPattern("320x240", 4),
                      sine(440, 48000, 4),
                      {"-c:v", "libvpx-vp9", "-b:v", "1M", "-deadline", "realtime", "-cpu-used",
                       "8", "-c:a", "libopus", "-live", "1", "-f", "webm"}}),
                out);
        case Fixture::PipedMatroska:
            return ffmpegThroughPipe(join({testPattern("320x240", 4),
                                           sine(440, 44100, 4),
                                           kH264,
                                           {"-b:v", "1M", "-c:a", "aac", "-f", "matroska"}}),
                                     out);
    }
    // Reached only for a value outside the enumeration; nothing is written.
    return false;
}

}  // namespace

std::string scratchDir() {
    // The static folder is created once per process on first call and is deleted with its contents
    // when statics are destroyed at exit. The XXXXXX part becomes a unique suffix, so parallel
    // test processes never share a folder.
    static QTemporaryDir dir(QDir::tempPath() + "/brindle-test-XXXXXX");
    // Each call reports a failed creation, and the path then comes back empty.
    if (!dir.isValid()) ADD_FAILURE() << "no temporary folder: " << dir.errorString().toStdString();
    return dir.path().toStdString();
}

std::string fixturePath(Fixture fixture) {
    // The record of finished fixtures, read and written only with fixtureMutex held; a missing key
    // defaults to false.
    static std::map<Fixture, bool> made;
    const std::string path = inDir(fileName(fixture));
    // The lock is taken before the check, so a second thread asking for the same fixture waits for
    // the first to finish making it.
    std::lock_guard lock(fixtureMutex());
    // A failed make leaves the entry false, so a later call runs the recipe again.
    if (made[fixture]) return path;
    // Made under a temporary name and renamed, so a failed recipe never leaves
    // a half-written file that a later test would take for the fixture.
    const std::string partial = inDir(std::string("partial-") + fileName(fixture));
    if (make(fixture, partial)) {
        // An older file at the final path is removed first, because QFile::rename does not
        // overwrite an existing file.
        QFile::remove(QString::fromStdString(path));
        if (QFile::rename(QString::fromStdString(partial), QString::fromStdString(path)))
            made[fixture] = true;
        else
            ADD_FAILURE() << "cannot rename " << partial << " to " << path;
    }
    // The path is returned even when making failed; that failure is already reported to the test
    // and the file may not exist.
    return path;
}

// Each enumerator spelled as its own name; an out-of-range value gives "Unknown".
std::string fixtureName(Fixture fixture) {
    switch (fixture) {
        case Fixture::Movie:
            return "Movie";
        case Fixture::SilentMovie:
            return "SilentMovie";
        case Fixture::Wav:
            return "Wav";
        case Fixture::Mp3:
            return "Mp3";
        case Fixture::M4a:
            return "M4a";
        case Fixture::RotatedMovie:
            return "RotatedMovie";
        case Fixture::TwoAudioMovie:
            return "TwoAudioMovie";
        case Fixture::TextAsMp4:
            return "TextAsMp4";
        case Fixture::ZeroByte:
            return "ZeroByte";
        case Fixture::TruncatedMovie:
            return "TruncatedMovie";
        case Fixture::LiveWebm:
            return "LiveWebm";
        case Fixture::PipedMatroska:
            return "PipedMatroska";
    }
    return "Unknown";
}

// The seven fixtures with playable streams. The three broken and two piped ones are in the two
// lists below, so every enumerator is in exactly one list.
std::vector<Fixture> mediaFixtures() {
    return {Fixture::Movie, Fixture::SilentMovie,  Fixture::Wav,          Fixture::Mp3,
            Fixture::M4a,   Fixture::RotatedMovie, Fixture::TwoAudioMovie};
}

std::vector<Fixture> brokenFixtures() {
    return {Fixture::TextAsMp4, Fixture::ZeroByte, Fixture::TruncatedMovie};
}

std::vector<Fixture> unstatedLengthFixtures() {
    return {Fixture::LiveWebm, Fixture::PipedMatroska};
}

// Started with posix_spawn, not QProcess: Qt starts a child through a clone
// that shares the parent's memory until the exec, which ThreadSanitizer cannot
// see, and the child's steps then corrupt the parent's record of the locks it
// holds (false reports in every later test of the program). posix_spawn is one
// call the race checker knows whole, and it is as good without one.
Child::Child(const std::string& program, const std::vector<std::string>& args,
             const Options& options) {
    // O_CLOEXEC closes these ends in any spawned program, leaving the child only the copies made
    // onto 1 and 2. So the child's end closes the write side and the reader sees end of file, and
    // other children never inherit these pipes.
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        err_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // If the second pipe fails, the first pipe's ends are closed and err_ holds the reason. pid_
    // stays -1, so started() is false.
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        err_ = std::string("pipe: ") + std::strerror(errno);
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdin becomes /dev/null and stdout and stderr become the pipes' write ends.
    // These actions run after the fork and before the exec.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    std::vector<char*> argv;
    // argv[0] is the program as given, and the list ends with nullptr as exec requires. The
    // pointers stay valid because program and args outlive the spawn call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // This process's environment with the options' names set over it.
    std::vector<std::string> settings;
    // An inherited entry is dropped when it starts with NAME= for any option name, and then the
    // option pairs are appended, so an option replaces an inherited value rather than doubling it.
    // With LANG=C inherited and option ("LANG", "en"), the child sees only LANG=en.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : options.environment)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) settings.push_back(entry);
    }
    for (const auto& [name, value] : options.environment) settings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // data() gives a writable char* into each string; settings is not changed after this, so the
    // pointers stay valid through the spawn.
    for (auto& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    const int spawned =
        posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copies of the write ends whatever the outcome; while it held them, the
    // read ends would never reach end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    // pid_ is set back to -1 whatever posix_spawnp left in it, so started() is false and the
    // destructor neither kills nor waits.
    if (spawned != 0) {
        pid_ = -1;
        err_ = program + ": " + std::strerror(spawned);
        close(outPipe[0]);
        close(errPipe[0]);
        return;
    }
    // The read ends are kept only here; on every failure path fds_ stays {-1, -1}.
    fds_[0] = outPipe[0];
    fds_[1] = errPipe[0];
}

Child::~Child() {
    // A child dropped before waitForExit saw its end is killed and reaped, so no process outlives
    // the Child. waitpid is retried when a signal interrupts it.
    if (running()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Read ends still open are closed; collect closes each one itself once it reaches its end.
    for (int fd : fds_)
        if (fd >= 0) close(fd);
}

bool Child::signal(int number) const {
    // Signals only while running, so a child already reaped is never signalled.
    return running() && ::kill(pid_, number) == 0;
}

void Child::collect(int ms) {
    // Both pipes are drained together, so a program that fills one never
    // waits on the other.
    pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    std::string* sinks[2] = {&out_, &err_};
    // poll ignores a negative fd, so a pipe at its end takes no part. A timeout or an error
    // returns with nothing read.
    const int ready = poll(fds, 2, ms);
    if (ready <= 0) return;
    for (int i = 0; i < 2; ++i) {
        // revents also reports POLLHUP once the writer has closed, so that end of file is read and
        // handled below.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        // One read per ready pipe per call, so output beyond 64 KiB is taken over several calls.
        char buffer[65536];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(fds_[i]);
            fds_[i] = -1;
        }
    }
}

bool Child::waitForExit(int ms) {
    if (!started()) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Once ended_ is set, later calls skip this loop, only drain what is left, and return true.
    while (!ended_) {
        int status = 0;
        // WNOHANG returns 0 while the child runs, so the loop alternates a status check with at
        // most 5 ms of reading.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            ended_ = true;
            // exitCode_ stays -1 when a signal ended the child, and endingSignal_ stays 0 after a
            // normal exit.
            if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) endingSignal_ = WTERMSIG(status);
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // The deadline is checked after the status, so even with ms of 0 a child that has already
        // ended is noticed.
        if (left <= 0) return false;
        // Short steps: the end of the program is seen by polling its status.
        const int step = static_cast<int>(std::min<long long>(left, 5));
        // With both pipes closed, poll would have nothing to wait on, so the step is slept
        // instead.
        if (fds_[0] >= 0 || fds_[1] >= 0)
            collect(step);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
    }
    // What it wrote before its end; a descendant still holding a pipe does
    // not keep this waiting.
    while (fds_[0] >= 0 || fds_[1] >= 0) {
        pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
        // A zero timeout takes only data already buffered, and the loop stops once neither pipe
        // has data or a hang-up.
        if (poll(fds, 2, 0) <= 0) break;
        collect(0);
    }
    return true;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         int timeoutMs) {
    // exitCode starts at -1, which is what a failed start, a timeout or a signal end leaves in the
    // result.
    ProcessResult result;
    Child child(program, args);
    if (!child.started()) {
        result.err = child.err();
        return result;
    }
    const bool ended = child.waitForExit(timeoutMs);
    if (!ended) {
        // After a timeout the child is killed and waited for again, so it is reaped and its
        // remaining output is gathered.
        child.signal(SIGKILL);
        child.waitForExit(60000);
    }
    result.out = child.out();
    result.err = child.err();
    // A timed-out run keeps exitCode -1 and gets a note on err.
    if (!ended) {
        result.err += "\n(timed out after " + std::to_string(timeoutMs) + " ms)";
        return result;
    }
    // exitCode() is -1 when a signal ended the child, so a crash also reads as failure.
    result.exitCode = child.exitCode();
    return result;
}

std::string cliProgram() {
    // An unset or empty variable fails the current test, and an empty string comes back either
    // way.
    const char* cli = std::getenv("BRINDLE_CLI");
    if (!cli || !*cli) ADD_FAILURE() << "BRINDLE_CLI does not name the brindle-cli program";
    return cli ? cli : "";
}

ProcessResult runCli(const std::vector<std::string>& args, int timeoutMs) {
    const std::string cli = cliProgram();
    // Without a program, the default ProcessResult comes back, with exitCode -1 and empty output.
    if (cli.empty()) return {};
    return runProcess(cli, args, timeoutMs);
}

void runFfmpeg(const std::vector<std::string>& args) {
    // The result is dropped; a failure has already been reported to the current test.
    ffmpeg(args);
}

namespace {

// Runs `make` once per process for each name.
std::string madeOnce(const std::string& name, const std::function<void(const std::string&)>& make) {
    // Its own mutex and record, apart from fixtureMutex, so these named fixtures never wait on the
    // shared ones.
    static std::mutex mutex;
    static std::map<std::string, bool> made;
    const std::string path = scratchDir() + "/" + name;
    std::lock_guard lock(mutex);
    // The name is marked once make returns, whether or not ffmpeg succeeded; its failure is
    // reported there, and later calls only return the path.
    if (!made[name]) {
        make(path);
        made[name] = true;
    }
    return path;
}

}  // namespace

std::string makeFixture(const std::string& name, std::vector<std::string> args) {
    // args is captured by reference and changed only inside the call madeOnce makes before
    // returning, while the parameter is still alive.
    return madeOnce(name, [&](const std::string& path) {
        args.push_back(path);
        runFfmpeg(args);
    });
}

std::string makePipedFixture(const std::string& name, std::vector<std::string> args) {
    // ffmpegThroughPipe gets its own copy of args, to which it appends pipe:1.
    return madeOnce(name, [&](const std::string& path) { ffmpegThroughPipe(args, path); });
}

std::string freshDir(const std::string& name) {
    const std::string dir = scratchDir() + "/" + name;
    // Anything left by an earlier call with the same name is removed, so the folder returned is
    // empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

QUrl urlOf(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    // directory_iterator skips . and .. and yields entries in unspecified order, hence the sort.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray bytesOf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace brindle::test
