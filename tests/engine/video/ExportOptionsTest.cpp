/*
 * Checks ExportOptions, the code behind the export panel: which option parts each tool shows, the
 * scale pop-up's factors, the GIF loop value and the "W x H" dimension text. The dimension-text
 * cases are also checked against real output. Each source is cut to 0.2 s and saved through
 * BLSaveJob (or converted to GIF by BLUnitKitOC). The text is then compared with the size ffprobe
 * reads from the written file. The helpers build fixtures, the per-tool requests and a blocking
 * save with a timeout.
 */
#include <QJsonObject>
#include <QRectF>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BLSaveJob.h"
#include "BLUnitKit.h"
#include "BLUnitKitOC.h"
#include "ExportOptions.h"
#include "Fixtures.h"
#include "Probe.h"
#include "VideoRecipes.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using Part = ExportOptionPart;

// Bounds each blocking save; when it runs out, save returns an operationFailed error instead of
// waiting forever.
constexpr auto kTimeout = std::chrono::seconds(60);

// A fifth of a second of test pattern: enough for a few frames to measure.
std::string pattern(const std::string& size) {
    // The size is part of the fixture's name, so each size gets its own file; 25 fps for 0.2 s
    // gives five frames.
    return test::makeFixture(
        "options-" + size + ".mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=0.2", "-c:v", "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

std::string rotated() {
    // The movie behind the "turned a quarter" cases, whose upright size is what dimensionText is
    // given.
    return test::fixturePath(test::Fixture::RotatedMovie);
}

std::string outPath(const std::string& name) {
    const std::string path = test::scratchDir() + "/options-out-" + name;
    // Removing any earlier output means a failed save cannot pass by leaving a previous run's file
    // for ffprobe to read.
    fs::remove(path);
    return path;
}

using brindle::test::urlOf;

// The movie's first fifth of a second, as a tool holds it.
std::shared_ptr<BLModel> itemOf(const std::string& path) {
    BLError error;
    auto item = BLModel::create(urlOf(path), BLModelType::video, false, &error);
    EXPECT_TRUE(item) << path << ": " << error.summary();
    // MediaTime(1, 5) is 0.2 s, the fixtures' whole length; a null item is returned untouched so
    // the caller's ASSERT_TRUE stops the case.
    if (item) item->cutRange = TimeRange(MediaTime::zero(), MediaTime(1, 5));
    return item;
}

// The save of `item` by `tool` at `factor` (the region clipper keeping
// `crop`), as the window and brindle-cli make it.
BLSaveRequest requestFor(const std::shared_ptr<BLModel>& item, ToolIdentifier tool, double factor,
                         const QRectF& crop, const std::string& destination) {
    BLSaveRequest request;
    request.tool = tool;
    request.factor = factor;
    request.extension = "mp4";
    request.destination = urlOf(destination);
    // Tools without a case of their own, including the trimmer, get the trimmer's record; the
    // factor, not the record, carries the scale for them.
    switch (tool) {
        case ToolIdentifier::VideoJoiner: {
            request.record = video_recipes::joinerRecord(video_recipes::joinedComposition({item}));
            break;
        }
        case ToolIdentifier::SpeedChanger: {
            BLError error;
            // speedRecord fills request.record through its out parameter at speed 1.0; a failure
            // is only recorded, and the request is still returned.
            EXPECT_TRUE(
                video_recipes::speedRecord(*item, 1.0, SoundSettings{}, request.record, &error))
                << error.summary();
            break;
        }
        case ToolIdentifier::RegionClipper:
            request.record = video_recipes::regionClipperRecord(*item, crop, SoundSettings{});
            break;
        default:
            request.record = video_recipes::trimmerRecord(*item, SoundSettings{});
    }
    return request;
}

// Runs the save and waits for it; the error, or a timeout's.
std::optional<BLError> save(const BLSaveRequest& request) {
    // The promise is shared with the completion callback, so it stays alive if the job finishes
    // after save has already given up on a timeout.
    auto done = std::make_shared<std::promise<std::optional<BLError>>>();
    auto finished = done->get_future();
    // A fresh BLBool that is never set, so nothing asks the job to stop; no progress function is
    // passed.
    BLSaveJob::start(request, std::make_shared<BLBool>(), nullptr,
                     [done](std::optional<BLError> error) { done->set_value(std::move(error)); });
    if (finished.wait_for(kTimeout) != std::future_status::ready)
        return BLError::operationFailed("the save did not finish in time");
    return finished.get();
}

// "W x H" of the first picture stream ffprobe finds, which must be upright
// (no display matrix) for its stored size to be the size seen.
std::string probedDimensions(const std::string& path) {
    // An empty stream object means ffprobe found no video, and the returned text can then never
    // match a dimension text.
    const QJsonObject stream = test::probeStream(test::ffprobe(path), "video");
    if (stream.isEmpty()) return "no picture stream";
    // The written file must carry no rotation, so its stored width and height are the size a
    // viewer sees.
    EXPECT_EQ(test::probeRotation(stream), 0) << path;
    return std::to_string(stream["width"].toInt()) + " x " +
           std::to_string(stream["height"].toInt());
}

// The plain, unrounded product, with %0.0f rounding to the nearest pixel; for example 642 x 362 at
// 0.5 gives "321 x 181".
std::string productText(QSizeF size, double factor) {
    return QString::asprintf("%0.0f x %0.0f", size.width() * factor, size.height() * factor)
        .toStdString();
}

std::string dimensionText(QSizeF upright, double factor, ToolIdentifier tool) {
    return ExportOptions::dimensionText(upright, factor, tool).toStdString();
}

// Tools are cast from their integer values 0 to 13; tools 12 and 13 show no option parts at all.
TEST(ExportOptions, PartsForEachTool) {
    struct Case {
        int tool;
        std::vector<Part> parts;  // bottom first
    };
    const std::vector<Case> cases = {
        {0, {Part::Scale, Part::Format, Part::Cut}},
        {1, {Part::Format}},  // the sound tools choose among the sound formats
        {2, {Part::Scale, Part::Format, Part::Cut}},
        {3, {Part::Scale, Part::Format}},
        {4, {Part::Format}},
        {5, {Part::Gif, Part::Scale}},
        {6, {Part::Format}},
        {7, {Part::Format}},
        {8, {Part::Format}},
        {9, {Part::Format}},
        {10, {Part::Format}},
        {11, {Part::Format}},
        {12, {}},
        {13, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tool " + std::to_string(c.tool));
        EXPECT_EQ(ExportOptions::partsFor(static_cast<ToolIdentifier>(c.tool)), c.parts);
    }
}

// Compared as exact floats, largest first, as the pop-up lists them.
TEST(ExportOptions, ScaleFactorsInPopUpOrder) {
    const std::vector<float> expected{1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f,
                                      0.4f, 0.3f, 0.2f, 0.1f, 0.05f};
    EXPECT_EQ(ExportOptions::scaleFactors(), expected);
}

// repeatForever gives 0 whatever the count; otherwise the count passes through, except 0, which
// becomes -1, and 65535 is kept as is.
TEST(ExportOptions, GifLoopValues) {
    struct Case {
        bool repeatForever;
        int count;
        int loop;
    };
    for (const Case c : {Case{true, 0, 0}, Case{true, 3, 0}, Case{false, 0, -1}, Case{false, 3, 3},
                         Case{false, 65535, 65535}}) {
        SCOPED_TRACE(std::to_string(c.repeatForever) + ", " + std::to_string(c.count));
        EXPECT_EQ(ExportOptions::gifLoopValue(c.repeatForever, c.count), c.loop);
    }
}

// The factors are float literals widened to double, as the pop-up's values arrive; 0.05f is not
// exactly 0.05, yet 1920 x 1080 must still read "96 x 54".
TEST(ExportOptions, DimensionTextOfPlainSizes) {
    struct Case {
        QSizeF upright;
        double factor;
        ToolIdentifier tool;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{1280, 720}, 0.5f, ToolIdentifier::VideoTrimmer, "640 x 360"},
        {{1920, 1080}, 0.05f, ToolIdentifier::VideoTrimmer, "96 x 54"},
        {{1920, 1080}, 0.05f, ToolIdentifier::ConvertToGif, "96 x 54"},
        {{1280, 720}, 1.0f, ToolIdentifier::VideoJoiner, "1280 x 720"},
        {{1920, 1080}, 1.0f, ToolIdentifier::SpeedChanger, "1920 x 1080"},
        {{1920, 1080}, 0.5f, ToolIdentifier::SpeedChanger, "960 x 540"},
        {{0, 0}, 0.5f, ToolIdentifier::VideoTrimmer, "0 x 0"},
        {{0, 0}, 1.0f, ToolIdentifier::ConvertToGif, "0 x 0"},
        // Sound tools write no picture.
        {{1280, 720}, 1.0f, ToolIdentifier::AudioExtractor, "0 x 0"},
        {{1280, 720}, 1.0f, ToolIdentifier::AudioMixer, "0 x 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " from tool " + std::to_string(int(c.tool)));
        EXPECT_EQ(dimensionText(c.upright, c.factor, c.tool), c.text);
    }
}

// Each case is really exported, and the text must equal what ffprobe reads from the result. Where
// roundingMatters is set, the text must also differ from the plain product. For example, for 642 x
// 362 at 0.5 it must not read "321 x 181".
TEST(ExportOptions, DimensionTextIsTheWrittenMoviesSize) {
    struct Case {
        const char* name;
        std::string source;
        ToolIdentifier tool;
        float factor;  // as the scale pop-up holds it
        // The plain product does not give the written size, so the case
        // shows the text following the export's rounding.
        bool roundingMatters;
        QRectF crop = {};  // the region clipper's region (bottom-left origin)
    };
    const std::vector<Case> cases = {
        {"odd halves", pattern("642x362"), ToolIdentifier::VideoTrimmer, 0.5f, true},
        {"single-precision factor just under a whole pixel", pattern("650x370"),
         ToolIdentifier::VideoTrimmer, 0.7f, true},
        {"joined", pattern("642x362"), ToolIdentifier::VideoJoiner, 0.3f, true},
        {"turned a quarter, scaled", rotated(), ToolIdentifier::VideoTrimmer, 0.7f, false},
        {"turned a quarter, own size", rotated(), ToolIdentifier::VideoTrimmer, 1.0f, false},
        {"smallest scale", pattern("1920x1080"), ToolIdentifier::VideoTrimmer, 0.05f, false},
        // The speed tool at 1.0 keeps the picture's own size.
        {"speed tool at its own size", pattern("1920x1080"), ToolIdentifier::SpeedChanger, 1.0f,
         false},
        // The region clipper's panel has no scale; the size given is the region's.
        {"odd region", pattern("642x362"), ToolIdentifier::RegionClipper, 1.0f, true,
         QRectF(10, 20, 101, 61)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = itemOf(c.source);
        ASSERT_TRUE(item);
        // A default QRectF is empty, so only the region clipper's case uses its region (101 x 61);
        // every other case uses the asset's upright video size.
        const QSizeF upright =
            c.crop.isEmpty() ? BLUnitKit::videoSize(*item->asset) : c.crop.size();
        // Numbering the outputs keeps one case's file from being read by another.
        const std::string out = outPath("movie-" + std::to_string(n++) + ".mp4");
        const auto error = save(requestFor(item, c.tool, c.factor, c.crop, out));
        ASSERT_FALSE(error) << error->summary();

        // Computed from the same upright size and factor the save was given, so any difference
        // comes from the export's rounding.
        const std::string text = dimensionText(upright, c.factor, c.tool);
        EXPECT_EQ(text, probedDimensions(out));
        if (c.roundingMatters) {
            EXPECT_NE(text, productText(upright, c.factor));
        }
    }
}

// The GIF route writes through BLUnitKitOC instead of BLSaveJob, and its text is checked against
// the written GIF in the same way.
TEST(ExportOptions, DimensionTextIsTheWrittenGifsSize) {
    struct Case {
        const char* name;
        std::string source;
        float factor;
    };
    const std::vector<Case> cases = {
        // 195 x 111 after scaling: GIF frames keep odd sizes.
        {"odd product", pattern("650x370"), 0.3f},
        {"turned a quarter", rotated(), 0.7f},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = itemOf(c.source);
        ASSERT_TRUE(item);
        const QSizeF upright = BLUnitKit::videoSize(*item->asset);
        const std::string out = outPath("gif-" + std::to_string(n++) + ".gif");
        bool finished = false;
        BLError error;
        BLUnitKitOC::convertVAssetToGif(
            item->asset, item->cutRange, std::make_shared<BLBool>(), c.factor, 0.05,
            ExportOptions::gifLoopValue(true, 0), urlOf(out), false, nullptr,
            [&](bool ok) { finished = ok; }, &error);
        // finished is true only if the callback ran and reported success; the error's summary
        // explains a failure.
        ASSERT_TRUE(finished) << error.summary();

        // Looped forever (gifLoopValue(true, 0), which is 0), scaled by the case's factor, and
        // measured the same way as the movies.
        const std::string text = dimensionText(upright, c.factor, ToolIdentifier::ConvertToGif);
        EXPECT_EQ(text, probedDimensions(out));
    }
    // Where the movie route rounds to even pixels, the GIF does not.
    EXPECT_NE(dimensionText({650, 370}, 0.3f, ToolIdentifier::ConvertToGif),
              dimensionText({650, 370}, 0.3f, ToolIdentifier::VideoTrimmer));
}

}  // namespace
}  // namespace brindle
