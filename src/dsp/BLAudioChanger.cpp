#include "BLAudioChanger.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "OutputFile.h"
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

// The reader and writer threads move 16 processing blocks at a time (about
// 0.4 MB of floats), with three chunks in flight each way: few enough hand-overs
// to cost nothing, small enough to stay in the cache.
constexpr int kBlocksPerChunk = 16;
constexpr int kRingSlots = 3;

bool within(double factor, double lowest) {
    constexpr double slack = 1e-9;
    return factor >= lowest * (1 - slack) && factor <= kMaxFactor * (1 + slack);
}

// Chunks of samples handed from one thread to another through a fixed set of
// buffers, so that reading, processing and writing run side by side without
// allocating. One producer and one consumer; either side may give up (`cancel`),
// which wakes the other.
class ChunkRing {
  public:
    ChunkRing(int slots, int valuesPerSlot)
        : buffers_(static_cast<std::size_t>(slots)),
          counts_(static_cast<std::size_t>(slots), 0),
          capacity_(valuesPerSlot) {
        for (auto& b : buffers_) b.resize(static_cast<std::size_t>(valuesPerSlot));
    }

    int capacity() const { return capacity_; }

    // Producer: the next empty buffer, or null once the consumer has given up.
    float* beginWrite() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return cancelled_ || filled_ < size(); });
        if (cancelled_) return nullptr;
        return buffers_[static_cast<std::size_t>(writeAt_)].data();
    }
    // Producer: hands over the buffer from beginWrite() holding `count` values.
    void endWrite(int count) {
        std::lock_guard lock(mutex_);
        counts_[static_cast<std::size_t>(writeAt_)] = count;
        writeAt_ = (writeAt_ + 1) % size();
        ++filled_;
        changed_.notify_all();
    }
    // Producer: nothing more will come.
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    // Consumer: the next full buffer and its count, or null at the end (or
    // once the producer has given up).
    const float* beginRead(int& count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return cancelled_ || filled_ > 0 || finished_; });
        if (cancelled_ || filled_ == 0) return nullptr;
        count = counts_[static_cast<std::size_t>(readAt_)];
        return buffers_[static_cast<std::size_t>(readAt_)].data();
    }
    // Consumer: returns the buffer from beginRead().
    void endRead() {
        std::lock_guard lock(mutex_);
        readAt_ = (readAt_ + 1) % size();
        --filled_;
        changed_.notify_all();
    }

    // Either side: stop the exchange; the other side's waits return at once.
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }

  private:
    int size() const { return static_cast<int>(buffers_.size()); }

    // The buffers' contents belong to whichever side holds them between begin
    // and end; everything below is guarded by `mutex_`.
    std::vector<std::vector<float>> buffers_;
    std::vector<int> counts_;
    const int capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int writeAt_ = 0;
    int readAt_ = 0;
    int filled_ = 0;
    bool finished_ = false;
    bool cancelled_ = false;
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
    ChunkRing input(kRingSlots, kBlocksPerChunk * perValues);
    ChunkRing output(kRingSlots, kBlocksPerChunk * perValues);
    Worker readerThread(
        [&] {
            for (;;) {
                float* chunk = input.beginWrite();
                if (!chunk) return;
                const int n = reader.eof() ? 0 : reader.read(chunk, input.capacity());
                if (n == 0) break;
                input.endWrite(n);
                if (progress) progress(static_cast<float>(reader.fractionRead()));
            }
            input.finish();
        },
        [&] { input.cancel(); });
    Worker writerThread(
        [&] {
            int count = 0;
            while (const float* chunk = output.beginRead(count)) {
                writer.write(chunk, count);
                output.endRead();
            }
        },
        [&] { output.cancel(); });
    // Whatever ends this function, both threads are released before the
    // reader and writer they use go away.
    struct Release {
        ChunkRing& input;
        ChunkRing& output;
        ~Release() {
            input.cancel();
            output.cancel();
        }
    } release{input, output};

    float* out = nullptr;
    int outCount = 0;
    // Room for one more block of output, handing over a full buffer first.
    const auto outputRoom = [&] {
        if (out && outCount + perValues <= output.capacity()) return;
        if (out) output.endWrite(outCount);
        out = output.beginWrite();
        outCount = 0;
        if (!out) {
            writerThread.join();
            writerThread.rethrow();
            throw WavError("the writer stopped");
        }
    };
    const auto receive = [&] {
        outputRoom();
        const unsigned received =
            processor.receiveSamples(out + outCount, static_cast<unsigned>(perFrames));
        outCount += static_cast<int>(received) * channels;
        return received;
    };

    bool stopped = false;
    int inCount = 0;
    while (!stopped) {
        const float* chunk = input.beginRead(inCount);
        if (!chunk) break;
        for (int at = 0; at < inCount && !stopped; at += perValues) {
            const int n = std::min(perValues, inCount - at);
            processor.putSamples(chunk + at, static_cast<unsigned>(n / channels));
            unsigned received;
            do {
                received = receive();
                stopped = stop.stopRequested();
            } while (received > 0 && !stopped);
        }
        input.endRead();
    }
    input.cancel();
    readerThread.join();
    readerThread.rethrow();

    processor.flush();
    while (receive() > 0) {
    }
    if (out) output.endWrite(outCount);
    output.finish();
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
    std::fprintf(stderr, "brindle: pitch and tempo: %s\n", failure.message.c_str());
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
