#pragma once

#include <QString>

#include <optional>

namespace brindle {

// A time as the tools show it: "HH:MM:SS.mmm" with whole hours, minutes and
// seconds of the rest at least two digits and milliseconds three. Every time
// is first rounded to the nearest millisecond (halves away from zero), so a
// start, an end and their span read alike wherever they are shown. A value
// that is not a number (or is infinite) gives the empty text; a negative one
// is shown with a leading minus.
QString timeText(double seconds);

// The length from `start` to `end` as shown beside them: the difference of
// the two rounded times, so the shown start plus the shown length is the
// shown end to the millisecond.
QString spanText(double start, double end);

// `seconds` rounded to whole milliseconds as the texts above round it.
long long roundedMilliseconds(double seconds);

// A time typed by the user: "SS", "SS.mmm", "MM:SS(.mmm)" or "HH:MM:SS(.mmm)"
// (a comma is taken for the point; minutes and seconds after a colon below
// 60; surrounding blanks ignored). None for anything else or a negative time.
std::optional<double> parseTimeText(const QString& text);

}  // namespace brindle
