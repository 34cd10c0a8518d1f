// The Save of several parts of one file as the engine runs it for both front
// ends: one progress over every part, one stop, and what a stop leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Asset.h"
#include "Fixtures.h"
#include "PartsSave.h"
#include "Probe.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
constexpr auto kTimeout = std::chrono::seconds(180);

std::string movie() {
    return test::makeFixture(
        "parts-engine.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=12", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=12", "-c:v", "libx264", "-preset", "veryfast", "-g", "60",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

TimeRange seconds(double from, double to) {
    return TimeRange::fromStartEnd(MediaTime::fromSeconds(from), MediaTime::fromSeconds(to));
}

using brindle::test::urlOf;

// Three parts of the movie, every picture encoded again (slow enough to stop
// in the middle), to `destination`.
PartsSaveRequest threeParts(const std::string& destination, bool split) {
    PartsSaveRequest request;
    request.save.record = BLUnitPars::of(FileAsset::open(movie()), std::nullopt);
    request.save.tool = ToolIdentifier::VideoTrimmer;
    request.save.extension = "mp4";
    request.save.choices.fastCut = false;
    request.save.destination = urlOf(destination);
    request.parts = {seconds(1, 4), seconds(5, 8), seconds(8.5, 11.5)};
    request.split = split;
    return request;
}

struct SaveRun {
    std::vector<float> progress;
    std::optional<BLError> error;
};

// Runs the Save to its end; stops it at the first report at or past `stopAt`.
SaveRun runSave(const PartsSaveRequest& request, float stopAt = 2) {
    struct Shared {
        std::mutex mutex;
        SaveRun run;
        std::promise<void> done;
        std::shared_ptr<BLBool> stop = std::make_shared<BLBool>();
    };
    auto shared = std::make_shared<Shared>();
    auto finished = shared->done.get_future();
    PartsSave::start(
        request, shared->stop,
        [shared, stopAt](float value) {
            std::lock_guard lock(shared->mutex);
            shared->run.progress.push_back(value);
            if (value >= stopAt) shared->stop->setBoolValue(true);
        },
        [shared](std::optional<BLError> error) {
            std::lock_guard lock(shared->mutex);
            shared->run.error = std::move(error);
            shared->done.set_value();
        });
    if (finished.wait_for(kTimeout) != std::future_status::ready) {
        ADD_FAILURE() << "the Save did not end";
        return {};
    }
    // The last part's progress loop ends one pass after its completion.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(shared->mutex);
    return shared->run;
}

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const std::string& path) {
    return test::bytesOf(path).toStdString();
}

TEST(PartsSave, SplitNamesCountFromOneBeforeTheExtension) {
    struct Case {
        const char* destination;
        std::vector<const char*> names;
    };
    const std::vector<Case> cases{
        {"/d/cut.mp4", {"/d/cut-1.mp4", "/d/cut-2.mp4", "/d/cut-3.mp4"}},
        {"/d/my.clip.wav", {"/d/my.clip-1.wav", "/d/my.clip-2.wav", "/d/my.clip-3.wav"}},
        {"/d/plain", {"/d/plain-1", "/d/plain-2", "/d/plain-3"}},
    };
    for (const Case& c : cases) {
        const auto urls = PartsSave::splitDestinations(urlOf(c.destination), 3);
        ASSERT_EQ(urls.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(urls[i].toLocalFile().toStdString(), c.names[i]);
    }
}

TEST(PartsSave, JoinedPartsAreTheFilesRangesEndToEnd) {
    const PartsSaveRequest request = threeParts("/nowhere/x.mp4", false);
    const BLSaveRequest joined = PartsSave::joinedRequest(request.save, request.parts);
    ASSERT_TRUE(joined.record.timeRange);
    EXPECT_EQ(joined.record.timeRange->start, MediaTime::zero());
    EXPECT_NEAR(joined.record.timeRange->duration.seconds(), 9.0, 1e-9);
    EXPECT_NEAR(joined.record.asset->duration().seconds(), 9.0, 1e-9);
    EXPECT_EQ(joined.record.asset->sourceFiles(), request.save.record.asset->sourceFiles());
}

// Split: one progress rises through every part to the end, and the new
// files replace older ones of their names only once all are written.
TEST(PartsSave, SplitRunsEveryPartUnderOneRisingProgress) {
    const std::string dir = test::freshDir("parts-save-split");
    write(dir + "/cut-1.mp4", "older one");
    const SaveRun run = runSave(threeParts(dir + "/cut.mp4", true));
    ASSERT_FALSE(run.error) << run.error->summary();
    EXPECT_EQ(test::entriesOf(dir),
              (std::vector<std::string>{"cut-1.mp4", "cut-2.mp4", "cut-3.mp4"}));
    for (const char* name : {"/cut-1.mp4", "/cut-2.mp4", "/cut-3.mp4"})
        EXPECT_NEAR(test::probeDuration(test::ffprobe(dir + name)), 3.0, 1.0 / 30) << name;
    ASSERT_FALSE(run.progress.empty());
    for (size_t i = 1; i < run.progress.size(); ++i)
        ASSERT_GE(run.progress[i], run.progress[i - 1]) << "progress fell at report " << i;
    // Reports from within each part's third of the bar.
    for (int third = 0; third < 3; ++third) {
        const bool seen = std::any_of(run.progress.begin(), run.progress.end(), [&](float v) {
            return v > third / 3.0f && v < (third + 1) / 3.0f;
        });
        EXPECT_TRUE(seen) << "no report within part " << third + 1;
    }
    EXPECT_GT(run.progress.back(), 0.95f);
    EXPECT_LE(run.progress.back(), 1.0f);
}

// A stop in the second part: nothing this Save wrote is left, not even the
// complete first part, and the older files are as they were.
TEST(PartsSave, SplitStopLeavesOnlyTheOlderFiles) {
    const std::string dir = test::freshDir("parts-save-stop");
    write(dir + "/cut-1.mp4", "older one");
    write(dir + "/cut-3.mp4", "older three");
    const SaveRun run = runSave(threeParts(dir + "/cut.mp4", true), 0.45f);
    ASSERT_TRUE(run.error);
    EXPECT_TRUE(run.error->isStopped()) << run.error->summary();
    EXPECT_EQ(test::entriesOf(dir), (std::vector<std::string>{"cut-1.mp4", "cut-3.mp4"}));
    EXPECT_EQ(read(dir + "/cut-1.mp4"), "older one");
    EXPECT_EQ(read(dir + "/cut-3.mp4"), "older three");
    ASSERT_FALSE(run.progress.empty());
    EXPECT_LT(run.progress.back(), 2 / 3.0f) << "the third part ran";
}

// Joined: a stop leaves the older file as it was and nothing else.
TEST(PartsSave, JoinedStopLeavesTheOlderFile) {
    const std::string dir = test::freshDir("parts-save-joined-stop");
    write(dir + "/all.mp4", "older");
    const SaveRun run = runSave(threeParts(dir + "/all.mp4", false), 0.3f);
    ASSERT_TRUE(run.error);
    EXPECT_TRUE(run.error->isStopped()) << run.error->summary();
    EXPECT_EQ(test::entriesOf(dir), std::vector<std::string>{"all.mp4"});
    EXPECT_EQ(read(dir + "/all.mp4"), "older");
}

TEST(PartsSave, EmptyPartsAreRefused) {
    const std::string dir = test::freshDir("parts-save-empty");
    PartsSaveRequest none = threeParts(dir + "/x.mp4", false);
    none.parts.clear();
    PartsSaveRequest empty = threeParts(dir + "/x.mp4", true);
    empty.parts[1] = seconds(5, 5);
    for (const PartsSaveRequest& request : {none, empty}) {
        const SaveRun run = runSave(request);
        ASSERT_TRUE(run.error);
        EXPECT_FALSE(run.error->isStopped());
    }
    EXPECT_TRUE(test::entriesOf(dir).empty());
}

// Split, every part's name is checked: the source as the second part's name
// (or through a link) is refused before anything is written.
TEST(PartsSave, EveryPartNameIsCheckedAgainstTheSource) {
    const std::string dir = test::freshDir("parts-save-names");
    fs::copy_file(movie(), dir + "/cut-2.mp4");
    fs::create_symlink(dir + "/cut-2.mp4", dir + "/other-3.mp4");
    for (const char* name : {"/cut.mp4", "/other.mp4"}) {
        SCOPED_TRACE(name);
        PartsSaveRequest request = threeParts(dir + name, true);
        request.save.record.asset = FileAsset::open(dir + "/cut-2.mp4");
        const auto refused = PartsJob(request).checkDestination();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code, BLSaveJob::kDestinationIsSourceCode);
    }
    // A name beside them that is no source goes ahead.
    EXPECT_FALSE(PartsJob(threeParts(dir + "/new.mp4", true)).checkDestination());
    EXPECT_EQ(test::entriesOf(dir), (std::vector<std::string>{"cut-2.mp4", "other-3.mp4"}));
}

}  // namespace
}  // namespace brindle
