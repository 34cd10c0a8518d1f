// The recorder every Save passes: brindle-cli's commands, run in-process, hand
// the engine what their options say, and nothing is written while recording.
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

#include "Commands.h"
#include "Fixtures.h"
#include "JobRecorder.h"
#include "JobText.h"

namespace {

using namespace brindle;

// The recording is alive for the whole run, so it captures every job the command hands over, and
// take() returns them. Every command also gets -q appended.
std::vector<RecordedJob> recordCommand(const QStringList& args) {
    test::JobRecording recording;
    cli::runCommand(args + QStringList{"-q"});
    return recording.take();
}

TEST(RecordedJobs, CommandsHandTheEngineWhatTheirOptionsSayAndWriteNothing) {
    const std::string movie = test::makeFixture(
        "recorded.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=4", "-f",
                         "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "libx264",
                         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    const QString in = QString::fromStdString(movie);
    const QString dir = QString::fromStdString(test::freshDir("recorded-out"));
    struct Case {
        QStringList args;
        std::string kind;
        std::vector<std::string> fragments;  // each must be in the job's text
    };
    // Each fragment is text the job must contain. For example, --from 1 --to 3 appears as "range
    // [1 + 2]", a start of 1 and a length of 3 − 1 = 2. Without --mute the job shows "mute 0". The
    // tempo job shows "speed 1.3" for --speed 1.25.
    const std::vector<Case> cases{
        {{"trim", in, "-o", dir + "/t.mp4", "--from", "1", "--to", "3", "--scale", "0.5"},
         "export",
         {"tool 0 audio 0 extension mp4 scale 0.5", "range [1 + 2]", "mute 0"}},
        {{"trim", in, "-o", dir + "/m.mov", "--mute"}, "export", {"tool 0 ", "mute 1"}},
        {{"gif", in, "-o", dir + "/g.gif", "--scale", "0.5", "--delay", "0.2", "--loop", "3"},
         "gif",
         {"factor 0.5 delay 0.2 loop 3"}},
        {{"tempo", in, "-o", dir + "/s.wav", "--speed", "1.25"}, "tempo", {"speed 1.3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const std::vector<RecordedJob> jobs = recordCommand(c.args);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].kind, c.kind);
        const std::string text = test::jobText(jobs[0]);
        // Whatever the command, its job must name the source movie's path.
        EXPECT_NE(text.find(movie), std::string::npos) << text;
        for (const std::string& fragment : c.fragments)
            EXPECT_NE(text.find(fragment), std::string::npos) << "no '" << fragment << "' in\n"
                                                              << text;
    }
    // Hidden files are listed as well, so no file of any kind may appear in the output directory
    // after all four commands have been recorded.
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace
