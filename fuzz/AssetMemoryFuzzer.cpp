// The media opener over bytes in memory, read through its own I/O context:
// any bytes give an asset, readable or with a reason, never a crash; the
// tracks of a readable one are sane.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>

#include "Asset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks a name hint, so the guess by extension is fuzzed too.
    static const char* const kHints[] = {"",      "a.mp4", "a.mkv", "a.wav",
                                         "a.mp3", "a.m4a", "a.avi", "a.gif"};
    std::string hint;
    if (size > 0) {
        hint = kHints[data[0] % std::size(kHints)];
        ++data;
        --size;
    }
    const auto asset = brindle::FileAsset::openMemory(std::span(data, size), hint);
    if (!asset) __builtin_trap();
    // An asset that cannot be used says why.
    if (!asset->isReadable()) {
        if (asset->loadError().empty()) __builtin_trap();
        return 0;
    }
    if (asset->trackList().empty() || asset->isExportable()) __builtin_trap();
    if (asset->duration() < brindle::MediaTime::zero()) __builtin_trap();
    for (const brindle::AssetTrack& track : asset->trackList()) {
        if (track.timeRange.start < brindle::MediaTime::zero()) __builtin_trap();
        if (track.timeRange.duration < brindle::MediaTime::zero()) __builtin_trap();
        // What the tools ask of every track: its upright size.
        (void)track.presentationSize();
    }
    return 0;
}
