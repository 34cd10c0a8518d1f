#include <QDir>
#include <QFile>
#include <QPushButton>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "AudioToolTestSupport.h"
#include "AudioTools.h"
#include "BLAudioKit.h"
#include "BLAudioPlayerView.h"
#include "BLNoiseReduction.h"
#include "BLTopViewController.h"
#include "Probe.h"

using namespace brindle;
using namespace brindle::test;

namespace {

using State = BLNoiseReduction::State;

// 4 s of a 440 Hz tone under white noise, in the container `extension` names.
std::string noisyTone(const std::string& extension, int frequency = 440) {
    const std::string seconds = "4";
    std::vector<std::string> args{
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=" + std::to_string(frequency) + ":duration=" + seconds +
            ":sample_rate=44100",
        "-f",
        "lavfi",
        "-i",
        "anoisesrc=d=" + seconds + ":c=white:a=0.03:r=44100:s=7",
        "-filter_complex",
        "amix=inputs=2:duration=shortest",
    };
    if (extension == "wav") args.insert(args.end(), {"-c:a", "pcm_s16le"});
    if (extension == "mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "128k"});
    if (extension == "m4a") args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k"});
    return makeFixture("noisy" + std::to_string(frequency) + "." + extension, args);
}

// Every channel of the first sound stream at its own rate, as the ffmpeg
// tool decodes it.
std::vector<float> allSamples(const std::string& path) {
    const ProcessResult r =
        runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-f", "f32le",
                              "-c:a", "pcm_f32le", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<float> samples(r.out.size() / sizeof(float));
    std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
    return samples;
}

// The power of `frequency` in the samples between two times (Goertzel),
// relative to a full-scale sine's.
double tonePower(const std::vector<float>& s, double frequency, double from, double to) {
    const size_t a = size_t(from * kJudgeRate);
    const size_t b = std::min(s.size(), size_t(to * kJudgeRate));
    if (b <= a) return 0;
    const double w = 2 * M_PI * frequency / kJudgeRate;
    const double k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = a; i < b; ++i) {
        const double s0 = s[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    const double n = double(b - a);
    return power / (n * n / 4);
}

// Which of the fixtures' tones the sound holds: the one far above the others.
double toneOf(const std::vector<float>& s) {
    const double tones[] = {440, 660, 880};
    double best = 0, bestPower = 0, second = 0;
    for (double f : tones) {
        const double p = tonePower(s, f, 1.0, 3.0);
        if (p > bestPower) {
            second = bestPower;
            bestPower = p;
            best = f;
        } else {
            second = std::max(second, p);
        }
    }
    return bestPower > 100 * second ? best : 0;
}

std::string textFile(const std::string& name) {
    const std::string path = scratchDir() + "/" + name;
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write("no sound here");
    return path;
}

bool playing(Player* p) {
    return p->timeControlStatus() == Player::TimeControlStatus::Playing;
}

struct NoiseTool : AudioToolFixture {
    std::unique_ptr<BLNoiseReduction> tool;

    void makeTool() {
        tool = std::make_unique<BLNoiseReduction>();
        showView(tool->view());
        tool->player2()->setSoundOutput(std::make_unique<NullSoundOutput>());
    }
    void TearDown() override {
        tool.reset();
        AudioToolFixture::TearDown();
    }
    std::string workFile(const char* name) const {
        return BLAudioKit::workFile(tool->workFolder(), name).toStdString();
    }
    bool waitSettled() {
        return waitFor([&] { return !tool->isBusy(); });
    }
    QPushButton* button(const char* name) const {
        return tool->view()->findChild<QPushButton*>(name);
    }
    // Drops `source` and waits for its cleaned version.
    void loadReady(const std::string& source) {
        ASSERT_TRUE(dropOn(tool->view(), {urlOf(source)}));
        ASSERT_TRUE(waitSettled());
        ASSERT_EQ(tool->state(), State::Ready)
            << (dialogs.alerts.empty() ? std::string() : dialogs.alerts.front().error.summary());
    }
};

// A runner around the engine's whose start or end the test holds back.
struct HeldRunner {
    enum class Hold { Nothing, Start, End };
    Hold hold = Hold::Nothing;
    int starts = 0;
    std::function<void()> release;

    BLNoiseReduction::ReduceRunner around(BLNoiseReduction& tool) {
        auto reducer = std::make_shared<NoiseReducer>(tool.workFolder());
        return [this, reducer](const QUrl& input, std::shared_ptr<BLBool> stop,
                               SoundJobProgress progress, SoundJobCompletion completion) {
            ++starts;
            if (hold == Hold::Start) {
                release = [=] { reducer->start(input, stop, progress, completion); };
                return;
            }
            if (hold == Hold::Nothing) return reducer->start(input, stop, progress, completion);
            auto ended = std::make_shared<std::optional<SoundJobOutcome>>();
            release = [ended, completion] {
                ASSERT_TRUE(waitFor([&] { return ended->has_value(); }));
                completion(**ended);
            };
            reducer->start(input, stop, progress, [ended](SoundJobOutcome outcome) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [ended, outcome] { *ended = outcome; },
                    Qt::QueuedConnection);
            });
        };
    }
};

struct EndToEndCase {
    const char* source;
};

class NoiseEndToEnd : public NoiseTool, public ::testing::WithParamInterface<EndToEndCase> {};

// Dropped, processed by itself, saved: the file `brindle-cli denoise` writes
// for the same source, sample for sample; an MP3 goes through "n_temp.wav".
TEST_P(NoiseEndToEnd, SaveEqualsTheCommandLine) {
    const std::string ext = GetParam().source;
    const std::string source = noisyTone(ext);
    const std::string dir = freshDir("e2e-" + ext);
    makeTool();
    std::filesystem::remove(workFile(BLAudioKit::kMp3AsWav));
    EXPECT_EQ(tool->state(), State::Empty);
    ASSERT_TRUE(dropOn(tool->view(), {urlOf(source)}));
    EXPECT_TRUE(tool->isBusy());
    ASSERT_TRUE(waitFor([&] { return tool->state() != State::Empty; }));
    if (tool->state() == State::Processing) {
        EXPECT_TRUE(tool->reduceAudioView()->isloading());
        EXPECT_FALSE(button("cleanedButton")->isEnabled());
        EXPECT_FALSE(button("saveButton")->isEnabled());
    }
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(tool->state(), State::Ready);
    ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();
    EXPECT_TRUE(tool->isHasContent());
    EXPECT_TRUE(button("cleanedButton")->isEnabled());
    EXPECT_TRUE(button("saveButton")->isEnabled());
    EXPECT_TRUE(tool->reduceAudioView()->wavePath().has_value());
    EXPECT_FALSE(tool->reduceAudioView()->isInvalid());
    ASSERT_TRUE(tool->player2()->currentItem());
    EXPECT_NEAR(tool->player2()->currentItem()->duration().seconds(), 4.0, 0.1);
    if (ext == "mp3") {
        // The item is the converted file, made for this drop.
        EXPECT_EQ(tool->model()->url, urlOf(workFile(BLAudioKit::kMp3AsWav)));
        const QJsonObject probe = ffprobe(workFile(BLAudioKit::kMp3AsWav));
        EXPECT_NEAR(probeDuration(probe), 4.0, 0.1);
    } else {
        EXPECT_EQ(tool->model()->url, urlOf(source));
        EXPECT_FALSE(std::filesystem::exists(workFile(BLAudioKit::kMp3AsWav)));
    }

    const int count = BLRate::run_count();
    click(button("saveButton"));
    ScriptedDialogs::Panel* panel = dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    EXPECT_EQ(panel->allowed, QStringList{"wav"});
    const std::string out = dir + "/clean.wav";
    panel->answer(urlOf(out));
    ASSERT_TRUE(waitFor([&] { return !tool->isRunningJob(); }));
    ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();
    waitFor([&] { return !dialogs.reveals.empty(); }, 5);
    ASSERT_EQ(dialogs.reveals.size(), 1u);
    EXPECT_EQ(dialogs.reveals.front(), urlOf(out));
    EXPECT_EQ(BLRate::run_count(), count + 1);
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"clean.wav"});

    const QJsonObject probe = ffprobe(out);
    EXPECT_TRUE(probe["format"].toObject()["format_name"].toString().contains("wav"));
    EXPECT_NEAR(probeDuration(probe), 4.0, 0.1);
    const std::string cliOut = dir + "/cli.wav";
    const ProcessResult run = runCli({"denoise", source, "-o", cliOut, "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<float> saved = allSamples(out);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved, allSamples(cliOut));
    // The dropped file's tone, not another's.
    EXPECT_EQ(toneOf(decodeSound(out)), 440);
}

INSTANTIATE_TEST_SUITE_P(Sources, NoiseEndToEnd,
                         ::testing::Values(EndToEndCase{"wav"}, EndToEndCase{"mp3"}),
                         [](const auto& info) { return std::string(info.param.source); });

using NoiseReduction = NoiseTool;

// The drop area asks for WAV or MP3 and takes nothing else; the factory
// makes the tool under its identifier.
TEST_F(NoiseReduction, DropAreaTakesWavAndMp3Only) {
    auto made = makeAudioTool(ToolIdentifier::NoiseReduction);
    ASSERT_TRUE(dynamic_cast<BLNoiseReduction*>(made.get()));
    EXPECT_EQ(int(made->toolIdentifier()), 10);
    made.reset();

    makeTool();
    BLTopViewController* top = tool->topViewController();
    EXPECT_EQ(top->type(), BLTopViewType::specail);
    EXPECT_EQ(top->message(),
              "Drag and drop a wav or mp3 file here, or click the \"Import...\" button to import "
              "a wav or mp3 file.");
    EXPECT_TRUE(top->view()->isVisible());
    HeldRunner runner;
    tool->setReduceRunner(runner.around(*tool));
    EXPECT_FALSE(dropOn(tool->view(), {urlOf(noisyTone("m4a"))}));
    EXPECT_EQ(runner.starts, 0);
    EXPECT_FALSE(tool->model());
    EXPECT_EQ(tool->state(), State::Empty);
    EXPECT_TRUE(dialogs.alerts.empty());
}

struct BusyCase {
    const char* name;
    HeldRunner::Hold hold;
};

class NoiseBusy : public NoiseTool, public ::testing::WithParamInterface<BusyCase> {};

// While an MP3 converts or its WAV is reduced, a WAV or MP3 dropped is
// refused with 4357 before anything is touched: "n_temp.wav" keeps its bytes
// and the first job's result arrives.
TEST_P(NoiseBusy, DropWhileBusyIsRefused) {
    makeTool();
    const std::string first = noisyTone("mp3");
    const std::string nTemp = workFile(BLAudioKit::kMp3AsWav);
    HeldRunner runner;
    tool->setReduceRunner(runner.around(*tool));
    if (GetParam().hold == HeldRunner::Hold::Start) {
        // An older converted file, which the refused drops must not replace.
        std::filesystem::copy_file(noisyTone("wav", 660), nTemp,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    runner.hold = GetParam().hold;
    ASSERT_TRUE(dropOn(tool->view(), {urlOf(first)}));
    ASSERT_EQ(runner.starts, 1);
    ASSERT_TRUE(tool->isBusy());
    if (GetParam().hold == HeldRunner::Hold::End) {
        ASSERT_TRUE(waitFor([&] { return tool->state() == State::Processing; }));
    } else {
        EXPECT_EQ(tool->state(), State::Empty);
    }
    const QByteArray before = bytesOf(nTemp);
    ASSERT_FALSE(before.isEmpty());

    const std::string second[] = {noisyTone("wav", 880), noisyTone("mp3", 880)};
    for (const std::string& other : second) {
        SCOPED_TRACE(other);
        dialogs.alerts.clear();
        ASSERT_TRUE(dropOn(tool->view(), {urlOf(other)}));
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts.front().error.code, 4357);
        EXPECT_EQ(dialogs.alerts.front().error.domain, "com.brindle");
        EXPECT_EQ(dialogs.alerts.front().style, AlertStyle::ApplicationModal);
        EXPECT_EQ(runner.starts, 1);
        QApplication::processEvents();
        EXPECT_EQ(bytesOf(nTemp), before);
    }
    dialogs.alerts.clear();
    runner.release();
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(tool->state(), State::Ready);
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_EQ(tool->model()->url, urlOf(nTemp));
    // The first file's sound (440 Hz), not the refused ones'.
    EXPECT_EQ(toneOf(decodeSound(workFile(BLAudioKit::kNoiseWav))), 440);
}

INSTANTIATE_TEST_SUITE_P(Stages, NoiseBusy,
                         ::testing::Values(BusyCase{"converting", HeldRunner::Hold::Start},
                                           BusyCase{"reducing", HeldRunner::Hold::End}),
                         [](const auto& info) { return std::string(info.param.name); });

// An MP3 that does not convert shows 4373 and leaves the tool as it was,
// empty or with its cleaned sound.
// The MP3's converted file is opened off the GUI thread: a reduction that ends
// before that open lands waits for it, and the tool ends as it would have.
TEST_F(NoiseReduction, ReductionEndingBeforeTheConvertedFileOpensWaitsForIt) {
    makeTool();
    const std::string nTemp = workFile(BLAudioKit::kMp3AsWav);
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto held = std::make_shared<std::atomic<bool>>(false);
    BLModel::setOpener([released, held, nTemp](const QUrl& url, BLModelType type, BLError* error) {
        if (url.toLocalFile().toStdString() == nTemp) {
            held->store(true);
            for (int i = 0; i < 3000 && !released->load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return BLModel::create(url, type, false, error);
    });
    struct OpenerBack {
        ~OpenerBack() { BLModel::setOpener({}); }
    } openerBack;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto reducer = std::make_shared<NoiseReducer>(tool->workFolder());
    tool->setReduceRunner([reducer, ended](const QUrl& input, std::shared_ptr<BLBool> stop,
                                           SoundJobProgress progress,
                                           SoundJobCompletion completion) {
        reducer->start(input, stop, progress, [ended, completion](SoundJobOutcome outcome) {
            completion(outcome);
            ended->store(true);
        });
    });
    ASSERT_TRUE(dropOn(tool->view(), {urlOf(noisyTone("mp3"))}));
    ASSERT_TRUE(waitFor([&] { return held->load() && ended->load(); }));
    // The end has reached the tool, which still waits for the item.
    QApplication::processEvents();
    EXPECT_TRUE(tool->isBusy());
    EXPECT_EQ(tool->state(), State::Empty);
    released->store(true);
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(tool->state(), State::Ready);
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_EQ(tool->model()->url, urlOf(nTemp));
    EXPECT_EQ(toneOf(decodeSound(workFile(BLAudioKit::kNoiseWav))), 440);
}

TEST_F(NoiseReduction, UnconvertibleMp3KeepsTheState) {
    makeTool();
    const std::string bad = textFile("words.mp3");
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "ready" : "empty");
        if (loaded) loadReady(noisyTone("wav"));
        const auto item = tool->model();
        const auto cleanedItem = tool->player2()->currentItem();
        const State state = tool->state();
        dialogs.alerts.clear();
        tool->openImportPanel();
        ASSERT_EQ(dialogs.opens.size(), 1u);
        EXPECT_EQ(dialogs.opens.front().kind, ImportKind::WavOrMp3);
        dialogs.answerOpen({urlOf(bad)});
        ASSERT_TRUE(waitSettled());
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts.front().error.code, 4373);
        EXPECT_EQ(dialogs.alerts.front().error.description,
                  "“words.mp3” could not be opened: " + bad + ": cannot open: Invalid argument")
            << "the file and brindle-cli's reason";
        EXPECT_EQ(dialogs.alerts.front().style, AlertStyle::Sheet);
        EXPECT_EQ(tool->state(), state);
        EXPECT_EQ(tool->model(), item);
        EXPECT_EQ(tool->player2()->currentItem(), cleanedItem);
        EXPECT_EQ(tool->topViewController()->view()->isVisible(), !loaded);
        EXPECT_EQ(button("cleanedButton")->isEnabled(), loaded);
    }
}

// The reduction fails (a file named .wav that is none), or its cleaned file
// cannot be opened as an item: the failed state, only the source playable,
// no Save; the next import works.
TEST_F(NoiseReduction, FailedReductionThenTheNextImportWorks) {
    const std::string aacAsWav = scratchDir() + "/aac-inside.wav";
    std::filesystem::copy_file(noisyTone("m4a"), aacAsWav,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string junk = textFile("junk.wav");
    for (const bool routineFails : {true, false}) {
        SCOPED_TRACE(routineFails ? "the routine fails" : "the cleaned file does not open");
        makeTool();
        auto reducer = std::make_shared<NoiseReducer>(tool->workFolder());
        if (!routineFails) {
            // Its result, as the tool is told of it, is no sound.
            tool->setReduceRunner([reducer, junk](const QUrl& input, std::shared_ptr<BLBool> stop,
                                                  SoundJobProgress progress,
                                                  SoundJobCompletion completion) {
                reducer->start(input, stop, progress, [completion, junk](SoundJobOutcome outcome) {
                    if (!outcome.error) outcome.output = urlOf(junk);
                    completion(outcome);
                });
            });
        }
        const std::string source = routineFails ? aacAsWav : noisyTone("wav");
        ASSERT_TRUE(dropOn(tool->view(), {urlOf(source)}));
        ASSERT_EQ(tool->state(), State::Processing);
        ASSERT_TRUE(waitFor([&] { return tool->state() != State::Processing; }));
        EXPECT_EQ(tool->state(), State::Failed);
        EXPECT_TRUE(dialogs.alerts.empty());
        EXPECT_FALSE(tool->isBusy());
        EXPECT_TRUE(tool->reduceAudioView()->isInvalid());
        EXPECT_FALSE(tool->reduceAudioView()->isloading());
        EXPECT_FALSE(tool->player2()->currentItem());
        EXPECT_FALSE(button("cleanedButton")->isEnabled());
        EXPECT_FALSE(button("saveButton")->isEnabled());
        tool->command_SAVE();
        EXPECT_TRUE(dialogs.panels.empty() || !dialogs.panel()->isOpen());
        // The source still plays.
        click(tool->controlBtn());
        EXPECT_NE(tool->player()->rate(), 0);
        click(tool->controlBtn());
        EXPECT_EQ(tool->player()->rate(), 0);

        HeldRunner engine;
        tool->setReduceRunner(engine.around(*tool));
        loadReady(noisyTone("wav", 660));
        EXPECT_TRUE(dialogs.alerts.empty());
        EXPECT_FALSE(tool->reduceAudioView()->isInvalid());
        EXPECT_TRUE(tool->player2()->currentItem());
        tool.reset();
    }
}

// Save does nothing until a cleaned result is loaded: no panel, empty or
// while processing.
TEST_F(NoiseReduction, SaveBeforeReadyOpensNoPanel) {
    makeTool();
    tool->command_SAVE();
    EXPECT_TRUE(dialogs.panels.empty() || !dialogs.panel()->isOpen());
    HeldRunner runner;
    tool->setReduceRunner(runner.around(*tool));
    runner.hold = HeldRunner::Hold::End;
    ASSERT_TRUE(dropOn(tool->view(), {urlOf(noisyTone("wav"))}));
    ASSERT_EQ(tool->state(), State::Processing);
    tool->command_SAVE();
    click(button("saveButton"));
    EXPECT_TRUE(dialogs.panels.empty() || dialogs.panel()->begins == 0);
    runner.release();
    ASSERT_TRUE(waitSettled());
    ASSERT_EQ(tool->state(), State::Ready);
    tool->command_SAVE();
    ASSERT_TRUE(dialogs.panel() && dialogs.panel()->isOpen());
    dialogs.panel()->answer(std::nullopt);
}

// Destinations that cannot be written or are the tool's own files: an alert,
// before any sheet or copy; no file, nothing revealed or counted, every file
// as it was.
TEST_F(NoiseReduction, SaveRefusals) {
    makeTool();
    const std::string dir = freshDir("refusals");
    const std::string mp3 = dir + "/source.mp3";
    std::filesystem::copy_file(noisyTone("mp3"), mp3);
    loadReady(mp3);
    // A folder that takes no new file, whoever runs the test.
    const std::string notAFolder = dir + "/plain";
    QFile(QString::fromStdString(notAFolder)).open(QIODevice::WriteOnly);
    struct Case {
        const char* name;
        std::string destination;
        long code;
    };
    const Case cases[] = {
        {"original mp3", mp3, 4101},
        {"converted item", workFile(BLAudioKit::kMp3AsWav), 4101},
        {"cleaned work file", workFile(BLAudioKit::kNoiseWav), 4101},
        {"unwritable folder", notAFolder + "/out.wav", 4097},
    };
    const int count = BLRate::run_count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = bytesOf(c.destination);
        const QByteArray noise = bytesOf(workFile(BLAudioKit::kNoiseWav));
        dialogs.alerts.clear();
        click(button("saveButton"));
        ASSERT_TRUE(dialogs.panel() && dialogs.panel()->isOpen());
        dialogs.panel()->answer(urlOf(c.destination));
        ASSERT_TRUE(waitFor([&] { return !tool->isRunningJob(); }));
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts.front().error.code, c.code)
            << dialogs.alerts.front().error.summary();
        if (c.code == 4097) {
            EXPECT_NE(dialogs.alerts.front().error.detail.find("Not a directory"),
                      std::string::npos)
                << dialogs.alerts.front().error.detail;
        }
        EXPECT_TRUE(dialogs.sheets.empty());
        EXPECT_EQ(bytesOf(c.destination), before);
        EXPECT_EQ(bytesOf(workFile(BLAudioKit::kNoiseWav)), noise);
    }
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.reveals.empty());
    EXPECT_EQ(BLRate::run_count(), count);
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"plain", "source.mp3"}));

    // The WAV the user imported is refused the same way.
    const std::string wav = dir + "/source.wav";
    std::filesystem::copy_file(noisyTone("wav"), wav);
    loadReady(wav);
    const QByteArray before = bytesOf(wav);
    dialogs.alerts.clear();
    click(button("saveButton"));
    dialogs.panel()->answer(urlOf(wav));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().error.code, 4101);
    EXPECT_EQ(bytesOf(wav), before);
}

// Players whose sound outputs the test steps, 10 ms a step.
struct SteppedPlayers {
    NullSoundOutput* source = nullptr;
    NullSoundOutput* cleaned = nullptr;

    // One block of time for whichever player plays (or waits to).
    bool run(BLNoiseReduction& tool, const std::function<bool()>& done, double mediaSeconds = 10) {
        int steps = int(mediaSeconds * 100);
        for (int spins = 0; spins < 200000 && !done(); ++spins) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (done()) break;
            Player* p = playing(tool.player()) ? tool.player() : tool.player2();
            NullSoundOutput* out = p == tool.player() ? source : cleaned;
            if (playing(p)) {
                if (steps-- <= 0) return false;
                out->advance(1);
                p->checkClock();
            } else {
                tool.player()->checkClock();
                tool.player2()->checkClock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return done();
    }
};

// A/B: switching while playing carries on in the other version from the
// same time; paused, the other version is moved there. The play button and
// the slider act on the chosen version.
TEST_F(NoiseReduction, SwitchingVersionsKeepsTheTime) {
    SteppedPlayers stepped;
    std::map<Player*, NullSoundOutput*> outputs;
    BLRootViewController::setPlayerSetup([&](Player& player) {
        auto out = std::make_unique<NullSoundOutput>(NullSoundOutput::Pace::Stepped);
        outputs[&player] = out.get();
        player.setSoundOutput(std::move(out));
    });
    tool = std::make_unique<BLNoiseReduction>();
    showView(tool->view());
    stepped.source = outputs[tool->player()];
    stepped.cleaned = outputs[tool->player2()];
    ASSERT_TRUE(stepped.source && stepped.cleaned);
    loadReady(noisyTone("wav"));
    Player* source = tool->player();
    Player* cleaned = tool->player2();
    EXPECT_EQ(source->rate(), 0) << "loading does not play";
    EXPECT_FALSE(tool->isplay_noise_reduced_audio());
    EXPECT_TRUE(button("originalButton")->isChecked());

    click(tool->controlBtn());
    ASSERT_TRUE(stepped.run(*tool, [&] { return source->currentTime().seconds() >= 2.0; }));
    EXPECT_EQ(tool->controlBtn()->property("playing").toBool(), true);
    const double at = source->currentTime().seconds();
    click(button("cleanedButton"));
    EXPECT_TRUE(tool->isplay_noise_reduced_audio());
    EXPECT_TRUE(button("cleanedButton")->isChecked());
    EXPECT_EQ(source->rate(), 0);
    EXPECT_NE(cleaned->rate(), 0);
    EXPECT_NEAR(cleaned->currentTime().seconds(), at, 0.05);
    ASSERT_TRUE(stepped.run(*tool, [&] { return playing(cleaned); }));
    EXPECT_EQ(tool->controlBtn()->property("playing").toBool(), true);
    // Its 1-second ticks move the slider and its waveform's played part.
    ASSERT_TRUE(stepped.run(*tool, [&] { return cleaned->currentTime().seconds() >= 3.1; }));
    const double length = cleaned->currentItem()->duration().seconds();
    EXPECT_NEAR(tool->play_progress(), 3.0 / length, 0.01);
    EXPECT_NEAR(tool->progress_control_slider()->doubleValue(), 3.0 / length, 0.01);
    EXPECT_NEAR(tool->reduceAudioView()->playProgress(), 3.0 / length, 0.01);

    const double back = cleaned->currentTime().seconds();
    click(button("originalButton"));
    EXPECT_FALSE(tool->isplay_noise_reduced_audio());
    EXPECT_EQ(cleaned->rate(), 0);
    EXPECT_NE(source->rate(), 0);
    EXPECT_NEAR(source->currentTime().seconds(), back, 0.05);

    // Paused: the other version is only moved there.
    click(tool->controlBtn());
    EXPECT_EQ(source->rate(), 0);
    EXPECT_EQ(tool->controlBtn()->property("playing").toBool(), false);
    const double pausedAt = source->currentTime().seconds();
    tool->setProperty("isplay_noise_reduced_audio", true);
    EXPECT_EQ(cleaned->rate(), 0);
    EXPECT_EQ(source->rate(), 0);
    EXPECT_NEAR(cleaned->currentTime().seconds(), pausedAt, 0.05);

    // The slider (its delegate call) moves the chosen version to half its length.
    tool->singleSliderValueChanged(0.5, tool->progress_control_slider());
    EXPECT_EQ(cleaned->currentTime(),
              MediaTime::fromSeconds(0.5 * cleaned->currentItem()->duration().seconds()));
    EXPECT_NEAR(source->currentTime().seconds(), pausedAt, 0.05);

    // Within the last second, play starts the cleaned version from the beginning.
    tool->singleSliderValueChanged(0.9, tool->progress_control_slider());
    click(tool->controlBtn());
    EXPECT_NE(cleaned->rate(), 0);
    EXPECT_LT(cleaned->currentTime().seconds(), 0.05);

    // The button shows the chosen version's state only.
    ASSERT_TRUE(stepped.run(*tool, [&] { return playing(cleaned); }));
    EXPECT_EQ(tool->controlBtn()->property("playing").toBool(), true);
    click(tool->controlBtn());
    EXPECT_EQ(cleaned->rate(), 0);
    source->play();
    ASSERT_TRUE(stepped.run(*tool, [&] { return playing(source); }));
    EXPECT_EQ(tool->controlBtn()->property("playing").toBool(), false);

    // Leaving the tool pauses both.
    cleaned->play();
    tool->stopPreview();
    EXPECT_EQ(source->rate(), 0);
    EXPECT_EQ(cleaned->rate(), 0);
}

// A new import from the ready state starts over: the original version
// chosen, no cleaned sound until the new one is made.
TEST_F(NoiseReduction, NewImportStartsOver) {
    makeTool();
    loadReady(noisyTone("wav"));
    tool->setProperty("isplay_noise_reduced_audio", true);
    HeldRunner runner;
    tool->setReduceRunner(runner.around(*tool));
    runner.hold = HeldRunner::Hold::End;
    ASSERT_TRUE(dropOn(tool->view(), {urlOf(noisyTone("wav", 660))}));
    EXPECT_EQ(tool->state(), State::Processing);
    EXPECT_FALSE(tool->isplay_noise_reduced_audio());
    EXPECT_TRUE(button("originalButton")->isChecked());
    EXPECT_FALSE(tool->player2()->currentItem());
    EXPECT_TRUE(tool->reduceAudioView()->isloading());
    EXPECT_FALSE(tool->reduceAudioView()->wavePath().has_value());
    EXPECT_EQ(tool->player()->rate(), 0);
    runner.release();
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(tool->state(), State::Ready);
    EXPECT_EQ(toneOf(decodeSound(workFile(BLAudioKit::kNoiseWav))), 660);
}

}  // namespace

// The work files go with the tool that made them: the cleaned sound and an
// MP3's WAV are not left in the work folder once the tool is gone.
TEST_F(NoiseReduction, WorkFilesGoWithTheTool) {
    for (const char* kind : {"wav", "mp3"}) {
        SCOPED_TRACE(kind);
        makeTool();
        loadReady(noisyTone(kind));
        const std::string noise = workFile(BLAudioKit::kNoiseWav);
        const std::string mp3AsWav = workFile(BLAudioKit::kMp3AsWav);
        ASSERT_TRUE(QFile::exists(QString::fromStdString(noise)));
        EXPECT_EQ(QFile::exists(QString::fromStdString(mp3AsWav)), std::string(kind) == "mp3");
        tool.reset();
        EXPECT_FALSE(QFile::exists(QString::fromStdString(noise)));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(mp3AsWav)));
    }
}
