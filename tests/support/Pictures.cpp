#include "Pictures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "Fixtures.h"

namespace brindle::test {

std::vector<QImage> ffmpegPictures(const std::vector<std::string>& args) {
    static std::atomic<int> serial{0};
    const std::string dir = scratchDir() + "/pictures-" + std::to_string(serial++);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::vector<std::string> all = args;
    // Colour converted as ours is (chroma interpolated at full resolution):
    // the default conversion alone differs from it by about 28 dB on sharp edges.
    for (const char* a :
         {"-fps_mode", "passthrough", "-sws_flags", "lanczos+accurate_rnd+full_chroma_int",
          "-pix_fmt", "rgb24", "-f", "image2"})
        all.push_back(a);
    all.push_back(dir + "/%06d.png");
    runFfmpeg(all);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<QImage> pictures;
    for (const auto& name : names)
        pictures.push_back(
            QImage(QString::fromStdString(name)).convertToFormat(QImage::Format_RGB32));
    std::filesystem::remove_all(dir);
    return pictures;
}

QImage ffmpegPictureAt(const std::string& path, double seconds,
                       const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args = {"-ss", std::to_string(seconds)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    for (const std::string& a :
         {std::string("-i"), path, std::string("-frames:v"), std::string("1")})
        args.push_back(a);
    auto pictures = ffmpegPictures(args);
    return pictures.empty() ? QImage() : pictures.front();
}

double psnr(const QImage& a, const QImage& b) {
    if (a.isNull() || a.size() != b.size()) return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const double dr = qRed(p[col]) - qRed(q[col]);
            const double dg = qGreen(p[col]) - qGreen(q[col]);
            const double db = qBlue(p[col]) - qBlue(q[col]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::string undecodableMovie() {
    const std::string path = scratchDir() + "/undecodable.mp4";
    if (std::filesystem::exists(path)) return path;
    const std::string plain = scratchDir() + "/undecodable-source.mp4";
    // The index first, so that zeroing everything after the data box's header
    // leaves it whole.
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "libx264",
               "-pix_fmt", "yuv420p", "-movflags", "+faststart", plain});
    QFile in(QString::fromStdString(plain));
    if (!in.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = in.readAll();
    const qsizetype mdat = bytes.indexOf("mdat");
    EXPECT_GT(mdat, 0) << "no data box in " << plain;
    if (mdat <= 0) return {};
    std::fill(bytes.begin() + mdat + 4, bytes.end(), char(0));
    QFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return {};
    return path;
}

}  // namespace brindle::test
