// The places a fast cut copies from, judged against the keyframes ffprobe
// lists: on the file's own timeline, in every container, only the clean ones.
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Asset.h"
#include "CutPoints.h"
#include "Fixtures.h"
#include "Probe.h"

namespace brindle {
namespace {

// Uses the first video track only and returns nothing if there is none. Times are converted to
// seconds so they can be compared with ffprobe's.
std::vector<double> cutSeconds(const std::string& path) {
    const auto file = FileAsset::open(path);
    const auto tracks = file->tracksWithMediaType(MediaType::Video);
    if (tracks.empty()) return {};
    std::vector<double> seconds;
    for (const MediaTime& t : cutPoints(*file, tracks.front())) seconds.push_back(t.seconds());
    return seconds;
}

std::vector<std::string> movie(const std::string& codec, const std::string& params) {
    // `keyint=1000` with `scenecut=0` stops the encoder from adding keyframes of its own, so only
    // the four forced ones at 0, 1.32, 2.08 and 4.4 s exist. Three B-frames make decode order
    // differ from presentation order.
    return {"-f",
            "lavfi",
            "-i",
            "testsrc2=size=160x90:rate=25:duration=6",
            "-c:v",
            codec,
            params == "x264" ? "-x264-params" : "-x265-params",
            "keyint=1000:min-keyint=1:scenecut=0",
            "-force_key_frames",
            "0,1.32,2.08,4.4",
            "-bf",
            "3",
            "-pix_fmt",
            "yuv420p"};
}

TEST(CutPoints, AreTheKeyframesFfprobeListsInEveryContainer) {
    const std::string h264 = test::makeFixture("cut-points.mp4", movie("libx264", "x264"));
    // The copy into a transport stream is given a 1.4 s mux delay, which offsets its timestamps.
    // Cut points must still match the times ffprobe reports for that file.
    const std::string ts =
        test::makeFixture("cut-points.ts", {"-i", h264, "-c", "copy", "-muxdelay", "1.4"});
    const std::string mkv = test::makeFixture("cut-points.mkv", {"-i", h264, "-c", "copy"});
    const std::string hevc = test::makeFixture("cut-points-hevc.mp4", movie("libx265", "x265"));
    for (const std::string& path : {h264, ts, mkv, hevc}) {
        SCOPED_TRACE(path);
        const std::vector<double> probed = test::probeKeyframeTimes(path);
        ASSERT_EQ(probed.size(), 4u) << "the fixture's keyframes";
        const std::vector<double> points = cutSeconds(path);
        ASSERT_EQ(points.size(), probed.size());
        // Each cut point must lie within 1 ms of the probed keyframe at the same index, so the
        // order must match too.
        for (size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(points[i], probed[i], 0.001) << i;
    }
}

// Open groups: the recovery pictures are keyframes to the container, but a
// cut cannot start copying there. Pictures of another codec: no place at all.
TEST(CutPoints, OnlyCleanKeyframesAndOnlyCopyableCodecs) {
    // Open groups every 25 frames over 6 s give several keyframes, but only some of them can be
    // entered cleanly.
    const std::string open = test::makeFixture(
        "cut-points-open.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=6", "-c:v", "libx264",
         "-x264-params", "keyint=25:min-keyint=25:scenecut=0:open-gop=1", "-bf", "3", "-pix_fmt",
         "yuv420p"});
    const std::vector<double> probed = test::probeKeyframeTimes(open);
    const std::vector<double> points = cutSeconds(open);
    ASSERT_GT(probed.size(), 2u);
    ASSERT_FALSE(points.empty());
    // Some probed keyframes must be rejected, and every accepted point must be one of the probed
    // keyframes.
    EXPECT_LT(points.size(), probed.size()) << "recovery pictures are no cut points";
    for (double t : points)
        EXPECT_NE(std::find_if(probed.begin(), probed.end(),
                               [t](double k) { return std::abs(k - t) < 0.001; }),
                  probed.end())
            << t << " is no keyframe";

    const std::string mpeg4 = test::makeFixture(
        "cut-points-mpeg4.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=3", "-c:v", "mpeg4"});
    EXPECT_FALSE(test::probeKeyframeTimes(mpeg4).empty());
    // The MPEG-4 part 2 file does have keyframes, yet it yields no cut points at all.
    EXPECT_TRUE(cutSeconds(mpeg4).empty());
}

}  // namespace
}  // namespace brindle
