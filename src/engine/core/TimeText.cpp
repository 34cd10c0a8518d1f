/*
 * Shows seconds as rounded milliseconds in the form "HH:MM:SS.mmm" and reads typed times back into
 * seconds. timeText and spanText first check the value with showable, then round it with
 * roundedMilliseconds, and millisecondsText splits the whole milliseconds into fields.
 * parseTimeText matches one regular expression and adds up its fields.
 */
#include "TimeText.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdint>

namespace brindle {

namespace {

// Beyond this many milliseconds a double no longer holds each one.
constexpr double kLargestMilliseconds = 9.0e15;

QString millisecondsText(long long ms) {
    const bool negative = ms < 0;
    // Negated as unsigned, which holds the magnitude of any long long.
    const unsigned long long total =
        negative ? 0ULL - static_cast<unsigned long long>(ms) : static_cast<unsigned long long>(ms);
    // Hours are not wrapped and take more digits when needed: 3723004 ms gives "01:02:03.004" and
    // 360000000 ms gives "100:00:00.000".
    const unsigned long long hours = total / 3600000ULL;
    const int minutes = static_cast<int>(total / 60000ULL % 60ULL);
    const int secs = static_cast<int>(total / 1000ULL % 60ULL);
    const int millis = static_cast<int>(total % 1000ULL);
    return QString::asprintf("%s%02llu:%02i:%02i.%03i", negative ? "-" : "", hours, minutes, secs,
                             millis);
}

bool showable(double seconds) {
    return std::isfinite(seconds) && std::abs(seconds) * 1000.0 <= kLargestMilliseconds;
}

}  // namespace

long long roundedMilliseconds(double seconds) {
    return static_cast<long long>(std::llround(seconds * 1000.0));
}

QString timeText(double seconds) {
    if (!showable(seconds)) return {};
    return millisecondsText(roundedMilliseconds(seconds));
}

QString spanText(double start, double end) {
    if (!showable(start) || !showable(end)) return {};
    // The rounded times are subtracted, not the raw ones: a start of 1.0004 rounds to 1000 ms and
    // an end of 2.0006 to 2001, so the span is "00:00:01.001", where rounding 1.0002 would give
    // 1.000.
    return millisecondsText(roundedMilliseconds(end) - roundedMilliseconds(start));
}

std::optional<double> parseTimeText(const QString& text) {
    // The groups are hours, minutes, seconds and the first three fraction digits; any further
    // digits match but are dropped, not rounded. There is no sign, so a negative time never
    // matches. "1:5" fills minutes and seconds and leaves hours empty.
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*(?:(?:(\d+):)?(\d+):)?(\d+)(?:[.,](\d{0,3})\d*)?\s*$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const bool hasHours = m.capturedLength(1) > 0;
    const bool hasMinutes = m.capturedLength(2) > 0;
    const double hours = hasHours ? m.captured(1).toDouble() : 0;
    const double minutes = hasMinutes ? m.captured(2).toDouble() : 0;
    const double secs = m.captured(3).toDouble();
    // After a colon a field counts in sixties; the first field may be any size.
    if (hasMinutes && secs >= 60) return std::nullopt;
    if (hasHours && minutes >= 60) return std::nullopt;
    QString fraction = m.captured(4);
    // Padded on the right: ".5" is 500 ms, ".05" is 50 ms, and no fraction is 0.
    fraction = fraction.leftJustified(3, QLatin1Char('0'));
    const double millis = fraction.toDouble();
    const double total = hours * 3600 + minutes * 60 + secs + millis / 1000.0;
    if (!std::isfinite(total)) return std::nullopt;
    return total;
}

}  // namespace brindle
