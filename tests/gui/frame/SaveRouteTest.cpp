#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "BLProgressPanel.h"
#include "BLProgressView.h"
#include "BLRate.h"
#include "BLSaveAcessViewController.h"
#include "EventWait.h"
#include "Fixtures.h"
#include "Probe.h"
#include "SaveNames.h"
#include "SavedNote.h"
#include "ScriptedDialogs.h"
#include "TestToolController.h"
#include "TimerSource.h"
#include "ToolSurroundings.h"

using namespace brindle;
using test::waitFor;
namespace fs = std::filesystem;

namespace {

std::string movie640() {
    return test::makeFixture(
        "m640.mp4", {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=1", "-f", "lavfi",
                     "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt",
                     "yuv420p", "-c:a", "aac", "-shortest"});
}

using test::bytesOf;
using test::entriesOf;
using test::freshDir;

using brindle::test::urlOf;

// Each test counts exports in its own settings file, with steppable timers.
struct Fixture : ::testing::Test {
    test::ToolSurroundings surroundings{
        {.stepTimers = true, .sound = test::ToolSurroundings::Sound::Own, .stillClock = false}};
    std::unique_ptr<QSettings>& settings = surroundings.settings;
    SteppedTimerSource& timers = surroundings.timers;
    ScriptedDialogs& dialogs = surroundings.dialogs;
};

// What the progress sheet showed, seen on the thread that showed it.
struct SheetWatch {
    std::vector<double> values;
    bool offGuiThread = false;
    std::function<void()> onValue;
    void watch(BLProgressPanel* panel) {
        QObject::connect(panel, &BLProgressPanel::process_messageChanged, panel, [this, panel] {
            if (QThread::currentThread() != qApp->thread()) offGuiThread = true;
            if (!panel->process_message().contains('%')) return;
            values.push_back(panel->progressView()->value());
            if (onValue) onValue();
        });
    }
};

}  // namespace

using SaveRoute = Fixture;

TEST_F(SaveRoute, MovieAtHalfScaleIsWrittenRevealedAndCounted) {
    const std::string dir = freshDir("half");
    test::TestToolController tool(ToolIdentifier::VideoTrimmer);
    tool.asset = FileAsset::open(movie640());
    ASSERT_TRUE(tool.asset);
    const int before = BLRate::run_count();
    tool.performSave();
    ScriptedDialogs::Panel* panel = dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    const auto offered =
        BLSaveJob::offeredExtensions(tool.asset, false, ToolIdentifier::VideoTrimmer);
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(panel->allowed, QStringList{QString::fromStdString(offered.front())});
    ASSERT_TRUE(panel->accessory());
    // The user picks "mp4" in the format pop-up; the panel follows.
    auto* formats = panel->accessory()->findChild<QComboBox*>("formatPopUp");
    ASSERT_NE(formats, nullptr);
    ASSERT_GE(formats->findText("mp4"), 0);
    formats->setCurrentIndex(formats->findText("mp4"));
    EXPECT_EQ(panel->allowed, QStringList{"mp4"});
    auto* options = tool.save_extra_controller();
    // The user picks 50 % in the scale pop-up.
    auto* scale = panel->accessory()->findChild<QComboBox*>("scalePopUp");
    ASSERT_NE(scale, nullptr);
    scale->setCurrentIndex(scale->findText("50%"));
    EXPECT_FLOAT_EQ(options->factor(), 0.5f);
    EXPECT_EQ(options->dimension(), "320 x 180");

    SheetWatch sheet;
    sheet.watch(tool.progssPanel());
    const std::string out = dir + "/half.mp4";
    panel->answer(urlOf(out));
    EXPECT_FALSE(tool.isOpeningPanel());
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    waitFor([&] { return !dialogs.reveals.empty(); }, 5);

    EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();
    const QJsonObject probe = test::ffprobe(out);
    const QJsonObject video = test::probeStream(probe, "video");
    EXPECT_EQ(video["width"].toInt(), 320);
    EXPECT_EQ(video["height"].toInt(), 180);
    EXPECT_EQ(test::probeStreamCount(probe, "audio"), 1);
    ASSERT_EQ(dialogs.reveals.size(), 1u);
    EXPECT_EQ(dialogs.reveals.front(), urlOf(out));
    EXPECT_EQ(BLRate::run_count(), before + 1);

    ASSERT_GE(sheet.values.size(), 2u);
    EXPECT_FALSE(sheet.offGuiThread);
    for (size_t i = 1; i < sheet.values.size(); ++i)
        EXPECT_GE(sheet.values[i], sheet.values[i - 1]);
    EXPECT_GT(sheet.values.back(), sheet.values.front());
    EXPECT_LE(sheet.values.back(), 0.996 + 1e-6);
    EXPECT_EQ(dialogs.sheets.size(), 1u);
    EXPECT_FALSE(tool.progssPanel()->isVisible());
    EXPECT_TRUE(test::ffprobe(out)["format"].toObject()["format_name"].toString().contains("mp4"));
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"half.mp4"});
}

// The sound tools offer every sound format the engine writes, in their
// options and by name, start beside their source with a name of their own,
// and remember the format each wrote last.
TEST_F(SaveRoute, AudioToolsOfferEverySoundFormat) {
    const std::string dir = freshDir("audio");
    const QString movie = QString::fromStdString(test::fixturePath(test::Fixture::Movie));
    const QString folder = QFileInfo(movie).absolutePath();
    const QString base = QFileInfo(movie).completeBaseName();
    const QStringList sound{"m4a", "wav", "aif", "mp3"};
    struct Case {
        ToolIdentifier tool;
        QString name;
    };
    for (const Case& c : {Case{ToolIdentifier::AudioExtractor, base + ".m4a"},
                          Case{ToolIdentifier::AudioTrimmer, base + "-trimmed.m4a"},
                          Case{ToolIdentifier::AudioMixer, base + "-mix.m4a"}}) {
        SCOPED_TRACE(int(c.tool));
        test::TestToolController tool(c.tool);
        tool.asset = FileAsset::open(movie.toStdString());
        tool.isAudio = true;
        tool.performSave();
        ScriptedDialogs::Panel* panel = dialogs.panel();
        ASSERT_TRUE(panel && panel->isOpen());
        EXPECT_EQ(panel->allowed, QStringList{"m4a"});
        EXPECT_EQ(panel->offered, sound);
        EXPECT_EQ(tool.save_extra_controller()->export_types(), sound);
        ASSERT_NE(panel->accessory(), nullptr);
        EXPECT_TRUE(panel->accessory()->isAncestorOf(tool.save_extra_controller()->format_part()));
        EXPECT_EQ(panel->folder, folder);
        // The name is unique in the folder: a file of that name may be there.
        EXPECT_TRUE(panel->name.startsWith(QFileInfo(c.name).completeBaseName()))
            << panel->name.toStdString();
        EXPECT_TRUE(panel->name.endsWith(".m4a")) << panel->name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(panel->name)));
        panel->answer(std::nullopt);
    }
    // Written through the route, judged by ffprobe: the typed name's format
    // wins over the one chosen ("atrim.wav" is a WAV, not "atrim.wav.m4a").
    struct Written {
        QString name;
        const char* codec;
        QString nextAllowed;
    };
    for (const Written& w :
         {Written{"atrim.wav", "pcm_s16le", "wav"}, Written{"atrim.aif", "pcm_s16be", "aif"},
          Written{"sound.m4a", "aac", "m4a"}}) {
        SCOPED_TRACE(w.name.toStdString());
        test::TestToolController tool(ToolIdentifier::AudioTrimmer);
        tool.asset = FileAsset::open(test::fixturePath(test::Fixture::Wav));
        tool.isAudio = true;
        tool.performSave();
        const std::string out = dir + "/" + w.name.toStdString();
        dialogs.panel()->answer(urlOf(out));
        ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
        ASSERT_TRUE(dialogs.alerts.empty()) << dialogs.alerts.front().error.summary();
        const QJsonObject probe = test::ffprobe(out);
        EXPECT_EQ(test::probeStreamCount(probe, "audio"), 1);
        EXPECT_EQ(test::probeStreamCount(probe, "video"), 0);
        EXPECT_EQ(test::probeStream(probe, "audio")["codec_name"].toString(), w.codec);
        // The next save of this tool starts with that format.
        tool.performSave();
        EXPECT_EQ(dialogs.panel()->allowed, QStringList{w.nextAllowed});
        dialogs.panel()->answer(std::nullopt);
    }
}

// After a save the window says so itself, beside the file manager's reveal:
// a note naming the file with a button that shows it in its folder, which
// takes no focus and goes by itself; a failed save shows none.
TEST_F(SaveRoute, ASavedNoteNamesTheFileAndShowsItInItsFolder) {
    test::TestToolController tool(ToolIdentifier::VideoTrimmer);
    tool.asset = FileAsset::open(test::fixturePath(test::Fixture::Movie));
    tool.view()->resize(640, 400);
    tool.view()->show();
    std::optional<BLError> outcome = BLError::stopped();
    tool.setSaveRunner([&](auto, auto, auto, auto completion) { completion(outcome); });

    tool.performSave();
    dialogs.panel()->answer(urlOf(test::scratchDir() + "/failed.mp4"));
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    EXPECT_EQ(SavedNote::shownOver(tool.view()), nullptr);

    outcome.reset();
    const QUrl saved = urlOf(test::scratchDir() + "/holiday-trimmed.mp4");
    tool.performSave();
    dialogs.panel()->answer(saved);
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    QPointer<SavedNote> note = SavedNote::shownOver(tool.view());
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "Saved holiday-trimmed.mp4");
    EXPECT_EQ(note->file(), saved);
    EXPECT_EQ(note->focusPolicy(), Qt::NoFocus);
    // In the bottom left corner of the tool's view, inside it.
    EXPECT_TRUE(tool.view()->rect().contains(note->geometry()));
    EXPECT_GT(note->geometry().center().y(), tool.view()->height() / 2);
    EXPECT_LT(note->geometry().center().x(), tool.view()->width() / 2);

    waitFor([&] { return !dialogs.reveals.empty(); }, 5);
    const size_t revealed = dialogs.reveals.size();
    auto* show = note->findChild<QPushButton*>("showButton");
    ASSERT_TRUE(show);
    show->click();
    ASSERT_EQ(dialogs.reveals.size(), revealed + 1);
    EXPECT_EQ(dialogs.reveals.back(), saved);

    timers.advance(SavedNote::kShownMs - 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(note);
    timers.advance(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(note);
}

TEST_F(SaveRoute, CancelAndSecondRequestsOpenNothing) {
    test::TestToolController tool(ToolIdentifier::VideoTrimmer);
    tool.asset = FileAsset::open(test::fixturePath(test::Fixture::Movie));
    bool ran = false;
    tool.setSaveRunner([&](auto&&...) { ran = true; });
    tool.performSave();
    tool.performSave();  // ignored while the first panel is open
    tool.openImportPanel();
    EXPECT_TRUE(dialogs.opens.empty());
    ASSERT_EQ(dialogs.panels.size(), 1u);
    EXPECT_EQ(dialogs.panel()->begins, 1);
    dialogs.panel()->answer(std::nullopt);
    EXPECT_FALSE(tool.isOpeningPanel());
    EXPECT_TRUE(dialogs.sheets.empty());
    EXPECT_FALSE(ran);
}

// The engine gets the scale chosen, the speed tool's full size included.
TEST_F(SaveRoute, FactorHandedToTheEngine) {
    struct Case {
        ToolIdentifier tool;
        float chosen;
        double handed;
    };
    for (const Case c : {Case{ToolIdentifier::SpeedChanger, 1.0f, 1.0},
                         Case{ToolIdentifier::SpeedChanger, 0.5f, 0.5},
                         Case{ToolIdentifier::VideoTrimmer, 1.0f, 1.0}}) {
        test::TestToolController tool(c.tool);
        tool.asset = FileAsset::open(test::fixturePath(test::Fixture::Movie));
        std::optional<BLUnitPars> handed;
        tool.setSaveRunner([&](const BLSaveRequest& request, auto, auto, auto completion) {
            handed = BLSaveJob::finalRecord(request);
            completion(BLError::stopped());
        });
        tool.prepareExportOptions();
        tool.save_extra_controller()->setFactor(c.chosen);
        tool.performSave();
        dialogs.panel()->answer(urlOf(test::scratchDir() + "/never.mp4"));
        ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
        ASSERT_TRUE(handed);
        EXPECT_DOUBLE_EQ(handed->factor, c.handed);
        // The name's offered extension picks the format.
        EXPECT_EQ(handed->type, filetype::MPEG4);
    }
}

TEST_F(SaveRoute, ExistingDestinationIsReplacedOnlyByACompleteFile) {
    const std::string dir = freshDir("replace");
    const std::string out = dir + "/old.mp4";
    {
        QFile f(QString::fromStdString(out));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's old file");
    }
    test::TestToolController tool(ToolIdentifier::VideoTrimmer);
    tool.asset = FileAsset::open(test::fixturePath(test::Fixture::Movie));
    // Every picture encoded, so the sheet sees the job midway (a fast cut of
    // this movie is done before its first value).
    tool.prepareExportOptions();
    tool.save_extra_controller()->setFastCut(false);

    // While the new file is written the old one stays as it was; once it
    // changes, it is the whole new movie.
    SheetWatch sheet;
    sheet.watch(tool.progssPanel());
    int unchanged = 0, incomplete = 0;
    sheet.onValue = [&] {
        if (bytesOf(out) == "the user's old file")
            ++unchanged;
        else if (std::abs(test::probeDuration(test::ffprobe(out)) - 3.0) > 0.1)
            ++incomplete;
    };
    tool.performSave();
    dialogs.panel()->answer(urlOf(out));
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    EXPECT_GT(unchanged, 0);
    EXPECT_EQ(incomplete, 0);
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_EQ(test::probeStreamCount(test::ffprobe(out), "video"), 1);
    const QByteArray written = bytesOf(out);

    // A save stopped at its first value: the cancellation alert, the file
    // written before untouched, nothing revealed, nothing counted.
    waitFor([&] { return !dialogs.reveals.empty(); }, 5);
    const size_t reveals = dialogs.reveals.size();
    const int count = BLRate::run_count();
    sheet.onValue = [&] { tool.progssPanel()->stop(); };
    tool.performSave();
    dialogs.panel()->answer(urlOf(out));
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_TRUE(dialogs.alerts.front().error.isStopped()) << dialogs.alerts.front().error.summary();
    EXPECT_EQ(dialogs.alerts.front().style, AlertStyle::ApplicationModal);
    EXPECT_EQ(bytesOf(out), written);
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"old.mp4"});
    QApplication::processEvents();
    EXPECT_EQ(dialogs.reveals.size(), reveals);
    EXPECT_EQ(BLRate::run_count(), count);
    EXPECT_FALSE(tool.progssPanel()->isVisible());
}

TEST_F(SaveRoute, SourceAsDestinationIsRefusedBeforeTheSheet) {
    const std::string dir = freshDir("self");
    const std::string source = dir + "/source.mp4";
    fs::copy_file(test::fixturePath(test::Fixture::Movie), source);
    fs::create_symlink(source, dir + "/link.mp4");
    const QByteArray original = bytesOf(source);
    for (const std::string& chosen : {source, dir + "/link.mp4", dir + "/./source.mp4"}) {
        SCOPED_TRACE(chosen);
        dialogs.alerts.clear();
        test::TestToolController tool(ToolIdentifier::VideoTrimmer);
        tool.asset = FileAsset::open(source);
        tool.performSave();
        dialogs.panel()->answer(urlOf(chosen));
        EXPECT_FALSE(tool.isRunningJob());
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts.front().error.code, 4101);
        EXPECT_TRUE(dialogs.sheets.empty());
        EXPECT_EQ(bytesOf(source), original);
    }
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"link.mp4", "source.mp4"}));
}

TEST_F(SaveRoute, UnwritableFolderEndsInAnAlertNamingTheError) {
    const std::string dir = freshDir("locked");
    bool mounted = false;
    if (::geteuid() == 0) {
        // Root writes through permission bits: a read-only mount takes nothing.
        const auto r =
            test::runProcess("mount", {"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", dir});
        if (r.exitCode != 0) GTEST_SKIP() << "cannot mount a read-only folder: " << r.err;
        mounted = true;
    } else {
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    }
    test::TestToolController tool(ToolIdentifier::VideoTrimmer);
    tool.asset = FileAsset::open(test::fixturePath(test::Fixture::Movie));
    tool.performSave();
    dialogs.panel()->answer(urlOf(dir + "/out.mp4"));
    const bool ended = waitFor([&] { return !tool.isRunningJob(); });
    if (mounted) test::runProcess("umount", {dir});
    fs::permissions(dir, fs::perms::owner_all);
    ASSERT_TRUE(ended);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    const BLError& error = dialogs.alerts.front().error;
    EXPECT_EQ(error.domain, "com.brindle");
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(QString::fromStdString(error.localizedDescription()).isEmpty());
    EXPECT_FALSE(error.isStopped());
    EXPECT_TRUE(dialogs.reveals.empty());
}

// A save that fails (here a disk that fills up) leaves the file it was to
// replace as it was, and nothing else.
TEST_F(SaveRoute, FailedSaveKeepsTheOldFile) {
    const std::string dir = freshDir("full");
    const auto r = test::runProcess("mount", {"-t", "tmpfs", "-o", "size=16k", "tmpfs", dir});
    if (r.exitCode != 0) GTEST_SKIP() << "cannot mount a small folder: " << r.err;
    const std::string out = dir + "/old.mp4";
    {
        QFile f(QString::fromStdString(out));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's old file");
    }
    test::TestToolController tool(ToolIdentifier::VideoTrimmer);
    tool.asset = FileAsset::open(movie640());
    tool.performSave();
    dialogs.panel()->answer(urlOf(out));
    const bool ended = waitFor([&] { return !tool.isRunningJob(); });
    const QByteArray kept = bytesOf(out);
    const std::vector<std::string> entries = entriesOf(dir);
    test::runProcess("umount", {dir});
    ASSERT_TRUE(ended);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_FALSE(dialogs.alerts.front().error.isStopped());
    EXPECT_EQ(kept, "the user's old file");
    EXPECT_EQ(entries, std::vector<std::string>{"old.mp4"});
    EXPECT_TRUE(dialogs.reveals.empty());
}

TEST_F(SaveRoute, QuittingMidExportEndsTheJobAndLeavesNoFile) {
    const std::string dir = freshDir("quit");
    auto tool = std::make_unique<test::TestToolController>(ToolIdentifier::VideoTrimmer);
    tool->asset = FileAsset::open(movie640());
    tool->prepareExportOptions();
    tool->save_extra_controller()->setFastCut(false);
    // The job holds after its first value until the stop comes, so the quit
    // surely lands mid-export.
    // Shared, not on this frame: the engine may report once more after its end.
    auto firstValue = std::make_shared<std::atomic<bool>>(false);
    auto engine = BLCommonRootViewController::engineSaveRunner();
    tool->setSaveRunner([&](const BLSaveRequest& request, std::shared_ptr<BLBool> stop,
                            BLUnitKit::Progress progress, BLUnitKit::Completion completion) {
        auto held = [firstValue, stop, progress](float value) {
            progress(value);
            if (firstValue->exchange(true)) return;
            for (int i = 0; i < 60000 && !stop->boolValue(); ++i) QThread::msleep(1);
        };
        engine(request, stop, held, completion);
    });
    tool->performSave();
    dialogs.panel()->answer(urlOf(dir + "/quit.mp4"));
    ASSERT_TRUE(tool->isRunningJob());
    ASSERT_TRUE(waitFor([&] { return firstValue->load(); }));
    tool->finishBeforeQuit();  // what the application's end runs for every tool
    EXPECT_FALSE(tool->isRunningJob());
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_TRUE(dialogs.reveals.empty());
    tool.reset();
    EXPECT_TRUE(entriesOf(dir).empty());
}

// Quitting over an existing file: the job is stopped and waited for without an
// event loop (a queued call made before it has not run when it returns), its
// partial file is gone and the user's old file is there byte for byte.
TEST_F(SaveRoute, QuittingMidExportKeepsTheOldFileAndRunsNoEventLoop) {
    const std::string dir = freshDir("quit-old");
    const std::string out = dir + "/old.mp4";
    {
        QFile f(QString::fromStdString(out));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's old file");
    }
    auto tool = std::make_unique<test::TestToolController>(ToolIdentifier::VideoTrimmer);
    tool->asset = FileAsset::open(movie640());
    tool->prepareExportOptions();
    tool->save_extra_controller()->setFastCut(false);
    auto firstValue = std::make_shared<std::atomic<bool>>(false);
    auto engine = BLCommonRootViewController::engineSaveRunner();
    tool->setSaveRunner([&](const BLSaveRequest& request, std::shared_ptr<BLBool> stop,
                            BLUnitKit::Progress progress, BLUnitKit::Completion completion) {
        // Held after its first value until the stop comes, so the quit lands
        // mid-export; the hold never waits for the GUI thread.
        auto held = [firstValue, stop, progress](float value) {
            progress(value);
            if (firstValue->exchange(true)) return;
            for (int i = 0; i < 60000 && !stop->boolValue(); ++i) QThread::msleep(1);
        };
        engine(request, stop, held, completion);
    });
    tool->performSave();
    dialogs.panel()->answer(urlOf(out));
    ASSERT_TRUE(tool->isRunningJob());
    ASSERT_TRUE(waitFor([&] { return firstValue->load(); }));
    bool queuedRan = false;
    QMetaObject::invokeMethod(
        qApp, [&queuedRan] { queuedRan = true; }, Qt::QueuedConnection);
    tool->finishBeforeQuit();
    EXPECT_FALSE(queuedRan) << "an event loop ran while quitting";
    EXPECT_FALSE(tool->isRunningJob());
    EXPECT_FALSE(tool->progssPanel()->isVisible());
    EXPECT_EQ(bytesOf(out), "the user's old file");
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"old.mp4"});
    // The job's own queued end, when it comes, reports nothing.
    QTest::qWait(20);
    EXPECT_TRUE(queuedRan);
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_TRUE(dialogs.reveals.empty());
}

// A job never waits for the window: while the GUI thread takes no events, a
// job reports a hundred values and ends; the window then draws the latest
// value once and ends the job.
TEST_F(SaveRoute, ProgressNeverMakesTheJobWaitForTheWindow) {
    const std::string dir = freshDir("no-wait");
    test::TestToolController tool(ToolIdentifier::VideoTrimmer);
    tool.asset = FileAsset::open(movie640());
    std::promise<void> reported;
    std::future<void> allReported = reported.get_future();
    std::thread worker;
    tool.setSaveRunner([&](const BLSaveRequest&, std::shared_ptr<BLBool>,
                           BLUnitKit::Progress progress, BLUnitKit::Completion completion) {
        worker = std::thread([progress, completion, &reported] {
            for (int i = 1; i <= 100; ++i) progress(float(i) / 100.0f);
            reported.set_value();
            completion(BLError::stopped());
        });
    });
    SheetWatch sheet;
    sheet.watch(tool.progssPanel());
    tool.performSave();
    dialogs.panel()->answer(urlOf(dir + "/out.mp4"));
    ASSERT_TRUE(worker.joinable());
    // No event is handled here: a job that waited for the window would hang.
    const bool noWait = allReported.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    worker.join();
    EXPECT_TRUE(noWait);
    EXPECT_TRUE(tool.isRunningJob());
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    // One refresh, of the latest value.
    EXPECT_EQ(sheet.values.size(), 1u);
    EXPECT_DOUBLE_EQ(tool.progssPanel()->progressView()->value(), 1.0);
    EXPECT_FALSE(sheet.offGuiThread);
}
