#pragma once

namespace brindle {

// The start and end of a selection, in seconds, as selection views show them.
struct KTPlayStatus {
    double start = 0;
    double end = 0;
};

}  // namespace brindle
