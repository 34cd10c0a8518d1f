// The noise reducer's reader (WAV of any sample format, or MP3) over any
// bytes: nothing, or samples whose count agrees with what it reports.
#include <cstddef>
#include <cstdint>

#include "FuzzFile.h"
#include "NoiseReduction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static brindle::fuzz::MemoryFile file;
    const std::string& path = file.hold(data, size);
    uint32_t channels = 0, rate = 0;
    uint64_t count = 0;
    const auto samples = brindle::nr_read_audio_f32(path.c_str(), &channels, &rate, &count);
    if (samples && (samples->size() != count || channels == 0 || count % channels != 0))
        __builtin_trap();
    return 0;
}
