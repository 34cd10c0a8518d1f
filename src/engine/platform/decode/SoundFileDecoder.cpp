/*
 * Decodes the best sound stream of a file into planar float frames at a chosen rate and channel
 * count. SoundFileDecoder forwards each call to Impl. Impl pulls frames from a SoundStreamDecoder
 * and either passes them through as they are or converts them with a resampler, which is rebuilt
 * when the input format changes. A seek lands a preroll ahead of the target and drops samples up
 * to it, restarting from the file's start when timestamps are missing or the seek overshoots.
 * decodeWhole calls next until the end and collects every channel.
 */
#include "SoundFileDecoder.h"

#include <algorithm>
#include <climits>

#include "Asset.h"
#include "FfmpegHandles.h"
#include "SoundStreamDecoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace brindle {

namespace {

// Decoded ahead of a seek target so that the frames a decoder builds on (the
// overlapped transforms of AAC and MP3) have settled by the first one kept.
constexpr int64_t kSeekPrerollMs = 250;

}  // namespace

struct SoundFileDecoder::Impl {
    std::string path;
    Options options;
    std::unique_ptr<SoundStreamDecoder> decoder;
    ff::Frame frame;
    ff::Swr swr;
    int fileRate = 0;
    int outRate = 0;
    int outChannels = 0;
    AVChannelLayout outLayout{};
    int64_t startTicks = 0;  // the stream's first timestamp
    bool ended = false;
    std::string error;

    // What the converter was set up for, so a change mid-stream re-creates it.
    int swrInRate = 0;
    // A format of -1 and a rate of 0 match no frame, so the first converted frame always builds a
    // converter.
    int swrInFormat = -1;
    AVChannelLayout swrInLayout{};
    bool swrFlushed = false;

    // A seek's target in file frames (-1: none pending) and the position of
    // the next decoded frame when the stream has no timestamps.
    int64_t dropUntil = -1;
    // True while the current read began at the file's start, so the positions counted through
    // runningPos are exact. A read from the start that still overshoots is an error rather than
    // another restart.
    bool seekedFromStart = true;
    int64_t runningPos = 0;

    // planes points either into these buffers or into the current frame, and stays valid only
    // until the next call to next.
    std::vector<std::vector<float>> planeBufs;
    std::vector<const float*> planes;

    // The layouts may own allocations, so they are released explicitly.
    ~Impl() {
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&swrInLayout);
    }

    // Returns false so that callers can write return fail(...). Callers returning int use the
    // comma operator to give -1 instead.
    bool fail(const std::string& what, int rc = 0) {
        error = path + ": " + what + (rc < 0 ? ": " + ff::errorText(rc) : std::string());
        return false;
    }

    bool open() {
        ff::ensureInitialised();
        std::string failed;
        ff::FormatInput probe;
        // Opened only to find the best sound stream. A missing stream 0 is accepted as long as the
        // file itself opened.
        int rc = ff::openStreamReader(path, 0, options.stop, probe, failed);
        if (rc < 0 && rc != AVERROR_STREAM_NOT_FOUND) return fail(failed, rc);
        if (!probe) return fail("cannot open the file", rc);
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(probe.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream < 0 || !codec) return fail("no sound in the file");
        // The reader that skips every other stream's data.
        decoder = std::make_unique<SoundStreamDecoder>();
        if (auto e = decoder->open(path, stream, options.stop)) {
            error = e->detail;
            return false;
        }
        frame.reset(av_frame_alloc());
        if (!frame) return fail("out of memory");
        const AVStream* st = decoder->stream();
        const AVCodecContext* dec = decoder->codec();
        fileRate = dec->sample_rate;
        if (fileRate <= 0 || dec->ch_layout.nb_channels <= 0)
            return fail("the sound has no sample rate or no channels");
        outRate = options.sampleRate > 0 ? options.sampleRate : fileRate;
        outChannels = options.channels > 0 ? options.channels : dec->ch_layout.nb_channels;
        // The same channel count keeps the file's own layout. Any other count, or an unspecified
        // channel order, takes the default layout for that count.
        if (outChannels == dec->ch_layout.nb_channels)
            av_channel_layout_copy(&outLayout, &dec->ch_layout);
        else
            av_channel_layout_default(&outLayout, outChannels);
        if (outLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_uninit(&outLayout);
            av_channel_layout_default(&outLayout, outChannels);
        }
        // Positions are counted from this first timestamp, so a stream starting late still starts
        // at frame 0.
        startTicks = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        planes.resize(outChannels);
        planeBufs.resize(outChannels);
        return true;
    }

    // The length of the sound's track as the file's asset gives it, so that a
    // waveform and every export agree on it, also when the container states
    // none.
    int64_t estimatedFrames() const {
        // Opens the asset anew on every call and matches the track by stream index. A 10 s track
        // at an output rate of 48000 gives 480000; with no matching track the result is 0.
        const auto asset = FileAsset::open(path);
        for (const AssetTrack& track : asset->trackList())
            if (track.streamIndex == decoder->stream()->index)
                return track.timeRange.duration.convertScale(outRate).value;
        return 0;
    }

    // 1 with a frame, 0 at the end, -1 on failure.
    int receive() {
        if (options.stop.stopRequested()) return fail("stopped"), -1;
        std::optional<BLError> e;
        switch (decoder->next(frame.get(), e)) {
            case SoundStreamDecoder::Status::Frame:
                return 1;
            case SoundStreamDecoder::Status::End:
                return 0;
            case SoundStreamDecoder::Status::Failed:
                break;
        }
        // A failure that carries no error detail gets a generic message.
        error = e ? e->detail : path + ": cannot decode the sound";
        return -1;
    }

    // Where the decoded frame starts, in file frames.
    int64_t framePosition() const {
        // Without a timestamp, the count kept by next is used. With one, for example pts 90000 at
        // start 0 and time base 1/90000, a 44100 Hz file gives frame 44100.
        if (frame->pts == AV_NOPTS_VALUE) return runningPos;
        return av_rescale_q(frame->pts - startTicks, decoder->timeBase(), AVRational{1, fileRate});
    }

    bool passThrough() const {
        // Once a converter exists, frames keep going through it, so samples it still buffers are
        // not overtaken by passed-through ones.
        return frame->format == AV_SAMPLE_FMT_FLTP && frame->sample_rate == outRate &&
               av_channel_layout_compare(&frame->ch_layout, &outLayout) == 0 && !swr;
    }

    bool setUpConverter() {
        // Reused only while rate, format and layout all match the frame. Otherwise a new converter
        // replaces it.
        if (swr && swrInRate == frame->sample_rate && swrInFormat == frame->format &&
            av_channel_layout_compare(&swrInLayout, &frame->ch_layout) == 0)
            return true;
        SwrContext* raw = nullptr;
        int rc =
            swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLTP, outRate, &frame->ch_layout,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        if (rc < 0) return fail("cannot set up the sound conversion", rc);
        swr.reset(raw);
        rc = swr_init(swr.get());
        if (rc < 0) return fail("cannot set up the sound conversion", rc);
        swrInRate = frame->sample_rate;
        swrInFormat = frame->format;
        av_channel_layout_uninit(&swrInLayout);
        av_channel_layout_copy(&swrInLayout, &frame->ch_layout);
        return true;
    }

    // Converts `count` input samples from `offset` on (or flushes the
    // converter when `count` is 0); the frames written into planeBufs.
    int convert(int offset, int count) {
        // swr_get_out_samples bounds the output for count inputs plus what the converter holds.
        // The buffers only ever grow.
        const int capacity = swr_get_out_samples(swr.get(), count) + 16;
        for (auto& buf : planeBufs)
            if (static_cast<int>(buf.size()) < capacity) buf.resize(capacity);
        std::vector<uint8_t*> outs(outChannels);
        for (int c = 0; c < outChannels; ++c)
            outs[c] = reinterpret_cast<uint8_t*>(planeBufs[c].data());
        std::vector<const uint8_t*> ins;
        if (count > 0) {
            const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame->format));
            const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
            const int inPlanes = planar ? frame->ch_layout.nb_channels : 1;
            // Planar input has one pointer per channel, stepped by the sample size. Interleaved
            // input has a single plane stepped by a whole frame, so for stereo s16 an offset of
            // 100 starts 400 bytes in.
            const int stride = planar ? bytes : bytes * frame->ch_layout.nb_channels;
            for (int p = 0; p < inPlanes; ++p)
                ins.push_back(frame->extended_data[p] + static_cast<size_t>(offset) * stride);
        }
        const int got =
            swr_convert(swr.get(), outs.data(), capacity,
                        count > 0 ? const_cast<const uint8_t**>(ins.data()) : nullptr, count);
        if (got < 0) return fail("cannot convert the sound", got), -1;
        for (int c = 0; c < outChannels; ++c) planes[c] = planeBufs[c].data();
        return got;
    }

    int next(const float* const*& out) {
        for (;;) {
            if (ended) return 0;
            const int r = receive();
            if (r < 0) return -1;
            if (r == 0) {
                // What the converter still holds (resampling delay) comes last.
                if (swr && !swrFlushed) {
                    // Set before converting, so the flush happens at most once per read to the
                    // end.
                    swrFlushed = true;
                    const int got = convert(0, 0);
                    if (got < 0) return -1;
                    if (got > 0) {
                        out = planes.data();
                        return got;
                    }
                }
                ended = true;
                return 0;
            }
            const int64_t pos = framePosition();
            // Updated before any frame is dropped, so timestamp-less streams keep counting through
            // the skipped part.
            runningPos = pos + frame->nb_samples;
            int offset = 0;
            if (dropUntil >= 0) {
                // Positions of timestamp-less frames are only known when counting from the start,
                // so the read restarts from there.
                if (frame->pts == AV_NOPTS_VALUE && !seekedFromStart) {
                    // Without timestamps only counting from the start finds the frame.
                    if (!restartFromBeginning()) return -1;
                    continue;
                }
                if (pos > dropUntil) {
                    // The seek went past the target: count from the start.
                    if (seekedFromStart) return fail("the sound starts after the seek target"), -1;
                    if (!restartFromBeginning()) return -1;
                    continue;
                }
                // A frame ending at or before the target is dropped whole.
                if (pos + frame->nb_samples <= dropUntil) {
                    av_frame_unref(frame.get());
                    continue;
                }
                // For example, pos 44000 with a target of 44100 and 1024 samples gives offset 100
                // and count 924.
                offset = static_cast<int>(dropUntil - pos);
                dropUntil = -1;
            }
            const int count = frame->nb_samples - offset;
            if (passThrough()) {
                for (int c = 0; c < outChannels; ++c)
                    planes[c] = reinterpret_cast<const float*>(frame->extended_data[c]) + offset;
                out = planes.data();
                return count;  // the frame stays referenced until the next call
            }
            if (!setUpConverter()) return -1;
            const int got = convert(offset, count);
            av_frame_unref(frame.get());
            if (got < 0) return -1;
            // The converter may keep all of a small frame as delay, so decoding goes on.
            if (got == 0) continue;
            out = planes.data();
            return got;
        }
    }

    bool seekTo(int64_t ticks) {
        if (auto e = decoder->seek(ticks)) {
            error = e->detail;
            return false;
        }
        ended = false;
        swr.reset();  // its history belongs to the old position
        swrFlushed = false;
        return true;
    }

    // Opened afresh rather than sought to the start: only a first read trims
    // the encoder delay that some containers put before the sound.
    bool restartFromBeginning() {
        // Converter and layout state is reset before open runs again. dropUntil is kept, so
        // counting from the start still stops at the target.
        swr.reset();
        decoder.reset();
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&swrInLayout);
        swrInRate = 0;
        swrInFormat = -1;
        swrFlushed = false;
        ended = false;
        seekedFromStart = true;
        runningPos = 0;
        return open();
    }

    bool seekToFrame(int64_t target) {
        if (target < 0) target = 0;
        dropUntil = target;
        // At 48000 Hz the 250 ms preroll is 12000 frames. A target of 20000 seeks to 8000, while a
        // target of 10000 gives from at or below 0 and restarts instead.
        const int64_t from = target - fileRate * kSeekPrerollMs / 1000;
        if (from <= 0) return restartFromBeginning();
        seekedFromStart = false;
        const int64_t ticks =
            startTicks + av_rescale_q(from, AVRational{1, fileRate}, decoder->timeBase());
        // A failed seek falls back to reading from the start.
        return seekTo(ticks) || restartFromBeginning();
    }
};

SoundFileDecoder::SoundFileDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SoundFileDecoder::~SoundFileDecoder() = default;

std::unique_ptr<SoundFileDecoder> SoundFileDecoder::open(const std::string& path,
                                                         std::string& error,
                                                         const Options& options) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->options = options;
    // On failure the Impl's message is copied out and no decoder is returned.
    if (!impl->open()) {
        error = impl->error;
        return nullptr;
    }
    return std::unique_ptr<SoundFileDecoder>(new SoundFileDecoder(std::move(impl)));
}

int SoundFileDecoder::sampleRate() const {
    return impl_->outRate;
}
int SoundFileDecoder::channels() const {
    return impl_->outChannels;
}
int SoundFileDecoder::fileSampleRate() const {
    return impl_->fileRate;
}
int64_t SoundFileDecoder::estimatedFrames() const {
    return impl_->estimatedFrames();
}
int SoundFileDecoder::next(const float* const*& planes) {
    return impl_->next(planes);
}
bool SoundFileDecoder::seekToFrame(int64_t fileFrame) {
    return impl_->seekToFrame(fileFrame);
}
const std::string& SoundFileDecoder::error() const {
    return impl_->error;
}

bool SoundFileDecoder::decodeWhole(const std::string& path,
                                   std::vector<std::vector<float>>& channels, int& sampleRate,
                                   std::string& error, const StopToken& stop) {
    // Cleared first, so a failure leaves both outputs empty and the rate at 0.
    channels.clear();
    sampleRate = 0;
    Options options;
    options.stop = stop;
    auto decoder = open(path, error, options);
    if (!decoder) return false;
    std::vector<std::vector<float>> out(decoder->channels());
    // Room for the stated length and a little more, so the vectors are not
    // copied while they grow (a copy would double the peak memory).
    const int64_t estimate = decoder->estimatedFrames();
    // For example, an estimate of 480000 reserves 480000 + 4800 + 8192 = 492992 frames per
    // channel.
    if (estimate > 0 && estimate < INT_MAX)
        for (auto& ch : out) ch.reserve(static_cast<size_t>(estimate + estimate / 100 + 8192));
    const float* const* planes = nullptr;
    int64_t total = 0;
    for (;;) {
        const int n = decoder->next(planes);
        if (n < 0) {
            error = decoder->error();
            return false;
        }
        if (n == 0) break;
        total += n;
        // The running total is capped at INT_MAX frames per channel; anything longer fails rather
        // than growing further.
        if (total > INT_MAX) {
            error = path + ": the sound is too long to hold in memory";
            return false;
        }
        for (size_t c = 0; c < out.size(); ++c)
            out[c].insert(out[c].end(), planes[c], planes[c] + n);
    }
    // Moved in only after a complete read, so a failure part way through leaves channels empty.
    channels = std::move(out);
    sampleRate = decoder->sampleRate();
    return true;
}

}  // namespace brindle
