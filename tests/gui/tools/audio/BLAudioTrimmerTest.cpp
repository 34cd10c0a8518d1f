#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

#include "AudioToolTestSupport.h"
#include "BLAudioPlayerView.h"
#include "BLAudioTrimmer.h"
#include "BLSaveAcessViewController.h"
#include "BLSliderView.h"
#include "Commands.h"
#include "Probe.h"

using namespace brindle;
using namespace brindle::test;

namespace {

using AudioTrimmer = AudioToolFixture;

struct TrimCase {
    const char* source;
};

class AudioTrimmerEndToEnd : public AudioToolFixture,
                             public ::testing::WithParamInterface<TrimCase> {};

// Dropped, 3 s to 8 s chosen with the slider's handles, saved as m4a: five
// seconds of the tone, to one AAC frame, and what brindle-cli writes for the
// same selection.
TEST_P(AudioTrimmerEndToEnd, SelectionIsSavedAsM4a) {
    const std::string source = tone10(GetParam().source);
    const std::string dir = freshDir(std::string("trim-") + GetParam().source);
    BLAudioTrimmer tool;
    showView(tool.view());
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(source)}));
    ASSERT_TRUE(tool.model());
    EXPECT_TRUE(tool.isHasContent());
    BLSliderView* slider = tool.sliderView();
    ASSERT_TRUE(slider && slider->isVisible());

    const double length = tool.model()->duration;
    dragHandle(slider, length, 8.0);
    dragHandle(slider, 0.0, 3.0);
    const TimeRange cut = tool.model()->cutRange;
    EXPECT_NEAR(cut.start.seconds(), 3.0, 0.01);
    EXPECT_NEAR(cut.end().seconds(), 8.0, 0.01);
    auto* startLabel = tool.view()->findChild<QLabel*>("startLabel");
    ASSERT_TRUE(startLabel);
    // The caption, then the time in the field the user may type into.
    auto* startField = tool.view()->findChild<QLineEdit*>("startField");
    ASSERT_TRUE(startField);
    EXPECT_EQ(startLabel->text() + " " + startField->text(), tool.start());

    click(tool.view()->findChild<QPushButton*>("saveButton"));
    ScriptedDialogs::Panel* panel = dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    EXPECT_EQ(panel->allowed, QStringList{"m4a"});
    // Every sound format is offered, in the options and by name.
    EXPECT_EQ(panel->offered, (QStringList{"m4a", "wav", "aif", "mp3"}));
    ASSERT_NE(panel->accessory(), nullptr);
    EXPECT_TRUE(panel->accessory()->isAncestorOf(tool.save_extra_controller()->format_part()));
    const std::string out = dir + "/cut.m4a";
    panel->answer(urlOf(out));
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();

    const QJsonObject probe = ffprobe(out);
    EXPECT_EQ(probeStreamCount(probe, "video"), 0);
    EXPECT_EQ(probeStream(probe, "audio")["codec_name"].toString(), "aac");
    const double aacFrame = 1024.0 / probeNumber(probeStream(probe, "audio")["sample_rate"]);
    EXPECT_NEAR(probeDuration(probe), 5.0, aacFrame);
    EXPECT_NEAR(probeDuration(probe), cut.duration.seconds(), aacFrame);
    const std::vector<float> samples = decodeSound(out);
    EXPECT_NEAR(toneFrequency(samples, 0.5, 4.5), 440.0, 1.0);
    waitFor([&] { return !dialogs.reveals.empty(); }, 5);
    ASSERT_EQ(dialogs.reveals.size(), 1u);
    EXPECT_EQ(dialogs.reveals.front(), urlOf(out));

    // The command line, given the window's selection, hands the engine the
    // same export, field by field, and writes the same sound.
    char from[32], to[32];
    std::snprintf(from, sizeof from, "%.6f", cut.start.seconds());
    std::snprintf(to, sizeof to, "%.6f", cut.end().seconds());
    const std::string cliOut = dir + "/cli.m4a";
    const ProcessResult cli =
        runCli({"audio-trim", source, "-o", cliOut, "--from", from, "--to", to, "-q"});
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_EQ(decodeSound(cliOut), samples);

    std::vector<RecordedJob> window, line;
    {
        RecordedJobs recorded;
        click(tool.view()->findChild<QPushButton*>("saveButton"));
        dialogs.panel()->answer(urlOf(out));
        ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
        window = recorded.take();
        cli::runCommand({"audio-trim", QString::fromStdString(source), "-o",
                         QString::fromStdString(out), "--from", from, "--to", to, "-q"});
        line = recorded.take();
    }
    ASSERT_EQ(window.size(), 1u);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(window[0].kind, "export");
    ASSERT_TRUE(window[0].save.record.timeRange);
    EXPECT_EQ(*window[0].save.record.timeRange, cut);
    EXPECT_EQ(jobText(window[0]), jobText(line[0]));
}

INSTANTIATE_TEST_SUITE_P(Sources, AudioTrimmerEndToEnd,
                         ::testing::Values(TrimCase{"wav"}, TrimCase{"mp3"}),
                         [](const auto& info) { return std::string(info.param.source); });

}  // namespace

// In a sound tool the arrows step a tenth of a second; the zoom keys reach the
// range slider and the waveform shows the same part of the sound.
TEST_F(AudioTrimmer, StepsATenthAndZoomsTheWaveformWithTheSlider) {
    BLAudioTrimmer tool;
    showView(tool.view());
    ASSERT_TRUE(dropOn(tool.view(), {urlOf(tone10("wav"))}));
    EXPECT_EQ(tool.stepTime(), MediaTime(1, 10));
    ASSERT_TRUE(tool.playerKey(Qt::Key_Home, Qt::NoModifier));
    ASSERT_TRUE(tool.playerKey(Qt::Key_Right, Qt::NoModifier));
    ASSERT_TRUE(tool.playerKey(Qt::Key_Right, Qt::NoModifier));
    EXPECT_NEAR(tool.player()->currentTime().seconds(), 0.2, 1e-9);

    ASSERT_TRUE(tool.zoomView(BLRootViewController::ViewZoom::In));
    BLSliderView* slider = tool.sliderView();
    BLAudioPlayerView* wave = tool.audioPlayView();
    ASSERT_TRUE(slider->isZoomed());
    EXPECT_TRUE(wave->isZoomed());
    EXPECT_DOUBLE_EQ(wave->visibleStart(), slider->visibleStart());
    EXPECT_DOUBLE_EQ(wave->visibleLength(), slider->visibleLength());
    ASSERT_TRUE(tool.zoomView(BLRootViewController::ViewZoom::Whole));
    EXPECT_FALSE(wave->isZoomed());
}
