/*
 * Tests VideoRenderer, which turns an asset or composition over a time range, optionally through a
 * VideoComposition, into 4:2:0 frames pulled one at a time with next(). Table-driven cases declare
 * the expected output size, frame rate and frame count. For chosen ticks they also name which
 * source frame, through which ffmpeg filters, or black must appear. Rendered frames are compared
 * with the ffmpeg tool's decode by luma PSNR or per-plane mean difference. Further tests cover
 * cancelling through a StopToken, sources without video, a file deleted after opening, and damaged
 * files, where rendering must end or go on but never hang.
 */
#include "VideoRenderer.h"

#include <QByteArray>
#include <QFile>
#include <QRect>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "Composition.h"
#include "Fixtures.h"

namespace brindle {
namespace {

using test::Fixture;

MediaTime sec(double s) {
    return MediaTime::fromSeconds(s);
}
// Takes a start and a duration, not an end: span(1.0, 0.5) covers 1.0 to 1.5 s.
TimeRange span(double start, double duration) {
    return TimeRange(sec(start), sec(duration));
}

// The luma plane of a picture: enough to tell pictures apart.
struct Luma {
    int width = 0;
    int height = 0;
    // Row-major with no padding, width * height bytes, so two pictures compare byte for byte.
    std::vector<uint8_t> y;
};

// Copies row by row because linesize can exceed width. Dropping the padding makes the result
// comparable with a raw ffmpeg file.
Luma lumaOf(const AVFrame* f) {
    Luma l{f->width, f->height, {}};
    l.y.reserve(size_t(f->width) * f->height);
    for (int row = 0; row < f->height; ++row) {
        const uint8_t* line = f->data[0] + ptrdiff_t(row) * f->linesize[0];
        l.y.insert(l.y.end(), line, line + f->width);
    }
    return l;
}

// 16 is the luma of black in limited-range 8-bit video. Gaps are compared against this.
Luma blackLuma(int w, int h) {
    return Luma{w, h, std::vector<uint8_t>(size_t(w) * h, 16)};
}

double psnr(const Luma& a, const Luma& b) {
    if (a.width != b.width || a.height != b.height || a.y.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.y.size(); ++i) {
        const double d = double(a.y[i]) - b.y[i];
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / a.y.size()));
}

// Frame `index` of `path` as the ffmpeg tool decodes it (turned upright the
// way the tool does by default), through `vf` when given, at `w` x `h`.
Luma referenceFrame(const std::string& path, int index, const std::string& vf, int w, int h) {
    // A per-call counter gives each reference its own file, so one reference never overwrites
    // another within a run.
    static int counter = 0;
    const std::string out = test::scratchDir() + "/vr-ref-" + std::to_string(counter++) + ".yuv";
    // Selects frame number `index`. The comma inside eq() is escaped so the filter chain does not
    // split there.
    std::string filters = "select=eq(n\\," + std::to_string(index) + ")";
    if (!vf.empty()) filters += "," + vf;
    // Passthrough keeps the selected frame's timing instead of duplicating or dropping frames to a
    // rate, and only that one frame is written.
    test::runFfmpeg({"-i", path, "-vf", filters, "-fps_mode", "passthrough", "-frames:v", "1", "-f",
                     "rawvideo", "-pix_fmt", "yuv420p", out});
    QFile file(QString::fromStdString(out));
    Luma l;
    if (!file.open(QIODevice::ReadOnly)) return l;
    const QByteArray bytes = file.readAll();
    // Needs a whole 4:2:0 picture, w * h * 3 / 2 bytes (115200 for 320x240), though only the first
    // w * h luma bytes are kept. Anything shorter gives an empty Luma, which the callers'
    // assertions catch.
    if (bytes.size() < qsizetype(w) * h * 3 / 2) return l;
    l.width = w;
    l.height = h;
    l.y.assign(bytes.begin(), bytes.begin() + qsizetype(w) * h);
    return l;
}

// Made once per scratch directory and reused by every case that names it: a 160x160, 25 fps,
// one-second clip.
std::string squareClip() {
    const std::string path = test::scratchDir() + "/vr-square.mp4";
    if (!QFile::exists(QString::fromStdString(path)))
        test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x160:rate=25:duration=1", "-c:v",
                         "libx264", "-pix_fmt", "yuv420p", path});
    return path;
}

std::shared_ptr<FileAsset> openFile(const std::string& path) {
    auto asset = FileAsset::open(path);
    // EXPECT rather than ASSERT, because the function returns a value; the asset is returned even
    // when unreadable, so later checks report the failure too.
    EXPECT_TRUE(asset->isReadable()) << path << ": " << asset->loadError();
    return asset;
}

// Lays pieces (path, source start, duration; an empty path is a gap) end to end.
std::shared_ptr<Composition> joined(
    const std::vector<std::tuple<std::string, double, double>>& parts) {
    auto comp = Composition::create();
    double at = 0;
    // `at` is the composition time where the next piece goes. `start` is used only by real pieces;
    // a gap takes just its duration.
    for (const auto& [path, start, duration] : parts) {
        if (path.empty())
            comp->insertEmptyTimeRange(span(at, duration));
        else
            EXPECT_FALSE(comp->insertTimeRange(span(start, duration), openFile(path), sec(at)));
        at += duration;
    }
    return comp;
}

// `area` is given in `sourceSize` coordinates with the origin at the bottom-left, as the crop
// cases' expected ffmpeg filters show.
VideoComposition crop(QSizeF sourceSize, QRectF area, QSizeF renderSize) {
    VideoComposition vc;
    vc.handler = VideoComposition::Handler::Crop;
    vc.sourceSize = sourceSize;
    vc.cropArea = area;
    vc.renderSize = renderSize;
    return vc;
}

// Only the render size, plus optionally a frame duration, is set. With the default invalid
// duration, the cases expect the source's 25 fps.
VideoComposition plain(QSizeF renderSize, MediaTime frameDuration = MediaTime::invalid()) {
    VideoComposition vc;
    vc.renderSize = renderSize;
    vc.frameDuration = frameDuration;
    return vc;
}

// What the frame at `tick` must show: frame `sourceFrame` of `path` (through
// `vf`), or black when `path` is empty.
struct Expect {
    // An Expect with only a tick means black; the remaining fields default to empty.
    Expect(int64_t tick, std::string path = {}, int sourceFrame = 0, std::string vf = {})
        : tick(tick), path(std::move(path)), sourceFrame(sourceFrame), vf(std::move(vf)) {}
    int64_t tick;
    std::string path;
    int sourceFrame;
    std::string vf;
};

struct RenderCase {
    const char* name;
    // `options` and `expects` are functions, so opening files and running ffmpeg happen when a
    // test runs, not when the case table is built at registration.
    std::function<VideoRenderer::Options()> options;
    QSize size;
    AVRational rate;
    int64_t frames;
    std::function<std::vector<Expect>()> expects;
};

std::string movie() {
    return test::fixturePath(Fixture::Movie);
}
std::string silent() {
    return test::fixturePath(Fixture::SilentMovie);
}

VideoRenderer::Options fileOptions(const std::string& path, TimeRange range,
                                   std::optional<VideoComposition> vc = std::nullopt) {
    // Positional fields: asset, time range, optional video composition, and a default-constructed
    // last member.
    return {openFile(path), range, vc, {}};
}

VideoRenderer::Options compositionOptions(std::shared_ptr<Composition> comp,
                                          std::optional<VideoComposition> vc = std::nullopt) {
    const TimeRange range(MediaTime::zero(), comp->duration());
    return {std::move(comp), range, vc, {}};
}

// Source material is 25 fps throughout, so frame n of a source lies at n / 25 s.
const std::vector<RenderCase>& renderCases() {
    static const std::vector<RenderCase> cases = {
        {"TrimStartsOnSourceFrame",
         [] { return fileOptions(movie(), span(1.0, 1.0)); },
         QSize(320, 240),
         {25, 1},
         25,
         [] {
             // The range starts at 1.0 s, so tick 0 is source frame 25 and tick 24 (1.96 s) is
             // frame 49.
             return std::vector<Expect>{{0, movie(), 25}, {24, movie(), 49}};
         }},
        // Ticks between source frames show the one before.
        {"OffGridTrimShowsLatestEarlierFrame",
         [] { return fileOptions(movie(), span(1.01, 0.5)); },
         QSize(320, 240),
         {25, 1},
         13,
         [] {
             // Tick 0 at 1.01 s shows frame 25 (1.00), tick 1 at 1.05 shows 26 (1.04), and tick 12
             // at 1.49 shows 37 (1.48). The 0.5 s range is 12.5 frames, and the count is 13.
             return std::vector<Expect>{{0, movie(), 25}, {1, movie(), 26}, {12, movie(), 37}};
         }},
        {"RangeToEndOfFileShowsLastFrame",
         [] { return fileOptions(silent(), span(2.0, 1.0)); },
         QSize(320, 240),
         {25, 1},
         25,
         [] {
             // Ticks map to source frames 50 through 74, so the last tick shows frame 74.
             return std::vector<Expect>{{0, silent(), 50}, {24, silent(), 74}};
         }},
        {"RotatedTrackIsUpright",
         [] { return fileOptions(test::fixturePath(Fixture::RotatedMovie), span(0, 2.0)); },
         QSize(180, 320),
         {25, 1},
         50,
         [] {
             const std::string rotated = test::fixturePath(Fixture::RotatedMovie);
             // The expected size is 180x320 because the track is turned; the reference relies on
             // ffmpeg turning it the same way.
             return std::vector<Expect>{{10, rotated, 10}, {49, rotated, 49}};
         }},
        // Bottom-left (40, 30) 160x120 is top-left (40, 90).
        {"CropKeepsBottomLeftOriginArea",
         [] {
             return fileOptions(movie(), span(0, 1.0),
                                crop({320, 240}, {40, 30, 160, 120}, {160, 120}));
         },
         QSize(160, 120),
         {25, 1},
         25,
         [] {
             // Top-left y = 240 − 30 − 120 = 90.
             return std::vector<Expect>{{5, movie(), 5, "crop=160:120:40:90"}};
         }},
        {"CropMadeForLargerPictureScalesFirst",
         [] {
             return fileOptions(movie(), span(0, 1.0),
                                crop({640, 480}, {100, 60, 320, 240}, {320, 240}));
         },
         QSize(320, 240),
         {25, 1},
         25,
         [] {
             // The 640x480 sourceSize means the 320x240 picture is first doubled. The crop's
             // top-left y is then 480 − 60 − 240 = 180.
             return std::vector<Expect>{{5, movie(), 5, "scale=640:480,crop=320:240:100:180"}};
         }},
        {"CropOutsideThePictureIsClamped",
         [] {
             return fileOptions(movie(), span(0, 1.0),
                                crop({320, 240}, {240, -20, 160, 120}, {80, 100}));
         },
         QSize(80, 100),
         {25, 1},
         25,
         [] {
             // The area spans x 240–400 and y −20–100 from the bottom. Clamped to the picture,
             // that is x 240–320 (width 80) and y 0–100. Its top-left y is 240 − 100 = 140.
             return std::vector<Expect>{{5, movie(), 5, "crop=80:100:240:140"}};
         }},
        {"ScaleHalvesThePicture",
         [] {
             VideoComposition vc;
             vc.handler = VideoComposition::Handler::Scale;
             vc.factor = 0.5;
             vc.sourceSize = {320, 240};
             vc.renderSize = {160, 120};
             return fileOptions(movie(), span(0, 1.0), vc);
         },
         QSize(160, 120),
         {25, 1},
         25,
         [] {
             // A factor of 0.5 on 320x240 gives 160x120.
             return std::vector<Expect>{{5, movie(), 5, "scale=160:120"}};
         }},
        // 164x120 holds the 4:3 picture at 160x120 with 2-pixel bars.
        {"OddRenderSizeRoundsToEven",
         [] {
             return fileOptions(movie(), span(0, 1.0), plain({163.2, 120.6}));
         },
         QSize(164, 120),
         {25, 1},
         25,
         [] {
             // 163.2 goes to the nearest even 164 and 120.6 to 120. Fitting 4:3 into height 120
             // gives 160 wide, leaving (164 − 160) / 2 = 2 pixels each side.
             return std::vector<Expect>{{5, movie(), 5, "scale=160:120,pad=164:120:2:0"}};
         }},
        {"TinyRenderSizeIsAtLeastTwoPixels",
         [] {
             // Only the size is checked: 0.6x1.4 becomes 2x2, and 0.2 s at 25 fps is 5 frames. No
             // pictures are compared.
             return fileOptions(movie(), span(0, 0.2), plain({0.6, 1.4}));
         },
         QSize(2, 2),
         {25, 1},
         5,
         [] { return std::vector<Expect>{}; }},
        {"CompositionFrameDurationDropsFrames",
         [] {
             return fileOptions(movie(), span(0, 1.0), plain({320, 240}, MediaTime(1, 10)));
         },
         QSize(320, 240),
         {10, 1},
         10,
         [] {
             // At 10 fps, tick 3 is 0.3 s, which is source frame 7.5, so frame 7 shows. Tick 9 is
             // 0.9 s, frame 22.5, so frame 22 shows.
             return std::vector<Expect>{{3, movie(), 7}, {9, movie(), 22}};
         }},
        // The square clip is fitted to 240x240 between 40-pixel bars.
        {"OtherAspectIsLetterboxed",
         [] {
             return compositionOptions(joined({{silent(), 0, 1.0}, {squareClip(), 0, 1.0}}));
         },
         QSize(320, 240),
         {25, 1},
         50,
         [] {
             // The 160x160 clip fills height 240 as 240x240, with bars of (320 − 240) / 2 = 40.
             // Tick 35 is 1.4 s, which is 0.4 s into the clip, frame 10.
             return std::vector<Expect>{{10, silent(), 10},
                                        {35, squareClip(), 10, "scale=240:240,pad=320:240:40:0"}};
         }},
        {"HalfDurationShowsEveryOtherFrame",
         [] {
             auto comp = joined({{movie(), 0, 2.0}});
             // Two seconds of source now play in one, so each tick steps two source frames: tick 7
             // is frame 14 and tick 24 is frame 48.
             EXPECT_FALSE(comp->scaleTimeRange(span(0, 2.0), sec(1.0)));
             return compositionOptions(comp);
         },
         QSize(320, 240),
         {25, 1},
         25,
         [] {
             return std::vector<Expect>{
                 {0, movie(), 0}, {1, movie(), 2}, {7, movie(), 14}, {24, movie(), 48}};
         }},
        {"GapIsBlack",
         [] {
             return compositionOptions(
                 joined({{movie(), 0, 1.0}, {"", 0, 1.0}, {movie(), 1.0, 1.0}}));
         },
         QSize(320, 240),
         {25, 1},
         75,
         [] {
             // Ticks 25 through 49 fall in the gap and are black. The third piece starts at source
             // 1.0 s, so tick 50 is frame 25 and tick 74 is frame 49.
             return std::vector<Expect>{
                 {10, movie(), 10}, {25, ""}, {49, ""}, {50, movie(), 25}, {74, movie(), 49}};
         }},
        // The second piece lies before where the decoder stopped: it seeks back.
        {"EarlierPieceOfSameFileSeeksBack",
         [] {
             return compositionOptions(joined({{silent(), 2.0, 1.0}, {silent(), 0, 1.0}}));
         },
         QSize(320, 240),
         {25, 1},
         50,
         [] {
             // Tick 24 ends the first piece at frame 74. Tick 25 must go back to frame 0 of the
             // same file.
             return std::vector<Expect>{{24, silent(), 74}, {25, silent(), 0}, {49, silent(), 24}};
         }},
    };
    return cases;
}

// Failures name the case rather than dumping its bytes.
void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

class VideoRendererRenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(VideoRendererRenderTest, FramesMatchTheToolsPicture) {
    const RenderCase& c = GetParam();
    std::optional<BLError> error;
    // A null renderer with no error means there was no video track, as the test for sources
    // without video shows.
    auto renderer = VideoRenderer::create(c.options(), error);
    ASSERT_NE(renderer, nullptr) << (error ? error->summary() : "no video track");
    EXPECT_EQ(renderer->outputSize(), c.size);
    // av_cmp_q compares the rationals exactly, so 25/1 and 50/2 also count as equal.
    EXPECT_EQ(av_cmp_q(renderer->frameRate(), c.rate), 0)
        << renderer->frameRate().num << "/" << renderer->frameRate().den;
    EXPECT_EQ(renderer->frameCount(), c.frames);

    const std::vector<Expect> expects = c.expects();
    // Frames are not kept after each next() call, so the pictures for the expected ticks are
    // captured as they stream past, in slots parallel to `expects`.
    std::vector<Luma> rendered(expects.size());
    int64_t count = 0;
    RenderedVideoFrame out;
    while (renderer->next(out)) {
        ASSERT_NE(out.frame, nullptr);
        ASSERT_EQ(out.frame->format, AV_PIX_FMT_YUV420P);
        ASSERT_EQ(QSize(out.frame->width, out.frame->height), c.size) << "frame " << count;
        // Frame n must be stamped n * den / num seconds; at 10 fps, frame 3 is 3/10 s.
        EXPECT_EQ(out.time, MediaTime(count * c.rate.den, c.rate.num)) << "frame " << count;
        for (size_t i = 0; i < expects.size(); ++i)
            if (expects[i].tick == count) rendered[i] = lumaOf(out.frame.get());
        ++count;
    }
    // A run that ends normally leaves error() empty.
    EXPECT_FALSE(renderer->error()) << renderer->error()->summary();
    EXPECT_EQ(count, c.frames);

    for (size_t i = 0; i < expects.size(); ++i) {
        const Expect& e = expects[i];
        // Black is built at the output size. Other references are cut to that size after ffmpeg
        // applies the case's filters.
        const Luma reference = e.path.empty() ? blackLuma(c.size.width(), c.size.height())
                                              : referenceFrame(e.path, e.sourceFrame, e.vf,
                                                               c.size.width(), c.size.height());
        ASSERT_FALSE(reference.y.empty()) << "no reference for tick " << e.tick;
        EXPECT_GT(psnr(rendered[i], reference), 35)
            << "tick " << e.tick << " against "
            << (e.path.empty() ? std::string("black")
                               : e.path + " frame " + std::to_string(e.sourceFrame));
    }
}

INSTANTIATE_TEST_SUITE_P(VideoRenderer, VideoRendererRenderTest, ::testing::ValuesIn(renderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// All three planes of a 4:2:0 picture.
struct Planes {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> plane[3];
};

// Chroma planes are half size, rounded up: a 161-pixel width gives 81 chroma samples.
Planes planesOf(const AVFrame* f) {
    Planes p{f->width, f->height, {}};
    for (int i = 0; i < 3; ++i) {
        const int w = i ? (f->width + 1) / 2 : f->width;
        const int h = i ? (f->height + 1) / 2 : f->height;
        for (int row = 0; row < h; ++row) {
            const uint8_t* line = f->data[i] + ptrdiff_t(row) * f->linesize[i];
            p.plane[i].insert(p.plane[i].end(), line, line + w);
        }
    }
    return p;
}

// Frame `index` of `path` as the ffmpeg tool decodes it through `vf`, as 4:2:0.
Planes referencePlanes(const std::string& path, int index, const std::string& vf, int w, int h) {
    // A separate counter and file prefix from referenceFrame, so the two helpers' files never
    // collide.
    static int counter = 0;
    const std::string out = test::scratchDir() + "/vr-planes-" + std::to_string(counter++) + ".yuv";
    // Every crop-window case supplies filters, so they are joined after the select with no empty
    // check.
    test::runFfmpeg({"-i", path, "-vf", "select=eq(n\\," + std::to_string(index) + ")," + vf,
                     "-fps_mode", "passthrough", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                     "yuv420p", out});
    QFile file(QString::fromStdString(out));
    Planes p;
    if (!file.open(QIODevice::ReadOnly)) return p;
    const QByteArray bytes = file.readAll();
    // For 160x120, luma is 19200 bytes and each chroma plane 4800, so at least 28800 bytes are
    // needed.
    const qsizetype luma = qsizetype(w) * h, chroma = qsizetype((w + 1) / 2) * ((h + 1) / 2);
    if (bytes.size() < luma + 2 * chroma) return p;
    p.width = w;
    p.height = h;
    p.plane[0].assign(bytes.begin(), bytes.begin() + luma);
    p.plane[1].assign(bytes.begin() + luma, bytes.begin() + luma + chroma);
    p.plane[2].assign(bytes.begin() + luma + chroma, bytes.begin() + luma + 2 * chroma);
    return p;
}

double meanAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Mismatched or empty planes score the maximum of 255, so the tolerance check fails.
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / a.size();
}

// testsrc2 at 320x240 in another pixel format, so a crop must convert.
std::string movieIn(const std::string& pixFmt) {
    // Made once per pixel format and cached by file existence.
    const std::string path = test::scratchDir() + "/vr-" + pixFmt + ".mkv";
    if (!QFile::exists(QString::fromStdString(path)))
        test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v",
                         "libx264", "-pix_fmt", pixFmt, path});
    return path;
}

struct CropWindowCase {
    const char* name;
    std::string pixFmt;  // of the source; yuv420p is the fixture movie
    QRect topLeftArea;   // as a user gives it, origin at the top-left
    QSize size;          // the output
    std::string vf;      // the ffmpeg tool's filters for the same picture
    double maxDiff;      // mean absolute difference per plane, in 8-bit steps
};

void PrintTo(const CropWindowCase& c, std::ostream* os) {
    *os << c.name;
}

class VideoRendererCropWindowTest : public ::testing::TestWithParam<CropWindowCase> {};

// A crop is a window into the decoded picture: every plane of it, chroma
// included, matches the ffmpeg tool's crop of the same region. An odd offset
// into 4:2:0 chroma starts the window at the chroma sample's first pixel, as
// the tool's crop does; a conversion (another format, another size) is one
// scale step from the window.
TEST_P(VideoRendererCropWindowTest, PlanesMatchTheToolsCrop) {
    const CropWindowCase& c = GetParam();
    const std::string path = c.pixFmt == "yuv420p" ? movie() : movieIn(c.pixFmt);
    const QRect& r = c.topLeftArea;
    std::optional<BLError> error;
    auto renderer = VideoRenderer::create(
        fileOptions(path, span(0, 0.4),
                    crop({320, 240}, QRectF(r.x(), 240 - r.y() - r.height(), r.width(), r.height()),
                         c.size)),
        error);
    ASSERT_NE(renderer, nullptr) << (error ? error->summary() : "no video track");
    ASSERT_EQ(renderer->outputSize(), c.size);
    RenderedVideoFrame out;
    Planes rendered;
    // The range starts at 0, so the sixth frame pulled (tick 5) is source frame 5, matching the
    // reference below. Earlier frames are overwritten.
    for (int i = 0; i <= 5 && renderer->next(out); ++i) rendered = planesOf(out.frame.get());
    ASSERT_FALSE(renderer->error()) << renderer->error()->summary();
    const Planes reference = referencePlanes(path, 5, c.vf, c.size.width(), c.size.height());
    ASSERT_EQ(reference.width, c.size.width()) << "no reference picture";
    ASSERT_EQ(rendered.width, c.size.width());
    ASSERT_EQ(rendered.height, c.size.height());
    // Each plane is checked on its own, so a chroma window shifted by one sample fails even when
    // luma matches.
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(meanAbsDiff(rendered.plane[i], reference.plane[i]), c.maxDiff) << "plane " << i;
}

// Same-format windows allow 0.5 steps per plane; conversions and scaling allow 1.5. In the last
// case, 160x120 fitted to height 180 is 240x180, with (320 − 240) / 2 = 40-pixel bars.
INSTANTIATE_TEST_SUITE_P(
    VideoRenderer, VideoRendererCropWindowTest,
    ::testing::Values(
        CropWindowCase{
            "EvenOffsets", "yuv420p", {40, 90, 160, 120}, {160, 120}, "crop=160:120:40:90", 0.5},
        CropWindowCase{
            "OddLeft", "yuv420p", {41, 90, 160, 120}, {160, 120}, "crop=160:120:41:90", 0.5},
        CropWindowCase{
            "OddTop", "yuv420p", {40, 91, 160, 120}, {160, 120}, "crop=160:120:40:91", 0.5},
        CropWindowCase{
            "OddLeftAndTop", "yuv420p", {123, 57, 96, 64}, {96, 64}, "crop=96:64:123:57", 0.5},
        // 4:2:2 chroma is whole in height: an odd top is kept exactly.
        CropWindowCase{"OtherChromaConverts",
                       "yuv422p",
                       {41, 91, 160, 120},
                       {160, 120},
                       "crop=160:120:41:91,format=yuv420p",
                       1.5},
        CropWindowCase{"TenBitConverts",
                       "yuv420p10le",
                       {40, 90, 160, 120},
                       {160, 120},
                       "crop=160:120:40:90,format=yuv420p",
                       1.5},
        CropWindowCase{"FittedIntoLargerOutput",
                       "yuv420p",
                       {40, 90, 160, 120},
                       {320, 180},
                       "crop=160:120:40:90,scale=240:180:flags=lanczos,pad=320:180:40:0",
                       1.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoRendererTest, CancelStopsWithoutError) {
    const StopToken stop = StopToken::create();
    VideoRenderer::Options options = fileOptions(movie(), span(0, 3.0));
    options.stop = stop;
    std::optional<BLError> error;
    auto renderer = VideoRenderer::create(options, error);
    ASSERT_NE(renderer, nullptr) << (error ? error->summary() : "no video track");
    RenderedVideoFrame out;
    // Three frames are delivered before the stop is requested.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(renderer->next(out));
    stop.requestStop();
    EXPECT_FALSE(renderer->next(out));
    // A second call still returns false: once stopped, the renderer stays stopped, and a cancel is
    // not reported as an error.
    EXPECT_FALSE(renderer->next(out));
    EXPECT_FALSE(renderer->error());
}

TEST(VideoRendererTest, NoVideoTrackGivesNoRendererAndNoError) {
    std::optional<BLError> error;
    auto renderer =
        VideoRenderer::create(fileOptions(test::fixturePath(Fixture::Wav), span(0, 1.0)), error);
    EXPECT_EQ(renderer, nullptr);
    // A source with nothing to render gives no renderer and no error, unlike a failure.
    EXPECT_FALSE(error);
}

TEST(VideoRendererTest, VanishedFileFailsToStartNamingIt) {
    const std::string path = test::scratchDir() + "/vr-vanished.mp4";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(movie()), QString::fromStdString(path)));
    auto asset = openFile(path);
    // The asset was opened before the file is removed, so the failure must come from create()
    // reopening it, and the detail must name the path.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    std::optional<BLError> error;
    auto renderer = VideoRenderer::create({asset, span(0, 1.0), std::nullopt, {}}, error);
    EXPECT_EQ(renderer, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "com.brindle");
    // The expected code and failure reason are fixed values that this test pins.
    EXPECT_EQ(error->code, 4097);
    EXPECT_EQ(error->failureReason, "The operation could not be completed.");
    EXPECT_NE(error->detail.find(path), std::string::npos) << error->detail;
}

// Writes the movie's bytes with `edit` applied.
std::string damagedMovie(const std::string& name, const std::function<void(QByteArray&)>& edit) {
    QFile in(QString::fromStdString(movie()));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    edit(bytes);
    const std::string path = test::scratchDir() + "/" + name;
    QFile out(QString::fromStdString(path));
    // EXPECT rather than ASSERT, because the function returns a value. The QFile closes and
    // flushes when it leaves scope at return, before the caller opens the path.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    return path;
}

struct DamageCase {
    const char* name;
    std::function<void(QByteArray&)> edit;
    // True when the decoder should skip over the damage and still deliver all 75 frames without
    // error.
    bool mustRenderEveryFrame;  // damage the decoder steps over rather than an end
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class VideoRendererDamageTest : public ::testing::TestWithParam<DamageCase> {};

// The index is at the front (faststart), so the damaged file still opens and
// promises three seconds; what it holds is damaged or missing.
TEST_P(VideoRendererDamageTest, EndsOrGoesOnButNeverHangs) {
    const DamageCase& c = GetParam();
    const std::string path = damagedMovie(std::string("vr-") + c.name + ".mp4", c.edit);
    auto asset = FileAsset::open(path);
    ASSERT_TRUE(asset->isReadable()) << asset->loadError();
    std::optional<BLError> error;
    auto renderer = VideoRenderer::create({asset, span(0, 3.0), std::nullopt, {}}, error);
    ASSERT_NE(renderer, nullptr) << (error ? error->summary() : "no video track");
    // Three seconds at 25 fps is 75 frames, as the index promises.
    ASSERT_EQ(renderer->frameCount(), 75);

    int64_t count = 0;
    Luma first;
    RenderedVideoFrame out;
    // Allows one frame more than promised, so a renderer that over-runs is caught below instead of
    // looping forever.
    while (count <= renderer->frameCount() && renderer->next(out)) {
        ASSERT_EQ(QSize(out.frame->width, out.frame->height), QSize(320, 240));
        if (count == 0) first = lumaOf(out.frame.get());
        ++count;
    }
    EXPECT_LE(count, renderer->frameCount());
    // Stopping short is allowed only with an error; a silent early end fails.
    if (count < renderer->frameCount()) {
        EXPECT_TRUE(renderer->error()) << "stopped silently";
    }
    if (c.mustRenderEveryFrame) {
        EXPECT_FALSE(renderer->error()) << renderer->error()->summary();
        EXPECT_EQ(count, renderer->frameCount());
    }
    // The damage lies past the start: the first picture is intact.
    ASSERT_GT(count, 0);
    // The first picture must match frame 0 of the undamaged movie.
    EXPECT_GT(psnr(first, referenceFrame(movie(), 0, "", 320, 240)), 35);
}

// Truncated keeps the first half of the file. GarbageMidStream overwrites 8192 bytes starting at
// 60% of the file and must still render every frame.
INSTANTIATE_TEST_SUITE_P(
    VideoRenderer, VideoRendererDamageTest,
    ::testing::Values(DamageCase{"Truncated", [](QByteArray& b) { b.truncate(b.size() / 2); },
                                 false},
                      DamageCase{"GarbageMidStream",
                                 [](QByteArray& b) {
                                     // A fixed seed makes the garbage the same bytes on every run.
                                     uint32_t x = 12345;
                                     for (qsizetype i = b.size() * 6 / 10;
                                          i < b.size() * 6 / 10 + 8192; ++i) {
                                         x = x * 1664525u + 1013904223u;
                                         // Each step's top byte becomes the next damaged byte.
                                         b[i] = char(x >> 24);
                                     }
                                 },
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle
