#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "AudioToolTestSupport.h"
#include "AudioTools.h"
#include "BLAudioKit.h"
#include "BLVoiceChanger.h"
#include "Probe.h"
#include "SoundJobs.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// 6 s of a 440 Hz tone at 48 kHz.
std::string tone48() {
    return makeFixture("voice-tone48.wav",
                       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=6",
                        "-c:a", "pcm_s16le"});
}

// A 440 Hz wave riding on a constant level, so it is never silent: every
// frame of it that is played can be told from the silence around it.
constexpr const char* kWavy = "0.5+0.25*sin(2*PI*440*t)";
std::string wavy48() {
    const std::string expr = std::string(kWavy) + "|" + kWavy;
    return makeFixture(
        "voice-wavy48.wav",
        {"-f", "lavfi", "-i", "aevalsrc=exprs=" + expr + ":s=48000:d=6", "-c:a", "pcm_f32le"});
}

// Everything the listener of the tool's graph was handed, first channel.
struct Heard {
    std::mutex mutex;
    std::vector<float> left;
    SoundOutput::Tap tap() {
        return [this](const float* data, int frames) {
            std::lock_guard lock(mutex);
            for (int i = 0; i < frames; ++i) left.push_back(data[2 * i]);
        };
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return left.size();
    }
    std::vector<float> copy() {
        std::lock_guard lock(mutex);
        return left;
    }
    void clear() {
        std::lock_guard lock(mutex);
        left.clear();
    }
};

// Frequency from the upward crossings of `centre` over samples [from, to),
// placed between samples, averaged over the periods of a plausible length.
double frequency(const std::vector<float>& s, size_t from, size_t to, int rate, float centre = 0) {
    std::vector<double> crossings;
    for (size_t i = from + 1; i < to && i < s.size(); ++i) {
        const double a = s[i - 1] - centre, b = s[i] - centre;
        if (a <= 0 && b > 0) crossings.push_back(double(i - 1) + a / (a - b));
    }
    if (crossings.size() < 3) return 0;
    std::vector<double> periods;
    for (size_t k = 1; k < crossings.size(); ++k)
        periods.push_back(crossings[k] - crossings[k - 1]);
    std::vector<double> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    int n = 0;
    for (double p : periods)
        if (p > 0.5 * median && p < 1.5 * median) {
            sum += p;
            ++n;
        }
    return n > 0 ? rate * n / sum : 0;
}

// The voice jobs' work folders left in the application's data folder.
QStringList workFoldersLeft() {
    return QDir(BLAudioKit::defaultWorkFolder())
        .entryList({"voice-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Drags a value slider's knob to `value` and lets go.
void dragKnob(BLSingleSlider* slider, double value) {
    const auto at = [slider](double x) { return QPoint(int(x), slider->height() / 2); };
    QTest::mousePress(slider, Qt::LeftButton, {}, at(slider->knobRect().center().x()));
    QTest::mouseMove(slider, at(slider->xForValue(value)));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at(slider->xForValue(value)));
}

void pressKey(QWidget* w, Qt::Key key, int times) {
    for (int i = 0; i < times; ++i) QTest::keyClick(w, key);
}

QString labelText(BLVoiceChanger& tool, const char* name) {
    auto* label = tool.view()->findChild<QLabel*>(name);
    return label ? label->text() : QString("(no label)");
}

// Every test: the tool's graph plays into a stepped null output with a tap,
// so the sound it made is judged frame by frame and time moves only when
// the test steps it.
struct VoiceChanger : AudioToolFixture {
    Heard heard;
    NullSoundOutput* output = nullptr;

    void SetUp() override {
        AudioToolFixture::SetUp();
        BLVoiceChanger::setOutputMaker([this] {
            auto out = std::make_unique<NullSoundOutput>(NullSoundOutput::Pace::Stepped);
            heard.clear();
            out->setTap(heard.tap());
            output = out.get();
            return out;
        });
    }
    void TearDown() override {
        BLVoiceChanger::setOutputMaker({});
        AudioToolFixture::TearDown();
    }
    // Lets `blocks` of the output's 10 ms pass.
    void step(int blocks) { ASSERT_EQ(output->advance(blocks), blocks); }
    // Shows the tool and drops `file` on it.
    void load(BLVoiceChanger& tool, const std::string& file) {
        showView(tool.view());
        ASSERT_TRUE(dropOn(tool.view(), {urlOf(file)}));
        ASSERT_TRUE(tool.model());
        ASSERT_TRUE(tool.audioFile());
    }
    // The selection moved by its handles to [from, to] of a 6 s file.
    void select(BLVoiceChanger& tool, double from, double to) {
        dragHandle(tool.sliderView(), 0.0, from);
        dragHandle(tool.sliderView(), 6.0, to);
        const TimeRange cut = tool.model()->cutRange;
        ASSERT_NEAR(cut.start.seconds(), from, 0.02);
        ASSERT_NEAR(cut.end().seconds(), to, 0.02);
    }
};

// ---------------------------------------------------------------- saving

struct SaveCase {
    int pitch, tempo;
    double hz;
};

// 1-5 s of a 6 s tone at 48 kHz, with the sliders moved by keys: a WAV file
// of the selection's length over (1 + tempo/100) at the shifted pitch,
// sample for sample what `brindle-cli voice` writes for the same settings.
TEST_F(VoiceChanger, SaveWritesTheChangedSelectionAsTheCommandLineDoes) {
    const std::string source = tone48();
    const std::string dir = freshDir("voice-save");
    BLVoiceChanger tool;
    load(tool, source);
    select(tool, 1.0, 5.0);
    const TimeRange cut = tool.model()->cutRange;
    char from[32], to[32];
    std::snprintf(from, sizeof from, "%.6f", cut.start.seconds());
    std::snprintf(to, sizeof to, "%.6f", cut.end().seconds());

    int n = 0;
    for (const SaveCase c : {SaveCase{12, 0, 880}, SaveCase{0, 50, 660}}) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << ", tempo " << c.tempo);
        tool.pitch_slider()->setFocus();
        pressKey(tool.pitch_slider(), c.pitch > tool.pitch() ? Qt::Key_Right : Qt::Key_Left,
                 std::abs(c.pitch - tool.pitch()));
        pressKey(tool.tempo_slider(), c.tempo > tool.tempo() ? Qt::Key_Right : Qt::Key_Left,
                 std::abs(c.tempo - tool.tempo()));
        ASSERT_EQ(tool.pitch(), c.pitch);
        ASSERT_EQ(tool.tempo(), c.tempo);

        const std::string out = dir + "/window" + std::to_string(++n) + ".wav";
        const std::string cliOut = dir + "/cli" + std::to_string(n) + ".wav";
        const int count = BLRate::run_count();
        dialogs.reveals.clear();
        click(tool.view()->findChild<QPushButton*>("saveButton"));
        ScriptedDialogs::Panel* panel = dialogs.panel();
        ASSERT_TRUE(panel && panel->isOpen());
        EXPECT_EQ(panel->allowed, QStringList{"wav"});
        EXPECT_EQ(panel->offered, (QStringList{"wav", "m4a", "aif", "mp3"}));
        EXPECT_NE(panel->accessory(), nullptr);
        SheetWatch sheet;
        sheet.watch(tool.progssPanel());
        panel->answer(urlOf(out));
        EXPECT_TRUE(tool.progssPanel()->isVisible());
        ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
        ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();

        const QJsonObject probe = ffprobe(out);
        EXPECT_TRUE(probe["format"].toObject()["format_name"].toString().contains("wav"));
        EXPECT_TRUE(probeStream(probe, "audio")["codec_name"].toString().startsWith("pcm_"));
        const double expected = cut.duration.seconds() / (1.0 + c.tempo / 100.0);
        EXPECT_NEAR(probeDuration(probe), expected, expected * 0.01);
        const std::vector<float> samples = decodeSound(out);
        EXPECT_NEAR(toneFrequency(samples, 0.3, expected - 0.3), c.hz, c.hz * 0.01);

        // The WAV stage fills the bar to 89 %, the processor the rest.
        ASSERT_FALSE(sheet.values.empty());
        for (size_t i = 1; i < sheet.values.size(); ++i)
            EXPECT_GE(sheet.values[i], sheet.values[i - 1]);
        EXPECT_TRUE(std::any_of(sheet.values.begin(), sheet.values.end(),
                                [](double v) { return v > SoundJobs::kWavStageShare && v < 1.0; }));

        waitFor([&] { return !dialogs.reveals.empty(); }, 5);
        ASSERT_EQ(dialogs.reveals.size(), 1u);
        EXPECT_EQ(dialogs.reveals.front(), urlOf(out));
        EXPECT_EQ(BLRate::run_count(), count + 1);
        EXPECT_TRUE(workFoldersLeft().isEmpty()) << workFoldersLeft().join(' ').toStdString();

        const ProcessResult run =
            runCli({"voice", source, "-o", cliOut, "--pitch", std::to_string(c.pitch), "--rate",
                    std::to_string(c.tempo), "--from", from, "--to", to, "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(samples, decodeSound(cliOut));
    }
}

// A name typed with another sound format's extension gets that format:
// "voice.m4a" is an M4A (AAC), not "voice.m4a.wav"; and the tool starts with
// it next time.
TEST_F(VoiceChanger, ATypedM4aNameWritesAnM4a) {
    const std::string source = tone48();
    const std::string dir = freshDir("voice-m4a");
    BLVoiceChanger tool;
    load(tool, source);
    select(tool, 1.0, 5.0);
    click(tool.view()->findChild<QPushButton*>("saveButton"));
    ScriptedDialogs::Panel* panel = dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    // Beside the source, named after it.
    EXPECT_EQ(panel->folder, QFileInfo(QString::fromStdString(source)).absolutePath());
    EXPECT_TRUE(panel->name.endsWith("-voice.wav")) << panel->name.toStdString();
    const std::string out = dir + "/voice.m4a";
    panel->answer(urlOf(out));
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();
    const QJsonObject probe = ffprobe(out);
    EXPECT_EQ(probeStream(probe, "audio")["codec_name"].toString(), "aac");
    EXPECT_NEAR(probeDuration(probe), 4.0, 0.05);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out + ".wav")));
    click(tool.view()->findChild<QPushButton*>("saveButton"));
    EXPECT_EQ(dialogs.panel()->allowed, QStringList{"m4a"});
    dialogs.panel()->answer(std::nullopt);
}

struct StopCase {
    const char* stage;
    bool existing;
};

class VoiceChangerStop : public VoiceChanger, public ::testing::WithParamInterface<StopCase> {};

// Stop in the WAV stage or in the pitch and rate stage: the cancellation
// alert, no new file, an existing one exactly as it was, nothing revealed
// or counted, no work folder left.
TEST_P(VoiceChangerStop, StopLeavesNoFile) {
    const bool inWavStage = std::string(GetParam().stage) == "wav";
    const std::string source = tone48();
    const std::string dir = freshDir(std::string("voice-stop-") + GetParam().stage);
    const std::string out = dir + "/voice.wav";
    if (GetParam().existing) {
        QFile f(QString::fromStdString(out));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's old file");
    }
    const QByteArray before = bytesOf(out);
    const int count = BLRate::run_count();

    BLVoiceChanger tool;
    load(tool, source);
    tool.setPitch(12);
    SheetWatch sheet;
    sheet.watch(tool.progssPanel());
    double stoppedAt = -1;
    sheet.onValue = [&](double v) {
        const bool there = inWavStage ? v < SoundJobs::kWavStageShare - 0.01
                                      : v > SoundJobs::kWavStageShare + 0.005 && v < 0.97;
        if (there && stoppedAt < 0) {
            stoppedAt = v;
            tool.progssPanel()->stop();
            EXPECT_TRUE(tool.oc_stop()->boolValue());
        }
    };
    click(tool.view()->findChild<QPushButton*>("saveButton"));
    dialogs.panel()->answer(urlOf(out));
    ASSERT_TRUE(tool.isRunningJob());
    EXPECT_FALSE(tool.oc_stop()->boolValue());
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    EXPECT_GE(stoppedAt, 0) << "no value in that stage to stop at";
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_TRUE(dialogs.alerts.front().error.isStopped()) << dialogs.alerts.front().error.summary();
    EXPECT_EQ(dialogs.alerts.front().style, AlertStyle::ApplicationModal);
    EXPECT_FALSE(tool.progssPanel()->isVisible());
    EXPECT_EQ(bytesOf(out), before);
    EXPECT_EQ(entriesOf(dir), GetParam().existing ? std::vector<std::string>{"voice.wav"}
                                                  : std::vector<std::string>{});
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.reveals.empty());
    EXPECT_EQ(BLRate::run_count(), count);
    EXPECT_TRUE(workFoldersLeft().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Stages, VoiceChangerStop,
                         ::testing::Values(StopCase{"wav", false}, StopCase{"wav", true},
                                           StopCase{"pitch", false}, StopCase{"pitch", true}),
                         [](const auto& info) {
                             return std::string(info.param.stage) +
                                    (info.param.existing ? "OverAFile" : "NewFile");
                         });

// The source itself, by its name or through a link, is refused with 4101
// before anything runs; the source is untouched.
TEST_F(VoiceChanger, SaveOntoTheSourceIsRefused) {
    const std::string dir = freshDir("voice-onto");
    const std::string source = dir + "/mine.wav";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(tone48()), QString::fromStdString(source)));
    std::filesystem::create_symlink(source, dir + "/link.wav");
    const QByteArray before = bytesOf(source);
    BLVoiceChanger tool;
    load(tool, source);
    RecordedJobs recorded;
    for (const std::string& target : {source, dir + "/link.wav"}) {
        SCOPED_TRACE(target);
        dialogs.alerts.clear();
        click(tool.view()->findChild<QPushButton*>("saveButton"));
        dialogs.panel()->answer(urlOf(target));
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts.front().error.code, 4101);
        EXPECT_FALSE(tool.isRunningJob());
        EXPECT_TRUE(dialogs.sheets.empty());
    }
    QApplication::processEvents();
    EXPECT_TRUE(recorded.take().empty());
    EXPECT_EQ(bytesOf(source), before);
    EXPECT_TRUE(dialogs.reveals.empty());
}

// ---------------------------------------------------------------- live

struct LiveCase {
    const char* how;  // "drag", "keys", "wheel"
    bool pitch;       // the pitch slider, else the speed slider
    int value;        // for the wheel: whatever one notch gives, above 0
};

// On a 440 Hz tone playing through the graph, a slider moved by the mouse,
// the keys or the wheel is heard within 100 ms of output (counted in frames
// handed to the listener, the block in the device included).
TEST_F(VoiceChanger, SliderChangesAreHeardWithinATenthOfASecond) {
    const std::string source = tone48();
    for (LiveCase c :
         {LiveCase{"drag", true, 12}, LiveCase{"drag", false, 50}, LiveCase{"keys", true, 12},
          LiveCase{"keys", false, 50}, LiveCase{"wheel", true, 0}, LiveCase{"wheel", false, 0}}) {
        SCOPED_TRACE(testing::Message() << c.how << (c.pitch ? " pitch " : " speed ") << c.value);
        BLVoiceChanger tool;
        load(tool, source);
        EXPECT_EQ(tool.engine().format().sampleRate, 48000);
        const int block = output->blockFrames();
        step(50);
        BLSingleSlider* slider = c.pitch ? tool.pitch_slider() : tool.tempo_slider();
        const size_t changedAt = heard.size();
        if (std::string(c.how) == "drag") {
            dragKnob(slider, c.value);
        } else if (std::string(c.how) == "keys") {
            slider->setFocus();
            pressKey(slider, Qt::Key_Right, c.value);
        } else {
            const QPointF centre = slider->rect().center();
            QWheelEvent wheel(centre, slider->mapToGlobal(centre), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &wheel);
            c.value = int(slider->doubleValue());
            EXPECT_GT(c.value, 0);
        }
        const double hz =
            c.pitch ? 440 * std::pow(2.0, c.value / 12.0) : 440 * (1 + c.value / 100.0);
        EXPECT_EQ(c.pitch ? tool.pitch() : tool.tempo(), c.value);
        EXPECT_EQ(slider->doubleValue(), c.value);
        EXPECT_EQ(tool.pitchControl().pitch(), c.pitch ? c.value * 100.0f : 0.0f);
        EXPECT_FLOAT_EQ(tool.speedControl().rate(), c.pitch ? 1.0f : 1.0f + c.value * 0.01f);
        EXPECT_EQ(labelText(tool, c.pitch ? "pitchLabel" : "tempoLabel"),
                  QString("+%1%2").arg(c.value).arg(c.pitch ? "" : "%"));
        step(40);
        const auto s = heard.copy();
        ASSERT_GE(changedAt, size_t(20 * block));
        EXPECT_NEAR(frequency(s, changedAt - 20 * block, changedAt, 48000), 440, 440 * 0.02);
        // The first block from which on the new pitch is heard steadily.
        size_t heardAt = s.size();
        const size_t window = 2 * block;
        for (size_t at = changedAt; at + 3 * window < s.size() && heardAt == s.size();
             at += block) {
            bool steady = true;
            for (int k = 0; k < 3 && steady; ++k)
                steady = std::abs(frequency(s, at + k * window, at + (k + 1) * window, 48000) -
                                  hz) < hz * 0.05;
            if (steady) heardAt = at;
        }
        ASSERT_LT(heardAt, s.size()) << "never heard " << hz << " Hz";
        const size_t delay = heardAt - changedAt + size_t(output->latencyFrames());
        std::printf("%s %+d: heard after %.1f ms\n", c.how, c.value, delay * 1000.0 / 48000);
        EXPECT_LT(delay, size_t(10 * block));
    }
}

// A 48 kHz file on a graph already running at 44.1 kHz: the restart after a
// selection plays exactly the selected part, resampled, then silence.
TEST_F(VoiceChanger, RestartPlaysExactlyTheSelectionAtAnotherOutputRate) {
    const std::string first = tone10("wav"), wavy = wavy48();
    BLVoiceChanger tool;
    load(tool, first);
    step(2);
    load(tool, wavy);
    ASSERT_EQ(tool.audioFile()->sampleRate, 48000);
    ASSERT_EQ(tool.engine().format().sampleRate, 44100);
    step(2);
    select(tool, 1.0, 5.0);
    const TimeRange cut = tool.model()->cutRange;
    const size_t before = heard.size();
    timers.advance(100);
    step(int(std::ceil(cut.duration.seconds() * 100)) + 20);
    const auto s = heard.copy();
    const int64_t expected =
        std::llround(std::llround(48000 * cut.duration.seconds()) * 44100.0 / 48000.0);
    // Sound from the first frame after the restart for exactly that many
    // frames, then silence to the end.
    size_t end = before;
    while (end < s.size() && std::abs(s[end]) > 0.1f) ++end;
    EXPECT_EQ(int64_t(end - before), expected);
    for (size_t i = end; i < s.size(); ++i) ASSERT_EQ(s[i], 0.0f) << "frame " << i;
    // The selected part of the file itself: its start, its pitch, its level.
    const double t0 = cut.start.seconds();
    for (size_t i = before + 64; i + 64 < end; i += 97) {
        const double t = t0 + double(i - before) / 44100;
        ASSERT_NEAR(s[i], 0.5 + 0.25 * std::sin(2 * M_PI * 440 * t), 0.01) << "frame " << i;
    }
    EXPECT_NEAR(frequency(s, before + 4410, end - 4410, 44100, 0.5f), 440, 440 * 0.005);
}

// Three handle moves within 100 ms schedule one segment, 100 ms after the
// last; the shown time follows the moved handle.
TEST_F(VoiceChanger, HandleMovesRestartOnceAfterTheyRest) {
    BLVoiceChanger tool;
    load(tool, tone48());
    step(5);
    const uint64_t before = tool.audioPlayer().generation();
    dragHandle(tool.sliderView(), 0.0, 0.5);
    EXPECT_NEAR(tool.currentTime()->seconds(), tool.model()->cutRange.start.seconds(), 1e-9);
    timers.advance(40);
    dragHandle(tool.sliderView(), 0.5, 1.0);
    timers.advance(40);
    dragHandle(tool.sliderView(), 6.0, 5.0);
    EXPECT_NEAR(tool.currentTime()->seconds(), tool.model()->cutRange.end().seconds(), 1e-9);
    EXPECT_EQ(labelText(tool, "currentLabel"), tool.current());
    timers.advance(99);
    EXPECT_EQ(tool.audioPlayer().generation(), before);
    timers.advance(1);
    EXPECT_EQ(tool.audioPlayer().generation(), before + 1);
    EXPECT_TRUE(tool.audioPlayer().isPlaying());
    timers.advance(500);
    EXPECT_EQ(tool.audioPlayer().generation(), before + 1);
}

// The shown place is the selection's start plus the file's time heard, at
// any speed; the tick after the selection has played pauses; the end of the
// whole file (played at load) goes back to the selection's start.
TEST_F(VoiceChanger, PositionFollowsTheFileAtAnySpeed) {
    const std::string source = tone48();
    for (const int tempo : {0, 50}) {
        SCOPED_TRACE(tempo);
        BLVoiceChanger tool;
        load(tool, source);
        tool.setTempo(tempo);
        step(2);
        select(tool, 1.0, 5.0);
        timers.advance(100);
        ASSERT_TRUE(tool.isPositionTimerRunning());
        step(101);  // one second heard
        timers.advance(1000);
        const double start = tool.model()->cutRange.start.seconds();
        const double speed = 1.0 + tempo / 100.0;
        EXPECT_NEAR(tool.currentTime()->seconds(), start + speed, 0.02);
        EXPECT_NEAR(tool.audioPlayView()->playProgress(), (start + speed) / 6.0, 0.005);
        EXPECT_TRUE(tool.playButton()->property("playing").toBool());
        // The rest of the selection, and a little more.
        step(int(4.0 / speed * 100));
        timers.advance(1000);
        EXPECT_FALSE(tool.audioPlayer().isPlaying());
        EXPECT_FALSE(tool.isPositionTimerRunning());
        EXPECT_FALSE(tool.playButton()->property("playing").toBool());
    }

    BLVoiceChanger tool;
    load(tool, source);
    step(610);
    ASSERT_TRUE(waitFor([&] { return !tool.audioPlayer().isPlaying(); }));
    EXPECT_FALSE(tool.isPositionTimerRunning());
    EXPECT_FALSE(tool.playButton()->property("playing").toBool());
    EXPECT_EQ(tool.currentTime()->seconds(), 0.0);
    EXPECT_EQ(tool.audioPlayView()->playProgress(), 0.0);
}

// ---------------------------------------------------------------- controller

// Nothing loaded: Save asks for nothing. A file that is no sound alerts 4113
// and changes nothing. Pitch and speed stay when another file loads.
TEST_F(VoiceChanger, SaveLoadingAndKeptSettings) {
    auto made = makeAudioTool(ToolIdentifier::VoiceChanger);
    ASSERT_TRUE(dynamic_cast<BLVoiceChanger*>(made.get()));
    EXPECT_EQ(int(made->toolIdentifier()), 9);
    made.reset();

    const std::string first = tone48(), second = tone10("m4a");
    const std::string text = scratchDir() + "/voice-words.m4a";
    {
        QFile f(QString::fromStdString(text));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no sound here");
    }
    BLVoiceChanger tool;
    showView(tool.view());
    EXPECT_EQ(tool.pitch_slider()->minValue(), -12);
    EXPECT_EQ(tool.pitch_slider()->maxValue(), 12);
    EXPECT_EQ(tool.tempo_slider()->minValue(), -50);
    EXPECT_EQ(tool.tempo_slider()->maxValue(), 100);
    EXPECT_EQ(labelText(tool, "pitchLabel"), "0");
    EXPECT_EQ(labelText(tool, "tempoLabel"), "0%");

    tool.command_SAVE();
    EXPECT_TRUE(dialogs.panels.empty() || !dialogs.panel()->isOpen());
    EXPECT_TRUE(dialogs.alerts.empty());

    load(tool, first);
    tool.setProperty("pitch", 5);
    tool.setProperty("tempo", -20);
    EXPECT_EQ(tool.pitch_slider()->doubleValue(), 5);
    EXPECT_EQ(tool.tempo_slider()->doubleValue(), -20);

    const auto loaded = tool.model();
    tool.importURLs({urlOf(text)});
    test::waitForOpens();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().error.code, 4113);
    EXPECT_EQ(tool.model(), loaded);
    ASSERT_TRUE(tool.audioFile());
    EXPECT_EQ(QString::fromStdString(tool.audioFile()->path), QString::fromStdString(first));
    EXPECT_TRUE(tool.audioPlayer().isPlaying());

    ASSERT_TRUE(dropOn(tool.view(), {urlOf(second)}));
    EXPECT_NE(tool.model(), loaded);
    EXPECT_EQ(QString::fromStdString(tool.audioFile()->path), QString::fromStdString(second));
    EXPECT_EQ(tool.pitch(), 5);
    EXPECT_EQ(tool.tempo(), -20);
    EXPECT_EQ(tool.pitch_slider()->doubleValue(), 5);
    EXPECT_EQ(tool.tempo_slider()->doubleValue(), -20);
    EXPECT_EQ(labelText(tool, "pitchLabel"), "+5");
    EXPECT_EQ(labelText(tool, "tempoLabel"), "-20%");
    EXPECT_EQ(tool.pitchControl().pitch(), 500.0f);
    EXPECT_FLOAT_EQ(tool.speedControl().rate(), 0.8f);
    EXPECT_TRUE(tool.audioPlayer().isPlaying());
}

// stopPreview pauses the graph (nothing more is heard) and parks the timer;
// the play button pauses and plays the selection again from its start.
TEST_F(VoiceChanger, StopPreviewAndThePlayButton) {
    BLVoiceChanger tool;
    load(tool, tone48());
    step(20);
    ASSERT_TRUE(tool.audioPlayer().isPlaying());
    EXPECT_TRUE(tool.playButton()->property("playing").toBool());
    tool.stopPreview();
    EXPECT_FALSE(tool.audioPlayer().isPlaying());
    EXPECT_FALSE(tool.isPositionTimerRunning());
    EXPECT_FALSE(tool.playButton()->property("playing").toBool());
    const size_t paused = heard.size();
    step(20);
    const auto s = heard.copy();
    for (size_t i = paused; i < s.size(); ++i) ASSERT_EQ(s[i], 0.0f) << "frame " << i;

    const uint64_t before = tool.audioPlayer().generation();
    click(tool.playButton());
    EXPECT_TRUE(tool.audioPlayer().isPlaying());
    EXPECT_TRUE(tool.playButton()->property("playing").toBool());
    EXPECT_EQ(tool.audioPlayer().generation(), before + 1);
    step(5);
    click(tool.playButton());
    EXPECT_FALSE(tool.audioPlayer().isPlaying());
    EXPECT_FALSE(tool.playButton()->property("playing").toBool());

    // A restart still waiting does not start the preview after leaving.
    click(tool.playButton());
    dragHandle(tool.sliderView(), 0.0, 1.0);
    tool.stopPreview();
    timers.advance(200);
    EXPECT_FALSE(tool.audioPlayer().isPlaying());
}

}  // namespace
