/*
 * Runs one typed suite against both joiners, the video stitcher and the audio joiner. Each test
 * drops generated one-second items into a JoinerHarness and checks tile order, the joined
 * composition, preview playback, saving and alerts. Kind supplies, for each joiner, the fixture
 * for a given tone and the extension and format to save with, so the test bodies stay the same for
 * both. The harness's timers are advanced by hand to drive the slider's delayed resume, and its
 * scripted dialogs answer the open and save panels and collect alerts. Saved sound is decoded and
 * checked by tone share per second, which shows the order in which the items were joined.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>

#include "BLAudioJoiner.h"
#include "BLContentFlagView.h"
#include "BLTopViewController.h"
#include "BLVideoStitcher.h"
#include "Fixtures.h"
#include "JoinerHarness.h"
#include "Probe.h"
#include "Sound.h"
#include "TimeText.h"
#include "ToneCheck.h"

using namespace brindle;
using test::urlOf;
using test::waitFor;

namespace {

// Three one-second items at 440, 660 and 880 Hz, as each joiner opens them,
// and how each saves.
template <class Tool>
struct Kind;

template <>
struct Kind<BLVideoStitcher> {
    // Each tone gets its own file name, so the three items are distinct fixtures; each video holds
    // a 1 s 160 x 120 test pattern, cut to the shorter stream.
    static std::string item(int hz) {
        return test::makeFixture(
            "jc-movie" + std::to_string(hz) + ".mp4",
            {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
             "sine=frequency=" + std::to_string(hz) + ":sample_rate=44100:duration=1", "-c:v",
             "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    }
    static constexpr const char* extension = ".mp4";
    // Picked in the save panel's format popup before the panel is answered.
    static constexpr const char* format = "mp4";
};

template <>
struct Kind<BLAudioJoiner> {
    static std::string item(int hz) {
        return test::makeFixture(
            "jc-sound" + std::to_string(hz) + ".wav",
            {"-f", "lavfi", "-i",
             "sine=frequency=" + std::to_string(hz) + ":sample_rate=44100:duration=1", "-c:a",
             "pcm_s16le"});
    }
    // The joined sound is saved as .m4a, although the items are .wav.
    static constexpr const char* extension = ".m4a";
    // A null format leaves the save panel's format popup as it is.
    static constexpr const char* format = nullptr;
};

template <class Tool>
struct JoinerController : ::testing::Test {
    test::JoinerHarness<Tool> h;
    // An ASSERT here only leaves this helper, so every caller checks HasFatalFailure before going
    // on.
    void dropThree() {
        ASSERT_TRUE(h.drop({urlOf(Kind<Tool>::item(440)), urlOf(Kind<Tool>::item(660)),
                            urlOf(Kind<Tool>::item(880))}));
        ASSERT_EQ(h.tool->items().size(), 3u);
    }
};

using Joiners = ::testing::Types<BLVideoStitcher, BLAudioJoiner>;
// Every test below runs once for each joiner.
TYPED_TEST_SUITE(JoinerController, Joiners);

TYPED_TEST(JoinerController, MovingATileAndBackRestoresTheComposition) {
    auto& h = this->h;
    this->dropThree();
    if (this->HasFatalFailure()) return;
    const auto first = h.tool->items();
    const std::string joined = h.joinedText();
    // Three one-second items join to about 3 s, within 0.05 s.
    EXPECT_NEAR(h.tool->joined()->duration().seconds(), 3.0, 0.05);

    // Moving tile 0 to place 2 turns [440, 660, 880] into [660, 880, 440]; moving it back must
    // give the same items and the same joined text as before.
    ASSERT_TRUE(h.dragTile(0, 2));
    EXPECT_EQ(h.tool->items(), (std::vector{first[1], first[2], first[0]}));
    EXPECT_NE(h.joinedText(), joined);
    EXPECT_NE(h.tool->player()->rate(), 0) << "the drop rebuilds and plays";

    ASSERT_TRUE(h.dragTile(2, 0));
    EXPECT_EQ(h.tool->items(), first);
    EXPECT_EQ(h.joinedText(), joined);
}

TYPED_TEST(JoinerController, ADragPausesUntilTheDrop) {
    auto& h = this->h;
    this->dropThree();
    if (this->HasFatalFailure()) return;
    ASSERT_NE(h.tool->player()->rate(), 0);
    // Starting a drag pauses the preview, and the drop that ends it resumes play.
    h.tool->beginDragingWithItem(h.tool->items()[0], h.browser());
    EXPECT_EQ(h.tool->player()->rate(), 0);
    ASSERT_TRUE(h.dragTile(0, 1));
    EXPECT_NE(h.tool->player()->rate(), 0);
}

TYPED_TEST(JoinerController, RemovingEveryItemShowsTheDropArea) {
    auto& h = this->h;
    this->dropThree();
    if (this->HasFatalFailure()) return;
    auto* content = h.view()->template findChild<BLContentFlagView*>();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->isVisible());
    for (int left = 3; left > 0; --left) {
        // Command 1 on the last tile removes it, as the count shows; after each removal the joined
        // composition still exists and is one second shorter, down to zero.
        h.tileCommand(left - 1, 1);
        if (this->HasFatalFailure()) return;
        EXPECT_EQ(h.tool->items().size(), size_t(left - 1));
        ASSERT_TRUE(h.tool->joined());
        EXPECT_NEAR(h.tool->joined()->duration().seconds(), left - 1, 0.05);
    }
    // With no items left, the drop area takes the place of the content, the preview is paused and
    // the duration reads zero.
    EXPECT_FALSE(h.tool->isHasContent());
    EXPECT_TRUE(h.tool->topViewController()->view()->isVisible());
    EXPECT_FALSE(content->isVisible());
    EXPECT_EQ(h.tool->player()->rate(), 0);
    EXPECT_EQ(h.tool->duration(), "00:00:00.000");
    // And it fills again from the drop area.
    ASSERT_TRUE(h.drop({urlOf(Kind<TypeParam>::item(440))}));
    EXPECT_TRUE(content->isVisible());
    EXPECT_NE(h.tool->player()->rate(), 0);
}

TYPED_TEST(JoinerController, SliderMovesResumeOnce100msAfterTheLast) {
    auto& h = this->h;
    this->dropThree();
    if (this->HasFatalFailure()) return;
    BLSingleSlider* slider = h.tool->playerSlider();
    ASSERT_TRUE(slider);
    BLPlayer* player = h.tool->player();
    ASSERT_NE(player->rate(), 0);
    slider->setFocus();
    for (int i = 0; i < 3; ++i) {
        // The three moves come 40 ms apart on the harness's timers, the last one at 80 ms.
        if (i > 0) h.timers.advance(40);
        QTest::keyClick(slider, Qt::Key_PageUp);
        EXPECT_EQ(player->rate(), 0) << "each move pauses";
    }
    // The player sits at the progress rate times the joined length, for example 0.3 of 3 s is 0.9
    // s, within 0.01 s.
    const double rate = h.tool->player_progress_rate();
    EXPECT_GT(rate, 0);
    EXPECT_LT(rate, 1);
    EXPECT_NEAR(player->currentTime().seconds(), rate * h.tool->joined()->duration().seconds(),
                0.01);
    // If each move kept its own 100 ms timer, the first would have resumed play at 100 ms; still
    // being paused at 179 ms shows that each move restarts the delay, and play comes only at 180
    // ms.
    h.timers.advance(99);
    EXPECT_EQ(player->rate(), 0);
    h.timers.advance(1);
    EXPECT_EQ(player->rate(), 1.0);
    // No further resume or pause follows, because the single timer has already fired.
    h.timers.advance(500);
    EXPECT_EQ(player->rate(), 1.0);
}

TYPED_TEST(JoinerController, LeavingTheToolPausesItsPreview) {
    auto& h = this->h;
    this->dropThree();
    if (this->HasFatalFailure()) return;
    ASSERT_NE(h.tool->player()->rate(), 0);
    // The play panel's player too, should it still play.
    h.panel()->player()->replaceCurrentItem(PlayerItem::create(h.tool->items()[0]->asset));
    h.panel()->player()->play();
    ASSERT_NE(h.panel()->player()->rate(), 0);
    h.tool->stopPreview();
    EXPECT_EQ(h.tool->player()->rate(), 0);
    EXPECT_EQ(h.panel()->player()->rate(), 0);
    // A resume a slider move asked for does not come after leaving.
    h.tool->set_player_progress_rate(0.5);
    h.tool->track_player_slider();
    h.tool->stopPreview();
    h.timers.advance(300);
    EXPECT_EQ(h.tool->player()->rate(), 0);
}

TYPED_TEST(JoinerController, ThePlayButtonPausesAndPlaysFromTheStartAtTheEnd) {
    auto& h = this->h;
    this->dropThree();
    if (this->HasFatalFailure()) return;
    QAbstractButton* button = h.tool->controlBtn();
    ASSERT_TRUE(button);
    BLPlayer* player = h.tool->player();
    // Waiting for Playing lets the button's playing property catch up before the click.
    ASSERT_TRUE(waitFor(
        [&] { return player->timeControlStatus() == Player::TimeControlStatus::Playing; }, 20));
    EXPECT_TRUE(button->property("playing").toBool());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(player->rate(), 0);
    EXPECT_FALSE(button->property("playing").toBool());

    // At the end, a click restarts from zero and plays instead of staying at the end.
    player->seekToTime(h.tool->joined()->duration());
    ASSERT_TRUE(waitFor([&] { return player->currentTime() == h.tool->joined()->duration(); }, 20));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_NE(player->rate(), 0);
    EXPECT_EQ(player->currentTime(), MediaTime::zero());
}

// The export keeps the composition it was given: the tiles reordered while it
// runs change the preview, not the file.
TYPED_TEST(JoinerController, ARebuildDuringAnExportLeavesTheOutputAsFirstBuilt) {
    auto& h = this->h;
    this->dropThree();
    if (this->HasFatalFailure()) return;
    const auto built = h.tool->joined();

    // The engine starts only after the reorder, so the order is certain.
    std::function<void()> start;
    // The real engine is kept and run later through `start`, which holds copies of the request and
    // its callbacks.
    auto engine = BLCommonRootViewController::engineSaveRunner();
    h.tool->setSaveRunner([&](const BLSaveRequest& r, auto stop, auto progress, auto done) {
        // The request carries the composition that was built before the reorder.
        EXPECT_EQ(r.record.asset, built);
        start = [=] { engine(r, stop, progress, done); };
    });
    const std::string out =
        test::freshDir("jc-during") + std::string("/joined") + Kind<TypeParam>::extension;
    QTest::mouseClick(h.view()->template findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    ScriptedDialogs::Panel* panel = h.dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    if (const char* format = Kind<TypeParam>::format) {
        auto* formats = panel->accessory()->template findChild<QComboBox*>("formatPopUp");
        formats->setCurrentIndex(formats->findText(format));
    }
    panel->answer(urlOf(out));
    // At this point the save runner has been called but the engine has not started, and the tool
    // already counts the job as running.
    ASSERT_TRUE(start);
    ASSERT_TRUE(h.tool->isRunningJob());

    // The reorder rebuilds the preview's composition while the job is still pending.
    ASSERT_TRUE(h.dragTile(0, 2));
    EXPECT_NE(h.tool->joined(), built);
    start();
    ASSERT_TRUE(waitFor([&] { return !h.tool->isRunningJob(); }));
    // front() is read only in the failure message, that is, only when the alert list is not empty.
    ASSERT_TRUE(h.dialogs.alerts.empty()) << h.dialogs.alerts.front().error.summary();

    const std::vector<float> sound = test::decodeSound(out);
    const int tones[] = {440, 660, 880};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(tones[i]);
        // Each one-second slot is sampled from 0.1 s to 0.9 s in, away from the joins; a share
        // above 0.9 at the slot's tone shows that the first-built order 440, 660, 880 outlived the
        // reorder.
        EXPECT_GT(test::toneShare(sound, i + 0.1, i + 0.9, tones[i]), 0.9);
    }
}

// Saving onto one of the joined files is refused before anything is touched.
TYPED_TEST(JoinerController, SavingOntoASourceIsRefused) {
    auto& h = this->h;
    const std::string dir = test::freshDir("jc-onto");
    // The items are copied into a fresh directory, so the file saved onto can be compared byte for
    // byte and the directory can be listed.
    const std::string ext = std::filesystem::path(Kind<TypeParam>::item(440)).extension();
    const std::string a = dir + "/a" + ext, b = dir + "/b" + ext;
    std::filesystem::copy_file(Kind<TypeParam>::item(440), a);
    std::filesystem::copy_file(Kind<TypeParam>::item(660), b);
    const QByteArray aBytes = test::bytesOf(a);
    ASSERT_TRUE(h.drop({urlOf(a), urlOf(b)}));
    h.saveAs(a, Kind<TypeParam>::format);
    if (this->HasFatalFailure()) return;
    ASSERT_EQ(h.dialogs.alerts.size(), 1u);
    // Exactly one alert with code 4101 is expected, then no reveal, unchanged source bytes and
    // only the two copies in the directory, so no partial output was left behind.
    EXPECT_EQ(h.dialogs.alerts.front().error.code, 4101);
    EXPECT_TRUE(h.dialogs.reveals.empty());
    EXPECT_EQ(test::bytesOf(a), aBytes);
    EXPECT_EQ(test::entriesOf(dir), (std::vector<std::string>{"a" + ext, "b" + ext}));
}

}  // namespace

// The player's keys on the joined preview: Space plays and pauses, the arrows
// step a frame of the movies (25 a second) or a tenth of a second of sound,
// Shift a second, Home and End go to the ends; the Add… button asks for more
// files to join.
TYPED_TEST(JoinerController, PlayerKeysAndAdd) {
    auto& h = this->h;
    EXPECT_FALSE(h.tool->playerKey(Qt::Key_Space, Qt::NoModifier)) << "nothing joined yet";
    this->dropThree();
    Player* p = h.tool->player();
    const bool sound = std::is_same_v<TypeParam, BLAudioJoiner>;
    // A movie frame at 25 per second lasts 0.04 s; sound steps by 0.1 s.
    const double step = sound ? 0.1 : 0.04;
    // For movies: Home goes to 0, Right to 0.04, Shift+Right to 1.04, and Left back to 1.00.
    ASSERT_TRUE(h.tool->playerKey(Qt::Key_Home, Qt::NoModifier));
    EXPECT_EQ(p->rate(), 0);
    EXPECT_EQ(p->currentTime(), MediaTime::zero());
    ASSERT_TRUE(h.tool->playerKey(Qt::Key_Right, Qt::NoModifier));
    EXPECT_NEAR(p->currentTime().seconds(), step, 1e-9);
    ASSERT_TRUE(h.tool->playerKey(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_NEAR(p->currentTime().seconds(), 1 + step, 1e-9);
    EXPECT_EQ(h.tool->current(), timeText(1 + step));
    ASSERT_TRUE(h.tool->playerKey(Qt::Key_Left, Qt::NoModifier));
    EXPECT_NEAR(p->currentTime().seconds(), 1, 1e-9);
    ASSERT_TRUE(h.tool->playerKey(Qt::Key_End, Qt::NoModifier));
    // End goes to the item's duration, and Shift+Right there stays clamped to it.
    EXPECT_EQ(p->currentTime(), p->currentItem()->duration());
    ASSERT_TRUE(h.tool->playerKey(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_EQ(p->currentTime(), p->currentItem()->duration()) << "not past the end";
    ASSERT_TRUE(h.tool->playerKey(Qt::Key_Space, Qt::NoModifier));
    EXPECT_NE(p->rate(), 0);
    ASSERT_TRUE(h.tool->playerKey(Qt::Key_Space, Qt::NoModifier));
    EXPECT_EQ(p->rate(), 0);
    // The joined preview does not handle I, so playerKey returns false.
    EXPECT_FALSE(h.tool->playerKey(Qt::Key_I, Qt::NoModifier)) << "parts are set per tile";

    auto* add = h.view()->template findChild<QPushButton*>("addButton");
    ASSERT_TRUE(add && add->isVisible());
    // The Add button asks for an open panel that allows several files; the one file chosen is
    // appended, making four items.
    const size_t asked = h.dialogs.opens.size();
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(h.dialogs.opens.size(), asked + 1);
    EXPECT_TRUE(h.dialogs.opens.back().multiple);
    h.dialogs.answerOpen({urlOf(Kind<TypeParam>::item(440))});
    EXPECT_EQ(h.tool->items().size(), 4u);
}

// A file deleted after it was added: Save says which, and the joiner goes on
// with the others instead of staying on the missing one.
TYPED_TEST(JoinerController, AVanishedFileIsSaidAndLeavesTheList) {
    auto& h = this->h;
    QTemporaryDir dir;
    const QString source = QString::fromStdString(Kind<TypeParam>::item(660));
    // The copy sits in a temporary directory so that it can be removed, and its name is what the
    // alert must mention.
    const QString going = dir.filePath("going away." + QFileInfo(source).suffix());
    ASSERT_TRUE(QFile::copy(source, going));
    ASSERT_TRUE(h.drop({urlOf(Kind<TypeParam>::item(440)), QUrl::fromLocalFile(going)}));
    ASSERT_EQ(h.tool->items().size(), 2u);
    EXPECT_TRUE(h.tool->sourceStillThere());
    ASSERT_TRUE(QFile::remove(going));
    const size_t panels = h.dialogs.panels.size();
    // Save checks the sources before any panel opens: the missing one raises one alert naming it
    // and is dropped, leaving the 440 item.
    h.tool->command_SAVE();
    ASSERT_EQ(h.dialogs.alerts.size(), 1u);
    EXPECT_NE(h.dialogs.alerts[0].error.description.find("going away"), std::string::npos);
    EXPECT_EQ(h.dialogs.panels.size(), panels) << "no save panel over a missing file";
    ASSERT_EQ(h.tool->items().size(), 1u);
    EXPECT_EQ(h.tool->items()[0]->url, urlOf(Kind<TypeParam>::item(440)));
    EXPECT_TRUE(h.tool->sourceStillThere());
    // Still one alert: the source check that passes after the removal raises no second one.
    EXPECT_EQ(h.dialogs.alerts.size(), 1u);
}
