#include "ExportWriter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioRenderer.h"
#include "BoundedQueue.h"
#include "ExportStreams.h"
#include "FfmpegHandles.h"
#include "SmartCutStream.h"
#include "SoundCutStream.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace brindle {

BLError cancelledError() {
    return BLError::stopped();
}

namespace {

// The muxer for each container type, and the codecs written when encoding.
struct ContainerInfo {
    const char* muxer;
    AVCodecID video;
    AVCodecID audio;
};

ContainerInfo containerFor(const FileType& type) {
    if (type == filetype::QuickTimeMovie) return {"mov", AV_CODEC_ID_H264, AV_CODEC_ID_AAC};
    if (type == filetype::MPEG4) return {"mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC};
    if (type == filetype::AppleM4V) return {"ipod", AV_CODEC_ID_H264, AV_CODEC_ID_AAC};
    if (type == filetype::AppleM4A) return {"ipod", AV_CODEC_ID_NONE, AV_CODEC_ID_AAC};
    if (type == filetype::ThreeGPP) return {"3gp", AV_CODEC_ID_H264, AV_CODEC_ID_AAC};
    if (type == filetype::ThreeGPP2) return {"3g2", AV_CODEC_ID_H264, AV_CODEC_ID_AAC};
    if (type == filetype::Matroska) return {"matroska", AV_CODEC_ID_H264, AV_CODEC_ID_AAC};
    if (type == filetype::MPEGLayer3) return {"mp3", AV_CODEC_ID_NONE, AV_CODEC_ID_MP3};
    // PCM as the source's samples need it: pcmCodecFor.
    if (type == filetype::WAVE) return {"wav", AV_CODEC_ID_NONE, AV_CODEC_ID_NONE};
    if (type == filetype::AIFF) return {"aiff", AV_CODEC_ID_NONE, AV_CODEC_ID_NONE};
    if (type == filetype::AIFC) return {"aiff", AV_CODEC_ID_NONE, AV_CODEC_ID_NONE};
    return {nullptr, AV_CODEC_ID_NONE, AV_CODEC_ID_NONE};
}

// Packets a stream made ahead of the muxer. Enough to carry a burst of the
// picture encoder's output or a second of sound; a few megabytes at most.
constexpr size_t kPacketsAhead = 48;

// Runs a stream (rendering and encoding) on a thread of its own, a few
// packets ahead of the muxer, so that the picture and the sound of a movie
// are made at the same time. The packets, their order and the progress
// reported after each are those of the stream run in place.
class AheadStream final : public OutputStream {
  public:
    explicit AheadStream(std::unique_ptr<OutputStream> inner)
        : inner_(std::move(inner)), queue_(kPacketsAhead) {}
    ~AheadStream() override {
        // A muxer that gave up leaves the maker waiting for room.
        queue_.stop();
        if (thread_.joinable()) thread_.join();
    }
    // Started only once the file's header is written: the muxer may still
    // change the streams' time bases until then.
    void start() {
        thread_ = std::thread([this] { run(); });
    }

    bool nextPacket(AVPacket* packet, std::optional<BLError>& error) override {
        std::optional<Made> made = queue_.pop();
        if (!made) {
            std::lock_guard lock(endMutex_);
            error = endError_;
            return false;
        }
        av_packet_move_ref(packet, made->packet.get());
        position_ = made->position;
        return true;
    }
    double positionSeconds() const override { return position_; }

  private:
    struct Made {
        ff::Packet packet;
        double position = 0;  // the stream's position once it had made the packet
    };

    void run() {
        for (;;) {
            Made made{ff::Packet(av_packet_alloc()), 0};
            std::optional<BLError> error;
            if (!made.packet) {
                error = BLError::operationFailed("cannot allocate a packet");
            } else if (inner_->nextPacket(made.packet.get(), error)) {
                made.position = inner_->positionSeconds();
                if (!queue_.push(std::move(made))) return;
                continue;
            }
            {
                std::lock_guard lock(endMutex_);
                endError_ = std::move(error);
            }
            queue_.close();
            return;
        }
    }

    // Touched by the maker thread alone once started (the muxer's thread
    // made it and destroys it after joining).
    std::unique_ptr<OutputStream> inner_;
    // The hand-over; any thread (it guards itself).
    BoundedQueue<Made> queue_;
    // Written by the maker thread before it closes the queue, read by the
    // muxer's thread once the queue is drained; endMutex_ guards it.
    std::mutex endMutex_;
    std::optional<BLError> endError_;
    // The muxer's thread alone.
    double position_ = 0;
    std::thread thread_;
};

}  // namespace

std::optional<BLError> writeExport(const ExportJob& job, const StopToken& stop,
                                   std::atomic<float>& progress) {
    ff::ensureInitialised();
    const ContainerInfo container = containerFor(job.settings.outputFileType);
    if (!container.muxer)
        return BLError::operationFailed("unknown container type " + job.settings.outputFileType);
    if (!job.range.isValid() || job.range.duration <= MediaTime::zero())
        return BLError::operationFailed("the selection is empty");

    AVFormatContext* rawOut = nullptr;
    int rc = avformat_alloc_output_context2(&rawOut, nullptr, container.muxer, job.path.c_str());
    if (rc < 0 || !rawOut)
        return BLError::operationFailed("cannot set up the " + std::string(container.muxer) +
                                        " writer: " + ff::errorText(rc));
    ff::FormatOutput out(rawOut);
    ff::interruptOnStop(out->interrupt_callback, stop);

    StreamSetup setup{job, out.get(), stop, pcmCodecFor(job)};
    std::vector<std::unique_ptr<OutputStream>> streams;
    std::string route;  // the pictures' route, when the job asked for a fast cut
    if (container.video != AV_CODEC_ID_NONE && job.preset != ExportPreset::AppleM4A &&
        !job.asset->tracksWithMediaType(MediaType::Video).empty()) {
        std::optional<BLError> err;
        auto video = makeCopyStream(setup, MediaType::Video, err);
        if (!err && job.settings.fastCut) {
            route = "copying every picture as it is";
            if (!video) {
                SmartCutChoice smart = makeSmartCutStream(setup, err);
                if (err) return err;
                route = smart.route;
                video = std::move(smart.stream);
                setup.quickSound = video != nullptr;
            }
        }
        if (!video && !err) video = makeVideoStream(setup, container.video, err);
        if (err) return err;
        if (video) streams.push_back(std::move(video));
    }
    if (!job.asset->tracksWithMediaType(MediaType::Audio).empty()) {
        std::optional<BLError> err;
        auto audio = makeCopyStream(setup, MediaType::Audio, err);
        // Beside copied pictures, the sound is copied too where that is exact.
        std::string refused;
        if (!audio && !err && setup.quickSound) audio = makeSoundCutStream(setup, refused, err);
        if (!refused.empty()) route += "; the sound is encoded again: " + refused;
        if (!audio && !err)
            audio = makeAudioStream(setup, setup.pcm ? setup.pcm->codec : container.audio, err);
        if (err) return err;
        if (audio) streams.push_back(std::move(audio));
    }
    // Said before anything is written, so a caller can show it at once.
    if (!route.empty() && job.settings.onRouteChosen) job.settings.onRouteChosen(route);
    if (streams.empty())
        return BLError::operationFailed("the source has nothing this file type can hold");

    rc = avio_open2(&out->pb, job.path.c_str(), AVIO_FLAG_WRITE, &out->interrupt_callback, nullptr);
    if (rc < 0) return BLError::outputFailed(job.displayPath, "create", ff::errorText(rc));
    AVDictionary* options = nullptr;
    const std::string muxer = container.muxer;
    if (job.settings.shouldOptimizeForNetworkUse && muxer != "mp3" && muxer != "wav" &&
        muxer != "aiff" && muxer != "matroska")
        av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(out.get(), &options);
    av_dict_free(&options);
    if (rc < 0) return BLError::outputFailed(job.displayPath, "start writing", ff::errorText(rc));
    // With more than one stream, each is made on a thread of its own.
    if (streams.size() > 1) {
        for (auto& stream : streams) {
            auto ahead = std::make_unique<AheadStream>(std::move(stream));
            ahead->start();
            stream = std::move(ahead);
        }
    }

    // Interleave by time: always write the stream that is furthest behind.
    std::vector<ff::Packet> pending(streams.size());
    std::vector<bool> ended(streams.size(), false);
    const double total = job.range.duration.seconds();
    for (;;) {
        if (stop.stopRequested()) return cancelledError();
        for (size_t i = 0; i < streams.size(); ++i) {
            if (pending[i] || ended[i]) continue;
            ff::Packet p(av_packet_alloc());
            std::optional<BLError> err;
            if (streams[i]->nextPacket(p.get(), err)) {
                pending[i] = std::move(p);
            } else {
                if (stop.stopRequested()) return cancelledError();
                if (err) return err;
                ended[i] = true;
            }
        }
        int pick = -1;
        for (size_t i = 0; i < streams.size(); ++i) {
            if (!pending[i]) continue;
            if (pick < 0) {
                pick = static_cast<int>(i);
                continue;
            }
            const AVStream* a = out->streams[pending[i]->stream_index];
            const AVStream* b = out->streams[pending[pick]->stream_index];
            if (av_compare_ts(pending[i]->dts, a->time_base, pending[pick]->dts, b->time_base) < 0)
                pick = static_cast<int>(i);
        }
        if (pick < 0) break;

        // Progress follows the stream that is furthest behind.
        double position = total;
        for (size_t i = 0; i < streams.size(); ++i)
            if (!ended[i]) position = std::min(position, streams[i]->positionSeconds());
        if (total > 0) progress.store(static_cast<float>(std::clamp(position / total, 0.0, 0.999)));

        rc = av_interleaved_write_frame(out.get(), pending[pick].get());
        pending[pick].reset();
        if (rc < 0) {
            if (stop.stopRequested()) return cancelledError();
            return BLError::outputFailed(job.displayPath, "write to", ff::errorText(rc));
        }
    }
    rc = av_write_trailer(out.get());
    if (rc < 0) {
        if (stop.stopRequested()) return cancelledError();
        return BLError::outputFailed(job.displayPath, "finish", ff::errorText(rc));
    }
    rc = avio_closep(&out->pb);
    if (rc < 0) return BLError::outputFailed(job.displayPath, "close", ff::errorText(rc));
    return std::nullopt;
}

}  // namespace brindle
