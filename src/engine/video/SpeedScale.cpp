/*
 * Maps a 0–100 scale position to a speed factor, keeps it to one decimal in two ways, and writes
 * the kept value as an X label.
 */
#include "SpeedScale.h"

#include <charconv>
#include <cmath>
#include <string>

namespace brindle::speed_scale {

double factorAt(double position) {
    const double v = position;
    if (v <= 20) return 0.1 + 0.9 * v / 20;
    if (v <= 40) return 0.1 + 1.9 * v / 40;
    if (v <= 60) return 2.1 + 2.9 * (v - 40) / 20;
    if (v <= 80) return 5.1 + 4.9 * (v - 60) / 20;
    if (v <= 100) return 10.1 + 89.9 * (v - 80) / 20;
    return 0;
}

double truncatedSpeed(double factor) {
    return std::trunc(factor * 10) / 10;
}

double roundedSpeed(double factor) {
    return std::round(factor * 10) / 10;
}

QString speedText(double speed) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, speed).ptr;
    std::string text(buf, end);
    // Shortest text such as "2" becomes "2.0"; text with a point, an exponent or an n (inf, nan)
    // stays as it is.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return QString::fromStdString(text) + QLatin1Char('X');
}

}  // namespace brindle::speed_scale
