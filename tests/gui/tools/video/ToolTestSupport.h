#pragma once

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "BLRate.h"
#include "BLRootViewController.h"
#include "Fixtures.h"
#include "NullSoundOutput.h"
#include "SaveNames.h"
#include "ScriptedDialogs.h"
#include "ToolSurroundings.h"

namespace brindle::test {


// Each test counts exports in its own settings file, answers every dialog and
// gives every preview player a silent output.
struct ToolTest : ::testing::Test {
    ToolSurroundings surroundings{
        {.stepTimers = false, .sound = ToolSurroundings::Sound::Stepped, .stillClock = false}};
    std::unique_ptr<QSettings>& settings = surroundings.settings;
    ScriptedDialogs& dialogs = surroundings.dialogs;
};

// What a GIF file says about itself, read block by block.
struct GifInfo {
    bool valid = false;
    int width = 0, height = 0;
    int frames = 0;
    std::vector<int> delays;  // hundredths of a second, per frame
    int loop = -1;            // the NETSCAPE block's count; -1 when there is none
};

inline GifInfo readGif(const QByteArray& b) {
    GifInfo g;
    auto u8 = [&](int i) { return i < b.size() ? int(uchar(b[i])) : -1; };
    auto u16 = [&](int i) { return u8(i) | (u8(i + 1) << 8); };
    if (b.size() < 13 || !b.startsWith("GIF8")) return g;
    g.width = u16(6);
    g.height = u16(8);
    int p = 13;
    if (u8(10) & 0x80) p += 3 * (1 << ((u8(10) & 7) + 1));
    auto skipBlocks = [&](int q) {
        while (q < b.size() && u8(q) > 0) q += u8(q) + 1;
        return q + 1;
    };
    while (p < b.size()) {
        const int tag = u8(p);
        if (tag == 0x3B) {
            g.valid = true;
            break;
        }
        if (tag == 0x21) {
            const int label = u8(p + 1);
            if (label == 0xF9) g.delays.push_back(u16(p + 4));
            if (label == 0xFF && u8(p + 2) == 11 && b.mid(p + 3, 11) == "NETSCAPE2.0" &&
                u8(p + 14) == 3 && u8(p + 15) == 1)
                g.loop = u16(p + 16);
            p = skipBlocks(p + 2);
        } else if (tag == 0x2C) {
            ++g.frames;
            const int flags = u8(p + 9);
            p += 10;
            if (flags & 0x80) p += 3 * (1 << ((flags & 7) + 1));
            p = skipBlocks(p + 1);  // past the LZW code size
        } else {
            break;
        }
    }
    return g;
}

// The strongest frequency of a stretch of sound, by its rising zero crossings.
inline double toneFrequency(const std::vector<float>& s, int rate, double from, double to) {
    const size_t a = size_t(from * rate), b = std::min(s.size(), size_t(to * rate));
    int crossings = 0;
    for (size_t i = a + 1; i < b; ++i)
        if (s[i - 1] < 0 && s[i] >= 0) ++crossings;
    return b > a ? crossings / (double(b - a) / rate) : 0;
}

// One grey frame of a file at `seconds`, decoded by the ffmpeg tool at 64x36.
inline QByteArray greyFrame(const std::string& path, double seconds) {
    const ProcessResult r =
        runProcess("ffmpeg", {"-v", "error", "-nostdin", "-ss", std::to_string(seconds), "-i", path,
                              "-frames:v", "1", "-vf", "scale=64:36", "-pix_fmt", "gray", "-f",
                              "rawvideo", "-"});
    return QByteArray::fromStdString(r.out);
}

inline double psnr(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty()) return 0;
    double sum = 0;
    for (int i = 0; i < a.size(); ++i) {
        const double d = double(uchar(a[i])) - double(uchar(b[i]));
        sum += d * d;
    }
    const double mse = sum / a.size();
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace brindle::test
