#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <string>

#include "Fixtures.h"
#include "PictureConverter.h"
#include "Pictures.h"

namespace brindle {
namespace {

// A test pattern of any size (the source itself makes even sizes only).
std::string pattern(int width, int height) {
    return "testsrc2=size=" + std::to_string(width + width % 2) + "x" +
           std::to_string(height + height % 2) +
           ":rate=1:duration=1,format=rgb24,crop=" + std::to_string(width) + ":" +
           std::to_string(height) + ":0:0";
}

// One test-pattern picture as ffmpeg's raw 4:2:0 planes, in an AVFrame.
ff::Frame rawPicture(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string path = test::scratchDir() + "/picture-" + size + ".yuv";
    test::runFfmpeg({"-f", "lavfi", "-i", pattern(width, height), "-frames:v", "1", "-pix_fmt",
                     "yuv420p", "-f", "rawvideo", path});
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray bytes = file.readAll();
    ff::Frame frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const int widths[3] = {width, cw, cw}, heights[3] = {height, ch, ch};
    qsizetype at = 0;
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < heights[p]; ++y, at += widths[p]) {
            if (at + widths[p] > bytes.size()) return nullptr;
            std::memcpy(frame->data[p] + y * frame->linesize[p], bytes.constData() + at, widths[p]);
        }
    }
    return frame;
}

// Pictures shrunk for the view look like ffmpeg's area-averaged shrink of
// the same picture: whole halvings, the scaler after them, odd sizes and
// drawn sizes of another shape alike. A drawn size not smaller in both
// directions leaves the picture at its own size.
TEST(PictureConverter, ShrinksAsAnAreaAverageWould) {
    struct Case {
        int width, height;  // the picture
        QSize drawn;
        QSize expected;
    };
    const Case cases[] = {
        {640, 360, {320, 180}, {320, 180}},  // one halving
        {640, 360, {160, 90}, {160, 90}},    // two
        {640, 360, {200, 150}, {200, 150}},  // one halving, then the scaler to another shape
        {640, 360, {500, 300}, {500, 300}},  // the scaler alone
        {641, 361, {320, 180}, {320, 180}},  // odd sizes
        {642, 362, {160, 90}, {160, 90}},    // odd halves: chroma planes of odd size
        {640, 360, {800, 200}, {640, 360}},  // wider than the picture: its own size
        {640, 360, {}, {640, 360}},
    };
    PictureConverter converter(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " drawn " +
                     std::to_string(c.drawn.width()) + "x" + std::to_string(c.drawn.height()));
        ff::Frame frame = rawPicture(c.width, c.height);
        ASSERT_TRUE(frame);
        const QImage ours = converter.convert(frame.get(), c.drawn);
        ASSERT_EQ(ours.size(), c.expected);
        const auto theirs = test::ffmpegPictures(
            {"-f", "lavfi", "-i", pattern(c.width, c.height), "-frames:v", "1", "-vf",
             "format=yuv420p,scale=" + std::to_string(c.expected.width()) + ":" +
                 std::to_string(c.expected.height()) + ":flags=area"});
        ASSERT_EQ(theirs.size(), 1u);
        // Chroma drawn from a 2 x 2 block costs a few dB on the pattern's
        // sharp colour edges; a shift by a pixel or a wrong plane costs far more.
        EXPECT_GT(test::psnr(ours, theirs.front()), 28.0);
    }
}

}  // namespace
}  // namespace brindle
