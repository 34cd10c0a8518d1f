/*
 * Checks exact rational media times and the time ranges built from them. Comparisons are checked
 * across mixed timescales, including pairs whose cross products overflow 64 bits and pairs beyond
 * double precision, and the non-numeric kinds must sort in a fixed total order. Sums and
 * differences must be exact and round-trip, with rounding only when no common 32-bit scale exists.
 * Scale conversion and conversion from seconds must round half away from zero. Ranges are checked
 * for exact end, intersection, containment and validity. Most tests are tables of cases fed
 * through one loop, built with the short helpers `t` and `range`, with `SCOPED_TRACE` naming the
 * failing case.
 */
#include "MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace brindle {

// Readable failure messages; internal so other test files may print their own way.
static void PrintTo(const MediaTime& t, std::ostream* os) {
    *os << t.toString();
}
static void PrintTo(const TimeRange& r, std::ostream* os) {
    *os << r.toString();
}

namespace {

// The largest value, used to build times whose value-times-scale cross products cannot fit in 64
// bits.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Short builders that keep each row of the case tables on one line.
MediaTime t(int64_t value, int32_t scale) {
    return MediaTime(value, scale);
}
TimeRange range(MediaTime start, MediaTime duration) {
    return TimeRange(start, duration);
}

// Turns an ordering into a word, so a failing `EXPECT_STREQ` prints "less" or "greater" instead of
// an unprintable ordering value.
const char* name(std::strong_ordering o) {
    return o == std::strong_ordering::less    ? "less"
           : o == std::strong_ordering::equal ? "equal"
                                              : "greater";
}

// ---------------------------------------------------------------- comparison

struct CompareCase {
    MediaTime a, b;
    std::strong_ordering expected;
};

TEST(MediaTimeCompare, IsExactAcrossTimescales) {
    using O = std::strong_ordering;
    // Worked rows: 1/30 against 20/600 is 600 against 600, so equal. 73/44100 against 1/600 is
    // 73*600 = 43800 against 44100, so less, while 74 gives 44400 and so greater. An exact
    // comparison must tell these apart.
    const std::vector<CompareCase> cases = {
        // One frame at 30 fps on the scales the tools mix.
        {t(1, 30), t(20, 600), O::equal},
        {t(1, 30), t(1470, 44100), O::equal},
        {t(20, 600), t(3000, 90000), O::equal},
        {t(1470, 44100), t(3000, 90000), O::equal},
        {t(2, 600), t(147, 44100), O::equal},
        // One sample is not nothing, even where it falls between two ticks of 600.
        {t(1, 44100), t(0, 600), O::greater},
        {t(-1, 44100), t(0, 600), O::less},
        {t(73, 44100), t(1, 600), O::less},
        {t(74, 44100), t(1, 600), O::greater},
        {t(1471, 44100), t(1, 30), O::greater},
        {t(2999, 90000), t(1, 30), O::less},
        {t(-20, 600), t(-1, 30), O::equal},
        {t(0, 1), t(0, 90000), O::equal},
        // Beyond double precision: 2^53 + 1 against 2^53.
        {t(3 * ((int64_t(1) << 53) + 1), 3), t(int64_t(1) << 53, 1), O::greater},
        // Cross products that overflow 64 bits.
        {t(kMax / 2, 90000), t(kMax / 2, 44100), O::less},
        {t(kMax, 44100), t(kMax - 1, 44100), O::greater},
        {t(-kMax, 600), t(kMax, 90000), O::less},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.toString() + " vs " + c.b.toString());
        // `name` is applied to both sides so a mismatch reads as two words.
        EXPECT_STREQ(name(c.a <=> c.b), name(c.expected));
        // The same pair read the other way round.
        EXPECT_STREQ(name(c.b <=> c.a), name(0 <=> (c.a <=> c.b)));
        // `==` must agree with `<=>` on every row, including the mixed-scale equal rows.
        EXPECT_EQ(c.a == c.b, c.expected == O::equal);
    }
}

TEST(MediaTimeCompare, KindsSortNegativeInfinityNumbersPositiveInfinityIndefiniteInvalid) {
    // Listed in strictly ascending order, so an element's position alone gives the expected
    // ordering of any pair.
    const std::vector<MediaTime> ascending = {
        MediaTime::negativeInfinity(),
        t(-kMax, 1),
        t(-5, 1),
        t(0, 600),
        t(1, 44100),
        t(7, 30),
        t(kMax, 1),
        MediaTime::positiveInfinity(),
        MediaTime::indefinite(),
        MediaTime::invalid(),
    };
    // Every ordered pair, including each element with itself, is checked against the comparison of
    // their indices, which covers both reflexivity and the order between kinds.
    for (size_t i = 0; i < ascending.size(); ++i) {
        for (size_t j = 0; j < ascending.size(); ++j) {
            SCOPED_TRACE(ascending[i].toString() + " vs " + ascending[j].toString());
            EXPECT_STREQ(name(ascending[i] <=> ascending[j]), name(i <=> j));
        }
    }
    // Invalid times are equal whatever scale they were built with; infinities lose to numbers.
    EXPECT_EQ(MediaTime::invalid(), t(3, 0));
    // `min` and `max` must pick the finite number over the infinity on the side it loses to.
    EXPECT_EQ(min(MediaTime::positiveInfinity(), t(1, 600)), t(1, 600));
    EXPECT_EQ(max(MediaTime::negativeInfinity(), t(-1, 600)), t(-1, 600));
}

// ---------------------------------------------------------------- arithmetic

struct SumCase {
    MediaTime a, b;
    MediaTime sum;         // exact
    MediaTime difference;  // exact
};

// Worked row: 1/600 + 1/44100 uses the common scale 88200, where 1/600 = 147 ticks and 1/44100 = 2
// ticks. That gives a sum of 149 and a difference of 145. Expected results may be stated on any
// scale, because equality compares exact values.
TEST(MediaTimeArithmetic, SumsAndDifferencesAreExactAcrossTimescales) {
    const std::vector<SumCase> cases = {
        {t(1, 3), t(1, 44100), t(14701, 44100), t(14699, 44100)},
        {t(200, 600), t(1, 44100), t(29402, 88200), t(29398, 88200)},
        {t(1, 30), t(1, 44100), t(1471, 44100), t(1469, 44100)},
        {t(1, 600), t(1, 90000), t(151, 90000), t(149, 90000)},
        {t(1, 600), t(1, 44100), t(149, 88200), t(145, 88200)},
        {t(1, 30), t(20, 600), t(2, 30), t(0, 1)},
        {t(1001, 30000), t(1, 25), t(2201, 30000), t(-199, 30000)},
        {t(-3, 30), t(1470, 44100), t(-2, 30), t(-4, 30)},
        {t(0, 600), t(1, 90000), t(1, 90000), t(-1, 90000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.toString() + " and " + c.b.toString());
        const MediaTime sum = c.a + c.b;
        const MediaTime difference = c.a - c.b;
        EXPECT_EQ(sum, c.sum);
        EXPECT_EQ(difference, c.difference);
        // None of these sums needs rounding, since the common scale of each pair fits in 32 bits.
        EXPECT_FALSE(sum.hasBeenRounded());
        EXPECT_FALSE(difference.hasBeenRounded());
        // Undoing the step gives back exactly where it started.
        EXPECT_EQ(sum - c.b, c.a);
        EXPECT_EQ(difference + c.b, c.a);
        MediaTime accumulated = c.a;
        accumulated += c.b;
        accumulated -= c.b;
        EXPECT_EQ(accumulated, c.a);
    }
}

TEST(MediaTimeArithmetic, RoundsToTheFinerScaleWhenNoCommonScaleFits) {
    // Two large coprime scales: their common multiple does not fit in 32 bits.
    const MediaTime a = t(1, 1000003);
    const MediaTime b = t(1, 999983);
    const MediaTime sum = a + b;
    ASSERT_TRUE(sum.isNumeric());
    EXPECT_TRUE(sum.hasBeenRounded());
    const double exact = 1.0 / 1000003 + 1.0 / 999983;
    // The rounded result may be off by at most one tick of the coarser of the two scales.
    EXPECT_NEAR(sum.seconds(), exact, 1.0 / 999983);
}

TEST(MediaTimeArithmetic, NonNumericTimesPropagate) {
    const MediaTime pos = MediaTime::positiveInfinity(), neg = MediaTime::negativeInfinity();
    const MediaTime one = t(1, 600);
    // Infinities absorb finite numbers. Subtracting an infinity flips its sign. Opposite
    // infinities that cancel (pos + neg, pos - pos) give an invalid time.
    EXPECT_TRUE((pos + one).isPositiveInfinity());
    EXPECT_TRUE((one - pos).isNegativeInfinity());
    EXPECT_TRUE((neg + one).isNegativeInfinity());
    EXPECT_TRUE((pos - neg).isPositiveInfinity());
    EXPECT_FALSE((pos + neg).isValid());
    EXPECT_FALSE((pos - pos).isValid());
    // Indefinite absorbs a number in the same way, and an invalid operand on either side makes the
    // result invalid.
    EXPECT_TRUE((MediaTime::indefinite() + one).isIndefinite());
    EXPECT_FALSE((MediaTime::invalid() + one).isValid());
    EXPECT_FALSE((one - MediaTime::invalid()).isValid());
    EXPECT_TRUE((-pos).isNegativeInfinity());
    EXPECT_EQ(-t(7, 44100), t(-7, 44100));
    EXPECT_EQ(t(-7, 44100).abs(), t(7, 44100));
}

struct ConvertCase {
    MediaTime from;
    int32_t scale;
    int64_t value;
    bool rounded;
};

TEST(MediaTimeArithmetic, ConvertScaleRoundsHalfAwayFromZero) {
    // Worked rows: 1/600 at scale 44100 is 44100/600 = 73.5 ticks, which rounds away from zero to
    // 74, or to -74 when negative. 74/44100 at scale 600 is 44400/44100, about 1.007 ticks, giving
    // 1.
    const std::vector<ConvertCase> cases = {
        {t(20, 600), 30, 1, false},     {t(1, 30), 44100, 1470, false},
        {t(1, 600), 44100, 74, true},                                 // 73.5 ticks
        {t(-1, 600), 44100, -74, true},                               // -73.5 ticks
        {t(1, 44100), 600, 0, true},    {t(3, 44100), 600, 0, true},  // 0.04 ticks
        {t(74, 44100), 600, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.toString() + " to scale " + std::to_string(c.scale));
        const MediaTime converted = c.from.convertScale(c.scale);
        EXPECT_EQ(converted.timescale, c.scale);
        EXPECT_EQ(converted.value, c.value);
        // A conversion must report rounding exactly when the tick count was not whole.
        EXPECT_EQ(converted.hasBeenRounded(), c.rounded);
    }
}

// ---------------------------------------------------------------- seconds

struct SecondsCase {
    double seconds;
    // A scale of 0 in a row means the one-argument overload, whose scale is checked as 600.
    int32_t scale;  // 0: the default
    int64_t value;
};

TEST(MediaTimeSeconds, FromSecondsRoundsToTheNearestTick) {
    // Worked rows at scale 600: 0.0012 s is 0.72 ticks, giving 1, while 0.0007 s is 0.42, giving
    // 0. 2.9991 s is 1799.46, giving 1799, and 2.9992 s is 1799.52, giving 1800. At scale 1, ±0.5
    // s rounds away from zero to ±1.
    const std::vector<SecondsCase> cases = {
        {1.5, 0, 900},       {1.0 / 3.0, 0, 200},     {0.0012, 0, 1},    {0.0007, 0, 0},
        {-0.0012, 0, -1},    {2.9991, 0, 1799},       {2.9992, 0, 1800}, {0.0, 0, 0},
        {1.0, 44100, 44100}, {1.0 / 30, 90000, 3000}, {0.5, 1, 1},       {-0.5, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s at scale " + std::to_string(c.scale));
        const MediaTime m = c.scale ? MediaTime::fromSeconds(c.seconds, c.scale)
                                    : MediaTime::fromSeconds(c.seconds);
        ASSERT_TRUE(m.isNumeric());
        EXPECT_EQ(m.timescale, c.scale ? c.scale : 600);
        EXPECT_EQ(m.value, c.value);
    }
}

TEST(MediaTimeSeconds, NonFiniteSecondsAndBadScales) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN seconds give an invalid time, while infinite seconds map to the matching infinity.
    EXPECT_FALSE(MediaTime::fromSeconds(nan).isValid());
    EXPECT_TRUE(MediaTime::fromSeconds(inf).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::fromSeconds(-inf).isNegativeInfinity());
    // A zero or negative timescale makes the time invalid, whether it comes from seconds or from
    // the constructor. A default-constructed time is invalid too.
    EXPECT_FALSE(MediaTime::fromSeconds(1.0, 0).isValid());
    EXPECT_FALSE(MediaTime::fromSeconds(1.0, -600).isValid());
    EXPECT_FALSE(t(1, 0).isValid());
    EXPECT_FALSE(t(1, -30).isValid());
    EXPECT_FALSE(MediaTime().isValid());
    EXPECT_FALSE(MediaTime::indefinite().isNumeric());
    EXPECT_FALSE(MediaTime::positiveInfinity().isNumeric());
    EXPECT_TRUE(t(-5, 600).isNumeric());
}

TEST(MediaTimeSeconds, SecondsOfEveryKind) {
    EXPECT_DOUBLE_EQ(t(1, 30).seconds(), 1.0 / 30);
    EXPECT_DOUBLE_EQ(t(-3, 600).seconds(), -0.005);
    EXPECT_DOUBLE_EQ(t(132300, 44100).seconds(), 3.0);
    // Invalid and indefinite have no seconds value and report NaN, while the infinities report the
    // matching signed infinity.
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
    EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
    EXPECT_EQ(MediaTime::positiveInfinity().seconds(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(MediaTime::negativeInfinity().seconds(), -std::numeric_limits<double>::infinity());
    // Every tick of the default scale survives a trip through seconds.
    for (int64_t v = -1200; v <= 1200; v += 7) {
        SCOPED_TRACE(v);
        EXPECT_EQ(MediaTime::fromSeconds(t(v, 600).seconds()), t(v, 600));
    }
}

// ---------------------------------------------------------------- ranges

TEST(TimeRangeTest, EndIsExactAcrossTimescales) {
    // The end is start plus duration, exactly: 1/30 + 20/600 = 2/30, and 1/44100 + 1/600 =
    // 149/88200.
    EXPECT_EQ(range(t(1, 30), t(20, 600)).end(), t(2, 30));
    EXPECT_EQ(range(t(1, 44100), t(1, 600)).end(), t(149, 88200));
    // A start of 1/30 and an end of 1/10 = 3/30 give a duration of 2/30.
    EXPECT_EQ(TimeRange::fromStartEnd(t(1, 30), t(1, 10)), range(t(1, 30), t(2, 30)));
}

struct IntersectionCase {
    const char* what;
    TimeRange a, b;
    TimeRange expected;
};

TEST(TimeRangeTest, Intersection) {
    // Ranges are half-open, so "touching" ranges share no time and give `TimeRange::zero()`. "One
    // sample apart": the first range ends at 1/600 = 73.5/44100, before 74/44100. "One sample of
    // overlap": 73/44100 = 146/88200 up to 147/88200 leaves a duration of 1/88200.
    const std::vector<IntersectionCase> cases = {
        {"overlap", range(t(0, 1), t(2, 1)), range(t(1, 1), t(2, 1)), range(t(1, 1), t(1, 1))},
        {"inside", range(t(0, 1), t(10, 1)), range(t(2, 1), t(1, 1)), range(t(2, 1), t(1, 1))},
        {"same", range(t(1, 30), t(1, 30)), range(t(20, 600), t(1470, 44100)),
         range(t(1, 30), t(1, 30))},
        {"mixed scales", range(t(0, 1), t(1, 30)), range(t(1, 44100), t(1, 1)),
         range(t(1, 44100), t(1469, 44100))},
        {"touching", range(t(0, 1), t(1, 1)), range(t(1, 1), t(1, 1)), TimeRange::zero()},
        {"touching across scales", range(t(0, 1), t(20, 600)), range(t(1470, 44100), t(1, 1)),
         TimeRange::zero()},
        {"disjoint", range(t(0, 1), t(1, 1)), range(t(5, 1), t(1, 1)), TimeRange::zero()},
        {"one sample apart", range(t(0, 1), t(1, 600)), range(t(74, 44100), t(1, 1)),
         TimeRange::zero()},
        {"one sample of overlap", range(t(0, 1), t(1, 600)), range(t(73, 44100), t(1, 1)),
         range(t(73, 44100), t(1, 88200))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is checked in both argument orders, so intersection must be symmetric.
        EXPECT_EQ(c.a.intersection(c.b), c.expected);
        EXPECT_EQ(c.b.intersection(c.a), c.expected);
    }
    EXPECT_TRUE(range(t(0, 1), t(1, 1)).intersection(range(t(1, 1), t(1, 1))).isEmpty());
    // Intersecting with an invalid range gives an invalid range, not an empty one.
    EXPECT_FALSE(range(t(0, 1), t(1, 1)).intersection(TimeRange::invalid()).isValid());
}

TEST(TimeRangeTest, ContainsTimeIncludesStartAndExcludesEnd) {
    // Edge rows: 44099/44100 lies just before the start and 269999/90000 just before the end.
    // 1800/600 equals the end, which is excluded. Non-numeric times are never inside.
    const TimeRange r = range(t(1, 1), t(2, 1));  // [1, 3)
    const struct {
        MediaTime time;
        bool inside;
    } cases[] = {
        {t(1, 1), true},
        {t(600, 600), true},
        {t(44099, 44100), false},
        {t(2, 1), true},
        {t(269999, 90000), true},
        {t(3, 1), false},
        {t(1800, 600), false},
        {t(4, 1), false},
        {MediaTime::positiveInfinity(), false},
        {MediaTime::negativeInfinity(), false},
        {MediaTime::invalid(), false},
        {MediaTime::indefinite(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.toString());
        EXPECT_EQ(r.containsTime(c.time), c.inside);
    }
    // An empty range holds no time, not even its start.
    EXPECT_FALSE(range(t(1, 1), t(0, 1)).containsTime(t(1, 1)));
}

TEST(TimeRangeTest, ContainsRange) {
    // 0/600 with a duration of 132300/44100 = 3 s equals `r` and counts as contained. A range
    // ending at 1 + 88201/44100 runs one sample past 3 s.
    const TimeRange r = range(t(0, 1), t(3, 1));
    const struct {
        TimeRange other;
        bool inside;
    } cases[] = {
        {range(t(1, 1), t(1, 1)), true},
        {r, true},
        {range(t(0, 600), t(132300, 44100)), true},
        {range(t(2, 1), t(2, 1)), false},
        {range(t(-1, 44100), t(1, 1)), false},
        {range(t(1, 1), t(88201, 44100)), false},  // one sample past the end
        {range(t(1, 1), t(88200, 44100)), true},
        {TimeRange::invalid(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other.toString());
        EXPECT_EQ(r.containsRange(c.other), c.inside);
    }
    // Containment fails in both directions when either range is invalid.
    EXPECT_FALSE(TimeRange::invalid().containsRange(r));
}

TEST(TimeRangeTest, ValidityAndEmptiness) {
    // A range is valid only when its start is numeric and its duration is numeric and not
    // negative. It is empty only when it is valid with zero duration, so a negative duration is
    // neither valid nor empty.
    const struct {
        const char* what;
        TimeRange r;
        bool valid, empty;
    } cases[] = {
        {"plain", range(t(1, 30), t(1, 600)), true, false},
        {"zero duration", range(t(5, 1), t(0, 44100)), true, true},
        {"zero", TimeRange::zero(), true, true},
        {"negative start", range(t(-1, 30), t(1, 30)), true, false},
        {"negative duration", range(t(0, 1), t(-1, 44100)), false, false},
        {"default", TimeRange(), false, false},
        {"invalid start", range(MediaTime::invalid(), t(1, 1)), false, false},
        {"infinite duration", range(t(0, 1), MediaTime::positiveInfinity()), false, false},
        {"indefinite start", range(MediaTime::indefinite(), t(1, 1)), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.r.isValid(), c.valid);
        EXPECT_EQ(c.r.isEmpty(), c.empty);
    }
}

}  // namespace
}  // namespace brindle
