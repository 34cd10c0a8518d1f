#pragma once

// Internal to the export session: one stream of a file read packet by packet
// over a range, as every copy reads it (a whole stream, the fast cut's
// pictures and its sound): the reading, the stream's own packets, the range's
// first and last packet, a stop and a failure.

#include <cstdint>
#include <optional>
#include <string>

#include "BLError.h"
#include "FfmpegHandles.h"
#include "StopToken.h"

namespace brindle {

struct CopyRange {
    // The stream is sought back to this time before the first packet is
    // read; without it, reading goes on from where the file stands.
    std::optional<int64_t> seekTo;
    // The seek must land at or before this packet (its dts, or its pts where
    // the file gives none): one that lands later (a file without an index
    // lands where its timestamps suggest) is tried again from further back,
    // down to `earliest`, the stream's first decode time.
    std::optional<int64_t> reachPts, reachDts, earliest;
    // Packets before the first one copied are skipped: the first whose pts is
    // at least `fromPts`, or the one with exactly `exactPts` and `exactDts`.
    std::optional<int64_t> fromPts;
    std::optional<int64_t> exactPts;
    std::optional<int64_t> exactDts;
    // The range ends before the first packet whose pts is at least `endPts`,
    // after `count` packets (the file ending sooner is a failure), or with
    // the file.
    std::optional<int64_t> endPts;
    std::optional<size_t> count;
    // What is read, for messages: "the source", "the source's sound"; and
    // what is said when the file ends before `count` packets.
    std::string what = "the source";
    std::string endedEarly = "the source ended before its last packet";
};

class PacketCopier {
  public:
    // Copies from stream `index` of `in`, which outlives the copier.
    void start(AVFormatContext* in, int index, const StopToken& stop, CopyRange range);

    // The next packet of the range, in the source's time base; false at its
    // end, with `error` set on a failure (never on a stop).
    bool next(AVPacket* packet, std::optional<BLError>& error);

    // Packets handed out so far.
    size_t copied() const { return copied_; }

  private:
    int seek();

    AVFormatContext* in_ = nullptr;
    int index_ = -1;
    StopToken stop_;
    CopyRange range_;
    bool sought_ = false;
    bool started_ = false;
    bool ended_ = false;
    size_t copied_ = 0;
};

// A copied packet as the output stream takes it: rescaled from `from` into
// the stream's time base, with its index, and no position in any file.
void handOver(AVPacket* packet, AVRational from, const AVStream* to);

}  // namespace brindle
