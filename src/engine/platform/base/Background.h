#pragma once

#include <functional>

namespace brindle {

// Runs `work` on the engine's pool of background threads (export sessions,
// progress loops, converters). The pool waits for its work when the process
// ends, so a job's last steps are never cut off and nothing it holds leaks.
void runInBackground(std::function<void()> work);

}  // namespace brindle
