#include "GifQuantizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace brindle {

namespace {

// Colour distances weigh the channels alike: every channel's error counts the
// same against the source (weighing green most, as luma does, scored 0.3 to
// 0.6 dB lower in PSNR on photographs, in files no smaller).
constexpr int kWeightR = 1, kWeightG = 1, kWeightB = 1;
constexpr int kRefineRounds = 4;
// The histogram behind the palette: 6 bits per channel (5 bits left smooth
// gradients and greys with 32 levels to choose from).
constexpr int kHistBits = 6;
// The nearest-colour cache: 7 bits per channel (a cell of 6 bits costs its
// pixels up to 2 levels of error per channel).
constexpr int kCacheBits = 7;
// The share of a pixel's error passed on to its neighbours: enough to break
// up bands in gradients. More adds grain that costs bytes and scores worse
// against the source (0.3 beat 0.6 on PSNR and size alike).
constexpr float kDitherStrength = 0.3f;

int weighted(int dr, int dg, int db) {
    return kWeightR * dr * dr + kWeightG * dg * dg + kWeightB * db * db;
}
int threshold(int perChannel) {
    return (kWeightR + kWeightG + kWeightB) * perChannel * perChannel;
}

struct Point {
    float c[3];
    uint32_t n;
};

struct Box {
    int begin = 0, end = 0;
    double sse = 0;
};

constexpr float kWeights[3] = {kWeightR, kWeightG, kWeightB};

// Weighted sum of squared deviations of points[b, e) from their mean, and the
// channel along which they spread most.
double boxError(const std::vector<Point>& pts, int b, int e, int* widest = nullptr) {
    double n = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    for (int i = b; i < e; ++i)
        for (int k = 0; k < 3; ++k) {
            s[k] += double(pts[i].n) * pts[i].c[k];
            q[k] += double(pts[i].n) * pts[i].c[k] * pts[i].c[k];
        }
    for (int i = b; i < e; ++i) n += pts[i].n;
    double total = 0, best = -1;
    for (int k = 0; k < 3; ++k) {
        const double v = kWeights[k] * (q[k] - s[k] * s[k] / n);
        total += v;
        if (v > best) {
            best = v;
            if (widest) *widest = k;
        }
    }
    return total;
}

// Splits points[b, e) along `axis` where the two halves' errors along it sum
// least; returns the first index of the second half.
int bestSplit(std::vector<Point>& pts, int b, int e, int axis) {
    std::sort(pts.begin() + b, pts.begin() + e,
              [axis](const Point& x, const Point& y) { return x.c[axis] < y.c[axis]; });
    double totalN = 0, totalS = 0;
    for (int i = b; i < e; ++i) {
        totalN += pts[i].n;
        totalS += double(pts[i].n) * pts[i].c[axis];
    }
    double n = 0, s = 0, bestScore = -1;
    int best = b + 1;
    for (int i = b; i < e - 1; ++i) {
        n += pts[i].n;
        s += double(pts[i].n) * pts[i].c[axis];
        const double rn = totalN - n, rs = totalS - s;
        // Minimising the error equals maximising this.
        const double score = s * s / n + rs * rs / rn;
        if (score > bestScore) {
            bestScore = score;
            best = i + 1;
        }
    }
    return best;
}

// Palette search ordered by green, so that a search can stop once green alone
// is further than the best match so far.
class NearestColour {
  public:
    explicit NearestColour(const std::vector<QRgb>& palette, int count) {
        for (int i = 0; i < count; ++i)
            entries_.push_back({qRed(palette[i]), qGreen(palette[i]), qBlue(palette[i]), i});
        std::sort(entries_.begin(), entries_.end(),
                  [](const Entry& a, const Entry& b) { return a.g < b.g; });
    }

    int find(int r, int g, int b) const {
        auto start = std::lower_bound(entries_.begin(), entries_.end(), g,
                                      [](const Entry& e, int v) { return e.g < v; });
        int bestIndex = 0, best = std::numeric_limits<int>::max();
        for (auto it = start; it != entries_.end(); ++it) {
            const int dg = it->g - g;
            if (kWeightG * dg * dg >= best) break;
            const int d = weighted(it->r - r, dg, it->b - b);
            if (d < best) best = d, bestIndex = it->index;
        }
        for (auto it = start; it != entries_.begin();) {
            --it;
            const int dg = it->g - g;
            if (kWeightG * dg * dg >= best) break;
            const int d = weighted(it->r - r, dg, it->b - b);
            if (d < best) best = d, bestIndex = it->index;
        }
        return bestIndex;
    }

  private:
    struct Entry {
        int r, g, b, index;
    };
    std::vector<Entry> entries_;
};

}  // namespace

std::vector<QRgb> GifQuantizer::buildPalette(const QImage& picture, const QImage* mask,
                                             int colours) {
    // `mask` (Format_Grayscale8, same size): non-zero marks the pixels to draw.
    constexpr int kBins = 1 << (3 * kHistBits);
    std::vector<uint32_t> count(kBins, 0);
    std::vector<std::array<uint32_t, 3>> sum(kBins, {0, 0, 0});
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        const uchar* m = mask ? mask->constScanLine(y) : nullptr;
        for (int x = 0; x < picture.width(); ++x) {
            if (m && !m[x]) continue;
            const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            const int bin = ((r >> (8 - kHistBits)) << (2 * kHistBits)) |
                            ((g >> (8 - kHistBits)) << kHistBits) | (b >> (8 - kHistBits));
            ++count[bin];
            sum[bin][0] += r;
            sum[bin][1] += g;
            sum[bin][2] += b;
        }
    }
    // At full quality, a frame of at most `colours` distinct colours gets
    // them as its palette, exactly. Below it, a palette of the histogram's
    // precision serves such a frame (grey film with grain: 64 greys) in far
    // fewer bytes than its exact colours.
    exact_ = false;
    if (quality_ == 100) {
        exactColours_.clear();
        std::vector<QRgb> distinct;
        exact_ = true;
        for (int y = 0; y < picture.height() && exact_; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            const uchar* m = mask ? mask->constScanLine(y) : nullptr;
            for (int x = 0; x < picture.width(); ++x) {
                if (m && !m[x]) continue;
                const QRgb c = row[x] | 0xff000000u;
                if (exactColours_.find(c) >= 0) continue;
                if (int(distinct.size()) == colours) {
                    exact_ = false;
                    break;
                }
                exactColours_.insert(c, int(distinct.size()));
                distinct.push_back(c);
            }
        }
        if (exact_) return distinct;
    }
    std::vector<Point> pts;
    for (int i = 0; i < kBins; ++i)
        if (count[i])
            pts.push_back({{float(sum[i][0]) / count[i], float(sum[i][1]) / count[i],
                            float(sum[i][2]) / count[i]},
                           count[i]});
    if (pts.empty()) return {};

    std::vector<Box> boxes{{0, int(pts.size()), boxError(pts, 0, int(pts.size()))}};
    while (int(boxes.size()) < colours) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const Box& a, const Box& b) { return a.sse < b.sse; });
        if (worst->sse <= 0 || worst->end - worst->begin < 2) break;
        int axis = 0;
        boxError(pts, worst->begin, worst->end, &axis);
        const int cut = bestSplit(pts, worst->begin, worst->end, axis);
        Box second{cut, worst->end, 0};
        worst->end = cut;
        worst->sse = boxError(pts, worst->begin, worst->end);
        second.sse = boxError(pts, second.begin, second.end);
        boxes.push_back(second);
    }

    std::vector<std::array<double, 4>> centre(boxes.size());
    auto means = [&](std::vector<std::array<double, 4>>& acc) {
        std::vector<QRgb> palette;
        for (auto& a : acc)
            if (a[3] > 0)
                palette.push_back(qRgb(int(std::lround(a[0] / a[3])), int(std::lround(a[1] / a[3])),
                                       int(std::lround(a[2] / a[3]))));
        return palette;
    };
    for (size_t i = 0; i < boxes.size(); ++i) {
        centre[i] = {0, 0, 0, 0};
        for (int p = boxes[i].begin; p < boxes[i].end; ++p)
            for (int k = 0; k < 3; ++k) centre[i][k] += double(pts[p].n) * pts[p].c[k];
        for (int p = boxes[i].begin; p < boxes[i].end; ++p) centre[i][3] += pts[p].n;
    }
    std::vector<QRgb> palette = means(centre);

    // A few k-means rounds move each entry to the middle of what it serves.
    for (int round = 0; round < kRefineRounds; ++round) {
        const NearestColour nearest(palette, int(palette.size()));
        std::vector<std::array<double, 4>> acc(palette.size(), {0, 0, 0, 0});
        for (const Point& p : pts) {
            const int i = nearest.find(int(p.c[0] + 0.5f), int(p.c[1] + 0.5f), int(p.c[2] + 0.5f));
            for (int k = 0; k < 3; ++k) acc[i][k] += double(p.n) * p.c[k];
            acc[i][3] += p.n;
        }
        palette = means(acc);
    }
    return palette;
}

void GifQuantizer::setQuality(int quality) {
    quality_ = std::clamp(quality, 1, 100);
    // Measured on photographs panned and zoomed and on grey film with grain
    // (bench/gif-quality.sh): at 90 these give more PSNR in fewer bytes than
    // the peers' defaults.
    const int loss = 100 - quality_;
    stillStep_ = loss * 3 / 10;
    stillDrift_ = loss * 12 / 10;
    const int step = loss * 3 / 10;
    tolerance_ = 3 * step * step;
}

IndexedFrame GifQuantizer::quantize(const QImage& picture, const QImage* canvas) {
    const int w = picture.width(), h = picture.height();
    IndexedFrame out;

    // Which pixels to draw: all of the first frame; afterwards those that
    // changed since the previous picture or drifted from what is shown.
    QImage mask;
    QRect area(0, 0, w, h);
    if (canvas) {
        mask = QImage(w, h, QImage::Format_Grayscale8);
        int left = w, right = -1, top = h, bottom = -1;
        const int step = threshold(stillStep_), drift = threshold(stillDrift_);
        for (int y = 0; y < h; ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            const auto* prev = reinterpret_cast<const QRgb*>(previous_.constScanLine(y));
            const auto* shown = reinterpret_cast<const QRgb*>(canvas->constScanLine(y));
            uchar* m = mask.scanLine(y);
            for (int x = 0; x < w; ++x) {
                const QRgb s = src[x], p = prev[x], c = shown[x];
                const bool still = weighted(qRed(s) - qRed(p), qGreen(s) - qGreen(p),
                                            qBlue(s) - qBlue(p)) <= step &&
                                   weighted(qRed(s) - qRed(c), qGreen(s) - qGreen(c),
                                            qBlue(s) - qBlue(c)) <= drift;
                m[x] = still ? 0 : 1;
                if (!still) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        }
        if (right < 0) {
            // Nothing changed: one transparent pixel carries the frame's delay.
            out.palette = {qRgb(0, 0, 0), qRgb(0, 0, 0)};
            out.transparentIndex = 0;
            out.area = QRect(0, 0, 1, 1);
            out.indices = {0};
            previous_ = picture;
            return out;
        }
        area = QRect(QPoint(left, top), QPoint(right, bottom));
    }

    // One entry stays free for "unchanged" when there is something underneath.
    out.palette = buildPalette(picture, canvas ? &mask : nullptr, canvas ? 255 : 256);
    if (canvas && quality_ == 100 && !exact_) {
        // 256 colours over the whole area are still exact, drawn without
        // leaving any pixel as it was.
        QImage whole = mask;
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::fill_n(whole.scanLine(y) + area.left(), area.width(), uchar(1));
        std::vector<QRgb> all = buildPalette(picture, &whole, 256);
        if (exact_) {
            mask = whole;
            canvas = nullptr;
            out.palette = std::move(all);
        } else {
            out.palette = buildPalette(picture, &mask, 255);
        }
    }
    const int colours = int(out.palette.size());
    if (canvas) {
        out.transparentIndex = colours;
        out.palette.push_back(qRgb(0, 0, 0));
    }
    out.area = area;
    out.indices.assign(size_t(area.width()) * area.height(), 0);
    out.tolerance = tolerance_;
    if (tolerance_ > 0) {
        out.wanted.resize(out.indices.size());
        out.under.assign(out.indices.size(), 0);
        for (int y = 0; y < area.height(); ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(picture.constScanLine(area.top() + y));
            std::copy(src + area.left(), src + area.left() + area.width(),
                      out.wanted.begin() + ptrdiff_t(y) * area.width());
            if (!canvas) continue;
            const auto* shown =
                reinterpret_cast<const QRgb*>(canvas->constScanLine(area.top() + y));
            std::copy(shown + area.left(), shown + area.left() + area.width(),
                      out.under.begin() + ptrdiff_t(y) * area.width());
        }
    }

    const NearestColour nearest(out.palette, colours);
    nearestCache_.assign(size_t(1) << (3 * kCacheBits), -1);
    auto lookup = [&](int r, int g, int b) {
        if (exact_) return exactColours_.find(qRgb(r, g, b));
        const int key = ((r >> (8 - kCacheBits)) << (2 * kCacheBits)) |
                        ((g >> (8 - kCacheBits)) << kCacheBits) | (b >> (8 - kCacheBits));
        int16_t& cached = nearestCache_[key];
        if (cached < 0) {
            constexpr int half = 1 << (7 - kCacheBits);
            cached =
                int16_t(nearest.find((r & ~(2 * half - 1)) + half, (g & ~(2 * half - 1)) + half,
                                     (b & ~(2 * half - 1)) + half));
        }
        return int(cached);
    };

    // Serpentine Sierra Lite: 2/4 ahead, 1/4 below-behind, 1/4 below.
    const int aw = area.width();
    std::vector<float> errThis(size_t(aw + 2) * 3, 0.f), errNext(size_t(aw + 2) * 3, 0.f);
    for (int y = 0; y < area.height(); ++y) {
        const int py = area.top() + y;
        const auto* src = reinterpret_cast<const QRgb*>(picture.constScanLine(py));
        const auto* shown =
            canvas ? reinterpret_cast<const QRgb*>(canvas->constScanLine(py)) : nullptr;
        const uchar* m = canvas ? mask.constScanLine(py) : nullptr;
        uint8_t* dst = out.indices.data() + size_t(y) * aw;
        const bool forward = (y % 2) == 0;
        const int dir = forward ? 1 : -1;
        std::fill(errNext.begin(), errNext.end(), 0.f);
        for (int i = 0; i < aw; ++i) {
            const int x = forward ? i : aw - 1 - i;
            const int px = area.left() + x;
            float* e = &errThis[size_t(x + 1) * 3];
            if (m && !m[px]) {
                // Left as shown; its error goes nowhere, so still areas stay still.
                dst[x] = uint8_t(out.transparentIndex);
                continue;
            }
            const QRgb s = src[px];
            const int r = std::clamp(int(std::lround(qRed(s) + e[0])), 0, 255);
            const int g = std::clamp(int(std::lround(qGreen(s) + e[1])), 0, 255);
            const int b = std::clamp(int(std::lround(qBlue(s) + e[2])), 0, 255);
            int index = lookup(r, g, b);
            QRgb chosen = out.palette[index];
            if (shown) {
                // What is already there is as good: keep it.
                const QRgb c = shown[px];
                if (weighted(qRed(c) - r, qGreen(c) - g, qBlue(c) - b) <=
                    weighted(qRed(chosen) - r, qGreen(chosen) - g, qBlue(chosen) - b)) {
                    index = out.transparentIndex;
                    chosen = c;
                }
            }
            dst[x] = uint8_t(index);
            const float er = (r - qRed(chosen)) * kDitherStrength;
            const float eg = (g - qGreen(chosen)) * kDitherStrength;
            const float eb = (b - qBlue(chosen)) * kDitherStrength;
            const float err[3] = {er, eg, eb};
            float* ahead = &errThis[size_t(x + 1 + dir) * 3];
            float* below = &errNext[size_t(x + 1) * 3];
            float* behind = &errNext[size_t(x + 1 - dir) * 3];
            for (int k = 0; k < 3; ++k) {
                ahead[k] += err[k] * 0.5f;
                below[k] += err[k] * 0.25f;
                behind[k] += err[k] * 0.25f;
            }
        }
        std::swap(errThis, errNext);
    }
    previous_ = picture;
    return out;
}

void GifQuantizer::paint(const IndexedFrame& frame, QImage& canvas) {
    const QRect& a = frame.area;
    for (int y = 0; y < a.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(canvas.scanLine(a.top() + y));
        const uint8_t* idx = frame.indices.data() + size_t(y) * a.width();
        for (int x = 0; x < a.width(); ++x)
            if (idx[x] != frame.transparentIndex) row[a.left() + x] = frame.palette[idx[x]];
    }
}

}  // namespace brindle
