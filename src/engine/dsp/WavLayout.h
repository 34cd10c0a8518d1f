#pragma once

// The pieces of a RIFF WAVE header that both the WAV reader and the direct
// sample copy read: format tags, "fmt " chunk sizes and little-endian fields.

#include <cstdint>

namespace brindle::wav {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

// The "fmt " chunk up to and including the extensible form's sub-format GUID.
constexpr std::uint32_t kFmtBytes = 16;
constexpr std::uint32_t kExtensibleFmtBytes = 40;
constexpr std::uint32_t kSubFormatOffset = 24;
// Every standard sub-format GUID is the format tag followed by these 14 bytes
// (xxxxxxxx-0000-0010-8000-00aa00389b71); any other GUID names a format we do not read.
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

inline std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace brindle::wav
