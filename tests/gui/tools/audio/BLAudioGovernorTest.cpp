/*
 * Runs the tempo tool end to end on generated tone files, driving it through the scale, its speed
 * property and the keyboard, with scripted dialogs and the fixture's controllable timers. A
 * typical test drops a file on the view, picks a speed, and saves through the save panel. It then
 * checks the preview player's rate and pitch algorithm, the progress sheet's values, the written
 * file through ffprobe and decoded samples, the folders left behind, and that the job handed to
 * the engine matches the one `brindle-cli tempo` hands it. Other tests cover rounding to one
 * decimal, refusing 0.0X, debounced preview restarts, and stopping or destroying the tool mid-job.
 */
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <optional>

#include "AudioToolTestSupport.h"
#include "BLAudioGovernor.h"
#include "BLAudioKit.h"
#include "Commands.h"
#include "Probe.h"
#include "SpeedScale.h"

using namespace brindle;
using namespace brindle::test;

namespace {

using AudioGovernor = AudioToolFixture;

// Clicks the speed scale where its knob stands for `position` (0 to 100).
void clickScale(BLCustomSliderView* scale, double position) {
    // The point is linear along the scale's strip and vertically centred: a strip starting at x =
    // 10 and 200 wide, clicked at 39.9, gets x = 10 + 200 * 0.399 = 89.8.
    const QRectF strip = scale->scaleStrip();
    const QPointF at(strip.left() + strip.width() * position / 100.0, strip.center().y());
    // Press and release at the same point make a click, not a drag; the release reports no buttons
    // still held.
    sendMouse(scale, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(scale, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// The tempo jobs' work folders left in the application's data folder.
QStringList workFoldersLeft() {
    // Only folders named tempo-* count, hidden ones included and without . and .., so an empty
    // list means every tempo job removed its work folder.
    return QDir(BLAudioKit::defaultWorkFolder())
        .entryList({"tempo-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The source format name, passed to tone10 and used as the test-name suffix.
struct GovernCase {
    const char* source;
};

class AudioGovernorEndToEnd : public AudioToolFixture,
                              public ::testing::WithParamInterface<GovernCase> {};

// Dropped, the scale clicked at 2.0X, saved: a WAV file half as long, at the
// source's pitch.
TEST_P(AudioGovernorEndToEnd, TwiceAsFastKeepsThePitch) {
    // The checks below treat this source as 10 s of a 440 Hz tone.
    const std::string source = tone10(GetParam().source);
    // Each format gets its own folder, so the check that only fast.wav is left is not disturbed by
    // the other instance.
    const std::string dir = freshDir(std::string("govern-") + GetParam().source);
    BLAudioGovernor tool;
    showView(tool.view());
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(source)}));
    ASSERT_TRUE(tool.model());
    ASSERT_TRUE(tool.speedSlider() && tool.speedSlider()->isVisible());
    // Position 39.9 is expected to land on the 2.0X step of the scale.
    clickScale(tool.speedSlider(), 39.9);
    EXPECT_DOUBLE_EQ(tool.speed(), 2.0);
    EXPECT_EQ(tool.view()->findChild<QLabel*>("speedLabel")->text(), "2.0X");
    // The preview takes a new rate only after a 100 ms wait following the last scale move, so the
    // clock is advanced by exactly that.
    timers.advance(100);
    EXPECT_DOUBLE_EQ(tool.player()->rate(), 2.0);
    // Spectral time-pitch keeps the tone's pitch while the rate is 2.0.
    EXPECT_EQ(tool.player()->currentItem()->audioTimePitchAlgorithm(),
              TimePitchAlgorithm::Spectral);

    click(tool.view()->findChild<QPushButton*>("saveButton"));
    ScriptedDialogs::Panel* panel = dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    // Only WAV is accepted, even though four formats are listed in the panel.
    EXPECT_EQ(panel->allowed, QStringList{"wav"});
    // WAV first, and the other sound formats beside it.
    EXPECT_EQ(panel->offered, (QStringList{"wav", "m4a", "aif", "mp3"}));
    EXPECT_NE(panel->accessory(), nullptr);
    // Watching starts before the panel is answered, so the first progress value the sheet shows is
    // captured too.
    SheetWatch sheet;
    sheet.watch(tool.progssPanel());
    const std::string out = dir + "/fast.wav";
    // Answering starts the job; the progress panel is already shown when this call returns.
    panel->answer(urlOf(out));
    EXPECT_TRUE(tool.progssPanel()->isVisible());
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    // The first alert's summary is read only when the assertion fails, and then there is at least
    // one alert.
    ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();
    EXPECT_FALSE(tool.progssPanel()->isVisible());

    const QJsonObject probe = ffprobe(out);
    EXPECT_TRUE(probe["format"].toObject()["format_name"].toString().contains("wav"));
    EXPECT_TRUE(probeStream(probe, "audio")["codec_name"].toString().startsWith("pcm_"));
    // The cut's length halved at 2.0X: 10 s gives 5 s, which must lie within 0.05 s.
    const double expected = tool.model()->cutRange.duration.seconds() / 2.0;
    EXPECT_NEAR(expected, 5.0, 0.05);
    // A 1 % tolerance: 0.05 s for a 5 s file.
    EXPECT_NEAR(probeDuration(probe), expected, expected * 0.01);
    const std::vector<float> samples = decodeSound(out);
    // Measured from 0.5 s to 4.5 s, away from both ends; 440 Hz within 4.4 Hz means the pitch was
    // kept.
    EXPECT_NEAR(toneFrequency(samples, 0.5, 4.5), 440.0, 440.0 * 0.01);

    // The bar: the WAV stage up to 0.89, then the processor, never back.
    ASSERT_GE(sheet.values.size(), 2u);
    // Each value must be at least the one before, so the bar never moves back.
    for (size_t i = 1; i < sheet.values.size(); ++i)
        EXPECT_GE(sheet.values[i], sheet.values[i - 1]);
    // A value strictly between 0.89 and 1.0 shows that the processor stage reported progress after
    // the WAV stage.
    EXPECT_TRUE(std::any_of(sheet.values.begin(), sheet.values.end(),
                            [](double v) { return v > 0.89 && v < 1.0; }));
    // The result is not asserted; the size check below decides.
    waitFor([&] { return !dialogs.reveals.empty(); }, 5);
    ASSERT_EQ(dialogs.reveals.size(), 1u);
    EXPECT_EQ(dialogs.reveals.front(), urlOf(out));
    // Only the saved file is in the folder, with no temporary files beside it.
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"fast.wav"});
    EXPECT_TRUE(workFoldersLeft().isEmpty()) << workFoldersLeft().join(' ').toStdString();
}

// The name generator turns each case into the suffix "wav" or "m4a".
INSTANTIATE_TEST_SUITE_P(Sources, AudioGovernorEndToEnd,
                         ::testing::Values(GovernCase{"wav"}, GovernCase{"m4a"}),
                         [](const auto& info) { return std::string(info.param.source); });

// The window hands the engine's tempo job what `brindle-cli tempo` hands it
// for the same file, selection and speed, field by field; run for real, both
// files hold the same samples.
TEST_F(AudioGovernor, SameJobAndSamplesAsTheCommandLine) {
    const std::string source = tone10("wav");
    const std::string dir = freshDir("govern-cli");
    BLAudioGovernor tool;
    showView(tool.view());
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(source)}));
    // The selection's start is dragged to 2 s, which leaves 8 s of the 10 s tone; the sample check
    // below divides that by 1.5.
    dragHandle(tool.sliderView(), 0.0, 2.0);
    tool.setProperty("speed", 1.5);
    const TimeRange cut = tool.model()->cutRange;
    // The bounds go to the command line as text with six decimals, for example "2.000000".
    char from[32], to[32];
    std::snprintf(from, sizeof from, "%.6f", cut.start.seconds());
    std::snprintf(to, sizeof to, "%.6f", cut.end().seconds());
    const std::string out = dir + "/window.wav";
    const std::string cliOut = dir + "/cli.wav";

    std::vector<RecordedJob> window, cli;
    {
        // Jobs are recorded while this object lives; neither run below leaves a file, so they are
        // recorded and not carried out.
        RecordedJobs recorded;
        click(tool.view()->findChild<QPushButton*>("saveButton"));
        dialogs.panel()->answer(urlOf(out));
        ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
        // take hands over what has been recorded so far, so the second take holds only the
        // command-line job.
        window = recorded.take();
        // The command runs in this process with the same file, speed and bounds, so its job is
        // recorded by the same recorder.
        cli::runCommand({"tempo", QString::fromStdString(source), "-o", QString::fromStdString(out),
                         "--speed", "1.5", "--from", from, "--to", to, "-q"});
        cli = recorded.take();
    }
    ASSERT_EQ(window.size(), 1u);
    ASSERT_EQ(cli.size(), 1u);
    EXPECT_EQ(window[0].kind, "tempo");
    EXPECT_EQ(window[0].speed, 1.5);
    EXPECT_EQ(window[0].range, cut);
    EXPECT_EQ(jobText(window[0]), jobText(cli[0]));
    EXPECT_TRUE(entriesOf(dir).empty());
    // Alerts from the recorded run are dropped, so the real run below starts with none.
    dialogs.alerts.clear();

    click(tool.view()->findChild<QPushButton*>("saveButton"));
    dialogs.panel()->answer(urlOf(out));
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();
    // A separate brindle-cli process writes its own file, to compare samples with the window's
    // output.
    const ProcessResult run =
        runCli({"tempo", source, "-o", cliOut, "--speed", "1.5", "--from", from, "--to", to, "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<float> samples = decodeSound(out);
    // 8 s at 1.5X gives about 5.333 s of samples at kJudgeRate.
    EXPECT_NEAR(samples.size() / double(kJudgeRate), 8.0 / 1.5, 0.05);
    // The two files must decode to exactly the same samples, not merely close ones.
    EXPECT_EQ(samples, decodeSound(cliOut));
}

// The scale's factor is kept to one decimal, halves away from zero.
TEST_F(AudioGovernor, SpeedIsKeptToOneDecimal) {
    // The value set, the value expected to be kept, and the label text.
    struct Case {
        double set;
        double kept;
        const char* shown;
    };
    BLAudioGovernor tool;
    showView(tool.view());
    EXPECT_EQ(tool.speed_str(), "1.0X");
    // 1.25 rounds up to 1.3 (a half goes away from zero), 1.449 rounds down to 1.4, and 0.04
    // rounds to 0.0.
    for (const Case c : {Case{1.25, 1.3, "1.3X"}, Case{0.04, 0.0, "0.0X"}, Case{2.0, 2.0, "2.0X"},
                         Case{1.449, 1.4, "1.4X"}, Case{100, 100, "100.0X"}}) {
        tool.setProperty("speed", c.set);
        EXPECT_DOUBLE_EQ(tool.property("speed").toDouble(), c.kept) << c.set;
        EXPECT_EQ(tool.speed_str(), c.shown) << c.set;
        EXPECT_EQ(tool.view()->findChild<QLabel*>("speedLabel")->text(), c.shown);
    }
    // The scale's own positions, clicked.
    // Positions away from the labels, where the factor jumps.
    for (const Case c : {Case{0, 0.1, "0.1X"}, Case{5, 0.3, "0.3X"}, Case{30, 1.5, "1.5X"},
                         Case{100, 100, "100.0X"}}) {
        // Here the scale's knob position is clicked, and the factor comes from the scale's own
        // mapping.
        clickScale(tool.speedSlider(), c.set);
        // The kept speed is always the scale's factor at the knob value, rounded by roundedSpeed.
        EXPECT_DOUBLE_EQ(tool.speed(), speed_scale::roundedSpeed(
                                           speed_scale::factorAt(tool.speedSlider()->value())));
        EXPECT_DOUBLE_EQ(tool.speed(), c.kept) << c.set;
        EXPECT_EQ(tool.speed_str(), c.shown) << c.set;
    }
}

// 0.04 keeps 0.0, which never reaches the processor: Save alerts 4097 and
// asks for no file.
TEST_F(AudioGovernor, ZeroSpeedSaveAlerts4097) {
    BLAudioGovernor tool;
    showView(tool.view());
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(tone10("wav"))}));
    // Created before the click, to prove that no job reaches the engine.
    RecordedJobs recorded;
    // 0.04 keeps 0.0, as the rounding test shows.
    tool.setProperty("speed", 0.04);
    EXPECT_EQ(tool.speed(), 0.0);
    click(tool.view()->findChild<QPushButton*>("saveButton"));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().error.code, 4097);
    EXPECT_EQ(dialogs.alerts.front().error.domain, "com.brindle");
    EXPECT_EQ(dialogs.alerts.front().style, AlertStyle::ApplicationModal);
    // The panel was either never created or is not open.
    EXPECT_TRUE(dialogs.panels.empty() || !dialogs.panel()->isOpen());
    EXPECT_TRUE(dialogs.sheets.empty());
    // Queued work is flushed first, so a job started late would still be recorded.
    QApplication::processEvents();
    EXPECT_TRUE(recorded.take().empty());
}

// A newly loaded file starts at 1.0X, knob at 20, playing at 1.0; a file
// that cannot be loaded changes nothing.
TEST_F(AudioGovernor, NewFileStartsAtOneX) {
    BLAudioGovernor tool;
    showView(tool.view());
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(tone10("wav"))}));
    EXPECT_EQ(tool.speed_str(), "1.0X");
    // Knob value 20 stands for 1.0X.
    EXPECT_EQ(tool.speedSlider()->value(), 20);
    // The speed is moved to 2.0X first, so that the reset on the next file can be seen.
    clickScale(tool.speedSlider(), 39.9);
    timers.advance(100);
    ASSERT_EQ(tool.player()->rate(), 2.0);

    // A file with an .m4a name that holds only text.
    const std::string text = scratchDir() + "/words.m4a";
    {
        QFile f(QString::fromStdString(text));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no sound here");
    }
    // The loaded model is kept so it can be compared after the failed load.
    const auto loaded = tool.model();
    tool.importURLs({urlOf(text)});
    // Opening runs asynchronously; the alert appears only after the open has ended.
    test::waitForOpens();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().error.code, 4113);
    // The failed file leaves both the model and the 2.0X speed unchanged.
    EXPECT_EQ(tool.model(), loaded);
    EXPECT_EQ(tool.speed_str(), "2.0X");

    ASSERT_TRUE(dropOn(tool.view(), {urlOf(tone10("m4a"))}));
    EXPECT_NE(tool.model(), loaded);
    EXPECT_EQ(tool.speed(), 1.0);
    EXPECT_EQ(tool.speed_str(), "1.0X");
    EXPECT_EQ(tool.view()->findChild<QLabel*>("speedLabel")->text(), "1.0X");
    EXPECT_EQ(tool.speedSlider()->value(), 20);
    EXPECT_EQ(tool.player()->rate(), 1.0);
    // No restart asked for the old file carries over.
    timers.advance(200);
    EXPECT_EQ(tool.player()->rate(), 1.0);
}

// A burst of moves on the scale restarts the preview once, 100 ms after the
// last, at the speed then chosen, pitch kept.
TEST_F(AudioGovernor, BurstOfMovesRestartsOnce) {
    BLAudioGovernor tool;
    showView(tool.view());
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(tone10("wav"))}));
    // Paused, the rate is 0, so any rate change counted below comes from a restart.
    tool.player()->pause();
    int rateChanges = 0;
    QObject::connect(tool.player(), &Player::rateChanged, [&] { ++rateChanges; });
    tool.speedSlider()->setFocus();
    // Five presses 50 ms apart, each within 100 ms of the one before, so the pending restart keeps
    // being pushed back.
    for (int i = 0; i < 5; ++i) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(tool.speedSlider(), &key);
        timers.advance(50);
    }
    EXPECT_GT(tool.speedSlider()->value(), 20);
    EXPECT_EQ(rateChanges, 0);
    // The moves by themselves leave the paused player's rate at 0.
    EXPECT_EQ(tool.player()->rate(), 0);
    // 50 ms have passed since the last press; after 49 more, the 100 ms wait is one millisecond
    // short.
    timers.advance(49);
    EXPECT_EQ(rateChanges, 0);
    timers.advance(1);
    EXPECT_EQ(rateChanges, 1);
    EXPECT_GT(tool.speed(), 1.0);
    EXPECT_DOUBLE_EQ(tool.player()->rate(), tool.speed());
    // No second restart follows later.
    timers.advance(500);
    EXPECT_EQ(rateChanges, 1);
    // The play button plays at the chosen speed too.
    ASSERT_TRUE(waitFor(
        [&] { return tool.player()->timeControlStatus() == Player::TimeControlStatus::Playing; },
        20));
    // The control button pauses, and a second click plays again at the chosen speed, not at 1.0.
    click(tool.controlBtn());
    EXPECT_EQ(tool.player()->rate(), 0);
    click(tool.controlBtn());
    EXPECT_DOUBLE_EQ(tool.player()->rate(), tool.speed());
}

// A speed set to 0.0X while the save panel is open is refused at its answer.
TEST_F(AudioGovernor, ZeroSpeedAfterThePanelIsRefused) {
    BLAudioGovernor tool;
    showView(tool.view());
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(tone10("wav"))}));
    RecordedJobs recorded;
    click(tool.view()->findChild<QPushButton*>("saveButton"));
    ASSERT_TRUE(dialogs.panel() && dialogs.panel()->isOpen());
    // The speed changes while the panel is open, so it is checked again when the panel is
    // answered.
    tool.setProperty("speed", 0.0);
    const std::string out = freshDir("zero-late") + "/never.wav";
    dialogs.panel()->answer(urlOf(out));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().error.code, 4097);
    EXPECT_TRUE(dialogs.sheets.empty());
    QApplication::processEvents();
    EXPECT_TRUE(recorded.take().empty());
    // No output file is created at the chosen path.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Quitting (or the tool going away) mid-job stops the job and waits for its
// end: no file, no alert, no work folder.
TEST_F(AudioGovernor, QuittingMidJobStopsIt) {
    const std::string dir = freshDir("quit");
    const std::string out = dir + "/quit.wav";
    // Held by pointer so the tool can be destroyed while its job runs.
    auto tool = std::make_unique<BLAudioGovernor>();
    showView(tool->view());
    ASSERT_TRUE(dropOn(tool->view(), {urlOf(tone10("wav"))}));
    tool->setProperty("speed", 0.5);
    SheetWatch sheet;
    sheet.watch(tool->progssPanel());
    click(tool->view()->findChild<QPushButton*>("saveButton"));
    dialogs.panel()->answer(urlOf(out));
    ASSERT_TRUE(tool->isRunningJob());
    // A first progress value shows that the job has really started.
    ASSERT_TRUE(waitFor([&] { return !sheet.values.empty(); }));
    // Destroying the tool stops the job; the checks below run right after it and find no alert,
    // file or work folder, so it has waited for the job to end.
    tool.reset();
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_TRUE(entriesOf(dir).empty());
    EXPECT_TRUE(workFoldersLeft().isEmpty());
}

// Stop while the processor runs: the cancellation alert, no new file, an
// existing one exactly as it was; nothing revealed; no work folder left.
TEST_F(AudioGovernor, StopMidTempoLeavesNoFile) {
    // Runs once for a new path and once over a file that already exists.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "new file");
        const std::string dir = freshDir(existing ? "stop-existing" : "stop-new");
        const std::string out = dir + "/slow.wav";
        if (existing) {
            QFile f(QString::fromStdString(out));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("the user's old file");
        }
        // Snapshot of the target's bytes, compared byte for byte after the stop.
        const QByteArray before = bytesOf(out);
        dialogs.alerts.clear();
        dialogs.reveals.clear();
        // BLRate's run count is read before the save and must be the same at the end.
        const int count = BLRate::run_count();

        BLAudioGovernor tool;
        showView(tool.view());
        ASSERT_TRUE(dropOn(tool.view(), {urlOf(tone10("wav"))}));
        tool.setProperty("speed", 0.5);
        SheetWatch sheet;
        sheet.watch(tool.progssPanel());
        double stoppedAt = -1;
        // Called for each value the sheet reports; it stops once, at the first value past the WAV
        // stage's share plus 0.01 and below 0.95, so during the processor stage.
        sheet.onValue = [&](double v) {
            if (v > SoundJobs::kWavStageShare + 0.01 && v < 0.95 && stoppedAt < 0) {
                stoppedAt = v;
                tool.progssPanel()->stop();
            }
        };
        click(tool.view()->findChild<QPushButton*>("saveButton"));
        dialogs.panel()->answer(urlOf(out));
        ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
        // A value still at -1 means that no reported value fell inside that window.
        EXPECT_GT(stoppedAt, 0) << "the processor reported no value to stop at";
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_TRUE(dialogs.alerts.front().error.isStopped())
            << dialogs.alerts.front().error.summary();
        EXPECT_EQ(dialogs.alerts.front().style, AlertStyle::ApplicationModal);
        EXPECT_FALSE(tool.progssPanel()->isVisible());
        // A stopped job leaves an existing file untouched and creates none.
        EXPECT_EQ(bytesOf(out), before);
        EXPECT_EQ(entriesOf(dir),
                  existing ? std::vector<std::string>{"slow.wav"} : std::vector<std::string>{});
        QApplication::processEvents();
        EXPECT_TRUE(dialogs.reveals.empty());
        EXPECT_EQ(BLRate::run_count(), count);
        EXPECT_TRUE(workFoldersLeft().isEmpty());
    }
}

}  // namespace
