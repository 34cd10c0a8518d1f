#include "BLAudioChanger.h"

#include <soundtouch/SoundTouch.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "WavFile.h"

namespace brindle {

namespace {

// The library runs a pitch change as a rate change (resampling) undone by a
// tempo change (time stretch), so both inner factors are checked. Outside these
// ranges it stalls (a factor of 0 never consumes its input), reads out of
// bounds (a negative one) or buffers without limit (a speed-up so large that the
// whole input is held before the first output). The time stretch's floor is
// higher because its cost per block grows faster than the stretch, and the stop
// flag waits for it: tens of milliseconds at 0.01, seconds at 0.001.
constexpr double kMinStretchTempo = 0.01;
constexpr double kMinResampleRate = 0.001;
constexpr double kMaxFactor = 1000.0;

bool within(double factor, double lowest) {
    constexpr double slack = 1e-9;
    return factor >= lowest * (1 - slack) && factor <= kMaxFactor * (1 + slack);
}

bool stopRequested(const std::atomic<bool>* stop) {
    // Relaxed: the flag carries no data with it.
    return stop && stop->load(std::memory_order_relaxed);
}

// A name beside the destination, so the final rename stays on one file system.
std::string partialPath(const std::string& outFileName) {
    static std::atomic<unsigned> counter{0};
    return outFileName + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

void BLAudioChanger::xsetup(soundtouch::SoundTouch& processor, const WavInFile& reader,
                            double tempo, double pitch, double rate) {
    if (!std::isfinite(tempo) || !std::isfinite(pitch) || !std::isfinite(rate))
        throw std::invalid_argument("tempo, pitch and rate must be finite");
    const double pitchFactor = std::exp2(pitch / 12.0);
    const double stretchTempo = tempo / pitchFactor;
    const double resampleRate = (1.0 + rate / 100.0) * pitchFactor;
    if (!within(stretchTempo, kMinStretchTempo) || !within(resampleRate, kMinResampleRate))
        throw std::invalid_argument("tempo, pitch or rate out of range");

    processor.setSampleRate(static_cast<unsigned>(reader.sampleRate()));
    processor.setChannels(static_cast<unsigned>(reader.channels()));
    processor.setTempoChange((tempo - 1.0) * 100.0);
    processor.setPitchSemiTones(pitch);
    processor.setRateChange(rate);
    processor.setSetting(SETTING_USE_QUICKSEEK, 1);
    processor.setSetting(SETTING_USE_AA_FILTER, 0);
}

void BLAudioChanger::xprocess(soundtouch::SoundTouch& processor, WavInFile& reader,
                              WavOutFile& writer, const std::atomic<bool>* stop) {
    const int channels = reader.channels();
    const int perFrames = kBlockValues / channels;
    // Whole frames only: with 9 channels 6720 values is not a whole number of
    // frames, and a partial frame would shift every later sample to another channel.
    const int perValues = perFrames * channels;
    std::vector<float> block(kBlockValues);

    bool stopped = false;
    while (!stopped && !reader.eof()) {
        const int n = reader.read(block.data(), perValues);
        processor.putSamples(block.data(), static_cast<unsigned>(n / channels));
        unsigned received;
        do {
            received = processor.receiveSamples(block.data(), static_cast<unsigned>(perFrames));
            writer.write(block.data(), static_cast<int>(received) * channels);
            stopped = stopRequested(stop);
        } while (received > 0 && !stopped);
    }

    processor.flush();
    unsigned received;
    while ((received = processor.receiveSamples(block.data(), static_cast<unsigned>(perFrames))) >
           0)
        writer.write(block.data(), static_cast<int>(received) * channels);
}

int BLAudioChanger::xchange(const std::string& inFileName, const std::string& outFileName,
                            const std::atomic<bool>* stop, double tempo, double pitch,
                            double rate) {
    std::string partial;
    try {
        WavInFile reader(inFileName);
        partial = partialPath(outFileName);
        WavOutFile writer(partial, reader.sampleRate(), reader.bitsPerSample(), reader.channels(),
                          reader.sampleFormat());
        soundtouch::SoundTouch processor;
        xsetup(processor, reader, tempo, pitch, rate);
        xprocess(processor, reader, writer, stop);
        writer.close();
        std::error_code error;
        std::filesystem::rename(partial, outFileName, error);
        if (error)
            throw WavError("Error : Unable to write \"" + outFileName + "\": " + error.message());
        return 1;
    } catch (const std::exception& e) {
        if (!partial.empty()) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
        }
        std::fprintf(stderr, "brindle: pitch and tempo: %s\n", e.what());
        return 0;
    }
}

}  // namespace brindle
