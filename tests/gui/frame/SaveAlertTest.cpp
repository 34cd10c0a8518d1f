#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "BLRate.h"
#include "Dialogs.h"
#include "EventWait.h"
#include "Fixtures.h"
#include "ScriptedDialogs.h"
#include "TestToolController.h"
#include "TimerSource.h"
#include "ToolSurroundings.h"

using namespace brindle;
using test::waitFor;
namespace fs = std::filesystem;

namespace {

using brindle::test::urlOf;

// The reason in brindle-cli's error line "brindle-cli: FILE: domain code:
// text (detail)": the detail's last part, the system's own words where the
// detail names a file ("cannot create X: Read-only file system").
std::string reasonOfCliLine(const std::string& line) {
    const auto open = line.rfind(" (");
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    const std::string detail = line.substr(open + 2, close - open - 2);
    const auto colon = detail.rfind(": ");
    return colon == std::string::npos ? detail : detail.substr(colon + 2);
}

struct Fixture : ::testing::Test {
    test::ToolSurroundings surroundings{
        {.stepTimers = true, .sound = test::ToolSurroundings::Sound::Own, .stillClock = false}};
    std::unique_ptr<QSettings>& settings = surroundings.settings;
    SteppedTimerSource& timers = surroundings.timers;
    ScriptedDialogs& dialogs = surroundings.dialogs;
};

// One failing save: how the tool is set up, where it saves, the command line
// that fails the same way (empty when the case cannot be told to it), and
// the reason when no command line can be run.
struct FailingSave {
    const char* name;
    ToolIdentifier tool;
    bool isAudio;
    std::string outName;  // in `folder` of the case's own folder
    std::string folder;
    // Makes the folder and the tool's asset; false skips the case.
    std::function<bool(const std::string& dir, test::TestToolController& tool, std::string& why)>
        prepare;
    std::function<std::vector<std::string>(const std::string& dir)> cliArgs;
    std::string reason;  // when there is no command line
};

bool mountReadOnly(const std::string& dir, std::string& why) {
    if (::geteuid() != 0) {
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        return true;
    }
    // Root writes through permission bits: a read-only mount takes nothing.
    const auto r = test::runProcess("mount", {"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", dir});
    why = r.err;
    return r.exitCode == 0;
}

void unmount(const std::string& dir) {
    if (::geteuid() == 0) test::runProcess("umount", {dir});
    fs::permissions(dir, fs::perms::owner_all);
}

}  // namespace

using SaveAlert = Fixture;

// Every save alert's main text names the file the user chose and says why,
// in the words brindle-cli prints for the same job; the domain and code are
// in the details only.
TEST_F(SaveAlert, MainTextNamesTheFileAndTheEnginesReason) {
    const std::string movie = test::fixturePath(test::Fixture::Movie);
    const std::string emptyWav = test::makeFixture(
        "empty.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-t", "0"});
    const std::vector<FailingSave> cases = {
        {"read-only folder",
         ToolIdentifier::VideoTrimmer,
         false,
         "out.mp4",
         "ro",
         [&](const std::string& dir, test::TestToolController& tool, std::string& why) {
             tool.asset = FileAsset::open(movie);
             return mountReadOnly(dir + "/ro", why);
         },
         [&](const std::string& dir) {
             return std::vector<std::string>{"trim", movie, "-o", dir + "/ro/cli.mp4"};
         },
         {}},
        {"source deleted",
         ToolIdentifier::VideoTrimmer,
         false,
         "out.mp4",
         "",
         [&](const std::string& dir, test::TestToolController& tool, std::string&) {
             const std::string copy = dir + "/gone.mp4";
             if (!QFile::copy(QString::fromStdString(movie), QString::fromStdString(copy)))
                 return false;
             tool.asset = FileAsset::open(copy);
             return fs::remove(copy);
         },
         {},
         "No such file or directory"},
        {"empty selection",
         ToolIdentifier::AudioTrimmer,
         true,
         "out.m4a",
         "",
         [&](const std::string&, test::TestToolController& tool, std::string&) {
             tool.asset = FileAsset::open(emptyWav);
             return tool.asset != nullptr;
         },
         [&](const std::string& dir) {
             return std::vector<std::string>{"audio-trim", emptyWav, "-o", dir + "/cli.m4a"};
         },
         {}},
    };
    for (const FailingSave& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.alerts.clear();
        const std::string dir = test::freshDir(std::string("alert-") + c.name);
        fs::create_directories(dir + "/ro");
        test::TestToolController tool(c.tool);
        tool.isAudio = c.isAudio;
        std::string why;
        if (!c.prepare(dir, tool, why)) {
            ADD_FAILURE() << "cannot set the case up: " << why;
            continue;
        }
        const std::string out = dir + "/" + (c.folder.empty() ? "" : c.folder + "/") + c.outName;
        std::string reason = c.reason;
        if (c.cliArgs) {
            const test::ProcessResult cli = test::runCli(c.cliArgs(dir));
            EXPECT_NE(cli.exitCode, 0) << cli.err;
            reason = reasonOfCliLine(cli.err.substr(0, cli.err.find('\n')));
        }
        tool.performSave();
        ASSERT_TRUE(dialogs.panel() && dialogs.panel()->isOpen());
        dialogs.panel()->answer(urlOf(out));
        const bool ended = waitFor([&] { return !tool.isRunningJob(); });
        unmount(dir + "/ro");
        ASSERT_TRUE(ended);
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        const BLError& error = dialogs.alerts.front().error;
        const QString text = QtDialogs::alertText(error);
        const QString details = QtDialogs::alertDetails(error);
        ASSERT_FALSE(reason.empty());
        EXPECT_TRUE(text.contains(QString::fromStdString(c.outName))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromStdString(reason)))
            << text.toStdString() << " lacks " << reason;
        EXPECT_FALSE(text.contains(QStringLiteral("com.brindle"))) << text.toStdString();
        EXPECT_TRUE(details.contains(QStringLiteral("%1 %2").arg(
            QString::fromStdString(error.domain), QString::number(error.code))))
            << details.toStdString();
        EXPECT_FALSE(fs::exists(out));
    }
}

// A destination refused before the sheet opens is said the same way.
TEST_F(SaveAlert, RefusedDestinationNamesTheFile) {
    const std::string dir = test::freshDir("alert-refused");
    const std::string src = dir + "/movie.mp4";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(test::fixturePath(test::Fixture::Movie)),
                            QString::fromStdString(src)));
    test::TestToolController tool(ToolIdentifier::VideoTrimmer);
    tool.asset = FileAsset::open(src);
    tool.performSave();
    dialogs.panel()->answer(urlOf(src));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().error.code, 4101);
    EXPECT_TRUE(dialogs.sheets.empty());
    const QString text = QtDialogs::alertText(dialogs.alerts.front().error);
    EXPECT_TRUE(text.contains(QStringLiteral("movie.mp4"))) << text.toStdString();
}
