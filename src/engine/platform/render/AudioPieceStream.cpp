#include "AudioPieceStream.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "DecoderShelf.h"
#include "SoundStreamDecoder.h"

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

// `t` in units of `tb`, rounded down (a seek target must not pass the cut).
int64_t toStreamTicks(const MediaTime& t, AVRational tb) {
    return av_rescale_q_rnd(t.value, AVRational{1, t.timescale}, tb, AV_ROUND_DOWN);
}

// Tempo stages that multiply to `speed`, each within the range SoundTouch is
// tuned for. Chaining keeps the promise of the pitch-keeping algorithm at every
// speed: someone who asked for the pitch to stay expects it to stay at 4x too,
// and would take a rise in pitch past 2x for a fault.
std::vector<double> stretchStages(double speed) {
    const double octaves = std::abs(std::log2(speed));
    const int stages = std::max(1, static_cast<int>(std::ceil(octaves - 1e-9)));
    return std::vector<double>(stages, std::pow(speed, 1.0 / stages));
}

}  // namespace

AudioPieceStream::AudioPieceStream(const TimelinePiece& piece, int64_t firstFrame, int64_t frames,
                                   const AudioRenderConfig& out)
    : piece_(piece), out_(out), prerollMs_(kPrerollMs) {
    retimed_ = piece.source.duration != piece.target.duration;
    // The source time of the first and last output sample's grid points,
    // so that rounding the target onto the grid moves the source with it.
    srcStart_ = piece.sourceTimeAt(MediaTime(firstFrame, out.rate));
    srcEnd_ = piece.sourceTimeAt(MediaTime(firstFrame + frames, out.rate));
    speed_ = retimed_ ? piece.speed() : 1.0;
    stretch_ = retimed_ && out.algorithm == TimePitchAlgorithm::Spectral &&
               out.channels <= kStretchMaxChannels;
}

AudioPieceStream::~AudioPieceStream() {
    releaseDecoder();
}

void AudioPieceStream::releaseDecoder() {
    if (out_.shelf && decoder_)
        out_.shelf->put(piece_.file, piece_.streamIndex, std::move(decoder_));
    decoder_.reset();
}

bool AudioPieceStream::read(float* dst, int frames, std::optional<BLError>& error) {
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

std::optional<BLError> AudioPieceStream::openAt(int64_t prerollMs) {
    releaseDecoder();
    decoder_ = out_.shelf ? out_.shelf->takeSound(piece_.file, piece_.streamIndex, out_.stop)
                          : std::make_unique<SoundStreamDecoder>();
    const MediaTime seekTo = srcStart_ - MediaTime(prerollMs, 1000);
    // Near the start the file is decoded from its beginning, where the
    // demuxer and decoder trim the encoder delay themselves.
    seeked_ = seekTo > MediaTime::zero();
    if (decoder_->isOpen() && !seeked_) {
        // One left by an earlier renderer goes back to the beginning; the
        // demuxer marks the encoder delay for trimming there again.
        const MediaTime ts = piece_.file->timelineOrigin();
        if (!decoder_->seek(toStreamTicks(ts, decoder_->timeBase()))) return std::nullopt;
        decoder_ = std::make_unique<SoundStreamDecoder>();
    }
    if (!decoder_->isOpen())
        if (auto err = decoder_->open(piece_.file->path(), piece_.streamIndex, out_.stop))
            return err;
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

bool AudioPieceStream::step(std::optional<BLError>& error) {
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
        const bool ok = feed(frame_.get(), pendingSkip_, frame_->nb_samples - pendingSkip_, error);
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
bool AudioPieceStream::place(std::optional<BLError>& error) {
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

bool AudioPieceStream::setUpConverter(const AVFrame* f, std::optional<BLError>& error) {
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
    int rc = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(swrOutRate),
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
bool AudioPieceStream::feed(const AVFrame* f, int skip, int count, std::optional<BLError>& error) {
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

bool AudioPieceStream::convert(const uint8_t** in, int count, std::optional<BLError>& error) {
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

void AudioPieceStream::deliver(const float* data, int n) {
    if (n <= 0) return;
    if (stages_.empty()) {
        outBuf_.insert(outBuf_.end(), data, data + static_cast<size_t>(n) * out_.channels);
        return;
    }
    stages_.front()->putSamples(data, static_cast<unsigned>(n));
    pumpStages(0);
}

// Moves what stage `from` and the stages after it have ready down the chain.
void AudioPieceStream::pumpStages(size_t from) {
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
bool AudioPieceStream::finishInput(std::optional<BLError>& error) {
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

}  // namespace brindle
