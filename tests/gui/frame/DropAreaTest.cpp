/*
 * Checks the drop area of a tool's view: which dragged files reach the tool, when drags are
 * refused, the area's message and icon colour, how the controller places the area and swaps it
 * with the content, and the import button's open panel. Drags are simulated by sending enter and
 * drop events straight to the root view at the point over a chosen widget. TestToolController
 * records each import as a list of URLs in `imported`. ScriptedDialogs answers the open panel,
 * which stays open until it is answered.
 */
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "BLTopViewController.h"
#include "Fixtures.h"
#include "ScriptedDialogs.h"
#include "TestToolController.h"

using namespace brindle;
using brindle::test::Fixture;
using brindle::test::fixturePath;

namespace {

using brindle::test::urlOf;

// Writes a small text file into the scratch directory; it is a file of no tool's kind.
std::string textFile() {
    const std::string path = test::scratchDir() + "/notes.txt";
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write("just words\n");
    return path;
}

// Drags `urls` over the view and drops them where the drop area's icon is:
// what a file manager's drag delivers. Returns whether the drag was accepted.
bool dragAndDrop(QWidget* view, const QList<QUrl>& urls, QWidget* target) {
    QMimeData data;
    data.setUrls(urls);
    // The drop point is the target's centre mapped into view coordinates, and both events go to
    // the view itself rather than to the target.
    const QPoint at = target->mapTo(view, target->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    // When the enter is refused, no drop is sent, as in a real drag.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    return drop.isAccepted();
}

}  // namespace

TEST(DropArea, DragsKeepOnlyFilesOfTheToolsKind) {
    const QUrl movie = urlOf(fixturePath(Fixture::Movie));
    const QUrl wav = urlOf(fixturePath(Fixture::Wav));
    const QUrl mp3 = urlOf(fixturePath(Fixture::Mp3));
    const QUrl m4a = urlOf(fixturePath(Fixture::M4a));
    const QUrl text = urlOf(textFile());
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(test::scratchDir()));
    const QUrl web("http://example.com/clip.mp4");
    struct Case {
        const char* name;
        ToolIdentifier tool;
        QList<QUrl> dragged;
        QList<QUrl> delivered;  // empty: refused
    };
    const Case cases[] = {
        {"movie and text on a video tool", ToolIdentifier::VideoTrimmer, {movie, text}, {movie}},
        {"m4a on noise reduction", ToolIdentifier::NoiseReduction, {m4a}, {}},
        {"wav and mp3 on noise reduction", ToolIdentifier::NoiseReduction, {wav, mp3}, {wav, mp3}},
        {"sounds on an audio tool", ToolIdentifier::AudioJoiner, {m4a, movie, mp3}, {m4a, mp3}},
        {"a sound on a video tool", ToolIdentifier::VideoJoiner, {wav}, {}},
        {"a folder", ToolIdentifier::VideoTrimmer, {folder}, {}},
        {"a web address", ToolIdentifier::VideoTrimmer, {web}, {}},
    };
    // Each case builds its own controller, so imports from one case never carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestToolController tool(c.tool);
        BLRootView* view = tool.view();
        // Dropped on the icon: the area's parts pass drags to the view.
        QWidget* icon = tool.topViewController()->view()->findChild<QLabel*>("iconView");
        ASSERT_NE(icon, nullptr);
        const bool accepted = dragAndDrop(view, c.dragged, icon);
        // A drag is accepted only when some of its files suit the tool; the others are filtered
        // out and the order kept, for example m4a, movie, mp3 on the audio joiner delivers m4a and
        // mp3 in one import.
        EXPECT_EQ(accepted, !c.delivered.isEmpty());
        if (c.delivered.isEmpty()) {
            EXPECT_TRUE(tool.imported.empty());
        } else {
            ASSERT_EQ(tool.imported.size(), 1u);
            EXPECT_EQ(tool.imported.front(), c.delivered);
        }
        // No child of the area takes drops itself, so every drag over the area reaches the view.
        for (QWidget* child : tool.topViewController()->view()->findChildren<QWidget*>())
            EXPECT_FALSE(child->acceptDrops()) << child->objectName().toStdString();
    }
}

TEST(DropArea, DropsAreRefusedWhileAPanelIsOpenOrAJobRuns) {
    ScriptedDialogs dialogs;
    test::TestToolController tool;
    const QList<QUrl> movie{urlOf(fixturePath(Fixture::Movie))};
    // The view is built before the panel opens.
    tool.view();
    tool.openImportPanel();
    ASSERT_TRUE(tool.isOpeningPanel());
    EXPECT_FALSE(dragAndDrop(tool.view(), movie, tool.view()));
    // Answering with nothing cancels the panel and closes it.
    dialogs.answerOpen({});
    EXPECT_FALSE(tool.isOpeningPanel());
    tool.setRunningJob(true);
    EXPECT_FALSE(dragAndDrop(tool.view(), movie, tool.view()));
    tool.setRunningJob(false);
    // With neither a panel open nor a job running, the same drop goes through and imports once.
    EXPECT_TRUE(dragAndDrop(tool.view(), movie, tool.view()));
    EXPECT_EQ(tool.imported.size(), 1u);
}

TEST(DropArea, MessageFollowsTypeAndCustomText) {
    BLTopViewController area;
    QSignalSpy changes(&area, &BLTopViewController::messageChanged);
    auto* label = area.view()->findChild<QLabel*>("messageLabel");
    ASSERT_NE(label, nullptr);
    const QString video = area.message();
    EXPECT_TRUE(video.contains("video file")) << video.toStdString();
    area.setType(BLTopViewType::audio);
    const QString audio = area.message();
    EXPECT_TRUE(audio.contains("audio file")) << audio.toStdString();
    area.setType(BLTopViewType::specail);
    // The specail type shows the audio message.
    EXPECT_EQ(area.message(), audio);
    area.set_custom_show_content("Drop a wav or mp3 file here.");
    EXPECT_EQ(area.message(), "Drop a wav or mp3 file here.");
    EXPECT_EQ(label->text(), area.message());
    // An empty custom text falls back to the message for the current type.
    area.set_custom_show_content(QString());
    EXPECT_EQ(label->text(), audio);
    // The four signals match the four setter calls above.
    EXPECT_EQ(changes.count(), 4);
    // The icon is drawn in the placeholder colour (which may be translucent),
    // with its shape's alpha.
    const QImage icon = area.icon().toImage();
    const QColor tint = area.view()->palette().color(QPalette::PlaceholderText);
    int inked = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QColor c = icon.pixelColor(x, y);
            EXPECT_LE(c.alpha(), tint.alpha() + 1);
            // Pixels below the tint's alpha are antialiased edges or empty space; every pixel at
            // full tint alpha must carry the tint's exact RGB.
            if (c.alpha() < tint.alpha() - 1) continue;
            ++inked;
            EXPECT_EQ(c.rgb(), tint.rgb());
        }
    // More than 50 fully inked pixels shows that the shape was drawn at all.
    EXPECT_GT(inked, 50);
}

TEST(DropArea, ControllerPlacesTheAreaAndSwitchesToContent) {
    ScriptedDialogs dialogs;
    struct Case {
        ToolIdentifier tool;
        BLTopViewType area, accepts;
    };
    for (const Case c :
         {Case{ToolIdentifier::ConvertToGif, BLTopViewType::video, BLTopViewType::video},
          Case{ToolIdentifier::AudioMixer, BLTopViewType::audio, BLTopViewType::audio},
          Case{ToolIdentifier::NoiseReduction, BLTopViewType::audio, BLTopViewType::specail}}) {
        test::TestToolController tool(c.tool);
        BLRootView* view = tool.view();
        QWidget* area = tool.topViewController()->view();
        EXPECT_EQ(tool.topViewController()->type(), c.area);
        // Noise reduction shows an audio area but accepts the specail file type.
        EXPECT_EQ(view->acceptFileType(), c.accepts);
        EXPECT_EQ(area->parentWidget(), view);
        // A dialog parented to the view is a window: neither call touches it.
        QDialog dialog(view);
        view->show();
        view->resize(900, 500);
        // After the resize the area covers the whole view.
        EXPECT_EQ(area->geometry(), view->rect());
        tool.showImportArea();
        EXPECT_FALSE(area->isHidden());
        EXPECT_TRUE(tool.content->isHidden());
        EXPECT_FALSE(dialog.isVisible());
        tool.showContent();
        EXPECT_TRUE(area->isHidden());
        EXPECT_FALSE(tool.content->isHidden());
        EXPECT_FALSE(dialog.isVisible());
        view->hide();
    }
}

TEST(DropArea, ImportButtonOpensOnePanelOfTheToolsKind) {
    ScriptedDialogs dialogs;
    struct Case {
        ToolIdentifier tool;
        ImportKind kind;
        bool multiple;
    };
    for (const Case c : {Case{ToolIdentifier::VideoTrimmer, ImportKind::Movie, false},
                         Case{ToolIdentifier::VideoJoiner, ImportKind::Movie, true},
                         Case{ToolIdentifier::AudioMixer, ImportKind::Audio, true},
                         Case{ToolIdentifier::AudioGovernor, ImportKind::Audio, false},
                         Case{ToolIdentifier::NoiseReduction, ImportKind::WavOrMp3, false}}) {
        test::TestToolController tool(c.tool);
        auto* button = tool.topViewController()->view()->findChild<QPushButton*>("importButton");
        tool.view();
        ASSERT_NE(button, nullptr);
        button->click();
        button->click();  // ignored: the first panel is still open
        // Two clicks give exactly one open request, with the tool's kind, its single or multiple
        // choice and the Import label.
        ASSERT_EQ(dialogs.opens.size(), 1u);
        EXPECT_EQ(dialogs.opens.front().kind, c.kind);
        EXPECT_EQ(dialogs.opens.front().multiple, c.multiple);
        EXPECT_EQ(dialogs.opens.front().acceptLabel, "Import");
        const QList<QUrl> chosen{QUrl::fromLocalFile("/tmp/a.mp4"),
                                 QUrl::fromLocalFile("/tmp/b.mp4")};
        // The chosen URLs reach the tool exactly as chosen, even .mp4 files on audio tools,
        // whereas drags are filtered by kind.
        dialogs.answerOpen(chosen);
        EXPECT_FALSE(tool.isOpeningPanel());
        ASSERT_EQ(tool.imported.size(), 1u);
        EXPECT_EQ(tool.imported.front(), chosen);
        // A cancelled panel imports nothing.
        button->click();
        dialogs.answerOpen({});
        EXPECT_EQ(tool.imported.size(), 1u);
    }
}
