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

// A movie whose index is intact but whose picture data is zeroed: it opens,
// but not one frame decodes. Made once per process.
std::string undecodableMovie();

}  // namespace brindle::test
