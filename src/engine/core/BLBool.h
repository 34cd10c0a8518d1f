#pragma once

#include "StopToken.h"

namespace brindle {

// The stop flag a tool shares with its running job: set by the GUI thread
// when the user presses Stop (or by a signal), read by every stage of the job
// through its token.
class BLBool {
  public:
    bool boolValue() const { return token_.stopRequested(); }
    void setBoolValue(bool value) const { value ? token_.requestStop() : token_.reset(); }
    const StopToken& token() const { return token_; }

  private:
    StopToken token_ = StopToken::create();
};

}  // namespace brindle
