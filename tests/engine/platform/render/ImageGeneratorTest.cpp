/*
 * Checks ImageGenerator's pictures against the ffmpeg tool's decode of the same fixture movies,
 * comparing them by PSNR against kSamePicture. Each test opens a fixture asset and builds a
 * generator. It sets the generator's tolerances, maximumSize or appliesPreferredTrackTransform,
 * then calls copyImageAtTime. It checks the picture's size, the actual time reported through the
 * optional out pointer, and, on failure, the BLError filled in through the other pointer. Zero
 * tolerances on both sides ask for exactly the frame that is on screen at the requested time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Fixtures.h"
#include "ImageGenerator.h"
#include "Pictures.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// Decoded the same way, a picture matches ffmpeg's far above this; the test
// pattern's neighbouring frames differ by about 24 dB.
constexpr double kSamePicture = 35.0;
// At 25 fps this is 0.04 s. It sets a time half a frame before the end, and the expected start of
// the last frame, one frame before the duration.
constexpr double kFrame = 1.0 / 25;  // the test movies' frame length

// With both tolerances zero, the reported actual time must be the start of the frame showing at
// the requested time, not any nearby frame.
ImageGenerator exactGenerator(const std::shared_ptr<const Asset>& asset) {
    ImageGenerator generator(asset);
    generator.requestedTimeToleranceBefore = MediaTime::zero();
    generator.requestedTimeToleranceAfter = MediaTime::zero();
    return generator;
}

std::shared_ptr<const Asset> open(Fixture f) {
    return FileAsset::open(fixturePath(f));
}

// Each time is decoded twice. A fresh generator checks it in isolation. One shared generator takes
// the times in the listed order, which jumps backward (2.0 to 0.48) and repeats 2.0, so reusing
// one generator must give the same pictures as starting afresh.
TEST(ImageGenerator, FrameAtATimeIsFfmpegsFrameThere) {
    const auto asset = open(Fixture::Movie);
    // The times a fresh generator is asked for, then the same times again on
    // one generator in this order (forward, backward, repeated).
    const std::vector<double> times = {0.0, 1.0, 2.0, 0.48, 2.0, 2.52, 1.2};
    // The references are decoded once up front, one per time, indexed alongside `times`.
    std::vector<QImage> reference;
    for (double t : times) reference.push_back(ffmpegPictureAt(fixturePath(Fixture::Movie), t));
    ImageGenerator shared = exactGenerator(asset);
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(times[i]);
        ImageGenerator fresh = exactGenerator(asset);
        std::optional<BLError> error;
        MediaTime actual;
        // Every listed time lies on a 1/25 s frame start (0.48 is frame 12, 2.52 is frame 63, 1.2
        // is frame 30), so the actual time must equal the request to 1e-6.
        const QImage a = fresh.copyImageAtTime(MediaTime::fromSeconds(times[i]), &actual, &error);
        ASSERT_FALSE(a.isNull()) << (error ? error->detail : "");
        EXPECT_EQ(a.size(), QSize(320, 240));
        EXPECT_NEAR(actual.seconds(), times[i], 1e-6);
        EXPECT_GT(psnr(a, reference[i]), kSamePicture);
        // Only the picture is checked for the shared generator; no actual time or error is asked
        // for.
        const QImage b = shared.copyImageAtTime(MediaTime::fromSeconds(times[i]));
        EXPECT_GT(psnr(b, reference[i]), kSamePicture);
    }
}

TEST(ImageGenerator, ZeroToleranceGivesThePictureOnScreenBetweenFrames) {
    const auto asset = open(Fixture::Movie);
    const std::string path = fixturePath(Fixture::Movie);
    // 1.02 s lies between the frames at 1.00 and 1.04: the one at 1.00 shows.
    ImageGenerator generator = exactGenerator(asset);
    MediaTime actual;
    // 1.02 s is frame 25.5, so with no tolerance the frame starting at 1.00 (frame 25) is the one
    // reported.
    const QImage picture = generator.copyImageAtTime(MediaTime::fromSeconds(1.02), &actual);
    EXPECT_NEAR(actual.seconds(), 1.0, 1e-6);
    EXPECT_GT(psnr(picture, ffmpegPictureAt(path, 1.0)), kSamePicture);
    // Neighbouring frames score about 24 dB apart, below kSamePicture, so this proves the
    // comparison can tell frame 25 from frame 26.
    EXPECT_LT(psnr(picture, ffmpegPictureAt(path, 1.04)), kSamePicture);

    // A tolerance after the time lets the next frame stand in.
    generator.requestedTimeToleranceAfter = MediaTime::fromSeconds(0.03);
    // The window is now 1.51 to 1.55 s around 1.52. The generator may return any frame inside it,
    // so the check below allows up to 0.03 s of difference.
    generator.requestedTimeToleranceBefore = MediaTime::fromSeconds(0.01);
    const QImage later = generator.copyImageAtTime(MediaTime::fromSeconds(1.52), &actual);
    EXPECT_NEAR(actual.seconds(), 1.52, 0.03 + 1e-6);
    // The reference is taken at the reported time rather than at 1.52, because that is the frame
    // the generator chose.
    EXPECT_GT(psnr(later, ffmpegPictureAt(path, actual.seconds())), kSamePicture);
}

TEST(ImageGenerator, TimesAtOrPastTheEndGiveTheLastFrame) {
    const auto asset = open(Fixture::Movie);
    const std::string path = fixturePath(Fixture::Movie);
    // `-sseof -0.2` decodes only the last 0.2 s of the file, so the last picture in `tail` is the
    // movie's final frame.
    const auto tail = ffmpegPictures({"-sseof", "-0.2", "-i", path});
    ASSERT_FALSE(tail.empty());
    const double duration = asset->duration().seconds();
    // Half a frame before the end, at the end, and 5 s past it all must give the last frame. For a
    // 3 s movie, that frame starts at 2.96.
    for (double t : {duration - kFrame / 2, duration, duration + 5}) {
        SCOPED_TRACE(t);
        ImageGenerator generator(asset);
        generator.requestedTimeToleranceBefore = MediaTime::fromSeconds(0.01);
        // A 0.01 s window on each side, yet even at duration + 5 the last frame is still expected.
        generator.requestedTimeToleranceAfter = MediaTime::fromSeconds(0.01);
        MediaTime actual;
        std::optional<BLError> error;
        const QImage picture =
            generator.copyImageAtTime(MediaTime::fromSeconds(t), &actual, &error);
        ASSERT_FALSE(picture.isNull()) << (error ? error->detail : "");
        EXPECT_NEAR(actual.seconds(), duration - kFrame, 1e-6);
        EXPECT_GT(psnr(picture, tail.back()), kSamePicture);
    }
}

TEST(ImageGenerator, MaximumSizeScalesDownAndKeepsTheAspect) {
    const auto asset = open(Fixture::Movie);  // 320 x 240
    struct Case {
        QSizeF maximum;
        QSize expected;
    };
    // Each maximum is fitted while keeping 4:3 and never enlarging. An empty size keeps 320x240.
    // 256x256 is width-bound (0.8), giving 256x192. 160x1000 gives 160x120. A zero width leaves
    // width free, so height 60 (0.25) gives 80x60. 1000x1000 stays at 320x240.
    const std::vector<Case> cases = {
        {QSizeF(), QSize(320, 240)},           {QSizeF(256, 256), QSize(256, 192)},
        {QSizeF(160, 1000), QSize(160, 120)},  {QSizeF(0, 60), QSize(80, 60)},
        {QSizeF(1000, 1000), QSize(320, 240)},
    };
    // One full-size reference is scaled per case. The 25 dB bar is lower than kSamePicture because
    // two different scalers produced the pictures.
    const QImage full = ffmpegPictureAt(fixturePath(Fixture::Movie), 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.width());
        ImageGenerator generator = exactGenerator(asset);
        generator.maximumSize = c.maximum;
        const QImage picture = generator.copyImageAtTime(MediaTime::fromSeconds(1.0));
        EXPECT_EQ(picture.size(), c.expected);
        // Scaled, it is still the same picture.
        EXPECT_GT(
            psnr(picture, full.scaled(c.expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
            25.0);
    }
}

TEST(ImageGenerator, PreferredTransformTurnsThePictureUpright) {
    const auto asset = open(Fixture::RotatedMovie);  // 320 x 180 coded, turned 90 degrees
    const std::string path = fixturePath(Fixture::RotatedMovie);
    struct Case {
        bool upright;
        QSizeF maximum;
        QSize expected;
        std::vector<std::string> ffmpegArgs;
    };
    // Turned upright, the 320x180 coded picture is 180x320; the reference then relies on ffmpeg's
    // own rotation. Unturned, `-noautorotate` keeps ffmpeg's reference coded too. 90x160 is the
    // upright picture halved.
    const std::vector<Case> cases = {
        {true, QSizeF(), QSize(180, 320), {}},  // ffmpeg turns it upright by itself
        {false, QSizeF(), QSize(320, 180), {"-noautorotate"}},
        {true, QSizeF(90, 160), QSize(90, 160), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.width());
        ImageGenerator generator = exactGenerator(asset);
        generator.appliesPreferredTrackTransform = c.upright;
        generator.maximumSize = c.maximum;
        const QImage picture = generator.copyImageAtTime(MediaTime::fromSeconds(1.0));
        ASSERT_EQ(picture.size(), c.expected);
        QImage reference = ffmpegPictureAt(path, 1.0, c.ffmpegArgs);
        // Only the size-limited case differs from the reference size, so only it is rescaled, and
        // it is held to the lower bar below.
        if (reference.size() != c.expected)
            reference =
                reference.scaled(c.expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_GT(psnr(picture, reference), c.maximum.isEmpty() ? kSamePicture : 25.0);
    }
}

TEST(ImageGenerator, FailuresAreErrorsNotEmptyPictures) {
    struct Case {
        const char* name;
        std::shared_ptr<const Asset> asset;
    };
    // Four ways to fail: a text file, audio with no picture, a picture track that cannot be
    // decoded, and a null asset. Each must give a null picture plus an error, never an empty
    // picture alone.
    const std::vector<Case> cases = {
        {"not media", open(Fixture::TextAsMp4)},
        {"sound only", open(Fixture::Wav)},
        {"undecodable", FileAsset::open(undecodableMovie())},
        {"no asset", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageGenerator generator(c.asset);
        std::optional<BLError> error;
        // The actual-time pointer is null here, so copyImageAtTime must accept a missing out
        // parameter.
        const QImage picture =
            generator.copyImageAtTime(MediaTime::fromSeconds(0.5), nullptr, &error);
        EXPECT_TRUE(picture.isNull());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, "com.brindle");
        EXPECT_FALSE(error->detail.empty());
    }
    // The undecodable movie is otherwise a readable asset with a picture track.
    const auto undecodable = FileAsset::open(undecodableMovie());
    EXPECT_TRUE(undecodable->isReadable());
    EXPECT_EQ(undecodable->tracksWithMediaType(MediaType::Video).size(), 1u);
}

}  // namespace
