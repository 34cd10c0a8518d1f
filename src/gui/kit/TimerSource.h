#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace brindle {

// A timer of the window layer. Every timer there comes from a TimerSource, so
// tests can replace the clock and step time instead of waiting.
class Timer {
  public:
    virtual ~Timer() = default;
    // Runs `onTimeout` once `intervalMs` after this call (again every
    // interval while repeating); starting a running timer restarts it.
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;
    // Called on the thread that owns the timer (the GUI thread).
    std::function<void()> onTimeout;
};

class TimerSource {
  public:
    virtual ~TimerSource() = default;
    virtual std::unique_ptr<Timer> createTimer() = 0;

    // The source the window layer uses: Qt's timers unless a test installed
    // its own. The caller keeps ownership of an installed source.
    static TimerSource& current();
    static void setCurrent(TimerSource* source);  // nullptr: back to Qt's timers
};

// Timers driven by hand: time moves only in `advance`, which fires every timer
// that falls due, in the order they fall due.
class SteppedTimerSource : public TimerSource {
  public:
    SteppedTimerSource();
    ~SteppedTimerSource() override;
    std::unique_ptr<Timer> createTimer() override;
    void advance(int ms);
    qint64 now() const { return now_; }
    int activeTimers() const;

  private:
    class SteppedTimer;
    friend class SteppedTimer;
    qint64 now_ = 0;
    qint64 order_ = 0;
    std::vector<SteppedTimer*> timers_;
};

}  // namespace brindle
