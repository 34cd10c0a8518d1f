#pragma once

#include <QSize>
#include <QSizeF>
#include <QString>

#include <vector>

#include "ToolIdentifier.h"

namespace brindle {

// The parts of the save panel's export options, each a row of controls.
enum class ExportOptionPart { Gif, Format, Scale, Cut };

// What the save panel's export options offer and what they say, without
// widgets: the window shows them and brindle-cli maps its options through
// them, so both hand the engine the same values.
struct ExportOptions {
    // The scale pop-up's choices, in order.
    static const std::vector<float>& scaleFactors();
    // The parts the save panel shows for `tool`, bottom first.
    static std::vector<ExportOptionPart> partsFor(ToolIdentifier tool);

    // The picture size of the file `tool` writes at the scale `factor`, for a
    // movie whose upright picture is `uprightSize` (BLUnitKit::videoSize).
    // Asks what the export asks: movies are rendered at the factor (at 1.0
    // their own size, the speed tool's included) and rounded to even pixels; GIF frames are fitted
    // within the factor's size in whole pixels. The region clipper offers no scale and writes its
    // region at its own size: pass the region's size. Tools that write no picture, and an empty
    // picture, give 0 x 0.
    static QSize outputSize(QSizeF uprightSize, double factor, ToolIdentifier tool);
    // outputSize as the panel shows it, "W x H" (e.g. "96 x 54").
    static QString dimensionText(QSizeF uprightSize, double factor, ToolIdentifier tool);

    // The loop value the GIF writer takes: 0 repeats forever, -1 plays once
    // (no loop block), N repeats N times.
    static int gifLoopValue(bool repeatForever, int loopCount);

    // How long a GIF of `frames` frames plays with `delay` seconds a frame, as
    // the file stores the delay (whole hundredths of a second).
    static double gifPlayingTime(int frames, double delay);
    // The frame delay the panel offers for a sampling `interval`: the GIF then
    // plays at the movie's speed, as near as hundredths of a second and the
    // panel's limits allow.
    static double keptSpeedDelay(double interval);

    // The GIF panel's limits: frame delay in seconds, and loop count.
    static constexpr double kMinFrameDelay = 0.02;
    static constexpr double kMaxFrameDelay = 10.0;
    static constexpr double kFrameDelayStep = 0.01;
    static constexpr int kMinLoopCount = 0;
    static constexpr int kMaxLoopCount = 65535;
};

}  // namespace brindle
