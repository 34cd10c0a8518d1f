#pragma once

#include <functional>

namespace brindle {

// Runs `work` on the engine's pool of background threads (export sessions,
// progress loops, converters). The pool waits for its work when the process
// ends, so a job's last steps are never cut off and nothing it holds leaks.
void runInBackground(std::function<void()> work);

// Runs a job's `work` (an export, a save) the same way, on threads of the pool
// kept for jobs, which run below the preview in CPU priority
// (job_priority::setNiceness); threads the job starts follow its own.
void runJobInBackground(std::function<void()> work);

}  // namespace brindle
