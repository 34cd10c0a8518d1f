/*
 * Checks two timing helpers against a stepped clock that only moves when the test advances it. The
 * debouncer must run only the last action it was given, once its delay has passed after the last
 * call, and nothing at all if cancelled or destroyed first. The progress throttle must let the
 * first value through, then at most one per interval, but always let values at or past the end
 * through. The throttle reads its interval from a global setting that the test changes only while
 * building the gate.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Debouncer.h"
#include "ProgressThrottle.h"
#include "TimerSource.h"

using namespace brindle;

namespace {

TEST(Debouncer, RunsOnlyTheLastActionOnceTheDelayAfterTheLastCall) {
    SteppedTimerSource time;
    // SteppedTimerSource stands in for real time, so each advance below fires any due timers at
    // once.
    Debouncer debouncer(Debouncer::kDelayMs, time);
    std::string ran;
    debouncer.schedule([&] { ran += 'a'; });
    time.advance(40);
    debouncer.schedule([&] { ran += 'b'; });
    time.advance(40);
    // Each schedule replaces the pending action and restarts the delay; the expectations below put
    // kDelayMs at 100 ms.
    debouncer.schedule([&] { ran += 'c'; });  // at 80 ms
    EXPECT_TRUE(debouncer.isPending());

    // At 179 ms the delay from the last call at 80 ms has not yet run out, so nothing has run.
    time.advance(99);
    EXPECT_EQ(ran, "");
    // At exactly 180 ms only the last action, c, runs; a and b were dropped.
    time.advance(1);
    EXPECT_EQ(ran, "c");
    EXPECT_FALSE(debouncer.isPending());
    time.advance(1000);
    EXPECT_EQ(ran, "c");
}

TEST(Debouncer, RunsNothingWhenCancelledOrDestroyed) {
    struct Case {
        const char* name;
        // Function pointer that ends the debouncer's life one way or the other; it takes the
        // owning pointer so it can reset it.
        void (*end)(std::unique_ptr<Debouncer>&);
    };
    const Case cases[] = {
        {"cancel", [](std::unique_ptr<Debouncer>& d) { d->cancel(); }},
        {"destroy", [](std::unique_ptr<Debouncer>& d) { d.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteppedTimerSource time;
        auto debouncer = std::make_unique<Debouncer>(Debouncer::kDelayMs, time);
        int runs = 0;
        debouncer->schedule([&] { ++runs; });
        time.advance(50);
        c.end(debouncer);
        // After reset there is no object left to ask, so isPending is only checked in the cancel
        // case.
        if (debouncer) {
            EXPECT_FALSE(debouncer->isPending());
        }
        time.advance(1000);
        // Even well past the delay the action never runs, so destroying the debouncer must drop
        // its timer too.
        EXPECT_EQ(runs, 0);
    }
}

}  // namespace

// Progress from a job reaches the window at most once per interval, the end always.
TEST(ProgressThrottle, OneValuePerIntervalAndAlwaysTheEnd) {
    int64_t now = 0;
    // At its real interval (the test program lets every value through).
    brindle::ProgressThrottle::setIntervalNs(brindle::ProgressThrottle::kIntervalNs);
    // The gate is built while the interval is real, and the checks below show it keeps that
    // interval after the global goes back to 0.
    brindle::ProgressThrottle gate([&now] { return now; });
    brindle::ProgressThrottle::setIntervalNs(0);
    const int64_t step = brindle::ProgressThrottle::kIntervalNs;
    EXPECT_TRUE(gate.pass(0.01f));  // the first at once
    // One nanosecond short of a full interval, the second value is held back.
    now += step - 1;
    EXPECT_FALSE(gate.pass(0.02f));
    now += 1;
    // At exactly one interval since the last value passed, a value goes through and starts a new
    // interval.
    EXPECT_TRUE(gate.pass(0.03f));
    EXPECT_FALSE(gate.pass(0.04f));
    // A value of 1 or more counts as the end and passes even within the interval.
    EXPECT_TRUE(gate.pass(1.0f));   // the end, within the interval
    EXPECT_TRUE(gate.pass(1.25f));  // past the end too
    now += step;
    EXPECT_TRUE(gate.pass(0.5f));
}
