#pragma once

#include <optional>

namespace brindle {

// The sidebar's three groups; the raw values are fixed.
enum class BLModule : int {
    video = 0,
    audio = 1,
    help = 2,
};

// The enumeration case of a raw value; none for a value no case has.
template <typename Enum>
std::optional<Enum> fromRaw(int raw);

template <>
inline std::optional<BLModule> fromRaw<BLModule>(int raw) {
    if (raw < static_cast<int>(BLModule::video) || raw > static_cast<int>(BLModule::help))
        return std::nullopt;
    return static_cast<BLModule>(raw);
}

constexpr int rawValue(BLModule module) {
    return static_cast<int>(module);
}

}  // namespace brindle
