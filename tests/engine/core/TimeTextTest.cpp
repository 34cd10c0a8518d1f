#include "TimeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "KTPlayStatus.h"

namespace brindle {
namespace {

struct TimeCase {
    double seconds;
    const char* text;
};

TEST(TimeText, HoursMinutesSecondsAndMillisecondsZeroPadded) {
    const TimeCase cases[] = {
        {0, "00:00:00.000"},
        {0.999, "00:00:00.999"},
        {0.9996, "00:00:01.000"},  // rounded to the nearest millisecond
        {0.0004, "00:00:00.000"},
        {1.99, "00:00:01.990"},
        {59.9, "00:00:59.900"},
        {59.9999, "00:01:00.000"},  // the carry reaches the minutes
        {60, "00:01:00.000"},
        {61.5, "00:01:01.500"},
        {3599, "00:59:59.000"},
        {3600, "01:00:00.000"},
        {3723.4, "01:02:03.400"},
        {100 * 3600 + 5, "100:00:05.000"},  // hours are not wrapped at a day
        {-0.0004, "00:00:00.000"},          // no minus on what rounds to nothing
        {-0.5, "-00:00:00.500"},
        {-61, "-00:01:01.000"},
        {1e300, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
        {-std::numeric_limits<double>::infinity(), ""},
    };
    for (const TimeCase& c : cases) EXPECT_EQ(timeText(c.seconds), QString(c.text)) << c.seconds;
}

// The shown start plus the shown span is the shown end, whatever the digits
// beyond the millisecond: the case of a 1.99 to 7.33 s selection whose whole
// seconds read 1, 7 and 5.
TEST(TimeText, ShownStartPlusShownSpanIsShownEnd) {
    const std::pair<double, double> spans[] = {
        {1.99, 7.33},           {0.0005, 3.0004},
        {1.2345, 4.5675},       {0, 3600.0 * 1.5 + 0.0415},
        {2.9994999, 5.9995001}, {1.0 / 3, 2.0 / 3 + 3},
    };
    for (const auto& [start, end] : spans) {
        const auto ms = [](const QString& text) {
            const auto parsed = parseTimeText(text);
            EXPECT_TRUE(parsed) << text.toStdString();
            return parsed ? std::llround(*parsed * 1000) : -1;
        };
        EXPECT_EQ(ms(timeText(start)) + ms(spanText(start, end)), ms(timeText(end)))
            << start << " " << end;
    }
    EXPECT_EQ(spanText(1.99, 7.33), "00:00:05.340");
    EXPECT_EQ(spanText(0, std::numeric_limits<double>::quiet_NaN()), "");
}

TEST(TimeText, TypedTimesAreRead) {
    struct Typed {
        const char* text;
        std::optional<double> seconds;
    };
    const Typed cases[] = {
        {"00:00:01.990", 1.99},
        {"1:02:03.4", 3723.4},
        {"  02:03  ", 123},
        {"2:03,25", 123.25},
        {"75", 75},  // a first field may be any size
        {"75.5", 75.5},
        {"90:00", 5400},     // minutes first, as many as wanted
        {"1.23456", 1.234},  // beyond the millisecond is dropped
        {"12.", 12},
        {"00:60", std::nullopt},
        {"1:60:00", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"abc", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Typed& c : cases) {
        const auto got = parseTimeText(QString::fromUtf8(c.text));
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.seconds, 1e-9) << c.text;
        }
    }
    // What is shown reads back as the same millisecond.
    for (double s : {0.0, 0.001, 1.99, 59.999, 3599.5, 36000.125})
        EXPECT_EQ(std::llround(*parseTimeText(timeText(s)) * 1000), std::llround(s * 1000)) << s;
}

TEST(KTPlayStatus, StartsAtZeroAndIsCopiedByValue) {
    KTPlayStatus a;
    EXPECT_EQ(a.start, 0.0);
    EXPECT_EQ(a.end, 0.0);
    a = {1.5, 4.25};
    KTPlayStatus b = a;
    b.end = 9;
    EXPECT_EQ(a.end, 4.25);
    EXPECT_EQ(b.start, 1.5);
    EXPECT_EQ(spanText(a.start, a.end), "00:00:02.750");
}

}  // namespace
}  // namespace brindle
