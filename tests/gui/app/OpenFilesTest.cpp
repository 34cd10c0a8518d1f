// Files named on the command line: the engine's probe decides the tool (a movie
// goes to the Video Trimmer, a sound to the Audio Trimmer), anything else is an
// alert naming the file over a window that stays; and the desktop entry offers
// Brindle for the types of the files it writes and reads.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "AppDelegate.h"
#include "BLModel.h"
#include "BLRootView.h"
#include "BLRootViewController.h"
#include "BLSpecificButton.h"
#include "EventWait.h"
#include "Fixtures.h"
#include "ScriptedDialogs.h"
#include "ToolSurroundings.h"

namespace {

using namespace brindle;
using namespace brindle::test;

// A tool that keeps what it was asked to import.
class ImportingTool : public BLCommonRootViewController {
  public:
    // Tool that appends every URL list it is asked to import, in the order the requests come.
    explicit ImportingTool(ToolIdentifier id) : id_(id) {}
    ToolIdentifier toolIdentifier() const override { return id_; }
    void importURLs(const QList<QUrl>& urls) override { imported += urls; }
    QList<QUrl> imported;

  private:
    ToolIdentifier id_;
};

// Builds an AppDelegate whose factory makes an ImportingTool for each identifier and files a
// non-owning pointer to it, valid while app lives.
struct Window {
    explicit Window(Presentation presentation) {
        app = std::make_unique<AppDelegate>(presentation, [this](ToolIdentifier tool) {
            auto made = std::make_unique<ImportingTool>(tool);
            tools[tool] = made.get();
            return made;
        });
        // The quit action does nothing, so a failed open cannot end the test process.
        app->setQuitAction([] {});
        app->launch();
        QCoreApplication::processEvents();
    }
    // Opens `paths` as main() does and waits for the verdict; -1 when none came.
    int open(const QStringList& paths) {
        // The spy is attached before openFiles runs, so a verdict emitted during the call itself
        // is still caught.
        QSignalSpy opened(app.get(), &AppDelegate::fileOpened);
        app->openFiles(paths);
        // Waits a bounded time for the first fileOpened signal; -1 tells the caller that no
        // verdict came.
        if (!waitFor([&] { return !opened.isEmpty(); }, 30)) return -1;
        // The second argument of the first emission is the chosen tool identifier as an int; any
        // later emission is ignored.
        return opened.first().at(1).toInt();
    }
    // Identifier of the tool whose view is current, or -1 when no recorded tool owns it.
    int shown() const {
        for (auto& [id, t] : tools)
            if (t->view() == app->currentView()) return static_cast<int>(id);
        return -1;
    }
    // Sums the imports of every tool but the one named, to prove a file went nowhere else.
    int importsElsewhere(ToolIdentifier except) const {
        int n = 0;
        for (auto& [id, t] : tools)
            if (id != except) n += static_cast<int>(t->imported.size());
        return n;
    }

    std::map<ToolIdentifier, ImportingTool*> tools;
    std::unique_ptr<AppDelegate> app;
};

// QFile::copy will not overwrite an existing file, so any earlier copy is removed first; a failed
// copy is reported but the destination path is still returned.
std::string copyAs(const std::string& from, const std::string& name) {
    const std::string to = scratchDir() + "/" + name;
    QFile::remove(QString::fromStdString(to));
    EXPECT_TRUE(QFile::copy(QString::fromStdString(from), QString::fromStdString(to)));
    return to;
}

// A sound whose cover art the demuxer shows as a picture stream.
std::string mp3WithCover() {
    // One second of a 440 Hz sine as MP3 audio, plus a single 64x64 red frame stored as MJPEG with
    // the attached-picture disposition, so the file has a video stream that is only cover art.
    return makeFixture("cover.mp3", {"-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:duration=1",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "color=red:size=64x64:duration=1",
                                     "-map",
                                     "0:a",
                                     "-map",
                                     "1:v",
                                     "-frames:v",
                                     "1",
                                     "-c:v",
                                     "mjpeg",
                                     "-disposition:v",
                                     "attached_pic",
                                     "-c:a",
                                     "libmp3lame"});
}

// Identifiers as ints, to compare with the int carried by fileOpened and returned by shown.
constexpr int kVideo = static_cast<int>(ToolIdentifier::VideoTrimmer);
constexpr int kAudio = static_cast<int>(ToolIdentifier::AudioTrimmer);
constexpr int kNone = static_cast<int>(ToolIdentifier::None);

TEST(OpenFiles, TheProbeNotTheNameChoosesTheTool) {
    struct Case {
        std::string path;
        int tool;
    };
    // The last two cases give each file the other kind's extension; the expected tool follows the
    // content, not the name.
    const std::vector<Case> cases = {
        {fixturePath(Fixture::Movie), kVideo},
        {fixturePath(Fixture::SilentMovie), kVideo},
        {fixturePath(Fixture::Wav), kAudio},
        {fixturePath(Fixture::Mp3), kAudio},
        {fixturePath(Fixture::M4a), kAudio},
        {mp3WithCover(), kAudio},
        {copyAs(fixturePath(Fixture::Movie), "a movie named.m4a"), kVideo},
        {copyAs(fixturePath(Fixture::Wav), "a sound named.mp4"), kAudio},
    };
    for (Presentation look : {Presentation::Navigation, Presentation::Classic}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path + (look == Presentation::Classic ? " (classic)" : ""));
            // Collects the alerts raised while it lives; each case starts with none and must end
            // with none.
            ScriptedDialogs dialogs;
            Window w(look);
            const QString path = QString::fromStdString(c.path);
            // A file URL, as some launchers pass, works as a path does.
            const QString given = c.tool == kAudio ? QUrl::fromLocalFile(path).toString() : path;
            // A WAV is passed second every time; the exact imported list below catches it landing
            // in the same tool, and importsElsewhere catches it landing in another.
            ASSERT_EQ(w.open({given, QString::fromStdString(fixturePath(Fixture::Wav))}), c.tool);
            const auto tool = static_cast<ToolIdentifier>(c.tool);
            EXPECT_EQ(w.shown(), c.tool);
            EXPECT_EQ(w.tools[tool]->imported, QList<QUrl>{QUrl::fromLocalFile(path)});
            EXPECT_EQ(w.importsElsewhere(tool), 0) << "only the first file opens";
            // The module must match the chosen tool, and that module's list must have row 0
            // selected.
            const BLModule module = c.tool == kVideo ? BLModule::video : BLModule::audio;
            EXPECT_EQ(w.app->currentModule(), module);
            EXPECT_EQ(module == BLModule::video ? w.app->video_tools_select_index()
                                                : w.app->audio_tools_select_index(),
                      0);
            // In the classic look the audio module button is checked only when the sound went to
            // the Audio Trimmer.
            if (look == Presentation::Classic) {
                auto* audioButton = w.app->window()->findChild<BLSpecificButton*>("audioButton");
                ASSERT_NE(audioButton, nullptr);
                EXPECT_EQ(audioButton->isChecked(), c.tool == kAudio);
            }
            EXPECT_TRUE(dialogs.alerts.empty());
        }
    }
}

TEST(OpenFiles, AFileThatIsNeitherIsAnAlertNamingItAndTheWindowStays) {
    const std::vector<std::string> paths = {
        fixturePath(Fixture::TextAsMp4),
        fixturePath(Fixture::ZeroByte),
        scratchDir() + "/no such file.wav",
    };
    // Text named as MP4, an empty file and a path that does not exist must each produce exactly
    // one alert and no tool.
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ScriptedDialogs dialogs;
        Window w(Presentation::Navigation);
        ASSERT_EQ(w.open({QString::fromStdString(path)}), kNone);
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        const ScriptedDialogs::Alert& alert = dialogs.alerts.front();
        // The alert is attached to the main window.
        EXPECT_EQ(alert.window.data(), w.app->window());
        const QString name = QFileInfo(QString::fromStdString(path)).fileName();
        // Only the file name, not the whole path, must appear in the alert's description.
        EXPECT_TRUE(QString::fromStdString(alert.error.description).contains(name))
            << alert.error.description;
        // The error carries the model's load-error code.
        EXPECT_EQ(alert.error.code, BLModel::kLoadErrorCode);
        EXPECT_TRUE(w.app->window()->isVisible());
        // The Video Trimmer shown at launch is still the shown tool after the failed open.
        EXPECT_EQ(w.shown(), kVideo) << "the first tool stays";
        EXPECT_EQ(w.importsElsewhere(ToolIdentifier::None), 0);
    }
}

// Every type the desktop entry names is one a tool's drop area takes, and the
// files Brindle writes (and the usual ones it reads) are of a named type.
// The real trimmers take the file the probe opened: it lands in the tool
// without a second opening.
TEST(OpenFiles, TheProbedFileIsOpenedOnce) {
    ToolSurroundings surroundings;
    // The counter lives in a shared_ptr so the opener stored by the model can keep it alive past
    // this scope.
    auto opens = std::make_shared<std::atomic<int>>(0);
    // Counts every model opening that goes through the opener, then opens as usual; the test
    // expects zero, so the model that reaches the tool must not be opened here a second time.
    BLModel::setOpener([opens](const QUrl& url, BLModelType type, BLError* error) {
        ++*opens;
        return BLModel::create(url, type, false, error);
    });
    struct Case {
        Fixture file;
        ToolIdentifier tool;
    };
    for (const Case& c : {Case{Fixture::Movie, ToolIdentifier::VideoTrimmer},
                          Case{Fixture::Wav, ToolIdentifier::AudioTrimmer}}) {
        SCOPED_TRACE(fixtureName(c.file));
        // A real AppDelegate with its own tools, so the trimmers are the real ones and keep a
        // model.
        AppDelegate app(Presentation::Navigation);
        app.setQuitAction([] {});
        app.launch();
        QSignalSpy opened(&app, &AppDelegate::fileOpened);
        app.openFiles({QString::fromStdString(fixturePath(c.file))});
        ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }, 30));
        EXPECT_EQ(opened.first().at(1).toInt(), static_cast<int>(c.tool));
        // The real controller type is needed to reach the model the tool holds.
        auto* tool = dynamic_cast<BLRootViewController*>(app.controller(c.tool));
        ASSERT_TRUE(tool);
        ASSERT_TRUE(tool->model()) << "the file did not land";
        EXPECT_EQ(tool->model()->url.toLocalFile().toStdString(), fixturePath(c.file));
        EXPECT_EQ(*opens, 0) << "the tool opened the file again";
    }
    // The opener is set back to an empty function so later tests do not count into this one's
    // counter.
    BLModel::setOpener({});
}

TEST(DesktopEntry, NamesTheTypesOfTheFilesBrindleWritesAndReads) {
    QFile file(QStringLiteral(BRINDLE_DESKTOP_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    std::map<QString, QString> entry;
    // Reads key=value lines; lines with no '=' or with it first, such as group headers, are
    // skipped, and a repeated key keeps its last value.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (const int eq = line.indexOf('='); eq > 0)
            entry[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    // %F asks the launcher to pass a list of local files, which openFiles accepts.
    EXPECT_EQ(entry["Exec"], QStringLiteral("brindle %F"));
    // The list normally ends with ';', so empty parts are skipped.
    const QStringList listed = entry["MimeType"].split(u';', Qt::SkipEmptyParts);
    ASSERT_GT(listed.size(), 10);
    const QMimeDatabase db;
    for (const QString& name : listed) {
        // mimeTypeForName resolves aliases to the canonical name, so an alias fails the name check
        // even though it is valid.
        const QMimeType type = db.mimeTypeForName(name);
        EXPECT_TRUE(type.isValid() && type.name() == name) << name.toStdString() << " is not a "
                                                           << "known type under its own name";
        const bool family =
            name.startsWith(QLatin1String("video/")) || name.startsWith(QLatin1String("audio/"));
        EXPECT_TRUE(family) << name.toStdString();
    }
    // Extensions of files the app writes and commonly reads; each must map to an offered type.
    const std::vector<std::string> written = {"mov", "mp4",  "m4v", "m4a", "mp3",  "3gp",
                                              "wav", "aifc", "aif", "3g2", "flac", "ogg",
                                              "mkv", "webm", "avi", "opus"};
    for (const std::string& ext : written) {
        // MatchExtension decides the type from the name alone, so the files "x.mov" and so on need
        // not exist.
        const QMimeType type = db.mimeTypeForFile(
            QStringLiteral("x.") + QString::fromStdString(ext), QMimeDatabase::MatchExtension);
        // inherits also accepts subtypes, so an extension is covered when its type is, or derives
        // from, any listed type.
        const bool named = std::any_of(listed.begin(), listed.end(),
                                       [&](const QString& t) { return type.inherits(t); });
        EXPECT_TRUE(named) << ext << " (" << type.name().toStdString() << ") is not offered";
    }
}

}  // namespace
