#pragma once

#include <QImage>

#include <string>
#include <vector>

namespace brindle::test {

// Pictures as the ffmpeg tool decodes them: every frame its arguments put
// out (`args` go between "-v error" and the output), as RGB images, in order.
std::vector<QImage> ffmpegPictures(const std::vector<std::string>& args);
// The one picture ffmpeg gives at `seconds` (the first frame at or after it).
QImage ffmpegPictureAt(const std::string& path, double seconds,
                       const std::vector<std::string>& extraArgs = {});

// Peak signal-to-noise ratio over R, G and B in dB; 0 when the sizes differ,
// 100 for identical pictures.
double psnr(const QImage& a, const QImage& b);

// Every picture of a file's first video stream as the ffmpeg tool decodes
// it (the luma plane of it as 4:2:0, in presentation order), with its time on the file's
// timeline (from the container's start time, as an asset's timeline runs;
// a raw stream's at its frame rate from zero).
struct TimedPictures {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> luma;
    std::vector<double> times;
    // The picture on screen at `t`: the last at or before it, else the first.
    int onScreenAt(double t) const;
};
TimedPictures timedPictures(const std::string& path);
// Peak signal-to-noise ratio of two luma planes in dB (0 for other sizes,
// 100 for identical planes).
double lumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// A movie whose index is intact but whose picture data is zeroed: it opens,
// but not one frame decodes. Made once per process.
std::string undecodableMovie();

}  // namespace brindle::test
