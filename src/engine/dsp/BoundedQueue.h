#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace brindle {

// Hands items from producer threads to consumer threads through a queue of at
// most `capacity` items, so a fast producer waits instead of running ahead.
// `close` is the producer's "no more": consumers still get what is queued,
// then nothing. `stop` is either side giving up: every wait returns at once
// and what is queued is dropped. `reopen` makes a stopped or closed queue
// usable again (empty), for a pipeline that restarts from another place.
template <class T>
class BoundedQueue {
  public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Producer: waits for room; false (the item is not taken) once the
    // queue is stopped or closed.
    bool push(T item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || closed_ || items_.size() < capacity_; });
        if (stopped_ || closed_) return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }

    // Consumer: waits for an item; none once stopped, or closed and empty.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || closed_ || !items_.empty(); });
        return takeFront();
    }
    // Either side: waits until an item is queued, or the queue is closed or
    // stopped; true when an item is there.
    bool waitForItem() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || closed_ || !items_.empty(); });
        return !stopped_ && !items_.empty();
    }

    // Consumer: an item if one is queued now.
    std::optional<T> tryPop() {
        std::lock_guard lock(mutex_);
        return takeFront();
    }

    // Either side: `f(const T*)` on the first item (null when empty), under
    // the queue's lock, so it must be quick and must not touch the queue.
    template <class F>
    auto peek(F f) const {
        std::lock_guard lock(mutex_);
        return f(items_.empty() ? nullptr : &items_.front());
    }

    // Waits up to `timeout` for the queue to be stopped, or for `wake` to be
    // called; true when stopped. For a consumer that sleeps until a clock
    // reaches its item but must notice a stop at once.
    template <class Rep, class Period>
    bool waitForStop(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        const unsigned long long wakes = wakes_;
        changed_.wait_for(lock, timeout, [&] { return stopped_ || wakes_ != wakes; });
        return stopped_;
    }
    // Wakes `waitForStop` sleepers without stopping anything (the clock moved).
    void wake() {
        std::lock_guard lock(mutex_);
        ++wakes_;
        changed_.notify_all();
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        items_.clear();
        changed_.notify_all();
    }
    void reopen() {
        std::lock_guard lock(mutex_);
        stopped_ = closed_ = false;
        items_.clear();
        changed_.notify_all();
    }

    bool isStopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    // Closed and everything handed out: the consumer has seen the end.
    bool isDrained() const {
        std::lock_guard lock(mutex_);
        return closed_ && items_.empty();
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    std::size_t capacity() const { return capacity_; }

  private:
    std::optional<T> takeFront() {
        if (stopped_ || items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        changed_.notify_all();
        return item;
    }

    const std::size_t capacity_;
    // Everything below is guarded by mutex_; any thread.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    bool closed_ = false;
    bool stopped_ = false;
    unsigned long long wakes_ = 0;
};

}  // namespace brindle
