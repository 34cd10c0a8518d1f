/*
 * Drives the audio-extraction tool through a harness using generated movies. It checks that the
 * factory builds the tool with its player, slider and save button. It checks that saving a 2-6 s
 * selection writes an AAC M4A file holding only that stretch of sound. It checks that the window
 * hands the engine the same job text as the command line's extract-audio. It checks that a movie
 * with no usable sound raises one sheet alert on the tool's window and runs nothing.
 */
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "BLSaveAcessViewController.h"
#include "BLVideoExtractAudio.h"
#include "Composition.h"
#include "Fixtures.h"
#include "JobText.h"
#include "Probe.h"
#include "Sound.h"
#include "ToneCheck.h"
#include "ToolHarness.h"
#include "VideoTools.h"

using namespace brindle;
using test::urlOf;
using test::waitFor;

namespace {

// Ten seconds of test pattern at 320x180 and 25 fps with a 440 Hz sine at 44.1 kHz in AAC;
// -shortest ends the file with the shorter stream, so both last 10 s.
std::string movie10() {
    return test::makeFixture(
        "extract-m10.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=10", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=10", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// Its sound track is declared but never gets a packet (written to a pipe).
std::string emptySoundTrackMovie() {
    // The zero-length silent source is mapped as the sound stream and the Matroska output goes
    // through a pipe, giving a declared but empty audio track.
    return test::makePipedFixture(
        "extract-empty-sound.mkv",
        {"-f",   "lavfi",   "-i",      "testsrc=size=160x120:rate=25:duration=4",
         "-f",   "lavfi",   "-i",      "anullsrc=r=44100:cl=stereo:d=0",
         "-map", "0:v",     "-map",    "1:a",
         "-c:v", "libx264", "-preset", "ultrafast",
         "-c:a", "aac",     "-f",      "matroska"});
}

}  // namespace

TEST(AudioExtractor, IsTheFactorysToolOne) {
    auto tool = makeVideoTool(ToolIdentifier::AudioExtractor);
    // The factory hands back a base pointer; the cast proves the AudioExtractor identifier yields
    // this concrete class.
    auto* extractor = dynamic_cast<BLVideoExtractAudio*>(tool.get());
    ASSERT_TRUE(extractor);
    EXPECT_EQ(extractor->toolIdentifier(), ToolIdentifier::AudioExtractor);
    ASSERT_TRUE(extractor->view());  // the view and its parts load on first use
    ASSERT_TRUE(extractor->videoPlayView());
    EXPECT_EQ(extractor->videoPlayView()->controlsStyle(), PlayerView::ControlsStyle::Minimal);
    EXPECT_TRUE(extractor->sliderView());
    EXPECT_TRUE(extractor->view()->findChild<QPushButton*>("saveButton"));
}

// Drop, drag to about 2-6 s, Save: no sound sheet, the save panel offers m4a
// alone, the real engine writes the sound of the selection.
TEST(AudioExtractor, SavesTheSelectionsSoundAsM4a) {
    test::ToolHarness<BLVideoExtractAudio> h;
    ASSERT_TRUE(h.drop({urlOf(movie10())}));
    // The checks allow 0.1 s either side of 2 and 6 s, while cut keeps the exact range for the
    // comparisons further down.
    h.select(2, 6);
    const TimeRange cut = h.tool->model()->cutRange;
    ASSERT_NEAR(cut.start.seconds(), 2, 0.1);
    ASSERT_NEAR(cut.end().seconds(), 6, 0.1);

    // Filled by keepSaves with the request the save hands on, so it can be compared with cut after
    // the job ends.
    std::optional<BLSaveRequest> handed;
    h.keepSaves(handed);
    QTest::mouseClick(h.part<QPushButton>("saveButton"), Qt::LeftButton);
    EXPECT_TRUE(h.dialogs.sheets.empty());
    ScriptedDialogs::Panel* panel = h.dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    EXPECT_EQ(panel->allowed, QStringList{"m4a"});
    // M4A first, among every sound format.
    EXPECT_EQ(h.tool->save_extra_controller()->export_types(),
              (QStringList{"m4a", "wav", "aif", "mp3"}));
    const std::string out = test::freshDir("extract") + "/sound.m4a";
    panel->answer(urlOf(out));
    // The job ends asynchronously; any alert left behind becomes the failure message.
    ASSERT_TRUE(waitFor([&] { return !h.tool->isRunningJob(); }));
    ASSERT_TRUE(h.dialogs.alerts.empty()) << h.dialogs.alerts.front().error.summary();

    // The sound alone, laid at the movie's own times, over the exact selection.
    ASSERT_TRUE(handed);
    // A sound-only request whose asset is a composition with one audio track and no video, over
    // exactly the selected range.
    EXPECT_TRUE(handed->isAudio);
    EXPECT_EQ(handed->record.timeRange, cut);
    auto sound = std::dynamic_pointer_cast<const Composition>(handed->record.asset);
    ASSERT_TRUE(sound);
    EXPECT_TRUE(sound->tracksWithMediaType(MediaType::Video).empty());
    EXPECT_EQ(sound->tracksWithMediaType(MediaType::Audio).size(), 1u);

    const QJsonObject probe = test::ffprobe(out);
    EXPECT_EQ(test::probeStreamCount(probe, "video"), 0);
    ASSERT_EQ(test::probeStreamCount(probe, "audio"), 1);
    EXPECT_EQ(test::probeStream(probe, "audio")["codec_name"].toString(), "aac");
    EXPECT_EQ(probe["format"].toObject()["tags"].toObject()["major_brand"].toString().trimmed(),
              "M4A");
    EXPECT_NEAR(test::probeDuration(probe), cut.duration.seconds(), test::probeTolerance(probe));
    const std::vector<float> samples = test::decodeSound(out);
    // Decoded length may miss the selection by one AAC frame of 1024 samples at 44.1 kHz (about
    // 23.2 ms) plus 1 ms, so a 4 s cut passes between 3.976 and 4.024 s.
    EXPECT_NEAR(double(samples.size()) / test::kJudgeRate, cut.duration.seconds(),
                1024.0 / 44100 + 1e-3);
    // Over 90 % of the sound from 0.05 to 3.9 s must be the 440 Hz tone, leaving the cut's edges
    // out.
    EXPECT_GT(test::toneShare(samples, 0.05, 3.9, 440), 0.9);
    EXPECT_EQ(h.dialogs.reveals, std::vector<QUrl>{urlOf(out)});
}

// What reaches the engine from the window equals what brindle-cli's
// extract-audio hands it for the same file and selection.
TEST(AudioExtractor, HandsTheEngineWhatTheCliHands) {
    const std::string source = movie10();
    const std::string out = test::freshDir("extract-same") + "/sound.m4a";
    std::vector<RecordedJob> window;
    TimeRange cut;
    {
        // The harness lives in its own block so the window and tool are gone before the command
        // line is recorded.
        test::ToolHarness<BLVideoExtractAudio> h;
        ASSERT_TRUE(h.drop({urlOf(source)}));
        h.select(2, 6);
        cut = h.tool->model()->cutRange;
        test::JobRecording recording;
        QTest::mouseClick(h.part<QPushButton>("saveButton"), Qt::LeftButton);
        ASSERT_TRUE(h.dialogs.panel() && h.dialogs.panel()->isOpen());
        h.dialogs.panel()->answer(urlOf(out));
        ASSERT_TRUE(waitFor([&] { return !h.tool->isRunningJob(); }));
        window = recording.take();
    }
    // The command line gets the same selection, written as decimal seconds from cut.
    const std::vector<RecordedJob> cli =
        test::recordCli({"extract-audio", QString::fromStdString(source), "--from",
                         QString::fromStdString(test::decimalSeconds(cut.start)), "--to",
                         QString::fromStdString(test::decimalSeconds(cut.end())), "-o",
                         QString::fromStdString(out)});
    ASSERT_EQ(window.size(), 1u);
    ASSERT_EQ(cli.size(), 1u);
    EXPECT_EQ(test::jobText(window[0]), test::jobText(cli[0]));
    // Beyond equality, the window's job must carry this fixed fragment, so two equally wrong jobs
    // still fail.
    EXPECT_NE(test::jobText(window[0]).find("tool 1 audio 1 extension m4a"), std::string::npos)
        << test::jobText(window[0]);
}

// No usable sound: the alert on the tool's window before any panel, nothing written.
TEST(AudioExtractor, MovieWithoutSoundAlertsOnItsWindow) {
    // Covers a stock movie with no sound track and one whose track is empty, each with a fresh
    // harness.
    for (const std::string& movie :
         {test::fixturePath(test::Fixture::SilentMovie), emptySoundTrackMovie()}) {
        SCOPED_TRACE(movie);
        test::ToolHarness<BLVideoExtractAudio> h;
        ASSERT_TRUE(h.drop({urlOf(movie)}));
        ASSERT_TRUE(h.tool->model());
        bool ran = false;
        // The save runner is swapped for a flag, so any attempt to run the save is seen without
        // writing a file.
        h.tool->setSaveRunner([&](auto&&...) { ran = true; });
        QTest::mouseClick(h.part<QPushButton>("saveButton"), Qt::LeftButton);
        ASSERT_EQ(h.dialogs.alerts.size(), 1u);
        const auto& alert = h.dialogs.alerts.front();
        // The description is the file name in curly quotes followed by the command line's wording.
        EXPECT_EQ(alert.error.code, 4098);
        EXPECT_EQ(alert.error.domain, "com.brindle");
        EXPECT_EQ(alert.error.description,
                  "“" + std::filesystem::path(movie).filename().string() +
                      "”: Operation failed. This video has no audio track.")
            << "the file and brindle-cli's words";
        EXPECT_EQ(alert.style, AlertStyle::Sheet);
        EXPECT_EQ(alert.window, h.view()->window());
        EXPECT_TRUE(h.dialogs.sheets.empty());
        EXPECT_TRUE(h.dialogs.panels.empty() || !h.dialogs.panel()->isOpen());
        EXPECT_EQ(h.dialogs.panels.empty() ? 0 : h.dialogs.panel()->begins, 0);
        EXPECT_FALSE(h.tool->isOpeningPanel());
        EXPECT_FALSE(ran);
        EXPECT_TRUE(h.dialogs.reveals.empty());
    }
}
