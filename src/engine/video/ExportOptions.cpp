/*
 * Answers the export panel's questions for each tool: which option parts it shows, what picture
 * size an upright source gives at a scale factor (and that size as text), and how GIF frame delays
 * and loop settings map to the values the GIF writer takes. Every function is static, and the
 * scale list is the only stored state.
 */
#include "ExportOptions.h"

#include <algorithm>
#include <cmath>

#include "BLUnitKit.h"
#include "BLUnitKitOC.h"
#include "GifWriter.h"
#include "PictureSize.h"

namespace brindle {

const std::vector<float>& ExportOptions::scaleFactors() {
    // Built once on first use, from full size down to a twentieth; the returned reference stays
    // valid for the whole program.
    static const std::vector<float> factors{1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f,
                                            0.4f, 0.3f, 0.2f, 0.1f, 0.05f};
    return factors;
}

std::vector<ExportOptionPart> ExportOptions::partsFor(ToolIdentifier tool) {
    switch (tool) {
        // A trim or a join can copy the pictures it keeps unchanged.
        case ToolIdentifier::VideoTrimmer:
        case ToolIdentifier::VideoJoiner:
            return {ExportOptionPart::Scale, ExportOptionPart::Format, ExportOptionPart::Cut};
        case ToolIdentifier::SpeedChanger:
            return {ExportOptionPart::Scale, ExportOptionPart::Format};
        case ToolIdentifier::RegionClipper:
            return {ExportOptionPart::Format};
        case ToolIdentifier::ConvertToGif:
            return {ExportOptionPart::Gif, ExportOptionPart::Scale};
        // The sound tools write any of the sound formats.
        case ToolIdentifier::AudioExtractor:
        case ToolIdentifier::AudioTrimmer:
        case ToolIdentifier::AudioJoiner:
        case ToolIdentifier::AudioMixer:
        case ToolIdentifier::VoiceChanger:
        case ToolIdentifier::NoiseReduction:
        case ToolIdentifier::AudioGovernor:
            return {ExportOptionPart::Format};
        default:
            return {};
    }
}

QSize ExportOptions::outputSize(QSizeF uprightSize, double factor, ToolIdentifier tool) {
    // An empty source size gives 0 x 0 whatever the tool.
    if (uprightSize.isEmpty()) return QSize(0, 0);
    switch (tool) {
        case ToolIdentifier::VideoTrimmer:
        case ToolIdentifier::VideoJoiner:
        case ToolIdentifier::SpeedChanger:
            // These tools render at the scaled size, made even.
            return evenSize(BLUnitKit::renderSize(uprightSize, factor));
        case ToolIdentifier::RegionClipper:
            // No scale is offered, and a crop renders the region at its own
            // size whatever the factor.
            return evenSize(uprightSize);
        case ToolIdentifier::ConvertToGif:
            // Every frame takes the first frame's size, fitted as the stills are.
            return fitWithin(uprightSize, BLUnitKitOC::maximumFrameSize(uprightSize, factor));
        default:
            return QSize(0, 0);
    }
}

QString ExportOptions::dimensionText(QSizeF uprightSize, double factor, ToolIdentifier tool) {
    const QSize size = outputSize(uprightSize, factor, tool);
    return QString::asprintf("%0.0f x %0.0f", double(size.width()), double(size.height()));
}

double ExportOptions::gifPlayingTime(int frames, double delay) {
    // A negative frame count counts as none. The delay goes through the writer's hundredths, so
    // the time matches the file: if a delay is written as 10 hundredths, 20 frames play for 2.0 s.
    return std::max(0, frames) * GifWriter::delayHundredths(delay) / 100.0;
}

double ExportOptions::keptSpeedDelay(double interval) {
    // Written as a negated test so a NaN interval also falls back to the minimum.
    if (!(interval > 0)) return kMinFrameDelay;
    // Rounds to hundredths before clamping: 0.1667 s becomes 0.17 s.
    return std::clamp(std::round(interval * 100.0) / 100.0, kMinFrameDelay, kMaxFrameDelay);
}

int ExportOptions::gifLoopValue(bool repeatForever, int loopCount) {
    if (repeatForever) return 0;
    // Loop count 0 means play once, which the writer takes as -1; 0 is kept for repeating forever.
    return loopCount == 0 ? -1 : loopCount;
}

}  // namespace brindle
