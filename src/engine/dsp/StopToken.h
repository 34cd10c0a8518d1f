#pragma once

#include <atomic>
#include <memory>

namespace brindle {

// A request to stop a job, shared by whoever may ask for it (a Stop button, a
// signal handler) and every loop of the job, which looks at it once per block,
// frame or packet. Copies share one flag. A default-made token can never be
// stopped, so work that nobody can stop needs no special case.
class StopToken {
  public:
    StopToken() = default;
    // A token that can be stopped.
    static StopToken create() {
        StopToken token;
        token.flag_ = std::make_shared<std::atomic<bool>>(false);
        return token;
    }

    // Relaxed: the flag carries no data with it, and a late look costs one block.
    bool stopRequested() const noexcept { return flag_ && flag_->load(std::memory_order_relaxed); }
    void requestStop() const noexcept {
        if (flag_) flag_->store(true);
    }
    // Clears a request, for a tool that runs its next job with the same token.
    void reset() const noexcept {
        if (flag_) flag_->store(false);
    }
    bool canStop() const noexcept { return flag_ != nullptr; }

    // For C callbacks that take an opaque pointer (the media library's
    // interrupt callback): valid while any copy of this token lives; null for
    // a token that cannot be stopped. Setting it is async-signal-safe.
    std::atomic<bool>* flag() const noexcept { return flag_.get(); }
    // What such a callback answers for `flag()`.
    static bool requested(const void* flag) noexcept {
        return flag && static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed);
    }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace brindle
