#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace brindle {

// Lets a job's progress values through to the window at most once per
// interval: each value that passes costs the worker a wait for the GUI thread,
// and a job reporting every block would spend its time waiting. The end
// (1 or more) always passes. Safe from any thread.
class ProgressThrottle {
  public:
    using Clock = std::function<int64_t()>;             // nanoseconds, steady
    static constexpr int64_t kIntervalNs = 15'000'000;  // about one screen frame

    explicit ProgressThrottle(Clock clock = steadyNs)
        : clock_(std::move(clock)), interval_(interval().load()) {}

    // The interval of throttles made from now on; tests that stop a job at a
    // chosen value set 0 to see every value.
    static void setIntervalNs(int64_t ns) { interval() = ns; }

    bool pass(float value) {
        if (value >= 1.0f) return true;
        const int64_t now = clock_();
        int64_t last = last_.load();
        if (last != kNever && now - last < interval_) return false;
        return last_.compare_exchange_strong(last, now);
    }

  private:
    static constexpr int64_t kNever = INT64_MIN;
    static int64_t steadyNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static std::atomic<int64_t>& interval() {
        static std::atomic<int64_t> ns{kIntervalNs};
        return ns;
    }
    Clock clock_;
    const int64_t interval_;
    std::atomic<int64_t> last_{kNever};
};

}  // namespace brindle
