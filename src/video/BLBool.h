#pragma once

#include <atomic>

namespace brindle {

// The stop flag a tool shares with its running job: set by the GUI thread
// when the user presses Stop, read by the job's loop.
class BLBool {
  public:
    std::atomic<bool> boolValue{false};
};

}  // namespace brindle
