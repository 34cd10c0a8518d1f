#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <optional>

#include "AudioToolTestSupport.h"
#include "AudioTools.h"
#include "BLAudioMixer.h"
#include "Commands.h"
#include "Probe.h"
#include "TimeText.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// The tools' fixture: the mixer's previews go into its null sound output.
struct AudioMixer : AudioToolFixture {};

// A mono WAV tone of `seconds` at `hz`, its peak at `dbfs`.
std::string toneAt(int hz, int seconds, int dbfs) {
    char expr[160];
    std::snprintf(expr, sizeof expr, "aevalsrc=%.6f*sin(2*PI*%d*t):s=44100:d=%d",
                  std::pow(10.0, dbfs / 20.0), hz, seconds);
    return makeFixture("tone" + std::to_string(hz) + "-" + std::to_string(seconds) + "s" +
                           std::to_string(-dbfs) + "dB.wav",
                       {"-f", "lavfi", "-i", expr, "-c:a", "pcm_s16le"});
}

// The peak amplitude of the `hz` component between two whole seconds: over a
// whole number of cycles of both test tones, each is seen alone.
double toneAmplitude(const std::vector<float>& s, int from, int to, double hz) {
    const size_t a = size_t(from) * kJudgeRate;
    const size_t b = std::min(s.size(), size_t(to) * kJudgeRate);
    if (b <= a) return 0;
    const double w = 2 * std::numbers::pi * hz / kJudgeRate;
    std::complex<double> sum;
    for (size_t i = a; i < b; ++i) sum += double(s[i]) * std::polar(1.0, -w * double(i - a));
    return 2 * std::abs(sum) / double(b - a);
}

double decibels(double ratio) {
    return 20 * std::log10(ratio);
}

// The longest run of samples at or beyond `level` in magnitude: a flattened
// (clipped) top lasts many samples, a limited peak only a few.
size_t longestRunAtOrAbove(const std::vector<float>& s, float level) {
    size_t longest = 0, run = 0;
    for (float x : s) {
        run = std::abs(x) >= level ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}
constexpr float kClipLevel = 0.99f;
constexpr size_t kClippedRun = 8;

QString labelText(BLAudioMixer& tool, const QString& name) {
    auto* label = tool.view()->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<no label %1>").arg(name);
}

QStringList slotLabels(BLAudioMixer& tool) {
    QStringList out;
    for (int n = 1; n <= 4; ++n) {
        out << labelText(tool, QStringLiteral("fileLabel%1").arg(n));
        EXPECT_EQ(out.back(), tool.file(n)) << n;
    }
    return out;
}

QAbstractButton* buttonOf(BLAudioMixer& tool, const QString& name) {
    auto* button = tool.view()->findChild<QAbstractButton*>(name);
    EXPECT_TRUE(button) << name.toStdString();
    return button;
}

// The mixer on screen.
void open(BLAudioMixer& tool) {
    AudioToolFixture::showView(tool.view());
    ASSERT_TRUE(tool.player()->soundOutput() && tool.player()->soundOutput()->isNull());
}

MediaTime previewLength(BLAudioMixer& tool) {
    const auto& item = tool.player()->currentItem();
    return item ? item->duration() : MediaTime::invalid();
}

// Saves through the window's Save, answering the panel with `out`, and waits.
void saveTo(BLAudioMixer& tool, ScriptedDialogs& dialogs, const std::string& out) {
    click(buttonOf(tool, "saveButton"));
    ScriptedDialogs::Panel* panel = dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    EXPECT_EQ(panel->allowed, QStringList{"m4a"});
    panel->answer(urlOf(out));
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();
}

// The slots through the window: drops, the slot buttons with their open
// panel, the clear buttons; the labels follow the list of files.
TEST_F(AudioMixer, SlotButtonsAndLabels) {
    const std::string a = toneAt(300, 1, -12), b = toneAt(400, 1, -12), c = toneAt(500, 1, -12),
                      d = toneAt(600, 1, -12), e = toneAt(700, 1, -12);
    const auto name = [](const std::string& path) {
        return QString::fromStdString(std::filesystem::path(path).filename().string());
    };
    BLAudioMixer tool;
    open(tool);
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(a), urlOf(b), urlOf(c)}));
    EXPECT_TRUE(tool.isHasContent());
    EXPECT_TRUE(buttonOf(tool, "chooseButton2")->isVisible());
    EXPECT_EQ(slotLabels(tool), (QStringList{name(a), name(b), name(c), ""}));

    // Slot 2's panel: sound files, several at once, over the tool's window;
    // a second request while it is open is ignored.
    click(buttonOf(tool, "chooseButton2"));
    ASSERT_EQ(dialogs.opens.size(), 1u);
    EXPECT_EQ(dialogs.opens.front().kind, ImportKind::Audio);
    EXPECT_TRUE(dialogs.opens.front().multiple);
    EXPECT_EQ(dialogs.opens.front().window, tool.view()->window());
    EXPECT_TRUE(tool.isOpeningPanel());
    click(buttonOf(tool, "chooseButton3"));
    EXPECT_EQ(dialogs.opens.size(), 1u);
    dialogs.answerOpen({urlOf(d), urlOf(e)});
    EXPECT_FALSE(tool.isOpeningPanel());
    EXPECT_EQ(slotLabels(tool), (QStringList{name(a), name(d), name(c), name(e)}));

    // A cancelled panel changes nothing.
    click(buttonOf(tool, "chooseButton1"));
    dialogs.answerOpen({});
    EXPECT_FALSE(tool.isOpeningPanel());
    EXPECT_EQ(tool.models().size(), 4u);

    click(buttonOf(tool, "clearButton2"));
    EXPECT_EQ(slotLabels(tool), (QStringList{name(a), name(c), name(e), ""}));
    click(buttonOf(tool, "clearButton4"));
    EXPECT_EQ(tool.models().size(), 3u);
    click(buttonOf(tool, "clearButton1"));
    click(buttonOf(tool, "clearButton1"));
    EXPECT_EQ(slotLabels(tool), (QStringList{name(e), "", "", ""}));
    // One file previews itself.
    ASSERT_TRUE(tool.player()->currentItem());
    EXPECT_EQ(tool.player()->currentItem()->asset(), tool.models().front()->asset);

    // Clearing the last empties the labels, removes the preview, and shows
    // zero for the position and the length.
    click(buttonOf(tool, "clearButton1"));
    EXPECT_EQ(slotLabels(tool), (QStringList{"", "", "", ""}));
    EXPECT_FALSE(tool.player()->currentItem());
    EXPECT_EQ(tool.current(), "00:00:00.000");
    EXPECT_EQ(tool.duration(), "00:00:00.000");
    EXPECT_EQ(labelText(tool, "currentLabel"), "00:00:00.000");
    EXPECT_EQ(labelText(tool, "durationLabel"), "00:00:00.000");

    // "Clear all" after a new drop.
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(a), urlOf(b)}));
    EXPECT_EQ(labelText(tool, "durationLabel"), "00:00:01.000");
    click(buttonOf(tool, "clearAllButton"));
    EXPECT_EQ(slotLabels(tool), (QStringList{"", "", "", ""}));
    EXPECT_TRUE(tool.models().empty());
    EXPECT_FALSE(tool.player()->currentItem());
    EXPECT_EQ(labelText(tool, "durationLabel"), "00:00:00.000");
}

// Save with no file does nothing; with one file it shows the 1048577 alert
// over the window and asks for no file.
// The slots' fields have a border that stands out from the window in the
// light look and the dark one alike.
TEST_F(AudioMixer, SlotFieldsShowTheirBorderInEitherLook) {
    const QPalette saved = QApplication::palette();
    struct Look {
        const char* name;
        QColor window, text;
    };
    for (const Look& look : {Look{"light", Qt::white, QColor(0, 0, 0, 217)},
                             Look{"dark", QColor(31, 32, 32), QColor(255, 255, 255, 217)}}) {
        SCOPED_TRACE(look.name);
        QPalette palette = saved;
        palette.setColor(QPalette::Window, look.window);
        palette.setColor(QPalette::WindowText, look.text);
        palette.setColor(QPalette::Base, look.window);
        QApplication::setPalette(palette);
        BLAudioMixer tool;
        open(tool);
        auto* field = tool.view()->findChild<QLabel*>("fileLabel1");
        ASSERT_TRUE(field);
        const QImage shot = field->grab().toImage();
        const int window = qGray(look.window.rgb());
        // The middle of the left edge and of the bottom edge.
        for (const QPoint at :
             {QPoint(0, shot.height() / 2), QPoint(shot.width() / 2, shot.height() - 1)})
            EXPECT_GT(std::abs(qGray(shot.pixel(at)) - window), 40)
                << at.x() << "," << at.y() << " is the window's colour";
    }
    QApplication::setPalette(saved);
}

TEST_F(AudioMixer, SaveNeedsTwoFiles) {
    BLAudioMixer tool;
    open(tool);
    RecordedJobs recorded;
    tool.command_SAVE();
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_TRUE(dialogs.panels.empty() || !dialogs.panel()->isOpen());

    ASSERT_TRUE(dropOn(tool.view(), {urlOf(toneAt(440, 10, -12))}));
    click(buttonOf(tool, "saveButton"));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().error.domain, "com.bl.err");
    EXPECT_EQ(dialogs.alerts.front().error.code, 1048577);
    EXPECT_EQ(dialogs.alerts.front().error.failureReason,
              "Mixing requires at least 2 audio files.");
    EXPECT_EQ(dialogs.alerts.front().error.description,
              "“tone440-10s12dB.wav”: Mixing requires at least 2 audio files.");
    EXPECT_EQ(dialogs.alerts.front().style, AlertStyle::Sheet);
    EXPECT_EQ(dialogs.alerts.front().window, tool.view()->window());
    EXPECT_TRUE(dialogs.panels.empty() || !dialogs.panel()->isOpen());
    EXPECT_TRUE(dialogs.sheets.empty());
    QApplication::processEvents();
    EXPECT_TRUE(recorded.take().empty());
}

// 10 s of 440 Hz and 25 s of 660 Hz at -12 dBFS; a third file chosen for
// slot 3 and cleared again; Shortest gives 10 s, Longest 25 s; each tone
// keeps its own level; the file is what brindle-cli mix writes.
TEST_F(AudioMixer, LengthRulesAndLevels) {
    const std::string low = toneAt(440, 10, -12), high = toneAt(660, 25, -12);
    const std::string dir = freshDir("mix-lengths");
    const std::vector<float> lowSource = decodeSound(low), highSource = decodeSound(high);
    const double lowLevel = toneAmplitude(lowSource, 1, 9, 440);
    const double highLevel = toneAmplitude(highSource, 1, 24, 660);
    ASSERT_NEAR(decibels(lowLevel), -12, 0.1);
    ASSERT_NEAR(decibels(highLevel), -12, 0.1);

    BLAudioMixer tool;
    open(tool);
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(low), urlOf(high)}));
    click(buttonOf(tool, "chooseButton3"));
    ASSERT_EQ(dialogs.opens.size(), 1u);
    dialogs.answerOpen({urlOf(toneAt(880, 5, -12))});
    ASSERT_EQ(tool.models().size(), 3u);
    click(buttonOf(tool, "clearButton3"));
    ASSERT_EQ(tool.models().size(), 2u);
    EXPECT_EQ(tool.duration_index(), 0);
    EXPECT_NEAR(previewLength(tool).seconds(), 25.0, 0.01);

    auto* box = tool.view()->findChild<QComboBox*>("durationBox");
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_EQ(box->currentText(), "Longest");
    struct Rule {
        const char* name;
        int entry;
        double seconds;
        const char* shown;
    };
    for (const Rule rule :
         {Rule{"shortest", 1, 10.0, "00:00:10.000"}, Rule{"longest", 0, 25.0, "00:00:25.000"}}) {
        SCOPED_TRACE(rule.name);
        // The box as a user changes it: its current entry.
        box->setCurrentIndex(rule.entry);
        EXPECT_EQ(tool.duration_index(), rule.entry);
        EXPECT_NEAR(previewLength(tool).seconds(), rule.seconds, 0.01);
        EXPECT_EQ(labelText(tool, "durationLabel"), rule.shown);
        EXPECT_NE(tool.player()->rate(), 0) << "a rebuilt preview plays";

        const std::string out = dir + "/" + rule.name + ".m4a";
        saveTo(tool, dialogs, out);
        const QJsonObject probe = ffprobe(out);
        EXPECT_EQ(probeStreamCount(probe, "video"), 0);
        EXPECT_EQ(probeStream(probe, "audio")["codec_name"].toString(), "aac");
        const double aacFrame = 1024.0 / probeNumber(probeStream(probe, "audio")["sample_rate"]);
        EXPECT_NEAR(probeDuration(probe), rule.seconds, 2 * aacFrame);

        const std::vector<float> mix = decodeSound(out);
        EXPECT_NEAR(decibels(toneAmplitude(mix, 1, 9, 440) / lowLevel), 0, 0.5);
        EXPECT_NEAR(decibels(toneAmplitude(mix, 1, 9, 660) / highLevel), 0, 0.5);
        if (rule.seconds > 20) {
            // The 10 s file has ended; the 25 s one goes on at its level.
            EXPECT_LT(toneAmplitude(mix, 11, 24, 440), lowLevel * 0.01);
            EXPECT_NEAR(decibels(toneAmplitude(mix, 11, 24, 660) / highLevel), 0, 0.5);
        }

        // brindle-cli mix, same files, same rule: the same sound.
        const std::string cliOut = dir + "/cli-" + rule.name + ".m4a";
        const ProcessResult cli =
            runCli({"mix", low, high, "-o", cliOut, "--length", rule.name, "-q"});
        ASSERT_EQ(cli.exitCode, 0) << cli.err;
        EXPECT_EQ(decodeSound(cliOut), mix);
    }
    // Any rule but 0 is the shortest, and the box shows it so.
    tool.setDuration_index(5);
    EXPECT_NEAR(previewLength(tool).seconds(), 10.0, 0.01);
    EXPECT_EQ(box->currentText(), "Shortest");
    EXPECT_EQ(tool.duration_index(), 5);
}

// The window hands the engine what `brindle-cli mix` hands it, field by
// field, and the export gets the very asset the preview plays.
TEST_F(AudioMixer, SameRecordAsTheCommandLine) {
    const std::string low = toneAt(440, 10, -12), high = toneAt(660, 25, -12);
    const std::string out = freshDir("mix-record") + "/mix.m4a";
    for (const char* length : {"longest", "shortest"}) {
        SCOPED_TRACE(length);
        BLAudioMixer tool;
        open(tool);
        ASSERT_TRUE(dropOn(tool.view(), {urlOf(low), urlOf(high)}));
        tool.setDuration_index(std::string(length) == "shortest" ? 1 : 0);
        std::vector<RecordedJob> window, line;
        {
            RecordedJobs recorded;
            click(buttonOf(tool, "saveButton"));
            ASSERT_TRUE(dialogs.panel() && dialogs.panel()->isOpen());
            dialogs.panel()->answer(urlOf(out));
            ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
            window = recorded.take();
            cli::runCommand({"mix", QString::fromStdString(low), QString::fromStdString(high), "-o",
                             QString::fromStdString(out), "--length", length, "-q"});
            line = recorded.take();
        }
        ASSERT_EQ(window.size(), 1u);
        ASSERT_EQ(line.size(), 1u);
        EXPECT_EQ(window[0].kind, "export");
        EXPECT_EQ(window[0].save.record.asset, tool.player()->currentItem()->asset());
        EXPECT_EQ(jobText(window[0]), jobText(line[0]));
        dialogs.alerts.clear();
    }
}

// A rebuild while an export runs makes a new preview asset; the file is
// written from the asset it started with.
TEST_F(AudioMixer, RebuildDuringAnExportKeepsItsAsset) {
    const std::string out = freshDir("mix-rebuild") + "/first.m4a";
    BLAudioMixer tool;
    open(tool);
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(toneAt(440, 10, -12)), urlOf(toneAt(660, 25, -12))}));
    tool.setDuration_index(1);
    const auto first = tool.player()->currentItem()->asset();
    click(buttonOf(tool, "saveButton"));
    dialogs.panel()->answer(urlOf(out));
    ASSERT_TRUE(tool.isRunningJob());
    tool.setDuration_index(0);
    EXPECT_NE(tool.player()->currentItem()->asset(), first);
    EXPECT_NEAR(previewLength(tool).seconds(), 25.0, 0.01);
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();
    EXPECT_NEAR(probeDuration(ffprobe(out)), 10.0, 0.05);
    EXPECT_NEAR(first->duration().seconds(), 10.0, 0.01);
}

// Two files at full scale: the mix stays inside full scale without a
// flattened top, both tones still there.
TEST_F(AudioMixer, FullScaleFilesDoNotClip) {
    // The judge itself: a plain sum of the two tones, cut at full scale, is
    // found clipped.
    std::vector<float> clipped(kJudgeRate);
    for (size_t i = 0; i < clipped.size(); ++i) {
        const double t = double(i) / kJudgeRate;
        clipped[i] = float(std::clamp(
            std::sin(2 * std::numbers::pi * 440 * t) + std::sin(2 * std::numbers::pi * 660 * t),
            -1.0, 1.0));
    }
    ASSERT_GE(longestRunAtOrAbove(clipped, kClipLevel), kClippedRun);

    const std::string out = freshDir("mix-loud") + "/loud.m4a";
    BLAudioMixer tool;
    open(tool);
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(toneAt(440, 3, 0)), urlOf(toneAt(660, 3, 0))}));
    saveTo(tool, dialogs, out);
    const std::vector<float> mix = decodeSound(out);
    ASSERT_NEAR(mix.size() / double(kJudgeRate), 3.0, 0.05);
    EXPECT_LT(longestRunAtOrAbove(mix, kClipLevel), kClippedRun);
    EXPECT_LE(*std::max_element(mix.begin(), mix.end(),
                                [](float x, float y) { return std::abs(x) < std::abs(y); }),
              1.05f);
    EXPECT_GT(toneAmplitude(mix, 1, 2, 440), 0.3);
    EXPECT_GT(toneAmplitude(mix, 1, 2, 660), 0.3);
}

// A save onto one of the mixed files is refused (4101) before any sheet;
// the file keeps its bytes.
TEST_F(AudioMixer, SavingOntoASourceIsRefused) {
    const std::string dir = freshDir("mix-self");
    const std::string source = dir + "/source.wav";
    std::filesystem::copy_file(toneAt(440, 10, -12), source);
    const QByteArray before = bytesOf(source);
    BLAudioMixer tool;
    open(tool);
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(toneAt(660, 25, -12)), urlOf(source)}));
    click(buttonOf(tool, "saveButton"));
    ASSERT_TRUE(dialogs.panel() && dialogs.panel()->isOpen());
    dialogs.panel()->answer(urlOf(source));
    waitFor([&] { return !tool.isRunningJob(); }, 30);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().error.code, 4101) << dialogs.alerts.front().error.summary();
    EXPECT_TRUE(dialogs.sheets.empty());
    EXPECT_EQ(bytesOf(source), before);
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"source.wav"});
}

bool playing(BLAudioMixer& tool) {
    return tool.player()->timeControlStatus() == Player::TimeControlStatus::Playing;
}
bool showsStop(QAbstractButton* button) {
    return button->icon().cacheKey() ==
           playStateIcon(true, button->palette().color(QPalette::ButtonText)).cacheKey();
}

// The play button follows the player; stopPreview (leaving the tool) pauses
// the preview, and a resume the slider asked for does not come after it.
TEST_F(AudioMixer, PlayButtonAndStopPreview) {
    auto made = makeAudioTool(ToolIdentifier::AudioMixer);
    auto* tool = dynamic_cast<BLAudioMixer*>(made.get());
    ASSERT_TRUE(tool);
    EXPECT_EQ(int(tool->toolIdentifier()), 8);
    open(*tool);
    QAbstractButton* button = tool->controlBtn();
    ASSERT_TRUE(button);
    EXPECT_FALSE(showsStop(button));
    ASSERT_TRUE(dropOn(tool->view(), {urlOf(toneAt(440, 10, -12)), urlOf(toneAt(660, 25, -12))}));
    ASSERT_TRUE(waitFor([&] { return playing(*tool); }, 20));
    EXPECT_TRUE(showsStop(button));
    click(button);
    EXPECT_EQ(tool->player()->rate(), 0);
    EXPECT_FALSE(showsStop(button));
    click(button);
    ASSERT_TRUE(waitFor([&] { return playing(*tool); }, 20));

    tool->stopPreview();
    EXPECT_EQ(tool->player()->rate(), 0);
    EXPECT_EQ(tool->player()->timeControlStatus(), Player::TimeControlStatus::Paused);
    EXPECT_FALSE(showsStop(button));

    click(button);
    ASSERT_NE(tool->player()->rate(), 0);
    tool->setPlayer_progress_rate(0.5);
    tool->track_player_slider();
    tool->stopPreview();
    timers.advance(500);
    EXPECT_EQ(tool->player()->rate(), 0);
}

// Slider moves pause and seek; playback resumes once, 100 ms after the last
// of three moves within 100 ms, whether or not it played before.
TEST_F(AudioMixer, SliderSeeksAndResumesOnce) {
    BLAudioMixer tool;
    open(tool);
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(toneAt(440, 10, -12)), urlOf(toneAt(660, 25, -12))}));
    BLSingleSlider* slider = tool.single_slider();
    ASSERT_TRUE(slider && slider->isVisible());
    tool.player()->pause();
    int plays = 0;
    QObject::connect(tool.player(), &Player::rateChanged, [&] {
        if (tool.player()->rate() != 0) ++plays;
    });
    slider->setFocus();
    for (int i = 0; i < 3; ++i) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
        QApplication::sendEvent(slider, &key);
        timers.advance(40);
    }
    const double rate = tool.player_progress_rate();
    EXPECT_GT(rate, 0);
    EXPECT_DOUBLE_EQ(slider->doubleValue(), rate);
    EXPECT_NEAR(tool.player()->currentTime().seconds(), rate * 25.0, 0.01);
    EXPECT_EQ(plays, 0);
    timers.advance(59);
    EXPECT_EQ(plays, 0);
    timers.advance(1);
    EXPECT_EQ(plays, 1);
    timers.advance(500);
    EXPECT_EQ(plays, 1);

    // Play less than a second before the end starts again from the beginning.
    tool.player()->pause();
    tool.player()->seekToTime(MediaTime::fromSeconds(24.5));
    click(tool.controlBtn());
    EXPECT_NE(tool.player()->rate(), 0);
    EXPECT_LT(tool.player()->currentTime().seconds(), 0.5);
    // The position reaches the label and the slider on the player's ticks.
    // Which 10 ms block the first tick past a second lands on depends on the
    // machine's load; what must hold is that label, slider and rate agree.
    ASSERT_TRUE(waitFor([&] { return tool.current() >= "00:00:01.000"; }, 20));
    const QString shown = tool.current();
    EXPECT_EQ(labelText(tool, "currentLabel"), shown);
    const std::optional<double> shownSeconds = parseTimeText(shown);
    ASSERT_TRUE(shownSeconds);
    EXPECT_GE(*shownSeconds, 1.0);
    EXPECT_NEAR(tool.player_progress_rate() * 25.0, *shownSeconds, 0.001);
    EXPECT_DOUBLE_EQ(slider->doubleValue(), tool.player_progress_rate());
    tool.player()->pause();
}

}  // namespace

// The player's keys on the mix: Space plays and pauses, the arrows step it a
// tenth of a second (Shift: one), Home and End go to its ends; Add… fills the
// next free slot through the import panel.
TEST_F(AudioMixer, PlayerKeysAndAdd) {
    BLAudioMixer tool;
    open(tool);
    EXPECT_FALSE(tool.playerKey(Qt::Key_Space, Qt::NoModifier)) << "nothing to mix yet";
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(toneAt(440, 10, -12)), urlOf(toneAt(660, 25, -12))}));
    Player* p = tool.player();
    ASSERT_TRUE(tool.playerKey(Qt::Key_Home, Qt::NoModifier));
    EXPECT_EQ(p->rate(), 0);
    EXPECT_EQ(p->currentTime(), MediaTime::zero());
    ASSERT_TRUE(tool.playerKey(Qt::Key_Right, Qt::NoModifier));
    EXPECT_NEAR(p->currentTime().seconds(), 0.1, 1e-9);
    ASSERT_TRUE(tool.playerKey(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_NEAR(p->currentTime().seconds(), 1.1, 1e-9);
    EXPECT_EQ(tool.current(), "00:00:01.100");
    ASSERT_TRUE(tool.playerKey(Qt::Key_Left, Qt::ShiftModifier));
    ASSERT_TRUE(tool.playerKey(Qt::Key_Left, Qt::ShiftModifier));
    EXPECT_EQ(p->currentTime(), MediaTime::zero()) << "not before the start";
    ASSERT_TRUE(tool.playerKey(Qt::Key_End, Qt::NoModifier));
    EXPECT_EQ(p->currentTime(), p->currentItem()->duration());
    ASSERT_TRUE(tool.playerKey(Qt::Key_Space, Qt::NoModifier));
    EXPECT_NE(p->rate(), 0);
    ASSERT_TRUE(tool.playerKey(Qt::Key_Space, Qt::NoModifier));
    EXPECT_EQ(p->rate(), 0);
    EXPECT_FALSE(tool.playerKey(Qt::Key_O, Qt::NoModifier));

    auto* add = tool.view()->findChild<QPushButton*>("addButton");
    ASSERT_TRUE(add && add->isVisible());
    const size_t asked = dialogs.opens.size();
    click(add);
    ASSERT_EQ(dialogs.opens.size(), asked + 1);
    EXPECT_TRUE(dialogs.opens.back().multiple);
    dialogs.answerOpen({urlOf(toneAt(880, 10, -12))});
    EXPECT_EQ(slotLabels(tool)[2], QStringLiteral("tone880-10s12dB.wav"));
}

// A file deleted after it was chosen: Save names it and its slot empties; the
// other files stay.
TEST_F(AudioMixer, AVanishedFileIsSaidAndItsSlotEmptied) {
    BLAudioMixer tool;
    open(tool);
    QTemporaryDir dir;
    const QString going = dir.filePath("going away.wav");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(toneAt(660, 25, -12)), going));
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(toneAt(440, 10, -12)), QUrl::fromLocalFile(going),
                                     urlOf(toneAt(880, 10, -12))}));
    ASSERT_EQ(slotLabels(tool)[1], "going away.wav");
    EXPECT_TRUE(tool.sourceStillThere());
    ASSERT_TRUE(QFile::remove(going));
    const size_t panels = dialogs.panels.size();
    tool.command_SAVE();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_NE(dialogs.alerts[0].error.description.find("going away.wav"), std::string::npos);
    EXPECT_EQ(dialogs.panels.size(), panels);
    EXPECT_EQ(slotLabels(tool),
              (QStringList{"tone440-10s12dB.wav", "tone880-10s12dB.wav", "", ""}));
    EXPECT_TRUE(tool.sourceStillThere());
    EXPECT_EQ(dialogs.alerts.size(), 1u);
}
