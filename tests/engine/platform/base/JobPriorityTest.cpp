// Jobs run below the preview in CPU priority: a job's thread (and every
// thread it starts, such as an encoder's) at a raised nice value, plain
// background work, the caller and the player's threads at the process's own.

#include "JobPriority.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "Asset.h"
#include "Background.h"
#include "ExportSession.h"
#include "Fixtures.h"
#include "NullSoundOutput.h"
#include "Player.h"
#include "VideoSink.h"

namespace brindle {
namespace {

constexpr int kSteps = 5;

// The nice value of every thread of this process, by thread id, as the
// kernel reports it (field 19 of /proc/self/task/ID/stat).
std::map<int, int> threadNices() {
    std::map<int, int> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(e.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The name in parentheses may hold spaces: count the fields after it.
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        // state(3) ... nice(19): the 17th field after the name.
        for (int i = 3; i <= 19 && fields >> field; ++i)
            if (i == 19) out[std::stoi(e.path().filename().string())] = std::stoi(field);
    }
    return out;
}

// The nice value job threads should have, from the caller's.
int expectedJobNice(int callerNice) {
    return std::min(19, callerNice + kSteps);
}

class JobPriority : public ::testing::Test {
  protected:
    void SetUp() override {
        callerNice = job_priority::currentThreadNice();
        if (callerNice >= 19) GTEST_SKIP() << "the process runs at the lowest priority already";
        job_priority::setNiceness(kSteps);
    }
    void TearDown() override { job_priority::setNiceness(0); }

    // The nice values seen by `probe` run as a job and as plain work.
    template <typename Run>
    static int niceOn(Run run) {
        std::promise<int> seen;
        run([&seen] { seen.set_value(job_priority::currentThreadNice()); });
        return seen.get_future().get();
    }
    int callerNice = 0;
};

TEST_F(JobPriority, JobThreadsAndThreadsTheyStartRunBelowPlainWorkAndTheCaller) {
    EXPECT_EQ(niceOn(runJobInBackground), expectedJobNice(callerNice));
    // A thread started by a job (an encoder's, a stream's) follows it.
    std::promise<int> child;
    runJobInBackground([&child] {
        std::thread t([&child] { child.set_value(job_priority::currentThreadNice()); });
        t.join();
    });
    EXPECT_EQ(child.get_future().get(), expectedJobNice(callerNice));
    // Plain background work, even right after jobs, and the caller are not lowered.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(niceOn(runInBackground), callerNice) << i;
    EXPECT_EQ(job_priority::currentThreadNice(), callerNice);
}

TEST_F(JobPriority, AtNicenessZeroJobsRunAtTheCallersPriority) {
    job_priority::setNiceness(0);
    // A pool thread lowered by an earlier test stays lowered (a thread is
    // never raised), so this runs on a thread of its own.
    std::promise<int> seen;
    std::thread t([&seen] {
        job_priority::lowerCurrentThread();
        seen.set_value(job_priority::currentThreadNice());
    });
    t.join();
    EXPECT_EQ(seen.get_future().get(), callerNice);
}

// Records nothing: the test looks at threads, not pictures.
class NoSink final : public VideoSink {
  public:
    void present(const PlayerVideoFrame&) override {}
};

TEST_F(JobPriority, AnExportRunsBelowAPlayingPlayersThreads) {
    const std::string movie = test::makeFixture(
        "priority.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=4", "-c:v",
                         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    const std::map<int, int> before = threadNices();

    Player player;
    NoSink sink;
    player.setSoundOutput(std::make_unique<NullSoundOutput>(NullSoundOutput::Pace::Stepped));
    player.setVideoSink(&sink);
    auto item = PlayerItem::create(FileAsset::open(movie));
    player.replaceCurrentItem(item);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (item->status() == PlayerItem::Status::Unknown &&
           std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(item->status(), PlayerItem::Status::ReadyToPlay);
    player.play();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::set<int> playerThreads;
    for (const auto& [tid, nice] : threadNices())
        if (!before.count(tid)) playerThreads.insert(tid);
    ASSERT_FALSE(playerThreads.empty()) << "the player started no thread of its own";

    // While the export runs, its thread looks at every thread of the process.
    auto session = ExportSession::create(FileAsset::open(movie), ExportPreset::HighestQuality);
    session->outputPath = test::freshDir("priority") + "/out.mp4";
    session->outputFileType = filetype::MPEG4;
    std::promise<std::pair<int, std::map<int, int>>> seen;
    session->exportAsynchronously([&seen] {
        seen.set_value({job_priority::currentThreadNice(), threadNices()});
    });
    const auto [exportNice, during] = seen.get_future().get();
    EXPECT_EQ(session->status(), ExportStatus::Completed);
    EXPECT_EQ(exportNice, expectedJobNice(callerNice));
    for (const int tid : playerThreads) {
        if (!during.count(tid)) continue;  // a thread that has ended since
        EXPECT_EQ(during.at(tid), callerNice) << "player thread " << tid;
    }
    EXPECT_EQ(job_priority::currentThreadNice(), callerNice);
    player.pause();
}

}  // namespace
}  // namespace brindle
