#pragma once

// Internal to the fast cut: which of a file's coded pictures over a range are
// copied and which are decoded and encoded again. A plan is made from the
// file's packets alone (times, keyframes, the NAL units of keyframes and
// parameter sets); nothing is decoded.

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
    int64_t dts = 0;  // the file's, or derived from the pictures' times where it gives none
    int64_t duration = 0;
    int64_t size = 0;        // bytes
    bool key = false;        // the container marks it as a keyframe
    bool clean = false;      // an IDR (H.264) or an IRAP picture (HEVC)
    bool shown = true;       // not dropped by the container's edit list
    bool wellFormed = true;  // its NAL units fill the sample exactly, with sound headers
    // H.264: it predicts from the same pictures where its sequence states
    // more reference frames (nal::predictsAlikeWithMoreReferences).
    bool allowsMoreReferences = false;
};

// What reading a file's picture stream once finds.
struct ScannedStream {
    AVCodecID codec = AV_CODEC_ID_NONE;
    // The samples' framing and the parameter sets of the extradata.
    nal::CodecSetup setup;
    std::vector<ScannedPacket> packets;  // decode order
    // Parameter sets the samples carry themselves, in decode order.
    struct CarriedSet {
        size_t packet = 0;
        nal::Bytes unit;
    };
    std::vector<CarriedSet> carriedSets;
    // The file gives no decode times: they follow from the pictures' order.
    bool derivedDecodeTimes = false;
    // The most common step between two pictures' times.
    int64_t typicalDuration = 1;
};

// Reads the picture stream `index` of `in` through. Returns why its pictures
// cannot be cut fast (an empty reason when stopped), or nothing.
std::optional<std::string> scanPictures(AVFormatContext* in, int index, AVCodecID codec,
                                        const StopToken& stop, ScannedStream& scan);

// The parameter sets in force at a packet: the extradata's, then each set a
// sample up to and including it carried, the latest of each kind and id; in
// the order video, sequence, picture.
std::vector<nal::Bytes> setsInForce(const ScannedStream& scan, size_t packet);
// Every set a run of packets [from, to) decodes with: those in force at its
// start and those it carries.
std::vector<nal::Bytes> setsUsed(const ScannedStream& scan, size_t from, size_t to);

// A run of pictures decoded from the source and encoded again by an encoder
// of its own, which starts with an IDR and makes no B-frames.
struct ReencodedPart {
    std::vector<int64_t> framePts;  // source pts of the pictures it shows, in order
    int64_t seekDts = 0;            // the keyframe decoding starts at
    size_t decoded = 0;             // pictures decoded for it, from that keyframe on
    // What the source spends on the groups of pictures the part lies in:
    // bytes over stream ticks, so that its pictures encoded again can cost
    // about as much.
    int64_t sourceBytes = 0;
    int64_t sourceTicks = 0;
};

struct Plan {
    std::optional<ReencodedPart> head;
    size_t copyBegin = 0, copyEnd = 0;  // decode-order indices; empty when equal
    std::optional<ReencodedPart> tail;
    int64_t start = 0;                     // the range's start, in the stream's time base
    int64_t end = 0;                       // its end
    int64_t delay = 0;                     // the copied pictures' decode delay (pts - dts)
    std::vector<int64_t> kept;             // the pictures the range shows, in display order
    std::map<int64_t, int64_t> durations;  // source pts -> how long it shows
    int64_t copiedTicks = 0;               // how much of the range the copied pictures show
    size_t fullyDecoded = 0;               // pictures decoded to encode the whole range again

    bool copies() const { return copyBegin < copyEnd; }
    int64_t lastShownPts() const { return kept.back(); }
};

// Plans the range [start, end) (stream ticks) of a scanned stream. Returns why
// it cannot be cut fast, or nothing. With no clean keyframe inside the range
// the plan encodes all of it again.
std::optional<std::string> planRange(const ScannedStream& scan, int64_t start, int64_t end,
                                     Plan& plan);

// One source file's share of the output, planned: the file opened on its
// picture stream, what reading it found, and which of its pictures are copied.
struct PlannedPiece {
    ff::FormatInput in;
    int index = -1;
    const AVStream* src = nullptr;
    ScannedStream scan;
    Plan plan;
};

// A MediaTime on the file's clock, as the nearest tick of a stream time base.
int64_t toStreamTicks(const MediaTime& t, AVRational tb);

// Opens, scans and plans one file's share of the output. Returns why it
// cannot be cut fast (an empty reason when stopped), or nothing. `scanned`,
// when given, is what scanning the same stream found for an earlier share
// (several ranges of one file): the file is not read through again.
std::optional<std::string> planPiece(const FileAsset& file, const AssetTrack& track,
                                     AVCodecID codecId, const TimeRange& range,
                                     const StopToken& stop, PlannedPiece& piece,
                                     const ScannedStream* scanned = nullptr);

}  // namespace brindle
