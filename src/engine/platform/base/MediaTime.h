#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace brindle {

// A rational point or span on a media timeline: value / timescale seconds.
// Cut decisions stay in this exact form; seconds are only for display and for
// values the user typed.
struct MediaTime {
    enum Flag : uint32_t {
        Valid = 1u << 0,
        HasBeenRounded = 1u << 1,
        PositiveInfinity = 1u << 2,
        NegativeInfinity = 1u << 3,
        Indefinite = 1u << 4,
    };

    // Times made from seconds for selections, seeks and sliders use this scale.
    static constexpr int32_t kDefaultTimescale = 600;

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    constexpr MediaTime() = default;
    constexpr MediaTime(int64_t v, int32_t scale)
        : value(v), timescale(scale), flags(scale > 0 ? Valid : 0u) {}

    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    static constexpr MediaTime invalid() { return MediaTime(); }
    static MediaTime indefinite();
    static MediaTime positiveInfinity();
    static MediaTime negativeInfinity();
    // Rounds to the nearest tick of `timescale`; NaN gives an invalid time,
    // +-inf the matching infinity.
    static MediaTime fromSeconds(double seconds, int32_t timescale = kDefaultTimescale);

    bool isValid() const { return (flags & Valid) != 0; }
    bool isIndefinite() const { return isValid() && (flags & Indefinite) != 0; }
    bool isPositiveInfinity() const { return isValid() && (flags & PositiveInfinity) != 0; }
    bool isNegativeInfinity() const { return isValid() && (flags & NegativeInfinity) != 0; }
    bool isInfinite() const { return isPositiveInfinity() || isNegativeInfinity(); }
    // Valid and neither infinite nor indefinite: a time that arithmetic can use.
    bool isNumeric() const {
        return isValid() && (flags & (Indefinite | PositiveInfinity | NegativeInfinity)) == 0;
    }
    bool hasBeenRounded() const { return (flags & HasBeenRounded) != 0; }

    // NaN for invalid or indefinite times, +-inf for the infinities.
    double seconds() const;

    // The same time on another scale, rounded half away from zero when it does
    // not fall on a tick (the result is then flagged as rounded).
    MediaTime convertScale(int32_t newTimescale) const;

    // this * numerator / denominator, kept on this time's scale (rounded).
    MediaTime multiplyByRatio(int64_t numerator, int64_t denominator) const;

    // this * num / den for two durations (a change of speed), on the finest of
    // the three scales; rounded half away from zero.
    MediaTime multiplyByTimeRatio(const MediaTime& num, const MediaTime& den) const;

    MediaTime abs() const;

    std::string toString() const;

    // Exact across timescales. Order: -inf < numeric < +inf < indefinite < invalid;
    // a lower epoch sorts first.
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }

    // Sums and differences are exact: they move to the least common multiple of
    // both scales when it fits, and round to the finer scale otherwise.
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    MediaTime operator-() const;
    MediaTime& operator+=(const MediaTime& o) { return *this = *this + o; }
    MediaTime& operator-=(const MediaTime& o) { return *this = *this - o; }
};

MediaTime min(const MediaTime& a, const MediaTime& b);
MediaTime max(const MediaTime& a, const MediaTime& b);

// A span on a timeline: [start, start + duration).
struct TimeRange {
    MediaTime start;
    MediaTime duration;

    constexpr TimeRange() = default;
    constexpr TimeRange(MediaTime s, MediaTime d) : start(s), duration(d) {}
    static TimeRange fromStartEnd(const MediaTime& start, const MediaTime& end);
    static constexpr TimeRange zero() { return TimeRange(MediaTime::zero(), MediaTime::zero()); }
    static TimeRange invalid() { return TimeRange(); }

    MediaTime end() const { return start + duration; }
    // Numeric start and a numeric, non-negative duration.
    bool isValid() const;
    bool isEmpty() const { return isValid() && duration.value == 0; }
    bool containsTime(const MediaTime& t) const;
    bool containsRange(const TimeRange& other) const;
    // The overlap; the zero range when the two do not overlap.
    TimeRange intersection(const TimeRange& other) const;
    std::string toString() const;

    friend bool operator==(const TimeRange& a, const TimeRange& b) {
        return a.start == b.start && a.duration == b.duration;
    }
};

}  // namespace brindle
