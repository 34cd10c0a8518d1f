#pragma once

#include <QString>

namespace brindle::speed_scale {

// The speed scale runs from 0 to 100; its labels 0.1X, 1X, 2X, 5X, 10X and 100X
// sit at 0, 20, 40, 60, 80 and 100. The factor at `position`: each fifth of the
// scale runs between two labels, and just past a label the factor jumps to the
// next step. 0 past the end of the scale.
double factorAt(double position);

// The movie speed tool keeps a factor to one decimal, cut towards zero (1.47 -> 1.4).
double truncatedSpeed(double factor);

// The sound speed tool keeps a factor to one decimal, halves away from zero
// (1.25 -> 1.3, 0.04 -> 0.0).
double roundedSpeed(double factor);

// The label for a kept factor: its shortest decimal text, always with a
// fraction, then "X" ("1.4X", "2.0X", "100.0X").
QString speedText(double speed);

}  // namespace brindle::speed_scale
