#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "BLSaveAcessViewController.h"
#include "BLSoundSettingPanel.h"
#include "BLVideoCropper.h"
#include "Fixtures.h"
#include "JobText.h"
#include "Pictures.h"
#include "Probe.h"
#include "Sound.h"
#include "ToneCheck.h"
#include "ToolHarness.h"
#include "VideoTools.h"

using namespace brindle;
using test::urlOf;
using test::waitFor;

namespace {

constexpr double kFrame = 1.0 / 25;

// Stripes that move a sixth of their period each frame: neighbouring pictures
// differ clearly, and their smooth edges scale alike in any scaler.
std::string movie10() {
    return test::makeFixture(
        "trim-m10.mp4",
        {"-f", "lavfi", "-i",
         "nullsrc=size=640x360:rate=25:duration=10,geq=lum='128+90*sin(2*PI*(X/48+N/6))':"
         "cb='128+50*sin(2*PI*Y/60)':cr=128,format=yuv420p",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=10", "-c:v", "libx264",
         "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
}

std::string tone880() {
    return test::makeFixture(
        "trim-bg880.wav", {"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=44100:duration=2",
                           "-c:a", "pcm_s16le"});
}

// What the ffmpeg tool decodes from one kind of stream ("v" or "a"), hashed.
std::string decodedHash(const std::string& path, const char* stream) {
    const auto r = test::runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-map",
                                               std::string("0:") + stream, "-f", "md5", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

struct TrimCase {
    const char* name;
    bool mute;
    bool background;
};

// Save, the sound sheet answered as `c` says, the save panel with mp4 at
// `scaleText` (and the fast-cut box as `fastCut` says, when set) answered with
// `out`; returns once the job has ended.
void saveThroughWindow(test::ToolHarness<BLVideoCropper>& h, const TrimCase& c,
                       const std::string& out, const QString& scaleText = "50%",
                       std::optional<bool> fastCut = std::nullopt) {
    QTest::mouseClick(h.part<QPushButton>("saveButton"), Qt::LeftButton);
    ASSERT_EQ(h.dialogs.sheets.size(), 1u);
    auto* sheet = qobject_cast<BLSoundSettingPanel*>(h.dialogs.sheets.front().dialog.data());
    ASSERT_TRUE(sheet && sheet->isVisible());
    if (c.mute) {
        auto* box = sheet->findChild<QCheckBox*>("muteBox");
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        ASSERT_TRUE(sheet->ismute());
    }
    if (c.background) {
        QTest::mouseClick(sheet->findChild<QPushButton*>("addButton"), Qt::LeftButton);
        ASSERT_EQ(h.dialogs.opens.size(), 1u);
        h.dialogs.answerOpen({urlOf(tone880())});
    }
    QTest::mouseClick(sheet->findChild<QPushButton*>("continueButton"), Qt::LeftButton);

    ScriptedDialogs::Panel* panel = h.dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    auto* formats = panel->accessory()->findChild<QComboBox*>("formatPopUp");
    auto* scale = panel->accessory()->findChild<QComboBox*>("scalePopUp");
    ASSERT_TRUE(formats && scale);
    formats->setCurrentIndex(formats->findText("mp4"));
    scale->setCurrentIndex(scale->findText(scaleText));
    if (fastCut) {
        auto* box = panel->accessory()->findChild<QCheckBox*>("fastCutBox");
        ASSERT_TRUE(box && box->isEnabled());
        if (box->isChecked() != *fastCut)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        ASSERT_EQ(box->isChecked(), *fastCut);
    }
    panel->answer(urlOf(out));
    ASSERT_TRUE(waitFor([&] { return !h.tool->isRunningJob(); }));
}

// What the window hands the engine for a save of 2.5-7.5 s of the 10-s movie
// (saved through saveThroughWindow's arguments), with the selection it made.
std::vector<RecordedJob> recordWindowSave(const TrimCase& c, const std::string& out,
                                          TimeRange& cut, const QString& scaleText = "50%",
                                          std::optional<bool> fastCut = std::nullopt) {
    test::ToolHarness<BLVideoCropper> h;
    EXPECT_TRUE(h.drop({urlOf(movie10())}));
    h.select(2.5, 7.5);
    cut = h.tool->model()->cutRange;
    test::JobRecording recording;
    saveThroughWindow(h, c, out, scaleText, fastCut);
    return recording.take();
}

class VideoTrimmerSave : public ::testing::TestWithParam<TrimCase> {};

}  // namespace

TEST(VideoTrimmer, IsTheFactorysToolZeroWithItsParts) {
    auto tool = makeVideoTool(ToolIdentifier::VideoTrimmer);
    ASSERT_TRUE(dynamic_cast<BLVideoCropper*>(tool.get()));
    auto* trimmer = static_cast<BLVideoCropper*>(tool.get());
    EXPECT_EQ(trimmer->toolIdentifier(), ToolIdentifier::VideoTrimmer);
    ASSERT_TRUE(trimmer->view());  // the view and its parts load on first use
    ASSERT_TRUE(trimmer->videoPlayView());
    EXPECT_EQ(trimmer->videoPlayView()->controlsStyle(), PlayerView::ControlsStyle::Minimal);
    EXPECT_TRUE(trimmer->sliderView());
    for (const char* name : {"startLabel", "endLabel", "durationLabel", "currentLabel"})
        EXPECT_TRUE(trimmer->view()->findChild<QLabel*>(name)) << name;
    EXPECT_TRUE(trimmer->view()->findChild<QPushButton*>("saveButton"));
}

// Drop, drag both handles, Save, the sound sheet, the save panel with mp4 at
// 50 %, the real engine; the file judged by ffprobe and the ffmpeg tool.
TEST_P(VideoTrimmerSave, WritesTheSelection) {
    const TrimCase c = GetParam();
    test::ToolHarness<BLVideoCropper> h;
    const std::string source = movie10();
    ASSERT_TRUE(h.drop({urlOf(source)}));
    ASSERT_TRUE(h.tool->model());
    h.select(2.5, 7.5);
    const TimeRange cut = h.tool->model()->cutRange;
    ASSERT_NEAR(cut.start.seconds(), 2.5, 0.1);
    ASSERT_NEAR(cut.end().seconds(), 7.5, 0.1);

    std::optional<BLSaveRequest> handed;
    h.keepSaves(handed);

    const std::string out = test::freshDir(std::string("trim-") + c.name) + "/cut.mp4";
    saveThroughWindow(h, c, out);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(h.dialogs.alerts.empty()) << h.dialogs.alerts.front().error.summary();

    // The record reads the item's own asset over the exact selection.
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->record.asset, h.tool->model()->asset);
    EXPECT_EQ(handed->record.timeRange, cut);
    EXPECT_EQ(handed->record.isMute, c.mute);
    EXPECT_EQ(handed->record.backSoundUrl.isEmpty(), !c.background);
    EXPECT_FALSE(handed->isAudio);
    EXPECT_EQ(handed->extension, std::optional<std::string>("mp4"));
    EXPECT_DOUBLE_EQ(handed->factor, 0.5);

    const QJsonObject probe = test::ffprobe(out);
    const double length = cut.duration.seconds();
    EXPECT_NEAR(test::probeDuration(probe), length, kFrame + 1e-3);
    const QJsonObject video = test::probeStream(probe, "video");
    EXPECT_EQ(video["width"].toInt(), 320);
    EXPECT_EQ(video["height"].toInt(), 180);
    EXPECT_NEAR(test::probeNumber(video["duration"]), length, kFrame + 1e-3);

    // The first picture is the source's picture shown at the start.
    const int shown = int(std::floor(cut.start.seconds() / kFrame + 1e-9));
    const auto sourceFrame = [&](int k) {
        return test::ffmpegPictures({"-ss", std::to_string(k * kFrame), "-i", source, "-frames:v",
                                     "1", "-vf", "scale=320:180"})
            .front();
    };
    const QImage first = test::ffmpegPictureAt(out, 0);
    EXPECT_GT(test::psnr(first, sourceFrame(shown)), 30.0);
    // The judge tells neighbouring pictures apart.
    EXPECT_LT(test::psnr(first, sourceFrame(shown + 1)), 30.0);
    EXPECT_LT(test::psnr(first, sourceFrame(shown - 1)), 30.0);

    ASSERT_EQ(test::probeStreamCount(probe, "audio"), 1);
    const std::vector<float> sound = test::decodeSound(out);
    const double soundLength = double(sound.size()) / test::kJudgeRate;
    EXPECT_NEAR(soundLength, length, 1024.0 / 44100 + 1e-3);
    // Sound from the first moment to the last.
    EXPECT_GT(test::rms(sound, 0.02, 0.1), 0.05);
    EXPECT_GT(test::rms(sound, soundLength - 0.1, soundLength - 0.02), 0.05);
    const double pitch = c.background ? 880 : 440, other = c.background ? 440 : 880;
    // Whole windows of the background between its repeats at 2 s and 4 s.
    for (auto [from, to] : {std::pair{0.05, 1.9}, {2.1, 3.9}, {4.1, length - 0.05}}) {
        SCOPED_TRACE(from);
        EXPECT_GT(test::toneShare(sound, from, to, pitch), 0.9);
        EXPECT_LT(test::toneShare(sound, from, to, other), 0.01);
    }

    // brindle-cli with the same selection and settings writes the same pictures and sound.
    std::vector<std::string> args = {"trim",    source,
                                     "--from",  test::decimalSeconds(cut.start),
                                     "--to",    test::decimalSeconds(cut.end()),
                                     "--scale", "0.5"};
    if (c.mute) args.push_back("--mute");
    if (c.background) args.insert(args.end(), {"--background", tone880()});
    const std::string cliOut = test::freshDir(std::string("trim-cli-") + c.name) + "/cut.mp4";
    args.insert(args.end(), {"-o", cliOut});
    const auto cli = test::runCli(args);
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_EQ(decodedHash(cliOut, "v"), decodedHash(out, "v"));
    EXPECT_EQ(decodedHash(cliOut, "a"), decodedHash(out, "a"));
}

// What reaches the engine from the window equals what brindle-cli hands it
// for the same file, selection and settings, field by field.
TEST_P(VideoTrimmerSave, HandsTheEngineWhatTheCliHands) {
    const TrimCase c = GetParam();
    const std::string source = movie10();
    const std::string out = test::freshDir(std::string("trim-same-") + c.name) + "/cut.mp4";
    TimeRange cut;
    const std::vector<RecordedJob> window = recordWindowSave(c, out, cut);
    if (HasFatalFailure()) return;
    QStringList args = {"trim",    QString::fromStdString(source),
                        "--from",  QString::fromStdString(test::decimalSeconds(cut.start)),
                        "--to",    QString::fromStdString(test::decimalSeconds(cut.end())),
                        "--scale", "0.5"};
    if (c.mute) args << "--mute";
    if (c.background) args << "--background" << QString::fromStdString(tone880());
    args << "-o" << QString::fromStdString(out);
    const std::vector<RecordedJob> cli = test::recordCli(args);
    ASSERT_EQ(window.size(), 1u);
    ASSERT_EQ(cli.size(), 1u);
    EXPECT_EQ(test::jobText(window[0]), test::jobText(cli[0]));
    EXPECT_NE(test::jobText(window[0]).find("tool 0 audio 0 extension mp4 scale 0.5"),
              std::string::npos)
        << test::jobText(window[0]);
}

INSTANTIATE_TEST_SUITE_P(Sound, VideoTrimmerSave,
                         ::testing::Values(TrimCase{"own", false, false},
                                           TrimCase{"background", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The export options' fast-cut box reaches the engine as brindle-cli's
// --fast / --exact-reencode do.
TEST(VideoTrimmer, FastCutChoiceIsWhatTheCliFlagsHand) {
    const std::string source = movie10();
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast);
        const std::string out = test::freshDir("trim-route") + "/cut.mp4";
        TimeRange cut;
        const std::vector<RecordedJob> window =
            recordWindowSave(TrimCase{"own", false, false}, out, cut, "100%", fast);
        if (HasFatalFailure()) return;
        const QStringList args = {"trim",
                                  QString::fromStdString(source),
                                  "--from",
                                  QString::fromStdString(test::decimalSeconds(cut.start)),
                                  "--to",
                                  QString::fromStdString(test::decimalSeconds(cut.end())),
                                  fast ? "--fast" : "--exact-reencode",
                                  "-o",
                                  QString::fromStdString(out)};
        const std::vector<RecordedJob> cli = test::recordCli(args);
        ASSERT_EQ(window.size(), 1u);
        ASSERT_EQ(cli.size(), 1u);
        EXPECT_EQ(test::jobText(window[0]), test::jobText(cli[0]));
        EXPECT_EQ(window[0].save.choices.fastCut, fast);
    }
}

// Saving onto the file the job reads (the movie or its background sound) is
// refused before anything is touched.
TEST(VideoTrimmer, SavingOntoASourceIsRefused) {
    const std::string dir = test::freshDir("trim-self");
    const std::string movie = dir + "/movie.mp4", sound = dir + "/sound.wav";
    std::filesystem::copy_file(movie10(), movie);
    std::filesystem::copy_file(tone880(), sound);
    const QByteArray movieBytes = test::bytesOf(movie), soundBytes = test::bytesOf(sound);
    for (const std::string& chosen : {movie, sound}) {
        SCOPED_TRACE(chosen);
        test::ToolHarness<BLVideoCropper> h;
        ASSERT_TRUE(h.drop({urlOf(movie)}));
        h.clickSave();
        auto* sheet = qobject_cast<BLSoundSettingPanel*>(h.dialogs.sheets.front().dialog.data());
        QTest::mouseClick(sheet->findChild<QPushButton*>("addButton"), Qt::LeftButton);
        h.dialogs.answerOpen({urlOf(sound)});
        QTest::mouseClick(sheet->findChild<QPushButton*>("continueButton"), Qt::LeftButton);
        ASSERT_TRUE(h.dialogs.panel() && h.dialogs.panel()->isOpen());
        h.dialogs.panel()->answer(urlOf(chosen));
        EXPECT_FALSE(h.tool->isRunningJob());
        ASSERT_EQ(h.dialogs.alerts.size(), 1u);
        EXPECT_EQ(h.dialogs.alerts.front().error.code, 4101);
        EXPECT_EQ(h.dialogs.sheets.size(), 1u);  // no progress sheet
    }
    EXPECT_EQ(test::bytesOf(movie), movieBytes);
    EXPECT_EQ(test::bytesOf(sound), soundBytes);
    EXPECT_EQ(test::entriesOf(dir), (std::vector<std::string>{"movie.mp4", "sound.wav"}));
}
