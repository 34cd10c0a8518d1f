#include "TimeText.h"

#include <cmath>
#include <cstdint>

namespace brindle {

QString timeText(double seconds) {
    if (!std::isfinite(seconds)) return {};
    const bool negative = seconds < 0;
    // Whole seconds, truncated; beyond 64 bits there is nothing sensible to show.
    const double whole = std::floor(std::abs(seconds));
    if (whole > 9.2e18) return {};
    const auto total = static_cast<int64_t>(whole);
    const int64_t hours = total / 3600;
    const int minutes = static_cast<int>(total % 3600 / 60);
    const int secs = static_cast<int>(total % 60);
    return QString::asprintf("%s%02lld:%02i:%02i", negative && total > 0 ? "-" : "",
                             static_cast<long long>(hours), minutes, secs);
}

}  // namespace brindle
