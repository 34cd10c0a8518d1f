#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "BLModel.h"
#include "Fixtures.h"
#include "Probe.h"
#include "SoundJobs.h"

using namespace brindle;
using namespace brindle::test;

namespace {

QUrl urlOf(const QString& path) {
    return QUrl::fromLocalFile(path);
}

std::string make(const std::string& name, const std::vector<std::string>& recipe) {
    return makeFixture("jobs-" + name, recipe);
}

std::string tone(double seconds) {
    return make(
        "tone-" + std::to_string(int(seconds)) + ".wav",
        {"-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds), "-ac", "2"});
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything in a folder, hidden files too.
QStringList entriesOf(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

// What one run reported: every progress value, and the outcome.
struct Report {
    std::mutex mutex;
    std::vector<float> progress;
    SoundJobOutcome outcome;
};

// Runs a job to its end; `onProgress` sees each value first (on the job's thread).
std::shared_ptr<Report> run(const std::function<void(SoundJob)>& start, SoundJob job,
                            std::function<void(float)> onProgress = nullptr) {
    auto report = std::make_shared<Report>();
    std::promise<void> done;
    job.progress = [report, onProgress](float f) {
        if (onProgress) onProgress(f);
        std::lock_guard lock(report->mutex);
        report->progress.push_back(f);
    };
    job.completion = [report, &done](SoundJobOutcome o) {
        report->outcome = std::move(o);
        done.set_value();
    };
    start(std::move(job));
    done.get_future().wait();
    return report;
}

// Starts the job `make` builds as the window and brindle-cli do: its
// destination checked, then started.
std::function<void(SoundJob)> asRun(std::function<std::shared_ptr<Job>(SoundJob)> make) {
    return [make](SoundJob j) {
        auto stop = j.stop;
        auto progress = j.progress;
        auto completion = j.completion;
        make(std::move(j))->checkAndStart(stop, progress, completion);
    };
}

SoundJob selectionJob(const std::string& source, const QString& destination, const QString& work,
                      double from, double to) {
    BLError error;
    auto item =
        BLModel::create(urlOf(QString::fromStdString(source)), BLModelType::audio, false, &error);
    EXPECT_TRUE(item) << error.summary();
    SoundJob job;
    if (item) {
        job.asset = item->asset;
        job.range =
            TimeRange::fromStartEnd(MediaTime::fromSeconds(from), MediaTime::fromSeconds(to));
    }
    job.destination = urlOf(destination);
    job.workFolder = work;
    job.stop = std::make_shared<BLBool>();
    return job;
}

void expectFinishedProgress(const Report& r) {
    ASSERT_FALSE(r.progress.empty());
    EXPECT_FLOAT_EQ(r.progress.back(), 1.0f);
    for (size_t i = 1; i < r.progress.size(); ++i)
        EXPECT_GE(r.progress[i], r.progress[i - 1]) << "the bar went back at " << i;
}

// The tempo and voice jobs write what brindle-cli writes, with the progress
// filled to the end; their results are what was asked (ffprobe judges).
TEST(SoundJobs, TempoAndVoiceWriteTheSelectionAsTheCommandLineDoes) {
    const std::string source = tone(6);
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<void(SoundJob)> start;
        std::vector<std::string> cli;
        double seconds;  // of the result
    };
    const Case cases[] = {
        {"tempo 2",
         [](SoundJob j) { SoundJobs::runTempo(std::move(j), 2.0); },
         {"tempo", "--speed", "2"},
         2.0},
        {"voice +5 st, +10 %",
         [](SoundJob j) { SoundJobs::runVoice(std::move(j), 5, 10); },
         {"voice", "--pitch", "5", "--rate", "10"},
         4.0 / 1.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = dir.filePath(QString("job-%1.wav").arg(c.cli.front().c_str()));
        const auto r = run(c.start, selectionJob(source, out, dir.path(), 1, 5));
        ASSERT_FALSE(r->outcome.error) << r->outcome.error->summary();
        EXPECT_EQ(r->outcome.output, urlOf(out));
        expectFinishedProgress(*r);
        EXPECT_NEAR(probeDuration(ffprobe(out.toStdString())), c.seconds, 0.02);

        const std::string cliOut = dir.filePath("cli.wav").toStdString();
        std::vector<std::string> args{c.cli.front(), source, "-o", cliOut, "--from",
                                      "1",           "--to", "5",  "-q"};
        args.insert(args.end(), c.cli.begin() + 1, c.cli.end());
        const ProcessResult cli = runCli(args);
        ASSERT_EQ(cli.exitCode, 0) << cli.err;
        EXPECT_TRUE(bytesOf(out) == bytesOf(QString::fromStdString(cliOut)));
    }
}

// A stop at any stage leaves an existing destination as it was and nothing
// else beside it; a failure says why and writes nothing either.
TEST(SoundJobs, StopAndFailureLeaveTheDestinationAsItWas) {
    const std::string source = tone(6);
    QTemporaryDir dir;
    const QString outDir = dir.filePath("out");
    QDir().mkpath(outDir);
    const QString out = outDir + "/kept.wav";
    QFile old(out);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the older file");
    old.close();
    const auto tempo = [](SoundJob j) { SoundJobs::runTempo(std::move(j), 1.5); };

    // Stopped in the WAV stage, and in the processing stage.
    for (float at : {0.0f, 0.95f}) {
        SCOPED_TRACE(at);
        SoundJob job = selectionJob(source, out, dir.path(), 0, 6);
        auto stop = job.stop;
        const auto r = run(tempo, std::move(job), [stop, at](float f) {
            if (f >= at) stop->setBoolValue(true);
        });
        ASSERT_TRUE(r->outcome.error);
        EXPECT_TRUE(r->outcome.error->isStopped()) << r->outcome.error->summary();
        EXPECT_EQ(bytesOf(out), QByteArray("the older file"));
        EXPECT_EQ(entriesOf(outDir), QStringList{"kept.wav"});
    }

    // The destination is the source, under another name: refused first.
    const QString link = outDir + "/link.wav";
    ASSERT_TRUE(QFile::link(QString::fromStdString(source), link));
    auto r = run(asRun([](SoundJob j) { return SoundJobs::tempoJob(std::move(j), 1.5); }),
                 selectionJob(source, link, dir.path(), 0, 6));
    ASSERT_TRUE(r->outcome.error);
    EXPECT_EQ(r->outcome.error->code, 4101);
    EXPECT_TRUE(r->progress.empty());
    QFile::remove(link);

    // An empty selection and a speed of 0 are failures, not files.
    r = run(tempo, selectionJob(source, out, dir.path(), 2, 2));
    ASSERT_TRUE(r->outcome.error);
    EXPECT_NE(r->outcome.error->detail.find("empty"), std::string::npos);
    r = run([](SoundJob j) { SoundJobs::runTempo(std::move(j), 0.0); },
            selectionJob(source, out, dir.path(), 0, 6));
    ASSERT_TRUE(r->outcome.error);
    EXPECT_EQ(bytesOf(out), QByteArray("the older file"));
    EXPECT_EQ(entriesOf(outDir), QStringList{"kept.wav"});
}

// Start the reducer and wait for its outcome.
std::shared_ptr<Report> reduce(NoiseReducer& reducer, const std::string& input,
                               std::shared_ptr<BLBool> stop,
                               std::function<void(float)> onProgress = nullptr) {
    SoundJob job;
    job.stop = std::move(stop);
    return run(
        [&reducer, input](SoundJob j) {
            reducer.start(urlOf(QString::fromStdString(input)), j.stop, j.progress, j.completion);
        },
        std::move(job), std::move(onProgress));
}

// The reducer imports WAV and MP3, fills its progress, writes "noise.wav" of
// the input's length, and the save copies it where the command line does.
TEST(SoundJobs, NoiseReducerCleansWavAndMp3AndSavesACopy) {
    const std::string wav = tone(3);
    const std::string mp3 = make(
        "tone.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libmp3lame"});
    QTemporaryDir work;
    NoiseReducer reducer(work.path());
    for (const auto& input : {wav, mp3}) {
        SCOPED_TRACE(input);
        const auto r = reduce(reducer, input, std::make_shared<BLBool>());
        ASSERT_FALSE(r->outcome.error) << r->outcome.error->summary();
        expectFinishedProgress(*r);
        EXPECT_EQ(r->outcome.output, urlOf(work.filePath("noise.wav")));
        EXPECT_NEAR(probeDuration(ffprobe(work.filePath("noise.wav").toStdString())),
                    probeDuration(ffprobe(input)), 0.06);
        EXPECT_FALSE(reducer.isBusy());
    }
    EXPECT_TRUE(QFile::exists(work.filePath("n_temp.wav")));

    // An MP3 that cannot be converted leaves the last conversion (which a
    // window may be showing) and the last result as they were.
    const QByteArray converted = bytesOf(work.filePath("n_temp.wav"));
    const QByteArray cleaned = bytesOf(work.filePath("noise.wav"));
    const std::string junk = make("junk.mp3", {"-f", "lavfi", "-i", "testsrc=duration=1:size=32x32",
                                               "-c:v", "mpeg4", "-f", "avi"});
    const auto refused = reduce(reducer, junk, std::make_shared<BLBool>());
    ASSERT_TRUE(refused->outcome.error);
    EXPECT_EQ(refused->outcome.error->code, 4373) << refused->outcome.error->summary();
    EXPECT_TRUE(bytesOf(work.filePath("n_temp.wav")) == converted);
    EXPECT_TRUE(bytesOf(work.filePath("noise.wav")) == cleaned);
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files).size(), 2);

    // Save: the same bytes as brindle-cli's file, and never over the source
    // or the work file itself.
    auto r = reduce(reducer, wav, std::make_shared<BLBool>());
    ASSERT_FALSE(r->outcome.error);
    QTemporaryDir out;
    const auto save = [&](const QString& destination) {
        SoundJob job;
        job.destination = urlOf(destination);
        job.stop = std::make_shared<BLBool>();
        return run(asRun([&](SoundJob j) {
                       return SoundJobs::saveCopyJob(r->outcome.output, std::move(j), {wav});
                   }),
                   std::move(job));
    };
    const auto saved = save(out.filePath("clean.wav"));
    ASSERT_FALSE(saved->outcome.error) << saved->outcome.error->summary();
    const std::string cliOut = out.filePath("cli.wav").toStdString();
    const ProcessResult cli = runCli({"denoise", wav, "-o", cliOut, "-q"});
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_TRUE(bytesOf(out.filePath("clean.wav")) == bytesOf(QString::fromStdString(cliOut)));
    for (const QString& refused : {QString::fromStdString(wav), work.filePath("noise.wav")}) {
        const auto s = save(refused);
        ASSERT_TRUE(s->outcome.error);
        EXPECT_EQ(s->outcome.error->code, 4101);
    }
}

// One reduction at a time; a stop leaves no result; other files are refused.
TEST(SoundJobs, NoiseReducerIsBusyStopsAndRefusesOtherFiles) {
    const std::string wav = tone(6);
    QTemporaryDir work;
    NoiseReducer reducer(work.path());

    // The first run is held inside its first progress report while a second
    // start is tried: it must be refused, and the first must go on.
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, release = false;
    std::promise<std::shared_ptr<Report>> first;
    std::thread runner([&] {
        first.set_value(reduce(reducer, wav, std::make_shared<BLBool>(), [&](float) {
            std::unique_lock lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }));
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    EXPECT_TRUE(reducer.isBusy());
    const auto second = reduce(reducer, wav, std::make_shared<BLBool>());
    ASSERT_TRUE(second->outcome.error);
    EXPECT_EQ(second->outcome.error->code, 4357);
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    const auto r = first.get_future().get();
    runner.join();
    EXPECT_FALSE(r->outcome.error);

    // Stopped half way: no "noise.wav".
    auto stop = std::make_shared<BLBool>();
    const auto stopped = reduce(reducer, wav, stop, [stop](float f) {
        if (f > 0.5f) stop->setBoolValue(true);
    });
    ASSERT_TRUE(stopped->outcome.error);
    EXPECT_TRUE(stopped->outcome.error->isStopped());
    EXPECT_FALSE(QFile::exists(work.filePath("noise.wav")));

    // Neither WAV nor MP3; and a WAV that holds no sound at all.
    const std::string headerOnly =
        make("empty.wav", {"-f", "lavfi", "-i", "anullsrc", "-t", "0", "-c:a", "pcm_s16le"});
    const struct {
        std::string input;
        long code;
    } refused[] = {{fixturePath(Fixture::TextAsMp4), 4373}, {headerOnly, 4097}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.input);
        const auto f = reduce(reducer, c.input, std::make_shared<BLBool>());
        ASSERT_TRUE(f->outcome.error);
        EXPECT_EQ(f->outcome.error->code, c.code) << f->outcome.error->summary();
        EXPECT_FALSE(QFile::exists(work.filePath("noise.wav")));
    }
}

// A work file the user opened would be rewritten before it is read: refused,
// and left as it is.
TEST(SoundJobs, WorkFilesAreNotTakenAsSources) {
    QTemporaryDir work;
    const QString temp = work.filePath("temp.wav"), noise = work.filePath("noise.wav");
    for (const QString& path : {temp, noise})
        ASSERT_TRUE(QFile::copy(QString::fromStdString(tone(3)), path));
    const QByteArray before = bytesOf(temp);

    const auto r =
        run([](SoundJob j) { SoundJobs::runTempo(std::move(j), 2.0); },
            selectionJob(temp.toStdString(), work.filePath("out.wav"), work.path(), 0, 2));
    ASSERT_TRUE(r->outcome.error);
    EXPECT_NE(r->outcome.error->detail.find("work file"), std::string::npos);

    NoiseReducer reducer(work.path());
    const auto n = reduce(reducer, noise.toStdString(), std::make_shared<BLBool>());
    ASSERT_TRUE(n->outcome.error);
    EXPECT_NE(n->outcome.error->detail.find("work file"), std::string::npos);
    EXPECT_TRUE(bytesOf(temp) == before && bytesOf(noise) == before);
}

// The tempo, voice and noise jobs write the format the destination's name
// asks for (WAV, M4A, AIFF, MP3), at the length asked, leaving only the
// destination behind them.
TEST(SoundJobs, EachJobWritesTheFormatItsDestinationNames) {
    const std::string source = tone(6);
    QTemporaryDir dir;
    QTemporaryDir work;
    struct Format {
        const char* extension;
        const char* codec;
        const char* container;  // ffprobe's format_name contains it
    };
    const Format formats[] = {{"wav", "pcm_s16le", "wav"},
                              {"m4a", "aac", "mp4"},
                              {"aif", "pcm_s16be", "aiff"},
                              {"mp3", "mp3", "mp3"}};
    NoiseReducer reducer(work.path());
    const auto cleaned = reduce(reducer, source, std::make_shared<BLBool>());
    ASSERT_FALSE(cleaned->outcome.error) << cleaned->outcome.error->summary();
    struct Job {
        const char* name;
        std::function<void(SoundJob)> start;
        double seconds;
    };
    const Job jobs[] = {
        {"tempo", [](SoundJob j) { SoundJobs::runTempo(std::move(j), 2.0); }, 2.0},
        {"voice", [](SoundJob j) { SoundJobs::runVoice(std::move(j), 3, 0); }, 4.0},
        {"denoise",
         [&](SoundJob j) { SoundJobs::saveCopy(cleaned->outcome.output, std::move(j)); },
         6.0},
    };
    for (const Job& job : jobs)
        for (const Format& f : formats) {
            SCOPED_TRACE(std::string(job.name) + " " + f.extension);
            const QString out = dir.filePath(QString("%1.%2").arg(job.name, f.extension));
            const auto r = run(job.start, selectionJob(source, out, work.path(), 1, 5));
            ASSERT_FALSE(r->outcome.error) << r->outcome.error->summary();
            EXPECT_EQ(r->outcome.output, urlOf(out));
            expectFinishedProgress(*r);
            const QJsonObject probe = ffprobe(out.toStdString());
            EXPECT_EQ(probeStream(probe, "audio").value("codec_name").toString(), f.codec);
            EXPECT_TRUE(probe.value("format")
                            .toObject()
                            .value("format_name")
                            .toString()
                            .contains(f.container));
            EXPECT_NEAR(probeDuration(probe), job.seconds, 0.08);
        }
    EXPECT_EQ(entriesOf(dir.path()).size(), 12) << entriesOf(dir.path()).join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(work.filePath("changed.wav")));
}

}  // namespace
