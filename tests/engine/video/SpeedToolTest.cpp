/*
 * Checks the speed tool's building blocks against real media. It covers the slider scale that
 * turns a position into a speed factor and the truncated and rounded forms shown to the user. It
 * also covers the preview composition that plays a whole movie at a factor and maps the selection
 * into preview time, the region clipper's conversion of a top-left region into a crop area, and
 * the refusal of sound tracks that hold no packets. Fixture files come from makeFixture or
 * makePipedFixture using lavfi sources, and ffprobe helpers act as the independent judge of what
 * those files contain. The last test reopens the tone movie by its path in scratchDir, so it calls
 * toneMovie first to make sure the file exists.
 */
#include <gtest/gtest.h>

#include <QRectF>

#include <optional>

#include "BLUnitKit.h"
#include "Fixtures.h"
#include "Probe.h"
#include "SpeedScale.h"
#include "VideoRecipes.h"

using namespace brindle;
using namespace brindle::test;

namespace {

MediaTime sec(double s) {
    return MediaTime::fromSeconds(s);
}

// 4 s, 160x120 test pattern with a 440 Hz tone.
std::shared_ptr<const Asset> toneMovie() {
    // The fixture name also becomes the file name in scratchDir, which later tests open directly
    // by that path.
    const std::string path =
        makeFixture("speed-tone-4s.mp4",
                    {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-f", "lavfi",
                     "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:v", "libx264",
                     "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    return FileAsset::open(path);
}

// The scale is pinned only at these positions. Each row follows one value from slider position to
// factor, to the kept one-decimal speed, to its label.
TEST(SpeedScale, PositionToFactorKeptAndShown) {
    struct Case {
        double position;
        double factor;  // what the scale reports
        double kept;    // the movie tool's one decimal, cut towards zero
        const char* text;
    };
    // Position 50 gives 3.55, which is kept as 3.5; rounding would have given 3.6. Position 41
    // gives 2.245, which is kept as 2.2.
    const Case cases[] = {
        {0, 0.1, 0.1, "0.1X"},         {20, 1.0, 1.0, "1.0X"},    {25, 1.2875, 1.2, "1.2X"},
        {40, 2.0, 2.0, "2.0X"},        {41, 2.245, 2.2, "2.2X"},  {50, 3.55, 3.5, "3.5X"},
        {60, 5.0, 5.0, "5.0X"},        {80, 10.0, 10.0, "10.0X"}, {90, 55.05, 55.0, "55.0X"},
        {100, 100.0, 100.0, "100.0X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const double factor = speed_scale::factorAt(c.position);
        EXPECT_NEAR(factor, c.factor, 1e-12);
        const double kept = speed_scale::truncatedSpeed(factor);
        EXPECT_DOUBLE_EQ(kept, c.kept);
        EXPECT_EQ(speed_scale::speedText(kept).toStdString(), c.text);
    }
    // A position beyond 100 gives 0.0, not a clamped 100.
    EXPECT_EQ(speed_scale::factorAt(100.5), 0.0) << "past the end of the scale";
}

TEST(SpeedScale, TruncationTextAndRounding) {
    struct Trunc {
        double in, out;
    };
    // 0.19 becomes 0.1 and 0.09 becomes 0.0, so digits after the first decimal are dropped, never
    // rounded. 99.99 therefore stays below 100.
    for (const Trunc& c : {Trunc{1.47, 1.4}, Trunc{1.0, 1.0}, Trunc{0.19, 0.1}, Trunc{3.55, 3.5},
                           Trunc{99.99, 99.9}, Trunc{0.09, 0.0}}) {
        SCOPED_TRACE(c.in);
        EXPECT_DOUBLE_EQ(speed_scale::truncatedSpeed(c.in), c.out);
    }
    struct Text {
        double speed;
        const char* text;
    };
    // The label always has exactly one decimal followed by X, even for whole numbers and for zero.
    for (const Text& c : {Text{1.4, "1.4X"}, Text{2.0, "2.0X"}, Text{100.0, "100.0X"},
                          Text{0.1, "0.1X"}, Text{12.3, "12.3X"}, Text{0.0, "0.0X"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(speed_scale::speedText(c.speed).toStdString(), c.text);
    }
    // The sound speed tool rounds halves away from zero.
    for (const Trunc& c : {Trunc{1.25, 1.3}, Trunc{0.04, 0.0}, Trunc{0.05, 0.1}, Trunc{1.24, 1.2},
                           Trunc{2.0, 2.0}, Trunc{99.96, 100.0}, Trunc{-1.25, -1.3}}) {
        SCOPED_TRACE(c.in);
        // 1.24 goes down to 1.2 while 1.25 goes up to 1.3, and -1.25 goes to -1.3. 99.96 carries
        // over into 100.0.
        EXPECT_DOUBLE_EQ(speed_scale::roundedSpeed(c.in), c.out);
    }
    // Rounding before formatting shows "1.3X", where truncatedSpeed would have shown "1.2X".
    EXPECT_EQ(speed_scale::speedText(speed_scale::roundedSpeed(1.25)).toStdString(), "1.3X");
}

TEST(SpeedPreview, WholeMovieScaledAndSelectionMapped) {
    const auto movie = toneMovie();
    ASSERT_TRUE(movie && movie->isReadable());
    // The length is taken from ffprobe so the engine's own duration is compared against an outside
    // measurement, within 0.05 s.
    const double length = probeDuration(ffprobe(scratchDir() + "/speed-tone-4s.mp4"));
    ASSERT_GT(length, 3.9);
    EXPECT_NEAR(movie->duration().seconds(), length, 0.05);

    struct Case {
        double speed;
        double from, to;  // the selection, movie time
        double previewFrom, previewTo;
        double at, sourceAt;  // a preview time and the movie time shown there
    };
    // The preview plays the whole movie at the given speed, so selection ends are divided by it.
    // At 2.0, the selection 1–3 s becomes 0.5–1.5 s, and preview time 1.0 shows movie time 2.0. At
    // 0.5, the selection becomes 2–6 s, and preview time 5.0 shows 2.5.
    const Case cases[] = {
        {2.0, 1.0, 3.0, 0.5, 1.5, 1.0, 2.0},
        {0.5, 1.0, 3.0, 2.0, 6.0, 5.0, 2.5},
        {4.0, 0.0, 4.0, 0.0, 1.0, 0.25, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        BLError error;
        const auto p = video_recipes::speedPreview(
            movie, TimeRange::fromStartEnd(sec(c.from), sec(c.to)), c.speed, &error);
        ASSERT_TRUE(p) << error.summary();
        // The preview asks for the Spectral pitch algorithm.
        EXPECT_EQ(p->pitch, TimePitchAlgorithm::Spectral);
        EXPECT_NEAR(p->composition->duration().seconds(), movie->duration().seconds() / c.speed,
                    1e-3);
        EXPECT_NEAR(p->selection.start.seconds(), c.previewFrom, 1e-3);
        EXPECT_NEAR(p->selection.end().seconds(), c.previewTo, 1e-3);
        // The composition must hold exactly one video track and one audio track, and the loop
        // below checks both of them.
        ASSERT_EQ(p->composition->tracksWithMediaType(MediaType::Video).size(), 1u);
        ASSERT_EQ(p->composition->tracksWithMediaType(MediaType::Audio).size(), 1u);
        for (const auto& track : p->composition->compositionTracks()) {
            SCOPED_TRACE(mediaTypeName(track->mediaType()));
            std::string why;
            EXPECT_TRUE(track->checkConsistency(&why)) << why;
            // The segment under the chosen preview time must carry media, not be empty, and must
            // map back to the expected movie time.
            const CompositionSegment* seg = track->segmentForTime(sec(c.at));
            ASSERT_TRUE(seg);
            ASSERT_FALSE(seg->isEmpty());
            EXPECT_NEAR(seg->sourceTimeAt(sec(c.at)).seconds(), c.sourceAt, 1e-3);
            // Every stretch of the track plays its source `speed` times as fast.
            for (const auto& s : track->segments()) {
                if (s.isEmpty()) continue;
                // Source length equals target length times speed. For example, at speed 4 a 1 s
                // target covers 4 s of movie.
                EXPECT_NEAR(s.sourceRange.duration.seconds(), s.target.duration.seconds() * c.speed,
                            1e-3);
            }
        }
    }
    BLError error;
    // A speed of zero gives no preview and sets error code 4097.
    EXPECT_FALSE(video_recipes::speedPreview(movie, TimeRange(sec(0), sec(1)), 0.0, &error));
    EXPECT_EQ(error.code, 4097);
}

// The region arrives measured from the top-left. The expected crop area keeps x and width but has
// y = height − y − h.
TEST(RegionClipper, CropAreaFromTopLeftRegion) {
    const auto plain = FileAsset::open(fixturePath(Fixture::Movie));  // 320x240
    // 320x180 coded, 180x320 upright.
    const auto rotated = FileAsset::open(fixturePath(Fixture::RotatedMovie));
    ASSERT_TRUE(plain && rotated);
    struct Case {
        const char* name;
        const Asset& asset;
        QRectF region;
        std::optional<QRectF> expected;
    };
    // For the plain movie, 240 − 20 − 90 = 130, and the bottom-right region gives 240 − 120 − 120
    // = 0. Rejected regions reach past an edge (161 + 160 = 321 > 320, 200 + 41 = 241 > 240), have
    // no width, or start at negative x. Rotated regions are measured against the upright 180x320
    // size, so 320 − 40 − 120 = 160, and a 320-wide region does not fit.
    const Case cases[] = {
        {"inside", *plain, QRectF(10, 20, 160, 90), QRectF(10, 130, 160, 90)},
        {"whole picture", *plain, QRectF(0, 0, 320, 240), QRectF(0, 0, 320, 240)},
        {"bottom-right corner", *plain, QRectF(160, 120, 160, 120), QRectF(160, 0, 160, 120)},
        {"one pixel past the right", *plain, QRectF(161, 0, 160, 10), std::nullopt},
        {"past the bottom", *plain, QRectF(0, 200, 10, 41), std::nullopt},
        {"far outside", *plain, QRectF(300, 0, 100, 100), std::nullopt},
        {"no width", *plain, QRectF(10, 10, 0, 10), std::nullopt},
        {"left of the picture", *plain, QRectF(-1, 0, 10, 10), std::nullopt},
        {"rotated inside", *rotated, QRectF(20, 40, 100, 120), QRectF(20, 160, 100, 120)},
        {"rotated whole", *rotated, QRectF(0, 0, 180, 320), QRectF(0, 0, 180, 320)},
        {"rotated: the coded size does not fit", *rotated, QRectF(0, 0, 320, 180), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        const auto area = video_recipes::cropAreaFromTopLeft(c.asset, c.region, &why);
        // A failure must come with a non-empty reason, and a success must match the rectangle
        // exactly.
        ASSERT_EQ(area.has_value(), c.expected.has_value()) << why.toStdString();
        if (area) {
            EXPECT_EQ(*area, *c.expected);
        } else {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

// Matroska written to a pipe with a sound track that never gets a packet (and a
// second, real one when `withTone`).
std::string emptySoundMovie(bool withTone) {
    // anullsrc with d=0 produces a stereo sound stream that never receives a packet. The maps keep
    // the order: picture, empty sound, then the optional tone.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
                                     "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo:d=0"};
    if (withTone) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=2"});
    args.insert(args.end(), {"-map", "0:v", "-map", "1:a"});
    if (withTone) args.insert(args.end(), {"-map", "2:a"});
    args.insert(args.end(),
                {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-f", "matroska"});
    // The two variants use different names so both files can exist side by side.
    return makePipedFixture(withTone ? "empty-and-tone.mkv" : "empty-sound.mkv", args);
}

TEST(BLUnitKit, EmptySoundTracksAreNoSound) {
    const std::string empty = emptySoundMovie(false);
    const std::string mixed = emptySoundMovie(true);
    // The judge: the files do carry sound streams, and the first has no packets.
    const QJsonObject probe = ffprobe(empty);
    ASSERT_EQ(probeStreamCount(probe, "audio"), 1);
    // The stream index is read from the probe rather than assumed, because probePacketEnds groups
    // packets by stream index.
    const int soundIndex = probeStream(probe, "audio").value("index").toInt();
    EXPECT_EQ(probePacketEnds(empty).count(soundIndex), 0u) << "the sound track has packets";
    ASSERT_EQ(probeStreamCount(ffprobe(mixed), "audio"), 2);

    BLError error;
    // When the only sound track is empty, the result is null with code 4098 and the "no audio
    // track" message.
    EXPECT_EQ(BLUnitKit::makeAudioComposition(FileAsset::open(empty), &error), nullptr);
    EXPECT_EQ(error.code, 4098);
    EXPECT_EQ(error.localizedDescription(), "Operation failed. This video has no audio track.");

    BLError none;
    // With the tone alongside, the composition keeps only the tone track, which lasts about 2 s.
    const auto sound = BLUnitKit::makeAudioComposition(FileAsset::open(mixed), &none);
    ASSERT_TRUE(sound);
    ASSERT_EQ(sound->tracks().size(), 1u) << "the empty track was kept";
    EXPECT_NEAR(sound->duration().seconds(), 2.0, 0.05);
}

}  // namespace

// A selection in whole seconds (as brindle-cli reads --from 2 --to 4) is laid
// into exactly its length / k, as one counted in 1/600 s is.
TEST(SpeedRecord, SelectionInWholeSecondsScalesExactly) {
    // Called only for its side effect of writing the tone movie. The returned asset is discarded.
    toneMovie();
    BLError error;
    auto item = BLModel::create(
        QUrl::fromLocalFile(QString::fromStdString(scratchDir() + "/speed-tone-4s.mp4")),
        BLModelType::video, false, &error);
    ASSERT_TRUE(item);
    struct Case {
        TimeRange selection;
        double speed;
        double length;
    };
    // Here the second TimeRange argument is a length, as the expected results show. Start 1 s with
    // length 3 s gives 1.5 s at speed 2 and 0.75 s at speed 4. The same span counted as 600/600
    // and 1800/600 gives 1.5 s. Length 3 s at speed 0.5 gives 6 s.
    const Case cases[] = {
        {TimeRange(MediaTime(1, 1), MediaTime(3, 1)), 2.0, 1.5},
        {TimeRange(MediaTime(1, 1), MediaTime(3, 1)), 4.0, 0.75},
        {TimeRange(MediaTime(600, 600), MediaTime(1800, 600)), 2.0, 1.5},
        {TimeRange(MediaTime(0, 1), MediaTime(3, 1)), 0.5, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // Every case reuses the same item and only replaces its cut range.
        item->cutRange = c.selection;
        BLUnitPars record;
        ASSERT_TRUE(video_recipes::speedRecord(*item, c.speed, {}, record, &error));
        // EXPECT_DOUBLE_EQ requires an exact scaled length, not one within a tolerance.
        EXPECT_DOUBLE_EQ(record.asset->duration().seconds(), c.length);
    }
}
