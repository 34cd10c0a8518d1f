#include "TimeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KTPlayStatus.h"

namespace brindle {
namespace {

struct TimeCase {
    double seconds;
    const char* text;
};

TEST(TimeText, HoursMinutesAndSecondsZeroPadded) {
    const TimeCase cases[] = {
        {0, "00:00:00"},
        {0.999, "00:00:00"},  // whole seconds, not rounded
        {59.9, "00:00:59"},
        {60, "00:01:00"},
        {61.5, "00:01:01"},
        {3599, "00:59:59"},
        {3600, "01:00:00"},
        {3723.4, "01:02:03"},
        {100 * 3600 + 5, "100:00:05"},  // hours are not wrapped at a day
        {-0.5, "00:00:00"},
        {-61, "-00:01:01"},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
        {-std::numeric_limits<double>::infinity(), ""},
    };
    for (const TimeCase& c : cases) EXPECT_EQ(timeText(c.seconds), QString(c.text)) << c.seconds;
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
    EXPECT_EQ(timeText(a.end - a.start), "00:00:02");
}

}  // namespace
}  // namespace brindle
