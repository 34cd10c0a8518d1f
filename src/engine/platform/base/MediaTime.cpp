/*
 * Implements exact rational time arithmetic. Numeric values combine in 128-bit intermediates and
 * return to 64 bits through fromWide, which turns an overflow into an infinity. A division that
 * does not land on a tick rounds half away from zero through divRound and sets HasBeenRounded, and
 * results keep that flag from either operand. Invalid, indefinite and infinite times are handled
 * before any arithmetic, and kindRank orders them. TimeRange is built on these operators, so its
 * containment and overlap checks use the same exact comparisons.
 */
#include "MediaTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace brindle {

namespace {

using i128 = __int128;

// These flags mark a valid time as not numeric.
constexpr uint32_t kSpecialFlags =
    MediaTime::Indefinite | MediaTime::PositiveInfinity | MediaTime::NegativeInfinity;

MediaTime special(uint32_t flag) {
    // A special time keeps value 0 over scale 1; only its flags tell the kinds apart, and
    // comparisons never look past the rank.
    MediaTime t(0, 1);
    t.flags = MediaTime::Valid | flag;
    return t;
}

// Rank of the non-numeric kinds for ordering.
int kindRank(const MediaTime& t) {
    // Rank 1 covers every numeric time, and operator<=> compares values only within that rank.
    if (!t.isValid()) return 4;
    if (t.flags & MediaTime::Indefinite) return 3;
    if (t.flags & MediaTime::PositiveInfinity) return 2;
    if (t.flags & MediaTime::NegativeInfinity) return 0;
    return 1;
}

// Divides rounding half away from zero.
i128 divRound(i128 num, i128 den) {
    // Making den positive lets the remainder test use den as the bound. For example, 7/2 gives q 3
    // and r 1, and since 2 >= 2, q becomes 4; -7/2 gives -4.
    if (den < 0) num = -num, den = -den;
    i128 q = num / den;
    i128 r = num % den;
    if (2 * (r < 0 ? -r : r) >= den) q += (num < 0) ? -1 : 1;
    return q;
}

bool fitsInt64(i128 v) {
    return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

// Saturates values that overflow to an infinity, as the sum of two huge finite
// times has no finite representation.
MediaTime fromWide(i128 value, int32_t scale, bool rounded, int64_t epoch) {
    if (!fitsInt64(value))
        return value > 0 ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    MediaTime t(static_cast<int64_t>(value), scale);
    if (rounded) t.flags |= MediaTime::HasBeenRounded;
    t.epoch = epoch;
    return t;
}

// sign is 1 for a + b and -1 for a - b. b's infinity is flipped for a difference, so +inf - +inf
// counts as opposite infinities.
MediaTime addSigned(const MediaTime& a, const MediaTime& b, int sign) {
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    const bool aNum = a.isNumeric(), bNum = b.isNumeric();
    if (!aNum || !bNum) {
        if (a.isIndefinite() || b.isIndefinite()) return MediaTime::indefinite();
        const int aInf = a.isPositiveInfinity() ? 1 : a.isNegativeInfinity() ? -1 : 0;
        const int bInf = (b.isPositiveInfinity() ? 1 : b.isNegativeInfinity() ? -1 : 0) * sign;
        // Opposite infinities have no defined result, so +inf + -inf and +inf - +inf are both
        // invalid.
        if (aInf && bInf && aInf != bInf) return MediaTime::invalid();
        const int inf = aInf ? aInf : bInf;
        return inf > 0 ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    }
    // Numeric times with different epochs are never combined; the result is invalid.
    if (a.epoch != b.epoch) return MediaTime::invalid();
    const bool rounded = a.hasBeenRounded() || b.hasBeenRounded();
    if (a.timescale == b.timescale)
        return fromWide(i128(a.value) + sign * i128(b.value), a.timescale, rounded, a.epoch);
    // For example, 1/600 + 1/1000 moves to scale 3000 as 5 + 3, giving an exact 8/3000.
    const int64_t l = std::lcm<int64_t>(a.timescale, b.timescale);
    if (l <= std::numeric_limits<int32_t>::max()) {
        const i128 v = i128(a.value) * (l / a.timescale) + sign * i128(b.value) * (l / b.timescale);
        return fromWide(v, static_cast<int32_t>(l), rounded, a.epoch);
    }
    // No common scale fits in 32 bits: keep the finer of the two and round.
    const int32_t scale = std::max(a.timescale, b.timescale);
    const i128 v = divRound(i128(a.value) * scale, a.timescale) +
                   sign * divRound(i128(b.value) * scale, b.timescale);
    return fromWide(v, scale, true, a.epoch);
}

}  // namespace

MediaTime MediaTime::indefinite() {
    return special(Indefinite);
}
MediaTime MediaTime::positiveInfinity() {
    return special(PositiveInfinity);
}
MediaTime MediaTime::negativeInfinity() {
    return special(NegativeInfinity);
}

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale) {
    if (std::isnan(seconds) || timescale <= 0) return invalid();
    if (std::isinf(seconds)) return seconds > 0 ? positiveInfinity() : negativeInfinity();
    // The product uses long double. For example, 1.5 s at scale 600 is exactly 900 and is not
    // flagged, while 0.001 s gives 0.6, which rounds to 1 and is flagged.
    const long double exact = static_cast<long double>(seconds) * timescale;
    // Out of range before rounding: llround would be undefined there.
    if (exact >= 9.2e18L || exact <= -9.2e18L)
        return seconds > 0 ? positiveInfinity() : negativeInfinity();
    const long long ticks = std::llroundl(exact);
    MediaTime t(static_cast<int64_t>(ticks), timescale);
    if (exact != static_cast<long double>(ticks)) t.flags |= HasBeenRounded;
    return t;
}

double MediaTime::seconds() const {
    if (!isValid() || (flags & Indefinite)) return std::numeric_limits<double>::quiet_NaN();
    if (flags & PositiveInfinity) return std::numeric_limits<double>::infinity();
    if (flags & NegativeInfinity) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(value) / timescale;
}

MediaTime MediaTime::convertScale(int32_t newTimescale) const {
    // A non-numeric time is returned unchanged unless the new scale is not positive. For example,
    // 1/600 converted to scale 1000 becomes 2/1000 (from 1.67) and is flagged as rounded.
    if (!isNumeric() || newTimescale <= 0) return newTimescale <= 0 ? invalid() : *this;
    if (newTimescale == timescale) return *this;
    const i128 num = i128(value) * newTimescale;
    const i128 v = divRound(num, timescale);
    const bool rounded = hasBeenRounded() || (num % timescale) != 0;
    return fromWide(v, newTimescale, rounded, epoch);
}

MediaTime MediaTime::multiplyByRatio(int64_t numerator, int64_t denominator) const {
    if (!isNumeric()) return *this;
    if (denominator == 0) return invalid();
    const i128 num = i128(value) * numerator;
    // The flag is set only when the product does not divide evenly, or when this time was already
    // rounded.
    const bool rounded = hasBeenRounded() || (num % denominator) != 0;
    return fromWide(divRound(num, denominator), timescale, rounded, epoch);
}

MediaTime MediaTime::multiplyByTimeRatio(const MediaTime& num, const MediaTime& den) const {
    // A zero den.value would be a division by zero, so that case returns invalid.
    if (!isNumeric() || !num.isNumeric() || !den.isNumeric() || den.value == 0) return invalid();
    // Equal ratios return this time unchanged, so no rounding or change of scale happens.
    if (num == den) return *this;
    const int32_t scale = std::max({timescale, num.timescale, den.timescale});
    // Values are bounded by media lengths, so the four-way product fits in 128 bits.
    const i128 n = i128(value) * num.value * den.timescale * scale;
    const i128 q = i128(timescale) * num.timescale * den.value;
    const bool rounded = hasBeenRounded() || (n % q) != 0;
    return fromWide(divRound(n, q), scale, rounded, epoch);
}

MediaTime MediaTime::abs() const {
    return (isNumeric() && value < 0) ? -*this : *this;
}

MediaTime MediaTime::operator-() const {
    if (!isValid()) return invalid();
    if (flags & PositiveInfinity) return negativeInfinity();
    if (flags & NegativeInfinity) return positiveInfinity();
    if (flags & Indefinite) return indefinite();
    // The copy keeps flags and epoch, so a negated rounded time stays flagged.
    MediaTime t = *this;
    t.value = -value;
    return t;
}

std::string MediaTime::toString() const {
    if (!isValid()) return "invalid";
    if (flags & Indefinite) return "indefinite";
    if (flags & PositiveInfinity) return "+inf";
    if (flags & NegativeInfinity) return "-inf";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%lld/%d (%.6fs)", static_cast<long long>(value), timescale,
                  seconds());
    return buf;
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    // Ranks compare first, so an invalid time sorts after every other time, and -inf before any
    // numeric one.
    const int ra = kindRank(a), rb = kindRank(b);
    if (ra != rb) return ra <=> rb;
    // Two non-numeric times of the same kind compare equal, for example any two indefinite times.
    if (ra != 1) return std::strong_ordering::equal;
    if (a.epoch != b.epoch) return a.epoch <=> b.epoch;
    // Cross-multiplication in 128 bits is exact for any 64-bit value and 32-bit scale.
    return i128(a.value) * b.timescale <=> i128(b.value) * a.timescale;
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    return addSigned(a, b, 1);
}
MediaTime operator-(const MediaTime& a, const MediaTime& b) {
    return addSigned(a, b, -1);
}

MediaTime min(const MediaTime& a, const MediaTime& b) {
    // On a tie, min and max both return a.
    return b < a ? b : a;
}
MediaTime max(const MediaTime& a, const MediaTime& b) {
    return a < b ? b : a;
}

TimeRange TimeRange::fromStartEnd(const MediaTime& start, const MediaTime& end) {
    return TimeRange(start, end - start);
}

bool TimeRange::isValid() const {
    // A duration must be on epoch 0. A negative duration makes the range invalid, so every check
    // below then fails.
    return start.isNumeric() && duration.isNumeric() && duration.epoch == 0 && duration.value >= 0;
}

bool TimeRange::containsTime(const MediaTime& t) const {
    // The end is excluded: [0, 1) does not contain 1.
    return isValid() && t.isNumeric() && t >= start && t < end();
}

bool TimeRange::containsRange(const TimeRange& other) const {
    if (!isValid() || !other.isValid()) return false;
    return other.start >= start && other.end() <= end();
}

TimeRange TimeRange::intersection(const TimeRange& other) const {
    if (!isValid() || !other.isValid()) return invalid();
    const MediaTime s = max(start, other.start);
    const MediaTime e = min(end(), other.end());
    // Ranges that only touch, such as [0, 1) and [1, 2), give e == s and yield the zero range, not
    // an empty range at 1.
    if (e <= s) return zero();
    return fromStartEnd(s, e);
}

std::string TimeRange::toString() const {
    std::string text = "[";
    text += start.toString();
    text += " + ";
    text += duration.toString();
    text += "]";
    return text;
}

}  // namespace brindle
