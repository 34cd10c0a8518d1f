#pragma once

namespace brindle {

// What happens to sound played faster or slower.
enum class TimePitchAlgorithm {
    Varispeed,  // resampled: faster is higher, slower is lower
    Spectral,   // time-stretched: the pitch is kept
};

}  // namespace brindle
