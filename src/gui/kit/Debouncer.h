#pragma once

#include <functional>
#include <memory>

#include "TimerSource.h"

namespace brindle {

// Acts once things have settled: each `schedule` replaces the pending action,
// which runs on the GUI thread `delayMs` after the last call.
class Debouncer {
  public:
    static constexpr int kDelayMs = 100;
    explicit Debouncer(int delayMs = kDelayMs, TimerSource& source = TimerSource::current());
    ~Debouncer();  // a pending action never runs after this
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void schedule(std::function<void()> action);
    void cancel();
    bool isPending() const;

  private:
    int delayMs_;
    std::unique_ptr<Timer> timer_;
    std::function<void()> action_;
};

}  // namespace brindle
