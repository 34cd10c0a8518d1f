/*
 * Holds one process-wide recorder behind a mutex; recordJob copies it under the lock and calls it
 * outside, so a recorder may call setJobRecorder without deadlock.
 */
#include "JobRecorder.h"

#include <mutex>

namespace brindle {

namespace {
std::mutex recorderMutex;
JobRecorder& recorder() {
    static JobRecorder r;
    return r;
}
}  // namespace

void setJobRecorder(JobRecorder r) {
    std::lock_guard lock(recorderMutex);
    recorder() = std::move(r);
}

bool recordJob(const RecordedJob& job) {
    JobRecorder r;
    {
        std::lock_guard lock(recorderMutex);
        r = recorder();
    }
    if (!r) return false;
    r(job);
    return true;
}

}  // namespace brindle
