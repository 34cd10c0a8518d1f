#include "AudioRenderer.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "FfmpegHandles.h"
#include "SoundStreamDecoder.h"
#include "TrackTimeline.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

namespace brindle {

namespace {

// Decoding starts this far before a cut, so that codecs whose frames lean on
// the previous ones (the overlapped transforms of AAC and MP3, MP3's bit
// reservoir) have settled by the first kept sample.
constexpr int64_t kPrerollMs = 250;
// A seek that lands after the cut is retried this many times, each with four
// times the pre-roll, before decoding from the start of the file.
constexpr int kSeekRetries = 3;
// Silence stands in for missing stretches of a stream in chunks of this many
// input samples, so a long hole never needs a long buffer.
constexpr int kSilenceChunk = 4096;

// The limiter looks one block ahead; a block is this long.
constexpr double kLimiterBlockSeconds = 0.005;
// Time constant of the limiter's return to unity gain.
constexpr double kLimiterReleaseSeconds = 0.05;
// Closer to unity than this, the release snaps to exactly 1 (a step of under
// 0.01 dB) so that material after a loud passage comes out untouched again.
constexpr double kLimiterSnap = 1e-3;

// SoundTouch tunes its sequence and seek windows for tempos in this range and
// only clamps them outside it.
constexpr double kStretchMin = 0.5;
constexpr double kStretchMax = 2.0;
// Each stretch stage is fed this much of what follows the piece (when the file
// has it) before it is flushed: SoundTouch's output runs a little ahead of its
// input, so without it the last sequence would be made from flush padding and
// the piece would fade out before its end.
constexpr double kStretchPostrollSeconds = 0.1;
// SoundTouch's own limit on interleaved channels.
constexpr int kStretchMaxChannels = 16;

// The sample at or nearest to `t` on a grid of `rate` samples per second.
int64_t sampleIndex(const MediaTime& t, int rate) {
    return t.convertScale(rate).value;
}

// `t` in units of `tb`, rounded down (a seek target must not pass the cut).
int64_t toStreamTicks(const MediaTime& t, AVRational tb) {
    return av_rescale_q_rnd(t.value, AVRational{1, t.timescale}, tb, AV_ROUND_DOWN);
}

struct OutputConfig {
    int rate = 0;
    int channels = 0;
    TimePitchAlgorithm algorithm = TimePitchAlgorithm::Spectral;
    StopToken stop;
};

// Tempo stages that multiply to `speed`, each within the range SoundTouch is
// tuned for. Chaining keeps the promise of the pitch-keeping algorithm at every
// speed: someone who asked for the pitch to stay expects it to stay at 4x too,
// and would take a rise in pitch past 2x for a fault.
std::vector<double> stretchStages(double speed) {
    const double octaves = std::abs(std::log2(speed));
    const int stages = std::max(1, static_cast<int>(std::ceil(octaves - 1e-9)));
    return std::vector<double>(stages, std::pow(speed, 1.0 / stages));
}

// Yields exactly the frames of one piece in the output format: decoded from
// just before its source start, placed by timestamps, resampled or stretched
// to its target length, padded with silence where the file runs out.
class PieceStream {
  public:
    PieceStream(const TimelinePiece& piece, int64_t firstFrame, int64_t frames,
                const OutputConfig& out)
        : piece_(piece), out_(out) {
        retimed_ = piece.source.duration != piece.target.duration;
        // The source time of the first and last output sample's grid points,
        // so that rounding the target onto the grid moves the source with it.
        srcStart_ = piece.sourceTimeAt(MediaTime(firstFrame, out.rate));
        srcEnd_ = piece.sourceTimeAt(MediaTime(firstFrame + frames, out.rate));
        speed_ = retimed_ ? piece.speed() : 1.0;
        stretch_ = retimed_ && out.algorithm == TimePitchAlgorithm::Spectral &&
                   out.channels <= kStretchMaxChannels;
    }

    // Writes exactly `frames` interleaved frames; false on failure.
    bool read(float* dst, int frames, std::optional<BLError>& error) {
        const int ch = out_.channels;
        while (static_cast<int64_t>(buffered()) < frames && !finished_) {
            if (out_.stop.stopRequested()) return false;
            if (!step(error)) return false;
        }
        const int have = std::min<int>(frames, static_cast<int>(buffered()));
        std::copy_n(outBuf_.data() + outHead_ * ch, static_cast<size_t>(have) * ch, dst);
        std::fill_n(dst + static_cast<size_t>(have) * ch, static_cast<size_t>(frames - have) * ch,
                    0.0f);
        outHead_ += have;
        if (outHead_ * 2 > outBuf_.size() / ch) {
            outBuf_.erase(outBuf_.begin(), outBuf_.begin() + outHead_ * ch);
            outHead_ = 0;
        }
        return true;
    }

  private:
    size_t buffered() const { return outBuf_.size() / out_.channels - outHead_; }

    std::optional<BLError> openAt(int64_t prerollMs) {
        decoder_ = std::make_unique<SoundStreamDecoder>();
        if (auto err = decoder_->open(piece_.file->path(), piece_.streamIndex, out_.stop))
            return err;
        const MediaTime seekTo = srcStart_ - MediaTime(prerollMs, 1000);
        // Near the start the file is decoded from its beginning, where the
        // demuxer and decoder trim the encoder delay themselves.
        seeked_ = seekTo > MediaTime::zero();
        if (seeked_) {
            const MediaTime ts = seekTo + piece_.file->timelineOrigin();
            if (decoder_->seek(toStreamTicks(ts, decoder_->timeBase()))) {
                // A file that cannot seek is decoded from the start instead.
                seeked_ = false;
                return openAt(std::numeric_limits<int32_t>::max());
            }
        }
        return std::nullopt;
    }

    bool step(std::optional<BLError>& error) {
        if (!decoder_) {
            if ((error = openAt(prerollMs_))) return false;
            frame_.reset(av_frame_alloc());
            if (!frame_) return (error = BLError::operationFailed("out of memory")), false;
        }
        if (inputDone_) return finishInput(error);
        if (pendingSilence_ > 0) {
            const int n = static_cast<int>(std::min<int64_t>(pendingSilence_, kSilenceChunk));
            pendingSilence_ -= n;
            return feed(nullptr, 0, n, error);
        }
        if (havePending_) {
            havePending_ = false;
            const bool ok =
                feed(frame_.get(), pendingSkip_, frame_->nb_samples - pendingSkip_, error);
            av_frame_unref(frame_.get());
            return ok;
        }

        const auto status = decoder_->next(frame_.get(), error);
        if (status == SoundStreamDecoder::Status::Failed) return false;
        if (status == SoundStreamDecoder::Status::End) return finishInput(error);
        return place(error);
    }

    // Puts the decoded frame on the piece's input timeline: the part before
    // the source start is dropped, a hole in the stream becomes silence.
    bool place(std::optional<BLError>& error) {
        AVFrame* f = frame_.get();
        if (f->sample_rate <= 0 || f->nb_samples <= 0) {
            av_frame_unref(f);
            return true;
        }
        if (!swr_ && !setUpConverter(f, error)) return false;
        if (f->sample_rate != inRate_ || f->format != inFormat_ ||
            f->ch_layout.nb_channels != inChannels_) {
            // A stream that changes its layout midway (rare) loses the frames
            // that no longer fit the converter; timestamps keep the rest in place.
            av_frame_unref(f);
            return true;
        }
        const int64_t ts =
            f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        int64_t offset = inputPos_;
        if (ts != AV_NOPTS_VALUE) {
            const AVRational tb = decoder_->timeBase();
            const MediaTime at = ff::streamTime(ts, tb) - piece_.file->timelineOrigin();
            offset = sampleIndex(at - srcStart_, inRate_);
            if (!sawFrame_ && seeked_ && offset > tolerance_ && retries_ < kSeekRetries) {
                // The seek landed after the cut: go back further.
                ++retries_;
                prerollMs_ =
                    retries_ == kSeekRetries ? std::numeric_limits<int32_t>::max() : prerollMs_ * 4;
                decoder_.reset();
                av_frame_unref(f);
                return true;
            }
        }
        sawFrame_ = true;
        if (std::abs(offset - inputPos_) <= tolerance_) offset = inputPos_;
        if (offset > inputPos_) {
            pendingSilence_ = offset - inputPos_;
            pendingSkip_ = 0;
            havePending_ = true;
            return true;
        }
        const int64_t skip = inputPos_ - offset;
        if (skip < f->nb_samples) {
            pendingSkip_ = static_cast<int>(skip);
            havePending_ = true;
        } else {
            av_frame_unref(f);
        }
        return true;
    }

    bool setUpConverter(const AVFrame* f, std::optional<BLError>& error) {
        inRate_ = f->sample_rate;
        inFormat_ = static_cast<AVSampleFormat>(f->format);
        inChannels_ = f->ch_layout.nb_channels;
        const AVRational tb = decoder_->timeBase();
        // Containers with coarse clocks (milliseconds) round timestamps by up
        // to half a tick: within that, frames are taken as contiguous.
        tolerance_ = static_cast<int64_t>(static_cast<double>(inRate_) * tb.num / tb.den / 2);
        inputLimit_ = std::max<int64_t>(0, sampleIndex(srcEnd_ - srcStart_, inRate_));

        AVChannelLayout inLayout{}, outLayout{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
            av_channel_layout_check(&f->ch_layout) == 0)
            av_channel_layout_default(&inLayout, inChannels_);
        else
            av_channel_layout_copy(&inLayout, &f->ch_layout);
        av_channel_layout_default(&outLayout, out_.channels);

        // Varispeed: the input is declared at rate x speed, so it plays
        // faster and higher. Rates stay small enough for the resampler's
        // fixed-point phase arithmetic.
        int64_t swrInRate = inRate_;
        int64_t swrOutRate = out_.rate;
        if (retimed_ && !stretch_) {
            swrInRate = std::llround(inRate_ * speed_);
            constexpr int64_t kMaxRate = std::numeric_limits<int32_t>::max() / 2048;
            while (swrInRate > kMaxRate || swrOutRate > kMaxRate) swrInRate /= 2, swrOutRate /= 2;
            swrInRate = std::max<int64_t>(1, swrInRate);
            swrOutRate = std::max<int64_t>(1, swrOutRate);
        }
        SwrContext* raw = nullptr;
        int rc =
            swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(swrOutRate),
                                &inLayout, inFormat_, static_cast<int>(swrInRate), 0, nullptr);
        swr_.reset(raw);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (rc >= 0) rc = swr_init(swr_.get());
        if (rc < 0) {
            error = ff::mediaError(piece_.file->path(), "cannot convert the sound", rc);
            return false;
        }
        if (stretch_) {
            double inputPerStage = 1.0;  // piece input consumed per second fed to a stage
            for (double tempo : stretchStages(speed_)) {
                inputLimit_ += std::llround(kStretchPostrollSeconds * inputPerStage * inRate_);
                inputPerStage *= tempo;
                auto st = std::make_unique<soundtouch::SoundTouch>();
                st->setSampleRate(static_cast<unsigned>(out_.rate));
                st->setChannels(static_cast<unsigned>(out_.channels));
                st->setTempo(tempo);
                stages_.push_back(std::move(st));
            }
        }
        return true;
    }

    // Converts `count` input samples from `f` starting at `skip` (silence when
    // `f` is null) and passes them on.
    bool feed(const AVFrame* f, int skip, int count, std::optional<BLError>& error) {
        if (stretch_) {
            // A stretched piece takes its source and a short post-roll, then
            // SoundTouch is flushed; the output is cut to the target length.
            count = static_cast<int>(std::min<int64_t>(count, inputLimit_ - inputPos_));
            if (count <= 0) {
                inputDone_ = true;
                return true;
            }
        }
        inputPos_ += count;
        std::vector<const uint8_t*> planes;
        const int bytes = av_get_bytes_per_sample(inFormat_);
        const bool planar = av_sample_fmt_is_planar(inFormat_);
        if (f) {
            for (int c = 0; c < (planar ? inChannels_ : 1); ++c)
                planes.push_back(f->extended_data[c] +
                                 static_cast<size_t>(skip) * bytes * (planar ? 1 : inChannels_));
        } else {
            if (silence_.empty()) {
                const int size =
                    av_samples_get_buffer_size(nullptr, inChannels_, kSilenceChunk, inFormat_, 1);
                silence_.resize(static_cast<size_t>(std::max(size, 0)));
                std::vector<uint8_t*> ptrs(static_cast<size_t>(inChannels_));
                av_samples_fill_arrays(ptrs.data(), nullptr, silence_.data(), inChannels_,
                                       kSilenceChunk, inFormat_, 1);
                av_samples_set_silence(ptrs.data(), 0, kSilenceChunk, inChannels_, inFormat_);
                silencePlanes_.assign(ptrs.begin(), ptrs.end());
            }
            planes = silencePlanes_;
        }
        if (!convert(planes.data(), count, error)) return false;
        if (stretch_ && inputPos_ >= inputLimit_) inputDone_ = true;
        return true;
    }

    bool convert(const uint8_t** in, int count, std::optional<BLError>& error) {
        const int cap = swr_get_out_samples(swr_.get(), count);
        if (cap <= 0 && count > 0) return true;
        convBuf_.resize(static_cast<size_t>(std::max(cap, 0)) * out_.channels);
        uint8_t* outPtr = reinterpret_cast<uint8_t*>(convBuf_.data());
        const int n = swr_convert(swr_.get(), &outPtr, cap, in, count);
        if (n < 0) {
            error = ff::mediaError(piece_.file->path(), "cannot convert the sound", n);
            return false;
        }
        deliver(convBuf_.data(), n);
        return true;
    }

    void deliver(const float* data, int n) {
        if (n <= 0) return;
        if (stages_.empty()) {
            outBuf_.insert(outBuf_.end(), data, data + static_cast<size_t>(n) * out_.channels);
            return;
        }
        stages_.front()->putSamples(data, static_cast<unsigned>(n));
        pumpStages(0);
    }

    // Moves what stage `from` and the stages after it have ready down the chain.
    void pumpStages(size_t from) {
        const int ch = out_.channels;
        for (size_t i = from; i < stages_.size(); ++i) {
            auto& st = *stages_[i];
            while (st.numSamples() > 0) {
                const unsigned ready = st.numSamples();
                stageBuf_.resize(static_cast<size_t>(ready) * ch);
                const unsigned got = st.receiveSamples(stageBuf_.data(), ready);
                if (got == 0) break;
                if (i + 1 < stages_.size())
                    stages_[i + 1]->putSamples(stageBuf_.data(), got);
                else
                    outBuf_.insert(outBuf_.end(), stageBuf_.data(),
                                   stageBuf_.data() + static_cast<size_t>(got) * ch);
            }
        }
    }

    // The input has ended: flush the resampler and the stretch stages.
    bool finishInput(std::optional<BLError>& error) {
        finished_ = true;
        if (!swr_) return true;
        for (;;) {
            const int cap = std::max(swr_get_out_samples(swr_.get(), 0), 0) + 256;
            convBuf_.resize(static_cast<size_t>(cap) * out_.channels);
            uint8_t* outPtr = reinterpret_cast<uint8_t*>(convBuf_.data());
            const int n = swr_convert(swr_.get(), &outPtr, cap, nullptr, 0);
            if (n < 0) {
                error = ff::mediaError(piece_.file->path(), "cannot convert the sound", n);
                return false;
            }
            if (n == 0) break;
            deliver(convBuf_.data(), n);
        }
        for (size_t i = 0; i < stages_.size(); ++i) {
            stages_[i]->flush();
            pumpStages(i);
        }
        return true;
    }

    TimelinePiece piece_;
    OutputConfig out_;
    bool retimed_ = false;
    bool stretch_ = false;
    double speed_ = 1.0;
    MediaTime srcStart_, srcEnd_;

    std::unique_ptr<SoundStreamDecoder> decoder_;
    ff::Frame frame_;
    int64_t prerollMs_ = kPrerollMs;
    int retries_ = 0;
    bool seeked_ = false;
    bool sawFrame_ = false;

    // The input timeline, in decoded samples from the source start.
    int inRate_ = 0;
    AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
    int inChannels_ = 0;
    int64_t tolerance_ = 0;
    int64_t inputPos_ = 0;
    int64_t inputLimit_ = 0;
    int64_t pendingSilence_ = 0;
    bool havePending_ = false;  // frame_ holds samples still to feed, from pendingSkip_
    int pendingSkip_ = 0;
    bool inputDone_ = false;
    bool finished_ = false;

    ff::Swr swr_;
    std::vector<std::unique_ptr<soundtouch::SoundTouch>> stages_;
    std::vector<uint8_t> silence_;  // kSilenceChunk samples in the input format
    std::vector<const uint8_t*> silencePlanes_;
    std::vector<float> convBuf_;
    std::vector<float> stageBuf_;
    std::vector<float> outBuf_;  // interleaved output frames, read from outHead_
    size_t outHead_ = 0;
};

// One track of the asset on the output timeline: its pieces in order, silence
// between them.
class TrackRenderer {
  public:
    struct Span {
        TimelinePiece piece;
        int64_t first = 0;  // output frames [first, end)
        int64_t end = 0;
    };

    TrackRenderer(std::vector<Span> spans, const OutputConfig& out)
        : spans_(std::move(spans)), out_(out) {}

    // Writes exactly `frames` frames; false on failure or a stop.
    bool render(float* dst, int frames, std::optional<BLError>& error) {
        const int ch = out_.channels;
        while (frames > 0) {
            while (next_ < spans_.size() && spans_[next_].end <= pos_) {
                ++next_;
                current_.reset();
            }
            int n = frames;
            if (next_ == spans_.size() || pos_ < spans_[next_].first) {
                if (next_ < spans_.size())
                    n = static_cast<int>(std::min<int64_t>(n, spans_[next_].first - pos_));
                std::fill_n(dst, static_cast<size_t>(n) * ch, 0.0f);
            } else {
                const Span& span = spans_[next_];
                if (!current_)
                    current_ = std::make_unique<PieceStream>(span.piece, span.first,
                                                             span.end - span.first, out_);
                n = static_cast<int>(std::min<int64_t>(n, span.end - pos_));
                if (!current_->read(dst, n, error)) return false;
            }
            dst += static_cast<size_t>(n) * ch;
            frames -= n;
            pos_ += n;
        }
        return true;
    }

  private:
    std::vector<Span> spans_;
    OutputConfig out_;
    size_t next_ = 0;
    int64_t pos_ = 0;
    std::unique_ptr<PieceStream> current_;
};

float blockPeak(const std::vector<float>& block) {
    float peak = 0;
    for (float x : block) peak = std::max(peak, std::abs(x));
    return peak;
}

}  // namespace

struct AudioRenderer::Impl {
    OutputConfig out;
    int64_t frameCount = 0;
    std::vector<std::unique_ptr<TrackRenderer>> tracks;
    std::optional<BLError> error;
    bool stopped = false;  // stopped or failed: every later read yields nothing

    // The mix runs one limiter block ahead of what has been handed out:
    // `current` is the block being read (already through the limiter),
    // `ahead` the mixed block after it.
    int blockFrames = 1;
    double releasePerBlock = 0;
    double gain = 1.0;  // the limiter's gain at the end of the last block
    int64_t mixed = 0;  // frames mixed so far
    std::vector<float> current;
    size_t currentHead = 0;  // frames of `current` already read
    std::vector<float> ahead;
    bool aheadReady = false;
    std::vector<float> scratch;

    bool mixBlock(std::vector<float>& dst) {
        const int n = static_cast<int>(std::min<int64_t>(blockFrames, frameCount - mixed));
        const size_t samples = static_cast<size_t>(n) * out.channels;
        dst.resize(samples);
        if (n == 0) return true;
        // Tracks are summed at their own level: adding the first to nothing
        // would change nothing, so it is written in place.
        if (!tracks.front()->render(dst.data(), n, error)) return false;
        scratch.resize(samples);
        for (size_t t = 1; t < tracks.size(); ++t) {
            if (!tracks[t]->render(scratch.data(), n, error)) return false;
            for (size_t i = 0; i < samples; ++i) dst[i] += scratch[i];
        }
        mixed += n;
        return true;
    }

    // Turns `ahead` into the next readable block: mixes the block after it
    // and runs the limiter over it with that block as look-ahead.
    bool nextBlock() {
        if (!aheadReady) {
            if (!mixBlock(ahead)) return false;
            aheadReady = true;
        }
        current.swap(ahead);
        currentHead = 0;
        if (!mixBlock(ahead)) return false;
        limit(current, blockPeak(current), blockPeak(ahead));
        return true;
    }

    // Gain within a block ramps from the gain at its start to one that also
    // suits the next block, so a peak is met at full reduction without a
    // step in gain; when nothing is near full scale the block is left as it
    // is, bit for bit.
    void limit(std::vector<float>& block, float peak, float nextPeak) {
        const double start = std::min(gain, peak > 1.0f ? 1.0 / peak : 1.0);
        if (start == 1.0 && peak <= 1.0f && nextPeak <= 1.0f) return;
        double target = gain + (1.0 - gain) * releasePerBlock;
        if (1.0 - target < kLimiterSnap) target = 1.0;
        if (peak > 1.0f) target = std::min(target, 1.0 / peak);
        if (nextPeak > 1.0f) target = std::min(target, 1.0 / nextPeak);
        const int ch = out.channels;
        const size_t frames = block.size() / ch;
        for (size_t i = 0; i < frames; ++i) {
            const double g = start + (target - start) * static_cast<double>(i + 1) / frames;
            for (int c = 0; c < ch; ++c) {
                float& x = block[i * ch + c];
                x = std::clamp(static_cast<float>(x * g), -1.0f, 1.0f);
            }
        }
        gain = target;
    }
};

std::unique_ptr<AudioRenderer> AudioRenderer::create(const Options& options,
                                                     std::optional<BLError>& error) {
    error.reset();
    ff::ensureInitialised();
    if (!options.asset) {
        error = BLError::operationFailed("no asset to render the sound of");
        return nullptr;
    }
    if (!options.asset->isReadable()) {
        const auto* file = dynamic_cast<const FileAsset*>(options.asset.get());
        error = BLError::operationFailed(file ? file->path() +
                                                    ": cannot read the file: " + file->loadError()
                                              : "a source of the composition cannot be read");
        return nullptr;
    }
    const auto audioTracks = options.asset->tracksWithMediaType(MediaType::Audio);
    if (audioTracks.empty()) return nullptr;
    if (!options.range.isValid()) {
        error = BLError::operationFailed("the time range is not valid");
        return nullptr;
    }
    if (options.format.sampleRate < 0 || options.format.channels < 0 ||
        options.format.sampleRate > 768000 || options.format.channels > 64) {
        error = BLError::operationFailed("an output format that cannot be produced");
        return nullptr;
    }

    std::vector<std::vector<TimelinePiece>> resolved;
    int channels = 0;
    int firstRate = 0;
    for (const auto& track : audioTracks) {
        std::vector<TimelinePiece> pieces;
        if (auto err = resolveTrack(*options.asset, track.trackID, options.range, pieces)) {
            error = err;
            return nullptr;
        }
        if (firstRate == 0) firstRate = track.sampleRate;
        channels = std::max(channels, track.channelCount);
        for (const auto& p : pieces) {
            if (!p.file->isReadable()) {
                error = BLError::operationFailed(p.file->path() +
                                                 ": cannot read the file: " + p.file->loadError());
                return nullptr;
            }
            // A composition's track reports its first source; later sources
            // may carry more channels, which a mix down would lose.
            channels = std::max(channels, p.track->channelCount);
            if (firstRate == 0) firstRate = p.track->sampleRate;
        }
        resolved.push_back(std::move(pieces));
    }

    auto impl = std::make_unique<Impl>();
    impl->out.rate = options.format.sampleRate > 0 ? options.format.sampleRate
                                                   : (firstRate > 0 ? firstRate : 44100);
    impl->out.channels =
        options.format.channels > 0 ? options.format.channels : std::max(channels, 1);
    impl->out.algorithm = options.algorithm;
    impl->out.stop = options.stop;
    impl->frameCount = sampleIndex(options.range.duration, impl->out.rate);
    impl->blockFrames =
        std::max(1, static_cast<int>(std::lround(kLimiterBlockSeconds * impl->out.rate)));
    impl->releasePerBlock = 1.0 - std::exp(-kLimiterBlockSeconds / kLimiterReleaseSeconds);

    for (auto& pieces : resolved) {
        std::vector<TrackRenderer::Span> spans;
        int64_t lastEnd = 0;
        for (auto& p : pieces) {
            // Both ends go onto the sample grid the same way, so pieces that
            // meet on the timeline meet on the grid too.
            const int64_t first =
                std::clamp(sampleIndex(p.target.start, impl->out.rate), lastEnd, impl->frameCount);
            const int64_t end =
                std::clamp(sampleIndex(p.target.end(), impl->out.rate), first, impl->frameCount);
            if (end <= first) continue;
            spans.push_back({std::move(p), first, end});
            lastEnd = end;
        }
        impl->tracks.push_back(std::make_unique<TrackRenderer>(std::move(spans), impl->out));
    }
    return std::unique_ptr<AudioRenderer>(new AudioRenderer(std::move(impl)));
}

AudioRenderer::AudioRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioRenderer::~AudioRenderer() = default;

AudioRenderFormat AudioRenderer::format() const {
    return {impl_->out.rate, impl_->out.channels};
}

int64_t AudioRenderer::frameCount() const {
    return impl_->frameCount;
}

const std::optional<BLError>& AudioRenderer::error() const {
    return impl_->error;
}

int AudioRenderer::read(float* interleaved, int maxFrames) {
    Impl& d = *impl_;
    if (d.stopped || maxFrames <= 0) return 0;
    const int ch = d.out.channels;
    int written = 0;
    while (written < maxFrames) {
        if (d.currentHead == d.current.size() / ch) {
            if (d.mixed == d.frameCount && d.aheadReady && d.ahead.empty()) break;
            if (d.out.stop.stopRequested() || !d.nextBlock()) {
                // A stopped render is not a failed one: no error.
                if (d.out.stop.stopRequested()) d.error.reset();
                d.stopped = true;
                return 0;
            }
            if (d.current.empty()) break;
        }
        const int n = std::min<int>(maxFrames - written,
                                    static_cast<int>(d.current.size() / ch - d.currentHead));
        std::copy_n(d.current.data() + d.currentHead * ch, static_cast<size_t>(n) * ch,
                    interleaved + static_cast<size_t>(written) * ch);
        d.currentHead += n;
        written += n;
    }
    return written;
}

}  // namespace brindle
