/*
 * Checks that FileAsset::openMemory, given a fixture's bytes, describes the same format, duration,
 * timeline origin and tracks as FileAsset::open does for the same file on disk. It does this for
 * every media, broken and unstated-length fixture. A file the opener cannot read must also be
 * unreadable from memory, with a non-empty reason. Two more tests check that the bytes decide the
 * format regardless of the name hint, and that an empty span gives the empty-file error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Asset.h"
#include "Fixtures.h"

namespace brindle {
namespace {

using test::Fixture;

// Views the QByteArray's storage as bytes without copying, so the span is valid only while `bytes`
// lives unchanged; each caller keeps the array in a const local for the whole call.
std::span<const uint8_t> spanOf(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

// The same file read from memory and from disk must describe the same
// tracks; the file opener is judged against ffprobe elsewhere.
class AssetMemoryTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(AssetMemoryTest, DescribesTheBytesAsTheFileOpenerDescribesTheFile) {
    const std::string path = test::fixturePath(GetParam());
    const QByteArray bytes = test::bytesOf(path);
    const auto fromFile = FileAsset::open(path);
    const auto fromMemory = FileAsset::openMemory(spanOf(bytes), test::fixtureName(GetParam()));

    // Readability must agree before any field is compared, because the field checks below only
    // mean something for a readable pair; the memory load error is streamed so a mismatch shows
    // why the bytes failed.
    ASSERT_EQ(fromMemory->isReadable(), fromFile->isReadable()) << fromMemory->loadError();
    if (!fromFile->isReadable()) {
        EXPECT_FALSE(fromMemory->loadError().empty());
        return;
    }
    EXPECT_TRUE(fromMemory->loadError().empty()) << fromMemory->loadError();
    EXPECT_EQ(fromMemory->formatName(), fromFile->formatName());
    EXPECT_EQ(fromMemory->duration(), fromFile->duration());
    EXPECT_EQ(fromMemory->timelineOrigin(), fromFile->timelineOrigin());
    const auto& a = fromMemory->trackList();
    const auto& b = fromFile->trackList();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        EXPECT_EQ(a[i].trackID, b[i].trackID);
        EXPECT_EQ(a[i].streamIndex, b[i].streamIndex);
        EXPECT_EQ(a[i].mediaType, b[i].mediaType);
        EXPECT_EQ(a[i].codec, b[i].codec);
        EXPECT_EQ(a[i].timeRange, b[i].timeRange);
        EXPECT_EQ(a[i].naturalSize, b[i].naturalSize);
        EXPECT_EQ(a[i].preferredTransform, b[i].preferredTransform);
        EXPECT_EQ(a[i].nominalFrameRate, b[i].nominalFrameRate);
        EXPECT_EQ(a[i].sampleRate, b[i].sampleRate);
        EXPECT_EQ(a[i].channelCount, b[i].channelCount);
        EXPECT_EQ(a[i].losslessBits, b[i].losslessBits);
    }
    // Nothing on disk lies behind it, so nothing may try to export it.
    EXPECT_TRUE(fromMemory->path().empty());
    EXPECT_TRUE(fromMemory->sourceFiles().empty());
    EXPECT_FALSE(fromMemory->isExportable());
}

// Joins the three fixture lists so that broken files and files with no stated length are compared
// as well as playable ones.
std::vector<Fixture> allFixtures() {
    std::vector<Fixture> all = test::mediaFixtures();
    for (auto list : {test::brokenFixtures(), test::unstatedLengthFixtures()})
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AssetMemoryTest, ::testing::ValuesIn(allFixtures()),
                         [](const auto& info) { return test::fixtureName(info.param); });

TEST(AssetMemoryOpenTest, TheBytesDecideTheFormatNotTheNameHint) {
    const QByteArray wav = test::bytesOf(test::fixturePath(Fixture::Wav));
    // An empty hint, a hint naming another container and one with no extension must all still be
    // read as a single-track WAV.
    for (const std::string hint : {"", "sound.mp4", "sound"}) {
        SCOPED_TRACE("hint '" + hint + "'");
        const auto asset = FileAsset::openMemory(spanOf(wav), hint);
        ASSERT_TRUE(asset->isReadable()) << asset->loadError();
        EXPECT_EQ(asset->formatName(), "wav");
        EXPECT_EQ(asset->tracksWithMediaType(MediaType::Audio).size(), 1u);
    }
}

TEST(AssetMemoryOpenTest, NoBytesIsAnEmptyFile) {
    // An empty span must not be handed on as a file to probe; it is unreadable with its own fixed
    // message.
    const auto none = FileAsset::openMemory({}, "empty.mp4");
    EXPECT_FALSE(none->isReadable());
    EXPECT_EQ(none->loadError(), "the file is empty");
}

}  // namespace
}  // namespace brindle
