/*
 * Implements Timer twice: QtTimer wraps a QTimer, and SteppedTimer is moved only by
 * SteppedTimerSource::advance. current() gives the installed source or a lazily built Qt one. A
 * stepped source keeps raw pointers to its live timers; each timer adds itself when made and
 * removes itself when destroyed. A source destroyed first clears every timer's back-pointer and
 * uninstalls itself, leaving orphaned timers inert.
 */
#include "TimerSource.h"

#include <QTimer>

#include <algorithm>

namespace brindle {

namespace {

class QtTimer : public Timer {
  public:
    QtTimer() {
        // No context object is given, but the connection ends with `timer_`, which is a member of
        // this timer.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTimeout) onTimeout();
        });
    }
    void start(int intervalMs) override { timer_.start(intervalMs); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    void setSingleShot(bool singleShot) override { timer_.setSingleShot(singleShot); }

  private:
    QTimer timer_;
};

class QtTimerSource : public TimerSource {
  public:
    std::unique_ptr<Timer> createTimer() override { return std::make_unique<QtTimer>(); }
};

TimerSource* installed = nullptr;

}  // namespace

TimerSource& TimerSource::current() {
    // Built on first call, so no QTimer exists until some timer is asked for.
    static QtTimerSource qt;
    return installed ? *installed : qt;
}

void TimerSource::setCurrent(TimerSource* source) {
    installed = source;
}

class SteppedTimerSource::SteppedTimer : public Timer {
  public:
    explicit SteppedTimer(SteppedTimerSource* source) : source_(source) {
        source_->timers_.push_back(this);
    }
    ~SteppedTimer() override {
        // An orphaned timer has no list left to leave.
        if (source_) std::erase(source_->timers_, this);
    }
    void start(int intervalMs) override {
        // A negative interval counts as 0.
        interval_ = std::max(0, intervalMs);
        active_ = true;
        if (source_) {
            due_ = source_->now_ + interval_;
            // `order_` breaks ties between timers due at the same moment: the one started earlier
            // fires first.
            order_ = ++source_->order_;
        }
    }
    void stop() override { active_ = false; }
    // Once its source is gone, a timer reports inactive even if it was started.
    bool isActive() const override { return active_ && source_; }
    void setSingleShot(bool singleShot) override { singleShot_ = singleShot; }

    SteppedTimerSource* source_;
    int interval_ = 0;
    qint64 due_ = 0;
    qint64 order_ = 0;
    bool active_ = false;
    bool singleShot_ = false;
};

SteppedTimerSource::SteppedTimerSource() = default;

SteppedTimerSource::~SteppedTimerSource() {
    for (auto* t : timers_) t->source_ = nullptr;
    if (installed == this) installed = nullptr;
}

std::unique_ptr<Timer> SteppedTimerSource::createTimer() {
    return std::make_unique<SteppedTimer>(this);
}

int SteppedTimerSource::activeTimers() const {
    return int(std::count_if(timers_.begin(), timers_.end(),
                             [](const SteppedTimer* t) { return t->active_; }));
}

void SteppedTimerSource::advance(int ms) {
    // A negative step counts as 0.
    const qint64 end = now_ + std::max(0, ms);
    for (;;) {
        // The next timer to fall due; a timeout may start, stop or delete
        // timers, so look again after each one.
        SteppedTimer* next = nullptr;
        for (auto* t : timers_) {
            // Timers due after `end` wait for a later advance.
            if (!t->active_ || t->due_ > end) continue;
            if (!next || t->due_ < next->due_ ||
                (t->due_ == next->due_ && t->order_ < next->order_))
                next = t;
        }
        if (!next) break;
        // The clock only moves forward, to the moment the chosen timer fell due.
        now_ = std::max(now_, next->due_);
        if (next->singleShot_) {
            next->active_ = false;
        } else {
            // A repeating timer with interval 0 still moves on by 1 ms, otherwise this loop would
            // never end. For example, started at 10, advance(5) fires it at 10, 11, 12, 13, 14 and
            // 15.
            next->due_ = now_ + std::max(1, next->interval_);
            next->order_ = ++order_;
        }
        if (next->onTimeout) {
            // The copy keeps the callback alive even if the timer is destroyed while it runs.
            auto fire = next->onTimeout;  // the timer may go away inside
            fire();
        }
    }
    // Time ends at `end` even when no timer fell due.
    now_ = end;
}

}  // namespace brindle
