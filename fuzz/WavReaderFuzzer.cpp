// The WAV reader over any bytes: a header it refuses must be a WavError, and
// the samples of one it takes must all be read without reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzFile.h"
#include "WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static brindle::fuzz::MemoryFile file;
    const std::string& path = file.hold(data, size);
    try {
        brindle::WavInFile in(path);
        // An odd buffer size, so that reads end inside a frame as often as not.
        std::vector<float> buffer(size_t(in.channels()) * 37 + 5);
        while (!in.eof()) {
            const int n = in.read(buffer.data(), int(buffer.size()));
            if (n < 0 || n > int(buffer.size()) || n % in.channels() != 0) __builtin_trap();
            if (n == 0) break;
            const double share = in.fractionRead();
            if (!(share >= 0 && share <= 1)) __builtin_trap();
        }
    } catch (const brindle::WavError&) {
    }
    return 0;
}
