#pragma once

// The peak outline of a sound file for the waveform views: a zig-zag of
// vertical strokes, one per column, about 30 columns per second of sound, or
// about 600 in all for a minute or more.

#include <QList>
#include <QPointF>
#include <QUrl>

#include <vector>

#include "StopToken.h"

namespace brindle {

struct KTWaveChannels {
    std::vector<std::vector<float>> channels;  // one list of samples per channel
    double sampleRate = 0;
};

class KTMediaWaveHander {
  public:
    // The whole file decoded; no channels on any failure.
    static KTWaveChannels loadChannels(const QUrl& url);

    // The outline in a `width` x `height` area: starts at (0, height / 2),
    // then two points per column (the top and the bottom of its stroke), and
    // ends back at mid height. Each column's stroke is as tall as the loudest
    // channel's sample at that column's first frame; samples beyond full
    // scale draw the full height. Empty when there are no channels.
    static QList<QPointF> wavePoints(const std::vector<std::vector<float>>& channels,
                                     double sampleRate, double width, double height);

    // The same points as `wavePoints` on the decoded file, reduced while
    // decoding, so that even an hour of sound needs only a little memory.
    // Empty on any failure or when stopped.
    static QList<QPointF> streamWavePoints(const QUrl& url, double width, double height,
                                           const StopToken& stop = {});
};

}  // namespace brindle
