#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "BLUnitKitOC.h"
#include "Fixtures.h"
#include "GifWriter.h"
#include "Pictures.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// A GIF frame of the test pattern lies well above this against its source
// frame; neighbouring frames of the pattern fall well below it.
constexpr double kSameFrame = 30.0;

// 20 minutes of a tiny picture at one frame a second: long ranges stay fast.
std::string longMovie() {
    const std::string path = scratchDir() + "/long-64x36.mp4";
    if (!std::filesystem::exists(path))
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=1:duration=1200", "-c:v",
                   "libx264", "-pix_fmt", "yuv420p", "-g", "30", path});
    return path;
}

std::string outPath(const std::string& name) {
    const std::string path = scratchDir() + "/" + name;
    std::filesystem::remove(path);
    return path;
}

TimeRange seconds(double start, double duration) {
    return TimeRange(MediaTime::fromSeconds(start), MediaTime::fromSeconds(duration));
}

struct Outcome {
    std::vector<double> progress;
    int finishCalls = 0;
    bool result = false;
};

// Runs the exporter; `stopAfter` frames sets the stop flag from the progress callback.
Outcome convert(const std::string& movie, const TimeRange& range, const std::string& out,
                double factor = 1.0, double delay = 0.05, int loop = 0, int stopAfter = -1) {
    Outcome run;
    auto stop = std::make_shared<BLBool>();
    BLUnitKitOC::convertVAssetToGif(
        FileAsset::open(movie), range, stop, factor, delay, loop,
        QUrl::fromLocalFile(QString::fromStdString(out)), false,
        [&](double p) {
            run.progress.push_back(p);
            if (int(run.progress.size()) == stopAfter) stop->setBoolValue(true);
        },
        [&](bool ok) {
            ++run.finishCalls;
            run.result = ok;
        });
    return run;
}

struct GifFacts {
    int frames = -1;
    int width = 0;
    int height = 0;
};

// What ffprobe finds in a GIF: decoded frame count and canvas size.
GifFacts probeGif(const std::string& path) {
    const ProcessResult r = runProcess(
        "ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames,width,height", "-of", "csv=p=0", path});
    GifFacts facts;
    const auto fields = QString::fromStdString(r.out).trimmed().split(',');
    if (r.exitCode != 0 || fields.size() != 3) return facts;
    facts.width = fields[0].toInt();
    facts.height = fields[1].toInt();
    facts.frames = fields[2].toInt();
    return facts;
}

// The frames' delays in hundredths, as ffprobe reads them.
std::vector<int> probeDelays(const std::string& path) {
    const ProcessResult r = runProcess(
        "ffprobe", {"-v", "error", "-show_entries", "frame=pkt_duration", "-of", "csv=p=0", path});
    std::vector<int> delays;
    for (const auto& line : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts))
        delays.push_back(line.trimmed().toInt());
    return delays;
}

// The loop count of the file's NETSCAPE2.0 block; -1 when it has none.
int loopBlock(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return -2;
    const QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf("NETSCAPE2.0");
    if (at < 0) return -1;
    if (bytes.size() < at + 15 || bytes[at + 11] != 3 || bytes[at + 12] != 1) return -2;
    return uint8_t(bytes[at + 13]) | (uint8_t(bytes[at + 14]) << 8);
}

TEST(GifExport, FrameCountFollowsTheRangeLength) {
    struct Case {
        double start, duration;
        int frames;
    };
    const std::vector<Case> cases = {
        {0, 10, 60}, {100, 45, 225}, {0, 150, 450}, {0, 301, 150}, {0, 1200, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        const std::string out = outPath("count.gif");
        const Outcome run = convert(longMovie(), seconds(c.start, c.duration), out);
        EXPECT_EQ(run.finishCalls, 1);
        EXPECT_TRUE(run.result);
        EXPECT_EQ(probeGif(out).frames, c.frames);
        // One progress call per frame: i / N, from 0 up to below 1.
        ASSERT_EQ(int(run.progress.size()), c.frames);
        for (int i = 0; i < c.frames; ++i) EXPECT_DOUBLE_EQ(run.progress[i], double(i) / c.frames);
    }
}

TEST(GifExport, LongRangeFramesAreTwoSecondsApart) {
    const std::string out = outPath("long.gif");
    ASSERT_TRUE(convert(longMovie(), seconds(0, 1200), out).result);
    const std::vector<int> picks = {1, 250, 599};
    const auto frames = ffmpegPictures(
        {"-i", out, "-vf", "select='eq(n\\,1)+eq(n\\,250)+eq(n\\,599)'", "-pix_fmt", "rgb24"});
    ASSERT_EQ(frames.size(), picks.size());
    for (size_t k = 0; k < picks.size(); ++k) {
        SCOPED_TRACE(picks[k]);
        const double t = 2.0 * picks[k];
        const double here = psnr(frames[k], ffmpegPictureAt(longMovie(), t));
        EXPECT_GT(here, kSameFrame);
        for (double other : {t - 1, t + 1})
            EXPECT_GT(here, psnr(frames[k], ffmpegPictureAt(longMovie(), other)) + 3);
    }
}

TEST(GifExport, FramesAreTheSourceFramesOfTheRange) {
    // A 1 s range from 1 s: six frames at 1, 1 + 1/6, ... (within 0.01 s).
    const std::string movie = fixturePath(Fixture::Movie);
    const std::string out = outPath("range.gif");
    const Outcome run = convert(movie, seconds(1, 1.5), out);
    ASSERT_TRUE(run.result);
    const auto frames = ffmpegPictures({"-i", out});
    ASSERT_EQ(frames.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // The 25 fps frame within 0.01 s of 1 + i/6, or the one on screen then.
        const double t = std::floor((1.0 + i / 6.0 + 0.01) * 25) / 25;
        EXPECT_GT(psnr(frames[i], ffmpegPictureAt(movie, t)), kSameFrame);
    }
}

TEST(GifExport, ShortRangeTakesSixFramesOverTheWholeMovie) {
    const std::string movie = fixturePath(Fixture::Movie);  // 3 s at 25 fps
    const std::string out = outPath("short.gif");
    const Outcome run = convert(movie, seconds(1, 0.5), out);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.finishCalls, 1);
    EXPECT_TRUE(run.progress.empty());
    const auto frames = ffmpegPictures({"-i", out});
    ASSERT_EQ(frames.size(), 6u);
    // 0, 0.6, ..., 2.4 s and the movie's very end (its last frame, 2.96 s).
    const std::vector<double> times = {0, 0.6, 1.2, 1.8, 2.4, 2.96};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(psnr(frames[i], ffmpegPictureAt(movie, times[i])), kSameFrame);
    }
}

TEST(GifExport, DelayAndLoopAreWrittenIntoTheFile) {
    struct Case {
        double delay;
        int loop;
        int hundredths;
        int loopInFile;  // -1: no loop block (plays once)
    };
    const std::vector<Case> cases = {
        {0.05, 0, 5, 0},
        {0.05, -1, 5, -1},
        {0.2, 3, 20, 3},
        {1.234, 65535, 123, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        const std::string out = outPath("timing.gif");
        ASSERT_TRUE(
            convert(fixturePath(Fixture::Movie), seconds(0, 1), out, 0.25, c.delay, c.loop).result);
        const std::vector<int> delays = probeDelays(out);
        ASSERT_EQ(delays.size(), 6u);
        for (int d : delays) EXPECT_EQ(d, c.hundredths);
        EXPECT_EQ(loopBlock(out), c.loopInFile);
    }
}

TEST(GifExport, StopKeepsTheFramesMadeSoFar) {
    const std::string out = outPath("stopped.gif");
    const Outcome run = convert(longMovie(), seconds(0, 10), out, 1.0, 0.05, 0, 10);
    EXPECT_EQ(run.progress.size(), 10u);
    EXPECT_EQ(run.finishCalls, 1);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(probeGif(out).frames, 10);
}

TEST(GifExport, UnwritableDestinationFailsWithoutAFile) {
    const std::vector<std::string> destinations = {
        scratchDir() + "/no-such-folder/out.gif",
        scratchDir(),  // a folder, not a file
    };
    for (const auto& out : destinations) {
        SCOPED_TRACE(out);
        const Outcome run = convert(fixturePath(Fixture::Movie), seconds(0, 2), out);
        EXPECT_EQ(run.finishCalls, 1);
        EXPECT_FALSE(run.result);
        EXPECT_TRUE(run.progress.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(scratchDir() + "/no-such-folder"));
}

TEST(GifExport, SizeLimitIsTheUprightSizeTimesTheFactor) {
    // 320 x 180 coded, shown turned a quarter: 180 x 320 upright, like a
    // 1920 x 1080 phone movie (540 x 960 at 0.5) at a sixth of the size.
    const std::string movie = fixturePath(Fixture::RotatedMovie);
    struct Case {
        double factor;
        int width, height;
    };
    for (const Case& c : std::vector<Case>{{0.5, 90, 160}, {1.0, 180, 320}}) {
        SCOPED_TRACE(c.factor);
        const std::string out = outPath("rotated.gif");
        ASSERT_TRUE(convert(movie, seconds(0, 1), out, c.factor).result);
        const GifFacts facts = probeGif(out);
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, c.height);
        const auto first = ffmpegPictures({"-i", out, "-frames:v", "1"});
        ASSERT_EQ(first.size(), 1u);
        const QImage upright = ffmpegPictureAt(movie, 0).scaled(
            c.width, c.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_GT(psnr(first[0], upright), 25.0);
    }
}

TEST(GifExport, APNGIsRefused) {
    const std::string out = outPath("animated.png");
    bool result = true;
    int progress = 0;
    BLUnitKitOC::convertVAssetToGif(
        FileAsset::open(fixturePath(Fixture::Movie)), seconds(0, 1), nullptr, 1.0, 0.05, 0,
        QUrl::fromLocalFile(QString::fromStdString(out)), true, [&](double) { ++progress; },
        [&](bool ok) { result = ok; });
    EXPECT_FALSE(result);
    EXPECT_EQ(progress, 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Pictures of at most 255 well-separated colours come back exactly, across
// many LZW table clears and frames that change only in part.
TEST(GifWriter, FewColourPicturesDecodeExactly) {
    QImage first(300, 200, QImage::Format_RGB32);
    QRandomGenerator random(7);
    std::vector<QRgb> colours;
    for (int i = 0; i < 200; ++i)
        colours.push_back(qRgb(16 * (i % 16), 16 * ((i / 16) % 16), 255 - 16 * (i % 13)));
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            first.setPixel(x, y, colours[random.bounded(int(colours.size()))]);
    QImage second = first;
    for (int y = 50; y < 120; ++y)
        for (int x = 30; x < 200; ++x) second.setPixel(x, y, colours[(x * y) % 37]);
    QImage third = second;  // unchanged

    const std::string out = outPath("exact.gif");
    GifWriter writer;
    ASSERT_TRUE(writer.open(QString::fromStdString(out), 0));
    for (const QImage* picture : {&first, &second, &third})
        ASSERT_TRUE(writer.addImage(*picture, 0.1));
    // Nothing is at the destination until the file is finished.
    EXPECT_FALSE(std::filesystem::exists(out));
    ASSERT_TRUE(writer.finish());
    const auto decoded = ffmpegPictures({"-i", out});
    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_EQ(psnr(decoded[0], first), 100.0);
    EXPECT_EQ(psnr(decoded[1], second), 100.0);
    EXPECT_EQ(psnr(decoded[2], third), 100.0);
}

// Writes `pictures` at `quality` and decodes the file with the ffmpeg tool.
std::vector<QImage> roundTrip(const std::vector<QImage>& pictures, const std::string& name,
                              int quality = GifQuantizer::kDefaultQuality,
                              qint64* bytes = nullptr) {
    const std::string out = outPath(name);
    GifWriter writer;
    writer.setQuality(quality);
    EXPECT_TRUE(writer.open(QString::fromStdString(out), 0));
    for (const QImage& picture : pictures) EXPECT_TRUE(writer.addImage(picture, 0.1));
    EXPECT_TRUE(writer.finish());
    if (bytes) *bytes = QFileInfo(QString::fromStdString(out)).size();
    return ffmpegPictures({"-i", out});
}

// A photograph (Debian's mate-backgrounds) panned across a few frames, as the
// ffmpeg tool crops it.
std::vector<QImage> pannedPhotograph(const std::string& photo, int frames) {
    const std::string path = "/usr/share/backgrounds/mate/nature/" + photo;
    EXPECT_TRUE(std::filesystem::exists(path)) << path << " (scripts/install-deps.sh)";
    return ffmpegPictures({"-loop", "1", "-framerate", "6", "-i", path, "-vf",
                           "scale=640:-2,crop=320:180:'40+n*6':'150+n*2'", "-frames:v",
                           std::to_string(frames), "-pix_fmt", "rgb24"});
}

// At full quality a frame of at most 256 colours is stored exactly: grey film
// with moving grain (about 150 greys a frame) and frames holding all 256 greys
// (the frames after the first then draw their area without a transparent
// entry).
TEST(GifWriter, FullQualityKeepsFramesOfAtMost256ColoursExactly) {
    std::vector<QImage> film = ffmpegPictures(
        {"-loop", "1", "-framerate", "6", "-i", "/usr/share/backgrounds/mate/nature/Storm.jpg",
         "-vf",
         "scale=480:-2,crop=320:180:'20+n*5':60,format=gray,noise=alls=14:allf=t:all_seed=5,"
         "vignette,format=gray",
         "-frames:v", "5", "-pix_fmt", "rgb24"});
    ASSERT_EQ(film.size(), 5u);
    std::vector<QImage> everyGrey;
    QRandomGenerator random(3);
    for (int k = 0; k < 4; ++k) {
        QImage picture(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const int grey = (x + 7 * y + 13 * k + int(random.bounded(3))) % 256;
                picture.setPixel(x, y, qRgb(grey, grey, grey));
            }
        everyGrey.push_back(picture);
    }
    struct Case {
        const char* name;
        const std::vector<QImage>* pictures;
    };
    for (const Case& c : {Case{"film", &film}, Case{"every grey", &everyGrey}}) {
        SCOPED_TRACE(c.name);
        const auto decoded = roundTrip(*c.pictures, "exact.gif", 100);
        ASSERT_EQ(decoded.size(), c.pictures->size());
        for (size_t i = 0; i < decoded.size(); ++i)
            EXPECT_EQ(psnr(decoded[i], (*c.pictures)[i]), 100.0) << "frame " << i;
    }
}

// Photographs at the default quality: every frame well above 39.3 dB, which
// the quantizer before this one (a 5-bit histogram, green weighed most) did not
// reach on either (38.98 and 38.83 dB).
TEST(GifWriter, PhotographsKeepTheirDetail) {
    for (const char* photo : {"LadyBird.jpg", "GreenMeadow.jpg"}) {
        SCOPED_TRACE(photo);
        const std::vector<QImage> source = pannedPhotograph(photo, 6);
        ASSERT_EQ(source.size(), 6u);
        const auto decoded = roundTrip(source, "photo.gif");
        ASSERT_EQ(decoded.size(), source.size());
        double sum = 0;
        for (size_t i = 0; i < decoded.size(); ++i) {
            const double p = psnr(decoded[i], source[i]);
            EXPECT_GT(p, 39.0) << "frame " << i;
            sum += p;
        }
        EXPECT_GT(sum / double(decoded.size()), 39.3);
    }
}

// A square moves over a still photograph: outside its path a decoded pixel
// changes from one frame to the next only to come closer to the source, and
// hardly ever (no dither shimmer); inside the square the picture follows the
// source.
TEST(GifWriter, StillAreasStayStillBetweenFrames) {
    const QImage still =
        pannedPhotograph("LadyBird.jpg", 1).at(0).convertToFormat(QImage::Format_RGB32);
    std::vector<QImage> source;
    for (int k = 0; k < 5; ++k) {
        QImage picture = still;
        for (int y = 60; y < 100; ++y)
            for (int x = 20 + 30 * k; x < 60 + 30 * k; ++x)
                picture.setPixel(x, y, qRgb(200, 30, 40));
        source.push_back(picture);
    }
    const auto decoded = roundTrip(source, "still.gif");
    ASSERT_EQ(decoded.size(), source.size());
    const QRect path(20, 60, 40 + 30 * 4, 40);
    auto error = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b));
    };
    int changed = 0, worse = 0, outside = 0;
    for (size_t k = 1; k < decoded.size(); ++k) {
        const QImage a = decoded[k - 1].convertToFormat(QImage::Format_RGB32);
        const QImage b = decoded[k].convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                if (path.contains(x, y)) continue;
                ++outside;
                if (a.pixel(x, y) == b.pixel(x, y)) continue;
                ++changed;
                if (error(b.pixel(x, y), still.pixel(x, y)) >
                    error(a.pixel(x, y), still.pixel(x, y)))
                    ++worse;
            }
        EXPECT_GT(psnr(decoded[k], source[k]), 35.0) << "frame " << k;
    }
    EXPECT_EQ(worse, 0);
    EXPECT_LE(changed, outside / 1000) << changed << " of " << outside;
}

TEST(GifWriter, NothingAddedLeavesNoFile) {
    const std::string out = outPath("empty.gif");
    GifWriter writer;
    ASSERT_TRUE(writer.open(QString::fromStdString(out), 0));
    EXPECT_FALSE(writer.finish());
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(GifWriter, DelaysAreWholeHundredths) {
    struct Case {
        double seconds;
        int hundredths;
    };
    for (const Case& c :
         std::vector<Case>{{0.05, 5}, {0.0, 0}, {-1, 0}, {0.014, 1}, {0.016, 2}, {1e9, 65535}})
        EXPECT_EQ(GifWriter::delayHundredths(c.seconds), c.hundredths) << c.seconds;
}

}  // namespace
