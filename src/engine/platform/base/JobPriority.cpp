#include "JobPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace brindle::job_priority {

namespace {

std::atomic<int> steps{0};
// The nice value job threads are brought to; meaningful when steps > 0.
std::atomic<int> target{0};

pid_t threadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

}  // namespace

void setNiceness(int n) {
    n = std::clamp(n, 0, 19);
    target.store(std::min(19, currentThreadNice() + n));
    steps.store(n);
}

int niceness() {
    return steps.load();
}

void lowerCurrentThread() {
    if (steps.load() == 0) return;
    const int want = target.load();
    if (currentThreadNice() >= want) return;
    // PRIO_PROCESS with a thread id sets that thread alone on Linux. A
    // refusal leaves the job at normal priority, which is only slower for
    // the preview, never wrong.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(threadId()), want);
}

int currentThreadNice() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId()));
    return errno == 0 ? nice : 0;
}

}  // namespace brindle::job_priority
