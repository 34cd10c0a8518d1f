/*
 * Keeps one pending action behind a single-shot timer; schedule replaces it and restarts the
 * countdown, and cancel drops both.
 */
#include "Debouncer.h"

namespace brindle {

Debouncer::Debouncer(int delayMs, TimerSource& source)
    : delayMs_(delayMs), timer_(source.createTimer()) {
    timer_->setSingleShot(true);
    timer_->onTimeout = [this] {
        // Cleared before running, so the action may schedule a new one.
        auto action = std::move(action_);
        action_ = nullptr;
        if (action) action();
    };
}

Debouncer::~Debouncer() {
    cancel();
}

void Debouncer::schedule(std::function<void()> action) {
    action_ = std::move(action);
    timer_->start(delayMs_);
}

void Debouncer::cancel() {
    timer_->stop();
    action_ = nullptr;
}

bool Debouncer::isPending() const {
    return timer_->isActive();
}

}  // namespace brindle
