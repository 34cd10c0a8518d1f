#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <utility>

#include "BLSaveAcessViewController.h"
#include "BLTopViewController.h"
#include "BLVideoStitcher.h"
#include "Fixtures.h"
#include "JoinerHarness.h"
#include "Pictures.h"
#include "Probe.h"
#include "Sound.h"
#include "TimeText.h"
#include "ToneCheck.h"
#include "VideoTools.h"

using namespace brindle;
using test::urlOf;
using test::waitFor;
using Harness = test::JoinerHarness<BLVideoStitcher>;

namespace {

// Stripes that move a sixth of their period each frame, so that neighbouring
// pictures differ clearly.
std::string stripes(const char* size, int rate, int seconds) {
    return std::string("nullsrc=size=") + size + ":rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds) +
           ",geq=lum='128+90*sin(2*PI*(X/48+N/6))':cb='128+50*sin(2*PI*Y/"
           "60)':cr=128,format=yuv420p";
}

// A: 6 s, 320x240 at 30 fps, 440 Hz.
std::string movieA() {
    return test::makeFixture("join-a.mp4",
                             {"-f", "lavfi", "-i", stripes("320x240", 30, 6), "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=44100:duration=6", "-c:v", "libx264",
                              "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
}

// B: 3 s, 640x360 at 25 fps, 880 Hz at 48 kHz.
std::string movieB() {
    return test::makeFixture(
        "join-b.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=3", "-f", "lavfi", "-i",
         "sine=frequency=880:sample_rate=48000:duration=3", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// S: 2 s without sound.
std::string movieS() {
    return test::makeFixture(
        "join-s.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v",
                       "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

std::string decodedHash(const std::string& path, const char* stream) {
    const auto r = test::runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-map",
                                               std::string("0:") + stream, "-f", "md5", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The three movies dropped, A's part set to 1-4 s in the play panel, B dragged
// onto A: the order is B, A (1-4 s), S.
void arrange(Harness& h) {
    ASSERT_TRUE(h.drop({urlOf(movieA()), urlOf(movieB()), urlOf(movieS())}));
    ASSERT_EQ(h.tool->items().size(), 3u);
    h.adjustPart(0, 1, 4);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(h.dragTile(1, 0));
    ASSERT_EQ(h.tool->items()[0]->url, urlOf(movieB()));
    ASSERT_EQ(h.tool->items()[1]->url, urlOf(movieA()));
    ASSERT_EQ(h.tool->items()[1]->cutRange,
              TimeRange::fromStartEnd(MediaTime::fromSeconds(1), MediaTime::fromSeconds(4)));
}

}  // namespace

TEST(VideoJoiner, IsTheFactorysToolTwoWithItsParts) {
    Harness h;
    auto made = makeVideoTool(ToolIdentifier::VideoJoiner);
    ASSERT_TRUE(dynamic_cast<BLVideoStitcher*>(made.get()));
    EXPECT_EQ(h.tool->toolIdentifier(), ToolIdentifier::VideoJoiner);
    ASSERT_TRUE(h.tool->playView());
    EXPECT_EQ(h.tool->playView()->controlsStyle(), PlayerView::ControlsStyle::Minimal);
    ASSERT_TRUE(h.browser());
    EXPECT_EQ(h.browser()->delegete(), h.tool.get());
    ASSERT_TRUE(h.panel());
    EXPECT_FALSE(h.panel()->isPlayAudio());
    EXPECT_TRUE(h.tool->playerSlider());
    EXPECT_TRUE(h.tool->controlBtn());
    EXPECT_TRUE(h.view()->findChild<QPushButton*>("saveButton"));
    EXPECT_TRUE(h.tool->topViewController()->view()->isVisible());
    // Covers are made in the background and land on the tiles.
    ASSERT_TRUE(h.drop({urlOf(movieA()), urlOf(movieS())}));
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& item : h.tool->items())
                if (item->image.isNull()) return false;
            return true;
        },
        30));
    EXPECT_EQ(h.view()->findChild<QLabel*>("durationLabel")->text(), "00:00:08.000");
    EXPECT_EQ(h.view()->findChild<QLabel*>("currentLabel")->text(), "00:00:00.000");
}

// The acceptance case: drop, adjust, reorder, Save mp4 at 50 %; the file
// judged by ffprobe and the ffmpeg tool, and equal to brindle-cli's.
TEST(VideoJoiner, SavesTheJoinedMovie) {
    Harness h;
    arrange(h);
    if (HasFatalFailure()) return;
    EXPECT_NEAR(h.tool->joined()->duration().seconds(), 8.0, 1e-3);
    EXPECT_NE(h.tool->player()->rate(), 0) << "each rebuild plays";

    const std::string out = test::freshDir("join-window") + "/joined.mp4";
    h.saveAs(out, "mp4", "50%");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(h.dialogs.alerts.empty()) << h.dialogs.alerts.front().error.summary();
    // The export options learnt the joined picture's size: B's, the first.
    EXPECT_EQ(h.tool->save_extra_controller()->video_size(), QSizeF(640, 360));
    EXPECT_EQ(h.tool->save_extra_controller()->dimension(), "320 x 180");

    const QJsonObject probe = test::ffprobe(out);
    EXPECT_NEAR(test::probeDuration(probe), 8.0, 0.05);
    const QJsonObject video = test::probeStream(probe, "video");
    EXPECT_EQ(video["width"].toInt(), 320);
    EXPECT_EQ(video["height"].toInt(), 180);

    const std::vector<float> sound = test::decodeSound(out);
    EXPECT_GT(test::toneShare(sound, 0.1, 2.9, 880), 0.9);
    EXPECT_LT(test::toneShare(sound, 0.1, 2.9, 440), 0.01);
    EXPECT_GT(test::toneShare(sound, 3.1, 5.9, 440), 0.9);
    EXPECT_LT(test::toneShare(sound, 3.1, 5.9, 880), 0.01);
    EXPECT_GT(test::rms(sound, 3.1, 5.9), 0.05);
    EXPECT_LT(test::rms(sound, 6.05, 7.95), 1e-3) << "S has no sound";

    // The picture at 3 s is A's at 1 s, brought to the joined picture's size.
    const QImage at3 = test::ffmpegPictureAt(out, 3.0);
    const auto sourceFrame = [&](int n) {
        return test::ffmpegPictures({"-ss", std::to_string(n / 30.0), "-i", movieA(), "-frames:v",
                                     "1", "-vf", "scale=320:180"})
            .front();
    };
    EXPECT_GT(test::psnr(at3, sourceFrame(30)), 30.0);
    EXPECT_LT(test::psnr(at3, sourceFrame(29)), 30.0);
    EXPECT_LT(test::psnr(at3, sourceFrame(31)), 30.0);

    // brindle-cli with the same order, part and scale.
    const std::string cliOut = test::freshDir("join-cli") + "/joined.mp4";
    const auto cli = test::runCli({"join", movieB(), movieA(), movieS(), "--part",
                                   "2=1.000000-4.000000", "--scale", "0.5", "-o", cliOut});
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_EQ(decodedHash(cliOut, "v"), decodedHash(out, "v"));
    EXPECT_EQ(decodedHash(cliOut, "a"), decodedHash(out, "a"));
}

// What reaches the engine from the window equals what brindle-cli hands it.
TEST(VideoJoiner, HandsTheEngineWhatTheCliHands) {
    const std::string out = test::freshDir("join-record") + "/joined.mp4";
    std::vector<RecordedJob> window;
    QString part;
    {
        Harness h;
        arrange(h);
        if (HasFatalFailure()) return;
        part = test::partArg(2, h.tool->items()[1]->cutRange);
        window = test::recordedJobs([&] { h.saveAs(out, "mp4", "50%"); });
        if (HasFatalFailure()) return;
    }
    const auto cli =
        test::recordedCli({"join", QString::fromStdString(movieB()),
                           QString::fromStdString(movieA()), QString::fromStdString(movieS()),
                           "--part", part, "--scale", "0.5", "-o", QString::fromStdString(out)});
    ASSERT_EQ(window.size(), 1u);
    ASSERT_EQ(cli.size(), 1u);
    EXPECT_EQ(test::jobText(window[0]), test::jobText(cli[0]));
    EXPECT_NE(test::jobText(window[0]).find("audio 0 extension mp4 scale 0.5"), std::string::npos)
        << test::jobText(window[0]);
}

// The "Adjust selection area" panel and the tile say the same length, to the
// millisecond, whatever the digits beyond it (a 1.2345-4.5675 s part is
// 3.333 s long on both, not 3.333 on one and 3.334 on the other).
TEST(VideoJoiner, AdjustPanelAndTileAgreeOnTheLength) {
    Harness h;
    ASSERT_TRUE(h.drop({urlOf(movieA())}));
    h.tileCommand(0, 0);
    BLPlayPanel* p = h.panel();
    ASSERT_TRUE(p && p->isVisible());
    const TimeRange whole = p->playRange();
    for (const auto& [from, to] : {std::pair(1.2345, 4.5675), std::pair(0.0005, 3.0004),
                                   std::pair(2.9995, 6.0)}) {
        p->sliderViewRangeChanged(
            TimeRange::fromStartEnd(MediaTime::fromSeconds(from, 10000), whole.end()), 16);
        p->sliderViewRangeChanged(TimeRange::fromStartEnd(MediaTime::fromSeconds(from, 10000),
                                                          MediaTime::fromSeconds(to, 10000)),
                                  1);
        const auto& item = *h.tool->items()[0];
        EXPECT_EQ(p->duration(), QStringLiteral("Duration: ") + BLBrowserView::tileText(item))
            << from << " " << to;
        EXPECT_EQ(BLBrowserView::tileText(item), spanText(from, to));
    }
    EXPECT_EQ(BLBrowserView::tileText(*h.tool->items()[0]), "00:00:03.000");
}
