/*
 * Checks FileAsset::open against ffprobe. For each media fixture, the asset's duration, its
 * per-type track counts and each track's stream, codec, size, frame rate, rotation, sample rate
 * and channels must match what ffprobe reports, within a tolerance taken from the probe. Other
 * tests use the ffmpeg tool to build files in a scratch directory. These check that a 90-degree
 * rotation sends the picture where ffmpeg shows it, and that files with no stated length get track
 * ranges ending at their last packet rather than at a guessed length. Unreadable inputs must give
 * an empty, non-exportable asset with a reason.
 */
#include "Asset.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>
#include <QRectF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Probe.h"

namespace brindle {
namespace {

using test::Fixture;

// Finds the ffprobe stream whose "index" equals `index`; a stream without the key reads as -1, and
// no match returns an empty object, which callers test with isEmpty.
QJsonObject streamWithIndex(const QJsonObject& probe, int index) {
    for (const QJsonValue& stream : probe.value("streams").toArray())
        if (stream.toObject().value("index").toInt(-1) == index) return stream.toObject();
    return {};
}

class AssetMediaTest : public ::testing::TestWithParam<Fixture> {
  protected:
    // Every step asserts, so an unreadable fixture or a non-positive tolerance ends SetUp with a
    // fatal failure and gtest then skips the test body, which never touches a null asset_.
    void SetUp() override {
        path_ = test::fixturePath(GetParam());
        probe_ = test::ffprobe(path_);
        ASSERT_FALSE(probe_.isEmpty()) << "ffprobe cannot read " << path_;
        tolerance_ = test::probeTolerance(probe_);
        ASSERT_GT(tolerance_, 0);
        asset_ = FileAsset::open(path_);
        ASSERT_NE(asset_, nullptr);
        ASSERT_TRUE(asset_->isReadable()) << path_ << ": " << asset_->loadError();
    }

    std::string path_;
    QJsonObject probe_;
    // Allowed difference in seconds for durations and range edges, taken from the probe and
    // required to be positive.
    double tolerance_ = 0;
    std::shared_ptr<FileAsset> asset_;
};

TEST_P(AssetMediaTest, DurationAndTrackCountsMatchFfprobe) {
    EXPECT_TRUE(asset_->isExportable());
    EXPECT_TRUE(asset_->loadError().empty()) << asset_->loadError();
    EXPECT_NEAR(asset_->duration().seconds(), test::probeDuration(probe_), tolerance_);
    EXPECT_EQ(asset_->tracksWithMediaType(MediaType::Video).size(),
              size_t(test::probeStreamCount(probe_, "video")));
    EXPECT_EQ(asset_->tracksWithMediaType(MediaType::Audio).size(),
              size_t(test::probeStreamCount(probe_, "audio")));
    // The total must equal the video count plus the audio count, so a track of any other media
    // type makes this fail.
    EXPECT_EQ(asset_->tracks().size(), asset_->tracksWithMediaType(MediaType::Video).size() +
                                           asset_->tracksWithMediaType(MediaType::Audio).size());
}

TEST_P(AssetMediaTest, EachTrackDescribesItsStreamAsFfprobeDoes) {
    std::set<int> streamsSeen;
    for (const AssetTrack& track : asset_->tracks()) {
        SCOPED_TRACE("track " + std::to_string(track.trackID) + ", stream " +
                     std::to_string(track.streamIndex));
        const QJsonObject stream = streamWithIndex(probe_, track.streamIndex);
        ASSERT_FALSE(stream.isEmpty()) << "no such stream in the file";
        // insert's .second is false for an index already in the set, which catches two tracks
        // mapped onto one stream.
        EXPECT_TRUE(streamsSeen.insert(track.streamIndex).second) << "two tracks on one stream";
        EXPECT_EQ(mediaTypeName(track.mediaType),
                  stream.value("codec_type").toString().toStdString());
        EXPECT_EQ(track.codec, stream.value("codec_name").toString().toStdString());
        const QJsonValue streamDuration = stream.value("duration");
        // Some containers give no per-stream duration, so a duration is compared only when ffprobe
        // states one.
        if (!streamDuration.isUndefined()) {
            EXPECT_NEAR(track.timeRange.duration.seconds(), test::probeNumber(streamDuration),
                        tolerance_);
        }
        if (track.mediaType == MediaType::Video) {
            EXPECT_EQ(track.naturalSize,
                      QSizeF(stream.value("width").toInt(), stream.value("height").toInt()));
            // avg_frame_rate is a rational string parsed by probeRational; 1e-3 frames per second
            // covers the rounding between the two.
            EXPECT_NEAR(track.nominalFrameRate, test::probeRational(stream.value("avg_frame_rate")),
                        1e-3);
            EXPECT_EQ(track.rotationDegrees, test::probeRotation(stream));
        } else {
            EXPECT_EQ(track.sampleRate, int(test::probeNumber(stream.value("sample_rate"))));
            EXPECT_EQ(track.channelCount, stream.value("channels").toInt());
        }
    }
}

TEST_P(AssetMediaTest, TrackIdsAreUniqueAndRangesLieWithinTheAsset) {
    const double duration = asset_->duration().seconds();
    std::set<int32_t> ids;
    for (const AssetTrack& track : asset_->tracks()) {
        SCOPED_TRACE("track " + std::to_string(track.trackID));
        // Id 0 is never given to a track, which is why looking up 0 must find nothing at the end
        // of the test.
        EXPECT_NE(track.trackID, 0);
        EXPECT_TRUE(ids.insert(track.trackID).second) << "duplicate id";
        const std::optional<AssetTrack> found = asset_->trackWithID(track.trackID);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->streamIndex, track.streamIndex);
        ASSERT_TRUE(track.timeRange.isValid()) << track.timeRange.toString();
        EXPECT_GT(track.timeRange.duration.seconds(), 0);
        // A start may lie up to the tolerance before zero, and an end up to the tolerance past the
        // asset duration.
        EXPECT_GE(track.timeRange.start.seconds(), -tolerance_);
        EXPECT_LE(track.timeRange.end().seconds(), duration + tolerance_);
    }
    EXPECT_FALSE(asset_->trackWithID(0).has_value());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AssetMediaTest, ::testing::ValuesIn(test::mediaFixtures()),
                         [](const auto& info) { return test::fixtureName(info.param); });

TEST(AssetTest, TwoSoundTracksAreTwoTracks) {
    const auto asset = FileAsset::open(test::fixturePath(Fixture::TwoAudioMovie));
    ASSERT_TRUE(asset->isReadable()) << asset->loadError();
    const std::vector<AssetTrack> audio = asset->tracksWithMediaType(MediaType::Audio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_NE(audio[0].trackID, audio[1].trackID);
    EXPECT_NE(audio[0].streamIndex, audio[1].streamIndex);
    EXPECT_EQ(asset->tracksWithMediaType(MediaType::Video).size(), 1u);
}

// Each failure message carries the other coordinate so the failing point can be identified.
void expectNear(QPointF actual, QPointF expected, double tolerance) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << "y " << actual.y();
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << "x " << actual.x();
}

TEST(AssetTest, RotatedMovieIsUprightThroughItsPreferredTransform) {
    const std::string path = test::fixturePath(Fixture::RotatedMovie);
    const QJsonObject stream = test::probeStream(test::ffprobe(path), "video");
    ASSERT_EQ(test::probeRotation(stream), 90) << "the fixture lacks its display matrix";

    const auto asset = FileAsset::open(path);
    ASSERT_TRUE(asset->isReadable()) << asset->loadError();
    const std::vector<AssetTrack> video = asset->tracksWithMediaType(MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    const AssetTrack& track = video[0];
    EXPECT_EQ(track.rotationDegrees, 90);
    // Natural 320x180 becomes a presentation size of 180x320; mapping the whole natural frame must
    // fill exactly the upright rectangle from the origin.
    EXPECT_EQ(track.naturalSize, QSizeF(320, 180));
    EXPECT_EQ(track.presentationSize(), QSizeF(180, 320));
    const QRectF upright = track.preferredTransform.mapRect(QRectF(0, 0, 320, 180));
    expectNear(upright.topLeft(), QPointF(0, 0), 1e-9);
    expectNear(upright.bottomRight(), QPointF(180, 320), 1e-9);
    // A quarter turn counterclockwise: the natural top-left corner ends at the bottom-left.
    expectNear(track.preferredTransform.map(QPointF(0, 0)), QPointF(0, 320), 1e-9);
    // The natural bottom-right corner (320,180) must land at the upright top-right (180,0); with
    // (0,0) going to (0,320) this fixes the map as x' = y, y' = 320 - x.
    expectNear(track.preferredTransform.map(QPointF(320, 180)), QPointF(180, 0), 1e-9);
}

// Where the ffmpeg tool itself puts the top-left corner of a rotated picture:
// a red box there is decoded upright, and our transform must send it to the same place.
TEST(AssetTest, PreferredTransformAgreesWithWhatFfmpegShows) {
    // Three ffmpeg runs: draw a 40x40 red box at the top-left of a black 320x180 clip, copy the
    // stream with rotate=90 metadata, then decode one frame of the rotated file to raw RGB.
    const std::string dir = test::scratchDir();
    const std::string plain = dir + "/red-box-plain.mp4";
    const std::string rotated = dir + "/red-box-rotated.mp4";
    const std::string frame = dir + "/red-box-frame.rgb";
    constexpr int kWidth = 320, kHeight = 180, kBox = 40;
    test::runFfmpeg({"-f", "lavfi", "-i", "color=c=black:size=320x180:rate=25:duration=1", "-vf",
                     "drawbox=x=0:y=0:w=40:h=40:color=red:t=fill", "-c:v", "libx264", "-pix_fmt",
                     "yuv420p", plain});
    test::runFfmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated});
    test::runFfmpeg(
        {"-i", rotated, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", frame});
    // Stops if any earlier check in this test has failed, so the frame file is not read after a
    // failed ffmpeg run.
    ASSERT_FALSE(::testing::Test::HasFailure());

    QFile file(QString::fromStdString(frame));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rgb = file.readAll();
    // ffmpeg shows the picture upright: 180 wide, 320 high.
    ASSERT_EQ(rgb.size(), kWidth * kHeight * 3);
    // The upright frame swaps the natural sizes: rows 180 pixels wide, 320 rows high.
    const int uprightWidth = kHeight, uprightHeight = kWidth;
    double sumX = 0, sumY = 0;
    int red = 0;
    for (int y = 0; y < uprightHeight; ++y) {
        for (int x = 0; x < uprightWidth; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(rgb.constData()) +
                            3 * (y * uprightWidth + x);
            // Loose thresholds, so red pixels shifted by the lossy yuv420p encode still count.
            if (p[0] > 150 && p[1] < 100 && p[2] < 100) {
                // Adding 0.5 takes each pixel's centre, so the means give the box centroid; a box
                // filling x 0-40 and y 280-320 gives about (20,300).
                sumX += x + 0.5;
                sumY += y + 0.5;
                ++red;
            }
        }
    }
    // Requires more than half of the box's 1600 pixels, that is over 800, to be found red.
    ASSERT_GT(red, kBox * kBox / 2) << "no red box in ffmpeg's picture";
    const QPointF shown(sumX / red, sumY / red);
    // The bottom-left corner of the upright picture.
    EXPECT_LT(shown.x(), kBox);
    EXPECT_GT(shown.y(), uprightHeight - kBox);

    const auto asset = FileAsset::open(rotated);
    ASSERT_TRUE(asset->isReadable()) << asset->loadError();
    const std::vector<AssetTrack> video = asset->tracksWithMediaType(MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].presentationSize(), QSizeF(uprightWidth, uprightHeight));
    // The natural box centre (20,20) goes through x' = y, y' = 320 - x to (20,300), which must be
    // within 3 pixels of the measured centroid.
    expectNear(video[0].preferredTransform.map(QPointF(kBox / 2.0, kBox / 2.0)), shown, 3);
}

// ---- Files whose container states no length ----

// Joined headerless MP3s, a slow one and then a fast one: the length guessed
// from the first one's bit rate is about 110 s, while 20 s play.
std::string joinedHeaderlessMp3() {
    // Reuses the file when it already exists, so it is built once per scratch directory.
    const std::string path = test::scratchDir() + "/asset-joined-headerless.mp3";
    if (QFile::exists(QString::fromStdString(path))) return path;
    // Each part is 10 s of a 220 Hz sine written with no Xing header and no ID3v2 tag, so nothing
    // in the file states its length.
    auto part = [](const std::string& name, const std::string& rate) {
        return test::makeFixture(
            name, {"-f", "lavfi", "-i", "sine=f=220:d=10:r=44100", "-b:a", rate, "-c:a",
                   "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"});
    };
    QByteArray bytes;
    // The parts are joined byte for byte: 10 s at 32 kbit/s is about 40 kB and 10 s at 320 kbit/s
    // about 400 kB, and 440 kB read at 4 kB/s gives the 110 s guess.
    for (const std::string& p : {part("asset-32k.mp3", "32k"), part("asset-320k.mp3", "320k")}) {
        QFile in(QString::fromStdString(p));
        if (!in.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << p;
        bytes += in.readAll();
    }
    QFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path;
    return path;
}

TEST(AssetTest, WithoutAStatedLengthEachTrackEndsWithItsLastPacket) {
    // Our times are exact; ffprobe prints packet times rounded to its time base.
    constexpr double kExact = 1e-3;
    struct Case {
        const char* name;
        std::string path;
        bool guessed;  // ffprobe gives a length guessed from the bit rate instead of none
    };
    const std::vector<Case> cases = {
        {"live WebM", test::fixturePath(Fixture::LiveWebm), false},
        {"piped Matroska", test::fixturePath(Fixture::PipedMatroska), false},
        // The sound is not in the end of the file at all.
        {"live WebM whose sound stops at 1 s",
         test::makePipedFixture(
             "asset-short-sound.webm",
             {"-f",        "lavfi",      "-i",        "testsrc2=size=320x240:rate=25:duration=4",
              "-f",        "lavfi",      "-i",        "sine=duration=1",
              "-c:v",      "libvpx-vp9", "-b:v",      "1M",
              "-deadline", "realtime",   "-cpu-used", "8",
              "-c:a",      "libopus",    "-live",     "1",
              "-f",        "webm"}),
         false},
        {"joined headerless MP3s", joinedHeaderlessMp3(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject probe = test::ffprobe(c.path);
        ASSERT_FALSE(probe.isEmpty()) << "ffprobe cannot read " << c.path;
        // Maps each stream index to the end time of that stream's last packet.
        const std::map<int, double> ends = test::probePacketEnds(c.path);
        ASSERT_FALSE(ends.empty());
        // Times are taken relative to the file's start time, as the asset's ranges are, and the
        // expected length is the latest packet end over all streams.
        const double origin = test::probeStartTime(probe);
        double length = 0;
        for (const auto& [stream, end] : ends) length = std::max(length, end - origin);
        // First proves the file is a real test case: either ffprobe's guessed length is more than
        // 10 s off, or ffprobe gives no length at all (NaN).
        if (c.guessed)
            ASSERT_GT(std::abs(test::probeDuration(probe) - length), 10) << "not a wrong guess";
        else
            ASSERT_TRUE(std::isnan(test::probeDuration(probe))) << "the file states a length";

        const auto asset = FileAsset::open(c.path);
        ASSERT_TRUE(asset->isReadable()) << asset->loadError();
        // The asset must have exactly one track per stream that has packets.
        EXPECT_EQ(asset->tracks().size(), ends.size());
        for (const AssetTrack& track : asset->tracks()) {
            SCOPED_TRACE("stream " + std::to_string(track.streamIndex));
            ASSERT_EQ(ends.count(track.streamIndex), 1u);
            const QJsonObject stream = streamWithIndex(probe, track.streamIndex);
            // Start follows the stream's start_time and end follows its last packet, so a sound
            // that stops at 1 s ends at 1 s rather than at the file's end.
            EXPECT_NEAR(track.timeRange.start.seconds(),
                        test::probeNumber(stream.value("start_time")) - origin, kExact);
            EXPECT_NEAR(track.timeRange.end().seconds(), ends.at(track.streamIndex) - origin,
                        kExact);
        }
        // The asset length is the latest track end, about 20 s for the joined MP3s rather than
        // ffprobe's guess of about 110 s.
        EXPECT_NEAR(asset->duration().seconds(), length, kExact);
    }
}

TEST(AssetTest, UnusableFilesAreUnreadableWithAReason) {
    std::vector<std::string> paths;
    // Broken fixtures plus a path that does not exist and a directory; none of these may come back
    // as null or with any tracks.
    for (Fixture fixture : test::brokenFixtures()) paths.push_back(test::fixturePath(fixture));
    paths.push_back(test::scratchDir() + "/no-such-file.mp4");
    paths.push_back(test::scratchDir());  // a folder
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const auto asset = FileAsset::open(path);
        ASSERT_NE(asset, nullptr);
        EXPECT_FALSE(asset->isReadable());
        EXPECT_FALSE(asset->isExportable());
        EXPECT_FALSE(asset->loadError().empty());
        EXPECT_TRUE(asset->tracks().empty());
        EXPECT_TRUE(asset->tracksWithMediaType(MediaType::Video).empty());
        EXPECT_TRUE(asset->tracksWithMediaType(MediaType::Audio).empty());
    }
}

}  // namespace
}  // namespace brindle
