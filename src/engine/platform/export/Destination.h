#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BLError.h"

namespace brindle {

// A job never writes over a file it reads.
constexpr long kDestinationIsSourceCode = 4101;

// 4101 when `destination` is one of `sources` under any name (the same path,
// "./x", "sub/../x", an absolute path, a symbolic or hard link); nothing when
// it is not, or does not exist yet.
std::optional<BLError> refuseSourceAsDestination(const std::string& destination,
                                                 const std::vector<std::string>& sources);

// The whole rule before a job starts: 4101 as above, then whether a new file
// can take the destination's place (an error naming it and the system's
// reason when not); nothing when the job may go ahead.
std::optional<BLError> checkDestination(const std::string& destination,
                                        const std::vector<std::string>& sources);

}  // namespace brindle
