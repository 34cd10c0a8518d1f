/*
 * Reads decoded pictures back through ffprobe and ffmpeg and scores how close they are.
 * timedPictures pairs each frame's time, counted from the file's start time, with its raw luma
 * plane. onScreenAt picks the picture showing at a given time, and lumaPsnr compares two planes.
 * ffmpegPictures and ffmpegPictureAt decode to PNGs in a scratch subfolder and load them as RGB32
 * images for psnr. undecodableMovie builds, on first call, an mp4 whose index is whole but whose
 * media bytes are zeroed.
 */
#include "Pictures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "Fixtures.h"
#include "Probe.h"

namespace brindle::test {

// Picks the last picture whose time is at or before t, allowing 1e-6 s of rounding: for times 0,
// 0.04 and 0.08 and t = 0.05 it gives 1. A t before every time, or no times at all, gives 0.
int TimedPictures::onScreenAt(double t) const {
    int index = 0;
    for (size_t i = 0; i < times.size(); ++i)
        if (times[i] <= t + 1e-6) index = int(i);
    return index;
}

TimedPictures timedPictures(const std::string& path) {
    TimedPictures out;
    const QJsonObject probe = ffprobe(path);
    const QJsonObject stream = probeStream(probe, "video");
    out.width = stream.value("width").toInt();
    out.height = stream.value("height").toInt();
    double origin = probeNumber(probe.value("format").toObject().value("start_time"));
    // Times are made relative to the container's start time; a missing one counts as 0.
    if (std::isnan(origin)) origin = 0;
    // One best_effort_timestamp_time per frame of the first video stream, one per line, with no
    // section prefix.
    const ProcessResult times =
        runProcess("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                               "frame=best_effort_timestamp_time", "-of", "csv=p=0", path});
    EXPECT_EQ(times.exitCode, 0) << times.err;
    bool timeless = false;  // a raw stream: its pictures follow at its frame rate
    for (const QString& line : QString::fromStdString(times.out).split('\n', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double t = line.section(',', 0, 0).toDouble(&ok);
        // One line that does not parse as a number marks the whole stream as timeless, but its
        // entry is still pushed so counts stay aligned.
        timeless |= !ok;
        out.times.push_back(t - origin);
    }
    if (timeless) {
        // Every time is then replaced by its picture number over r_frame_rate: at 25 fps picture 3
        // is at 0.12 s.
        const double rate = probeRational(stream.value("r_frame_rate"));
        for (size_t i = 0; i < out.times.size(); ++i) out.times[i] = double(i) / rate;
    }
    const ProcessResult pictures =
        runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-fps_mode",
                              "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    EXPECT_EQ(pictures.exitCode, 0) << pictures.err;
    // The luma plane of each 4:2:0 picture, in its own (video) range.
    const size_t size = size_t(out.width) * out.height;
    // A frame is the luma plane plus two chroma planes of half size rounded up: 320x240 gives
    // 76800 + 2*160*120 = 115200 bytes, of which the first 76800 are kept.
    const size_t whole = size + 2 * (size_t(out.width + 1) / 2) * (size_t(out.height + 1) / 2);
    // size > 0 stops the loop when probing gave no dimensions; a partial frame at the end is
    // skipped.
    for (size_t at = 0; size > 0 && at + whole <= pictures.out.size(); at += whole)
        out.luma.emplace_back(pictures.out.begin() + at, pictures.out.begin() + at + size);
    EXPECT_EQ(out.luma.size(), out.times.size()) << path << ": pictures and their times differ";
    return out;
}

double lumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Different sizes or empty planes score 0, identical planes 100. Otherwise the score is
    // 10·log10(255²/MSE), so a mean squared error of 65.025 gives 30 dB.
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0) return 100;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

std::vector<QImage> ffmpegPictures(const std::vector<std::string>& args) {
    // The atomic counter gives each call its own folder, so concurrent calls never mix their PNGs.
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
    // %06d numbers outputs from 000001 at fixed width, so sorting the names keeps decoding order.
    all.push_back(dir + "/%06d.png");
    runFfmpeg(all);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<QImage> pictures;
    // Each PNG is converted to RGB32 so that every picture has one pixel format; the folder is
    // removed once they are loaded.
    for (const auto& name : names)
        pictures.push_back(
            QImage(QString::fromStdString(name)).convertToFormat(QImage::Format_RGB32));
    std::filesystem::remove_all(dir);
    return pictures;
}

QImage ffmpegPictureAt(const std::string& path, double seconds,
                       const std::vector<std::string>& extraArgs) {
    // -ss before -i makes ffmpeg seek in the input, and extraArgs also land before -i, so they act
    // as input options.
    std::vector<std::string> args = {"-ss", std::to_string(seconds)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    for (const std::string& a :
         {std::string("-i"), path, std::string("-frames:v"), std::string("1")})
        args.push_back(a);
    auto pictures = ffmpegPictures(args);
    // An empty QImage when ffmpeg produced no picture.
    return pictures.empty() ? QImage() : pictures.front();
}

double psnr(const QImage& a, const QImage& b) {
    // A null first image or a size mismatch scores 0.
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
    // The mean runs over the three channels of every pixel; identical images score 100.
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::string undecodableMovie() {
    const std::string path = scratchDir() + "/undecodable.mp4";
    // An existing file is reused, so the recipe runs once per scratch folder.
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
    // An empty path comes back when no data box was found; EXPECT_GT has already failed the test.
    if (mdat <= 0) return {};
    // The box size sits in the 4 bytes before its type. Zeroing from just past the type to the end
    // keeps the box header and the index, but the coded pictures all become zero bytes.
    std::fill(bytes.begin() + mdat + 4, bytes.end(), char(0));
    QFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return {};
    return path;
}

}  // namespace brindle::test
