#pragma once

#include <QString>

namespace brindle {

// A length of time as the tools show it: "HH:MM:SS" with whole hours, whole
// minutes of the rest and whole seconds of the rest, each at least two digits.
// A value that is not a number (or is infinite) gives the empty text; a
// negative one is shown with a leading minus.
QString timeText(double seconds);

}  // namespace brindle
