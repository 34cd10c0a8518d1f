#include "StreamEnds.h"

#include <optional>
#include <set>

namespace brindle::ff {

namespace {

// The window at the end of the file starts at this many bytes and grows by
// `kTailGrowth` while a stream has no packet in it, up to `kTailWindows`
// windows (256 KiB to 16 MiB); past that the whole file is read.
constexpr int64_t kFirstTailBytes = 256 * 1024;
constexpr int64_t kTailGrowth = 4;
constexpr int kTailWindows = 4;
// Unreadable packets in a row before a reader is given up on, so that a
// damaged file ends the read instead of spinning.
constexpr int kMaxReadErrorsInARow = 64;

bool isUsableRate(AVRational r) {
    return r.num > 0 && r.den > 0;
}

// A packet's length in ticks of its stream, or when the container leaves it
// out, the one its codec implies (the samples of a sound frame, the frame
// interval of a picture), rounded down to a tick as the library fills it in
// when it reads from the start, so that both ways of reading agree.
// `described` is the stream with its parameters read (frame size, rate).
int64_t packetDuration(const AVPacket* packet, AVRational timeBase, const AVStream* described) {
    if (packet->duration > 0) return packet->duration;
    AVCodecParameters* par = described->codecpar;
    AVRational seconds{0, 1};
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) {
        seconds = AVRational{av_get_audio_frame_duration2(par, packet->size), par->sample_rate};
    } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        const AVRational rate = isUsableRate(described->avg_frame_rate) ? described->avg_frame_rate
                                                                        : described->r_frame_rate;
        if (isUsableRate(rate)) seconds = av_inv_q(rate);
    }
    if (seconds.num <= 0 || timeBase.num <= 0) return 0;
    return av_rescale_rnd(seconds.num, timeBase.den, int64_t(seconds.den) * timeBase.num,
                          AV_ROUND_DOWN);
}

// Hands `take` each packet `reader` gives until the end (or what can be read
// of a damaged end), or until `take` answers false; false then.
template <typename Take>
bool forEachPacket(AVFormatContext* reader, Take take) {
    Packet packet(av_packet_alloc());
    if (!packet) return false;
    int errorsInARow = 0;
    for (;;) {
        const int rc = av_read_frame(reader, packet.get());
        if (rc == AVERROR_INVALIDDATA && ++errorsInARow < kMaxReadErrorsInARow) continue;
        if (rc < 0) return true;
        errorsInARow = 0;
        const bool more = take(packet.get());
        av_packet_unref(packet.get());
        if (!more) return false;
    }
}

// Takes a packet's end into `ends`, when the packet has a timestamp.
void takeEnd(const AVPacket* packet, const AVStream* read, const AVStream* described,
             std::map<int, MediaTime>& ends) {
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts == AV_NOPTS_VALUE) return;
    const MediaTime end =
        streamTime(ts + packetDuration(packet, read->time_base, described), read->time_base);
    const auto [at, fresh] = ends.try_emplace(packet->stream_index, end);
    if (!fresh) at->second = max(at->second, end);
}

// The ends of the streams in `wanted` that have packets in the last `window`
// bytes of the file (perhaps none of them). Nothing when the reader cannot
// tell: it cannot jump there, goes far back, or gives no timestamps at all
// after the jump.
std::optional<std::map<int, MediaTime>> readTail(const AVFormatContext* probed,
                                                 const std::string& path, int64_t window,
                                                 const std::set<int>& wanted) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return std::nullopt;
    // Only the timestamps the container stores: ones the library fills in for
    // a container that has none would count from the jump, not from the start.
    raw->flags |= AVFMT_FLAG_NOFILLIN;
    // On failure the library frees the context itself.
    if (avformat_open_input(&raw, path.c_str(), probed->iformat, nullptr) < 0) return std::nullopt;
    FormatInput reader(raw);
    for (int i : wanted) {
        if (i >= static_cast<int>(reader->nb_streams) ||
            reader->streams[i]->codecpar->codec_id != probed->streams[i]->codecpar->codec_id)
            return std::nullopt;
    }

    const int64_t from = avio_size(reader->pb) - window;
    if (from <= 0 || av_seek_frame(reader.get(), -1, from, AVSEEK_FLAG_BYTE) < 0)
        return std::nullopt;
    std::map<int, MediaTime> found;
    bool timestamped = false;  // the packets of any stream
    const bool whole = forEachPacket(reader.get(), [&](const AVPacket* packet) {
        // Finding its place again, a reader may start a little before the
        // window; one that went far back would read the whole file, which the
        // full pass does better.
        if (packet->pos >= 0 && packet->pos < from - window) return false;
        timestamped |= packet->pts != AV_NOPTS_VALUE || packet->dts != AV_NOPTS_VALUE;
        const int i = packet->stream_index;
        if (wanted.count(i)) takeEnd(packet, reader->streams[i], probed->streams[i], found);
        return true;
    });
    if (!whole || !timestamped) return std::nullopt;
    return found;
}

// Reads every packet of `wanted` through the probed reader, which fills in
// the timestamps a container lacks by counting from the start.
void readAll(AVFormatContext* probed, const std::set<int>& wanted, std::map<int, MediaTime>& ends) {
    for (unsigned i = 0; i < probed->nb_streams; ++i)
        if (!wanted.count(static_cast<int>(i))) probed->streams[i]->discard = AVDISCARD_ALL;
    forEachPacket(probed, [&](const AVPacket* packet) {
        const int i = packet->stream_index;
        if (wanted.count(i)) takeEnd(packet, probed->streams[i], probed->streams[i], ends);
        return true;
    });
}

}  // namespace

std::map<int, MediaTime> findStreamEnds(AVFormatContext* probed, const std::string& path,
                                        const std::vector<int>& streams) {
    std::map<int, MediaTime> ends;
    std::set<int> missing(streams.begin(), streams.end());
    const int64_t size = probed->pb ? avio_size(probed->pb) : -1;
    const bool canJump = size > 0 && !(probed->iformat->flags & AVFMT_NO_BYTE_SEEK);
    int64_t window = kFirstTailBytes;
    for (int n = 0; canJump && n < kTailWindows && window < size && !missing.empty(); ++n) {
        const auto found = readTail(probed, path, window, missing);
        if (!found) break;
        // The end of a stream with packets in the window is final: every later
        // packet is in it too.
        for (const auto& [stream, end] : *found) {
            ends.insert_or_assign(stream, end);
            missing.erase(stream);
        }
        window *= kTailGrowth;
    }
    if (!missing.empty()) readAll(probed, missing, ends);
    return ends;
}

}  // namespace brindle::ff
