#include "Background.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "JobPriority.h"

namespace brindle {

namespace {

// Each export keeps two threads busy (its work and its progress loop) and a
// chain of jobs may start the next from a completion, so the pool is not
// limited to the core count as a computing pool would be.
constexpr std::size_t kMaxThreads = 64;

// Threads are made as work arrives, up to kMaxThreads, and kept for the next
// job. The pool is plain standard threads: the queue's mutex is the only
// hand-over between the thread that queues a job and the one that runs it, so
// the job sees everything done before it was queued, and race checkers see
// that too.
class Pool {
  public:
    // `jobs`: the pool's threads run below the rest of the process
    // (JobPriority); they never serve other work, since a lowered thread
    // cannot be raised again.
    explicit Pool(bool jobs = false) : jobs_(jobs) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // At exit: what is queued or running finishes, and so does whatever it
    // queues meanwhile; then the threads end.
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            quitting_ = true;
        }
        wake_.notify_all();
        for (;;) {
            std::thread thread;
            {
                std::lock_guard lock(mutex_);
                if (threads_.empty()) break;
                thread = std::move(threads_.back());
                threads_.pop_back();
            }
            thread.join();
        }
    }

    void start(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        // Every queued job has a thread on its way to it: an idle one woken
        // here, or a new one, unless the pool is full and it waits its turn.
        if (queue_.size() <= idle_) {
            wake_.notify_one();
        } else if (live_ < kMaxThreads) {
            ++live_;
            threads_.emplace_back([this] { run(); });
        }
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                if (quitting_) {
                    --live_;
                    return;
                }
                ++idle_;
                wake_.wait(lock, [this] { return !queue_.empty() || quitting_; });
                --idle_;
                continue;
            }
            std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            // Before each job: the niceness may have been set after the
            // thread was made.
            if (jobs_) job_priority::lowerCurrentThread();
            work();
            // Whatever the job held goes before the thread counts as idle.
            work = nullptr;
            lock.lock();
        }
    }

    // Guarded by mutex_; any thread queues, the pool's threads take.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0;  // threads waiting for work
    std::size_t live_ = 0;  // threads not yet returned (at exit some have, unjoined)
    bool quitting_ = false;
    std::vector<std::thread> threads_;
    const bool jobs_;
};

Pool& pool() {
    static Pool threads;
    return threads;
}

Pool& jobPool() {
    // Jobs queue plain work (completions, progress) up to their end: the
    // plain pool is made first so that it outlives this one at exit.
    pool();
    static Pool threads(true);
    return threads;
}

}  // namespace

void runInBackground(std::function<void()> work) {
    pool().start(std::move(work));
}

void runJobInBackground(std::function<void()> work) {
    jobPool().start(std::move(work));
}

}  // namespace brindle
