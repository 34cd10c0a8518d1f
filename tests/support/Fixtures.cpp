#include "Fixtures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

namespace brindle::test {

namespace {

// Tests of several threads may ask for the same fixture; one of them makes it.
std::mutex& fixtureMutex() {
    static std::mutex mutex;
    return mutex;
}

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

std::string inDir(const std::string& name) {
    return scratchDir() + "/" + name;
}

std::vector<std::string> testPattern(const char* size, int seconds) {
    return {"-f", "lavfi", "-i",
            std::string("testsrc2=size=") + size + ":rate=25:duration=" + std::to_string(seconds)};
}

std::vector<std::string> sine(int frequency, int sampleRate, int seconds) {
    return {"-f", "lavfi", "-i",
            "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" +
                std::to_string(sampleRate) + ":duration=" + std::to_string(seconds)};
}

const std::vector<std::string> kH264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Runs ffmpeg quietly with `args`; a failure is reported to the current test.
ProcessResult runQuietFfmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-v", "error", "-y", "-nostdin"};
    all.insert(all.end(), args.begin(), args.end());
    ProcessResult r = runProcess("ffmpeg", all);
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
    std::vector<std::string> args =
        join({testPattern("320x240", 3), sine(440, 44100, 3), kH264, {"-c:a", "aac"}});
    if (faststart) args.insert(args.end(), {"-movflags", "+faststart"});
    args.push_back(out);
    return ffmpeg(args);
}

bool writeFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
        return true;
    ADD_FAILURE() << "cannot write " << path;
    return false;
}

// Runs ffmpeg writing to a pipe and saves what it wrote to `out`; true on success.
bool ffmpegThroughPipe(std::vector<std::string> args, const std::string& out) {
    args.push_back("pipe:1");
    const ProcessResult r = runQuietFfmpeg(args);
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
    return writeFile(out, bytes.left(bytes.size() / 2));
}

// Writes the fixture to `out`; false when a step failed (already reported).
bool make(Fixture fixture, const std::string& out) {
    switch (fixture) {
        case Fixture::Movie:
            return writeMovie(out, true);
        case Fixture::SilentMovie:
            return ffmpeg(
                join({testPattern("320x240", 3), kH264, {"-movflags", "+faststart", out}}));
        case Fixture::Wav:
            return ffmpeg(join({sine(440, 44100, 3), {"-ac", "2", "-c:a", "pcm_s16le", out}}));
        case Fixture::Mp3:
            return ffmpeg(join({sine(440, 44100, 3), {"-ac", "1", "-c:a", "libmp3lame", out}}));
        case Fixture::M4a:
            return ffmpeg(join({sine(440, 48000, 3), {"-ac", "2", "-c:a", "aac", out}}));
        case Fixture::RotatedMovie: {
            // Remuxing with the rotate tag makes ffmpeg write a display matrix;
            // the coded pictures stay 320x180.
            const std::string plain = inDir("rotated-plain.mp4");
            return ffmpeg(join({testPattern("320x180", 2), kH264, {plain}})) &&
                   ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", out});
        }
        case Fixture::TwoAudioMovie:
            return ffmpeg(join({testPattern("320x240", 2),
                                sine(440, 44100, 2),
                                sine(880, 44100, 2),
                                {"-map", "0:v", "-map", "1:a", "-map", "2:a"},
                                kH264,
                                {"-c:a", "aac", out}}));
        case Fixture::TextAsMp4:
            return writeFile(out, "Shopping list\nmilk\nbread\ncoffee beans\n");
        case Fixture::ZeroByte:
            return writeFile(out, QByteArray());
        case Fixture::TruncatedMovie: {
            // Without faststart the index (moov) is written last, so the first
            // half of the file holds media data and no index.
            const std::string whole = inDir("truncated-whole.mp4");
            return writeMovie(whole, false) && writeFirstHalf(whole, out);
        }
        case Fixture::LiveWebm:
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
    return false;
}

}  // namespace

std::string scratchDir() {
    static QTemporaryDir dir(QDir::tempPath() + "/brindle-test-XXXXXX");
    if (!dir.isValid()) ADD_FAILURE() << "no temporary folder: " << dir.errorString().toStdString();
    return dir.path().toStdString();
}

std::string fixturePath(Fixture fixture) {
    static std::map<Fixture, bool> made;
    const std::string path = inDir(fileName(fixture));
    std::lock_guard lock(fixtureMutex());
    if (made[fixture]) return path;
    // Made under a temporary name and renamed, so a failed recipe never leaves
    // a half-written file that a later test would take for the fixture.
    const std::string partial = inDir(std::string("partial-") + fileName(fixture));
    if (make(fixture, partial)) {
        QFile::remove(QString::fromStdString(path));
        if (QFile::rename(QString::fromStdString(partial), QString::fromStdString(path)))
            made[fixture] = true;
        else
            ADD_FAILURE() << "cannot rename " << partial << " to " << path;
    }
    return path;
}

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

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         int timeoutMs) {
    ProcessResult result;
    QStringList arguments;
    for (const auto& arg : args) arguments << QString::fromStdString(arg);
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(timeoutMs)) {
        result.err = process.errorString().toStdString();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString() + "\n(timed out after " +
                     std::to_string(timeoutMs) + " ms)";
        return result;
    }
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
    return result;
}

ProcessResult runCli(const std::vector<std::string>& args, int timeoutMs) {
    const char* cli = std::getenv("BRINDLE_CLI");
    if (!cli || !*cli) {
        ADD_FAILURE() << "BRINDLE_CLI does not name the brindle-cli program";
        return {};
    }
    return runProcess(cli, args, timeoutMs);
}

void runFfmpeg(const std::vector<std::string>& args) {
    ffmpeg(args);
}

namespace {

// Runs `make` once per process for each name.
std::string madeOnce(const std::string& name, const std::function<void(const std::string&)>& make) {
    static std::mutex mutex;
    static std::map<std::string, bool> made;
    const std::string path = scratchDir() + "/" + name;
    std::lock_guard lock(mutex);
    if (!made[name]) {
        make(path);
        made[name] = true;
    }
    return path;
}

}  // namespace

std::string makeFixture(const std::string& name, std::vector<std::string> args) {
    return madeOnce(name, [&](const std::string& path) {
        args.push_back(path);
        runFfmpeg(args);
    });
}

std::string makePipedFixture(const std::string& name, std::vector<std::string> args) {
    return madeOnce(name, [&](const std::string& path) { ffmpegThroughPipe(args, path); });
}

}  // namespace brindle::test
