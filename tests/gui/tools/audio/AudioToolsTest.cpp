/*
 * Tests the trimmer and governor tools that makeAudioTool builds: the factory's identifiers, the
 * play button's icon tracking the preview player, refusal to save over the loaded source, and the
 * play icon's colour following the button's text colour. Each test shows the tool's view
 * offscreen, loads a generated tone through a simulated drop, and drives the tool with synthesized
 * clicks, while the fixture's scripted dialogs answer any panels.
 */
#include <QPushButton>

#include <filesystem>

#include "AudioToolTestSupport.h"
#include "AudioTools.h"
#include "BLAudioGovernor.h"
#include "BLAudioTrimmer.h"
#include "PixelCheck.h"

using namespace brindle;
using namespace brindle::test;

namespace {

using AudioTools = AudioToolFixture;

const ToolIdentifier kTools[] = {ToolIdentifier::AudioTrimmer, ToolIdentifier::AudioGovernor};

// Ownership moves to the audio controller type only after the cast succeeds, so on failure the
// original pointer still frees the tool and the caller gets null.
std::unique_ptr<BLAudioRootViewController> toolFor(ToolIdentifier id) {
    auto tool = makeAudioTool(id);
    EXPECT_TRUE(tool);
    auto* audio = dynamic_cast<BLAudioRootViewController*>(tool.get());
    EXPECT_TRUE(audio);
    if (!audio) return nullptr;
    tool.release();
    return std::unique_ptr<BLAudioRootViewController>(audio);
}

// A match needs the button's icon to share its cache key with the icon playStateIcon returns, so
// an icon that merely looks the same would not count.
bool showsStop(QAbstractButton* button) {
    return button->icon().cacheKey() == playStateIcon(true).cacheKey();
}
bool showsPlay(QAbstractButton* button) {
    return button->icon().cacheKey() == playStateIcon(false).cacheKey();
}

// The factory makes each tool under its identifier.
TEST_F(AudioTools, FactoryMakesEachTool) {
    auto trimmer = makeAudioTool(ToolIdentifier::AudioTrimmer);
    auto governor = makeAudioTool(ToolIdentifier::AudioGovernor);
    ASSERT_TRUE(dynamic_cast<BLAudioTrimmer*>(trimmer.get()));
    ASSERT_TRUE(dynamic_cast<BLAudioGovernor*>(governor.get()));
    // The enumeration's numeric values are pinned here, so renumbering the identifiers fails this
    // test.
    EXPECT_EQ(int(trimmer->toolIdentifier()), 6);
    EXPECT_EQ(int(governor->toolIdentifier()), 11);
}

// The play button shows bl_stop while the preview plays and bl_play otherwise.
TEST_F(AudioTools, PlayButtonFollowsThePlayer) {
    for (ToolIdentifier id : kTools) {
        SCOPED_TRACE(int(id));
        auto tool = toolFor(id);
        ASSERT_TRUE(tool);
        showView(tool->view());
        QAbstractButton* button = tool->controlBtn();
        ASSERT_TRUE(button);
        EXPECT_TRUE(showsPlay(button));
        ASSERT_TRUE(dropOn(tool->view(), {urlOf(tone10("wav"))}));
        // Loading starts the preview.
        ASSERT_TRUE(waitFor(
            [&] {
                return tool->player()->timeControlStatus() == Player::TimeControlStatus::Playing;
            },
            20));
        EXPECT_TRUE(showsStop(button));
        // Pausing is checked straight after the click with no wait, so it must take effect during
        // the click; resuming is waited for.
        click(button);
        EXPECT_EQ(tool->player()->timeControlStatus(), Player::TimeControlStatus::Paused);
        EXPECT_TRUE(showsPlay(button));
        click(button);
        ASSERT_TRUE(waitFor(
            [&] {
                return tool->player()->timeControlStatus() == Player::TimeControlStatus::Playing;
            },
            20));
        EXPECT_TRUE(showsStop(button));
        // Leaves the player paused before the tool is destroyed at the end of the iteration.
        tool->player()->pause();
    }
}

// Saving onto the file the tool has loaded is refused (4101) before any sheet
// or file work; the source keeps its bytes.
TEST_F(AudioTools, SavingOntoTheLoadedFileIsRefused) {
    for (ToolIdentifier id : kTools) {
        SCOPED_TRACE(int(id));
        const std::string dir = freshDir("self-" + std::to_string(int(id)));
        // The governor loads a wav source and the trimmer an m4a one.
        const std::string ext = id == ToolIdentifier::AudioGovernor ? "wav" : "m4a";
        const std::string source = dir + "/source." + ext;
        std::filesystem::copy_file(tone10(ext), source);
        const QByteArray before = bytesOf(source);
        // Earlier iterations' alerts and sheets would otherwise break the single-alert and
        // no-sheet checks below.
        dialogs.alerts.clear();
        dialogs.sheets.clear();

        auto tool = toolFor(id);
        ASSERT_TRUE(tool);
        showView(tool->view());
        ASSERT_TRUE(dropOn(tool->view(), {urlOf(source)}));
        click(tool->view()->findChild<QPushButton*>("saveButton"));
        ASSERT_TRUE(dialogs.panel() && dialogs.panel()->isOpen());
        // Answers the save panel with the loaded file's own URL.
        dialogs.panel()->answer(urlOf(source));
        waitFor([&] { return !tool->isRunningJob(); }, 30);
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts.front().error.code, 4101)
            << dialogs.alerts.front().error.summary();
        EXPECT_TRUE(dialogs.sheets.empty());
        EXPECT_FALSE(tool->isRunningJob());
        EXPECT_EQ(bytesOf(source), before);
        // Only the source remains, so the refusal left no partial or temporary output behind.
        EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"source." + ext});
    }
}

}  // namespace

namespace {

// The colour of the play picture's opaque pixels.
QColor inkOf(const QIcon& icon) {
    // Scans the 24 by 24 pixmap row by row for the first fully opaque pixel; with none it returns
    // an invalid colour, which the caller's validity check catches.
    const QImage image = icon.pixmap(24, 24).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) return image.pixelColor(x, y);
    return {};
}

// The play picture is drawn in the button's text colour and follows a switch
// of appearance, so it shows on a dark window.
TEST_F(AudioTools, PlayPictureTakesTheButtonsTextColour) {
    auto tool = toolFor(ToolIdentifier::AudioTrimmer);
    ASSERT_TRUE(tool);
    showView(tool->view());
    QAbstractButton* button = tool->controlBtn();
    ASSERT_TRUE(button);
    // A dark and a light text colour are tried in turn, and the icon is read with no event
    // processing in between, so the palette change must reach the icon immediately.
    for (const QColor& text : {QColor(20, 20, 20), QColor(235, 235, 235)}) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, text);
        button->setPalette(palette);
        const QColor ink = inkOf(button->icon());
        ASSERT_TRUE(ink.isValid());
        EXPECT_TRUE(near(ink, text, 2)) << ink.name().toStdString();
    }
}

}  // namespace
