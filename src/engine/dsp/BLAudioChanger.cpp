#include "BLAudioChanger.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BoundedQueue.h"
#include "OutputFile.h"
#include "WavFile.h"
#include "Diagnostics.h"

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

// The reader and writer threads move 16 processing blocks at a time (about
// 0.4 MB of floats), with three chunks in flight each way: few enough hand-overs
// to cost nothing, small enough to stay in the cache.
constexpr int kBlocksPerChunk = 16;
constexpr int kChunksInFlight = 3;

bool within(double factor, double lowest) {
    constexpr double slack = 1e-9;
    return factor >= lowest * (1 - slack) && factor <= kMaxFactor * (1 + slack);
}

// A chunk of interleaved samples and how many of its values are filled.
struct Chunk {
    std::vector<float> values;
    int count = 0;
};

// Chunks go round between two threads: filled ones one way, emptied ones back,
// so reading, processing and writing run side by side without allocating once
// started. Closing `full` is the producer's end; `stop` is either side giving
// up, which wakes the other.
struct ChunkLoop {
    ChunkLoop(int chunks, int valuesPerChunk) : full(chunks), empty(chunks) {
        for (int i = 0; i < chunks; ++i)
            empty.push(Chunk{std::vector<float>(static_cast<std::size_t>(valuesPerChunk)), 0});
    }
    void stop() {
        full.stop();
        empty.stop();
    }
    BoundedQueue<Chunk> full;
    BoundedQueue<Chunk> empty;
};

// A thread that runs `work` and keeps the exception it ends with, for the
// owner to rethrow; `onError` runs on that thread first, to wake the owner.
class Worker {
  public:
    template <typename Work, typename OnError>
    Worker(Work work, OnError onError)
        : thread_([this, work = std::move(work), onError = std::move(onError)] {
              try {
                  work();
              } catch (...) {
                  error_ = std::current_exception();
                  onError();
              }
          }) {}
    ~Worker() { join(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // After join(): rethrows what the work ended with.
    void rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

  private:
    std::exception_ptr error_;  // written by the thread, read after join()
    std::thread thread_;
};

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
                              WavOutFile& writer, const StopToken& stop,
                              const std::function<void(float)>& progress) {
    const int channels = reader.channels();
    const int perFrames = kBlockValues / channels;
    // Whole frames only: with 9 channels 6720 values is not a whole number of
    // frames, and a partial frame would shift every later sample to another channel.
    const int perValues = perFrames * channels;

    // Reading and writing (file access and sample conversion) run on threads of
    // their own, so this one only feeds the processor. The processor still gets
    // the blocks of perValues it always got: only the files are reached in
    // larger steps.
    const int chunkValues = kBlocksPerChunk * perValues;
    ChunkLoop input(kChunksInFlight, chunkValues);
    ChunkLoop output(kChunksInFlight, chunkValues);
    Worker readerThread(
        [&] {
            while (std::optional<Chunk> chunk = input.empty.pop()) {
                chunk->count = reader.eof() ? 0 : reader.read(chunk->values.data(), chunkValues);
                if (chunk->count == 0) break;
                if (!input.full.push(std::move(*chunk))) return;
                if (progress) progress(static_cast<float>(reader.fractionRead()));
            }
            input.full.close();
        },
        [&] { input.stop(); });
    Worker writerThread(
        [&] {
            while (std::optional<Chunk> chunk = output.full.pop()) {
                writer.write(chunk->values.data(), chunk->count);
                output.empty.push(std::move(*chunk));
            }
        },
        [&] { output.stop(); });
    // Whatever ends this function, both threads are released before the
    // reader and writer they use go away.
    struct Release {
        ChunkLoop& input;
        ChunkLoop& output;
        ~Release() {
            input.stop();
            output.stop();
        }
    } release{input, output};

    std::optional<Chunk> out;
    // Room for one more block of output, handing over a full chunk first.
    const auto outputRoom = [&] {
        if (out && out->count + perValues <= chunkValues) return;
        // A push refused here means the writer gave up; the pop below says so.
        if (out) output.full.push(std::move(*out));
        out = output.empty.pop();
        if (!out) {
            writerThread.join();
            writerThread.rethrow();
            throw WavError("the writer stopped");
        }
        out->count = 0;
    };
    const auto receive = [&] {
        outputRoom();
        const unsigned received = processor.receiveSamples(out->values.data() + out->count,
                                                           static_cast<unsigned>(perFrames));
        out->count += static_cast<int>(received) * channels;
        return received;
    };

    bool stopped = false;
    while (!stopped) {
        std::optional<Chunk> chunk = input.full.pop();
        if (!chunk) break;
        for (int at = 0; at < chunk->count && !stopped; at += perValues) {
            const int n = std::min(perValues, chunk->count - at);
            processor.putSamples(chunk->values.data() + at, static_cast<unsigned>(n / channels));
            unsigned received;
            do {
                received = receive();
                stopped = stop.stopRequested();
            } while (received > 0 && !stopped);
        }
        input.empty.push(std::move(*chunk));
    }
    input.stop();
    readerThread.join();
    readerThread.rethrow();

    processor.flush();
    while (receive() > 0) {
    }
    if (out) output.full.push(std::move(*out));
    output.full.close();
    writerThread.join();
    writerThread.rethrow();
}

namespace {

// Both entry points: `keepStopped` keeps what was processed up to a stop.
BLAudioChanger::Outcome runChange(const std::string& inFileName, const std::string& outFileName,
                                  const StopToken& stop, double tempo, double pitch, double rate,
                                  const std::function<void(float)>& progress, bool keepStopped,
                                  BLAudioChanger::Failure& failure) {
    using Outcome = BLAudioChanger::Outcome;
    OutputFile output(outFileName);
    bool opened = false;
    try {
        WavInFile reader(inFileName);
        WavOutFile writer(output.path(), reader.sampleRate(), reader.bitsPerSample(),
                          reader.channels(), reader.sampleFormat());
        opened = true;
        soundtouch::SoundTouch processor;
        BLAudioChanger::xsetup(processor, reader, tempo, pitch, rate);
        BLAudioChanger::xprocess(processor, reader, writer, stop, progress);
        writer.close();
        if (!keepStopped && stop.stopRequested()) return Outcome::Stopped;
        const std::string reason = output.commit();
        if (reason.empty()) return stop.stopRequested() ? Outcome::Stopped : Outcome::Done;
        failure = {"Error : Unable to write \"" + outFileName + "\": " + reason, 0, true};
        return Outcome::Failed;
    } catch (const WavError& e) {
        // Once both files are open, a file call that failed with a reason is
        // the output's: the reader's failures are damage, not system errors.
        failure = {e.what(), e.systemError(), opened && e.systemError() != 0};
    } catch (const std::exception& e) {
        failure = {e.what(), 0, false};
    }
    return Outcome::Failed;
}

}  // namespace

int BLAudioChanger::xchange(const std::string& inFileName, const std::string& outFileName,
                            const StopToken& stop, double tempo, double pitch, double rate) {
    Failure failure;
    if (runChange(inFileName, outFileName, stop, tempo, pitch, rate, nullptr, true, failure) !=
        Outcome::Failed)
        return 1;
    diagnostics::warn("pitch and tempo: " + failure.message);
    return 0;
}

BLAudioChanger::Outcome BLAudioChanger::change(const std::string& inFileName,
                                               const std::string& outFileName,
                                               const StopToken& stop, double tempo, double pitch,
                                               double rate,
                                               const std::function<void(float)>& progress,
                                               Failure& failure) {
    return runChange(inFileName, outFileName, stop, tempo, pitch, rate, progress, false, failure);
}

}  // namespace brindle
