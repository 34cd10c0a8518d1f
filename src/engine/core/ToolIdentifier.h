#pragma once

namespace brindle {

// Which tool a job belongs to; the stored values are fixed.
enum class ToolIdentifier : int {
    VideoTrimmer = 0,
    AudioExtractor = 1,
    VideoJoiner = 2,
    SpeedChanger = 3,
    RegionClipper = 4,
    ConvertToGif = 5,
    AudioTrimmer = 6,
    AudioJoiner = 7,
    AudioMixer = 8,
    VoiceChanger = 9,
    NoiseReduction = 10,
    AudioGovernor = 11,
    Help = 12,
    None = 13,
};

}  // namespace brindle
