#pragma once

// Internal to the fast cut: which of a file's coded pictures over a range are
// copied and which are decoded and encoded again. A plan is made from the
// file's packets alone (times, keyframes, the NAL units of keyframes); nothing
// is decoded.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Asset.h"
#include "FfmpegHandles.h"
#include "NalUnits.h"

namespace brindle {

// One coded picture of the source, in decode order.
struct ScannedPacket {
    int64_t pts = 0;
    int64_t dts = 0;
    int64_t duration = 0;
    bool key = false;        // the container marks it as a keyframe
    bool clean = false;      // an IDR (H.264) or an IRAP picture (HEVC)
    bool shown = true;       // not dropped by the container's edit list
    bool wellFormed = true;  // its NAL units fill the sample exactly, with sound headers
};

// A run of pictures decoded from the source and encoded again by an encoder
// of its own, which starts with an IDR and makes no B-frames.
struct ReencodedPart {
    std::vector<int64_t> framePts;  // source pts of the pictures it shows, in order
    int64_t seekDts = 0;            // the keyframe decoding starts at
};

struct Plan {
    std::vector<ScannedPacket> packets;  // decode order
    std::optional<ReencodedPart> head;
    size_t copyBegin = 0, copyEnd = 0;  // decode-order indices; empty when equal
    std::optional<ReencodedPart> tail;
    int64_t start = 0;                     // the range's start, in the stream's time base
    int64_t end = 0;                       // its end
    int64_t delay = 0;                     // the copied pictures' decode delay (pts - dts)
    int64_t lastShownPts = 0;              // the last picture the range keeps
    std::map<int64_t, int64_t> durations;  // source pts -> how long it shows
};

// One source file's share of the output, planned: the file opened on its
// picture stream, and which of its pictures are copied.
struct PlannedPiece {
    ff::FormatInput in;
    int index = -1;
    const AVStream* src = nullptr;
    nal::CodecSetup setup;
    Plan plan;
};

// A MediaTime on the file's clock, as the nearest tick of a stream time base.
int64_t toStreamTicks(const MediaTime& t, AVRational tb);

// Opens, scans and plans one file's share of the output. Returns why it
// cannot be cut fast (an empty reason when stopped), or nothing.
std::optional<std::string> planPiece(const FileAsset& file, const AssetTrack& track,
                                     AVCodecID codecId, const TimeRange& range,
                                     const StopToken& stop, PlannedPiece& piece,
                                     double& copiedSeconds);

}  // namespace brindle
