#include "Background.h"

#include <QThreadPool>

namespace brindle {

namespace {

// Each export keeps two threads busy (its work and its progress loop) and a
// chain of jobs may start the next from a completion, so the pool is not
// limited to the core count as a computing pool would be.
constexpr int kMaxThreads = 64;

QThreadPool& pool() {
    static QThreadPool threads;
    static const bool configured = [] {
        threads.setMaxThreadCount(kMaxThreads);
        return true;
    }();
    (void)configured;
    return threads;
}

}  // namespace

void runInBackground(std::function<void()> work) { pool().start(std::move(work)); }

}  // namespace brindle
