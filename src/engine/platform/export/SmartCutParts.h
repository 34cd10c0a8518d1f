#pragma once

// Internal to the fast cut: what its choice (SmartCutChoice.cpp) hands the
// stream it makes (SmartCutStream.cpp): each file's planned share of the
// output and the encoders of the pictures encoded again.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ExportStreams.h"
#include "NalUnits.h"
#include "SmartCutPlan.h"

namespace brindle {

// Field orders: whose top field shows first; which are interlaced at all.
inline bool showsTopFieldFirst(AVFieldOrder order) {
    return order == AV_FIELD_TT || order == AV_FIELD_BT;
}

inline bool isInterlaced(AVFieldOrder order) {
    return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
           order == AV_FIELD_BT;
}

// How a re-encoded part's encoder is set up; parts set up alike share their
// parameter sets.
struct EncoderSettings {
    size_t piece = 0;  // whose pictures it encodes (their size, format and colours)
    // What decoders are told to keep of the pictures: the same all through
    // the output (see `unifiedOrder`).
    nal::SequenceOrder order;
    int setId = -1;  // H.264: the id of its SPS and PPS, one no source uses
};

// An encoder's setup and its parameter sets, as the output carries them.
struct EncoderProfile {
    EncoderSettings settings;
    nal::Bytes extradata;          // as the encoder made them
    std::vector<nal::Bytes> sets;  // HEVC: with the copied pictures' buffering
};

// One source file's share of the output: its run of pictures and where it goes.
struct Piece : PlannedPiece {
    int64_t offset = 0;  // where it starts in the output, in the output's time base
    int64_t delay = 0;   // its copied pictures' decode delay, in the output's time base
    // How much later its first picture shows than its time, in the output's
    // time base, to fall on a later frame of the output's rate than the
    // previous piece's last picture.
    int64_t firstShift = 0;
    std::vector<nal::Bytes> copiedSets;  // in force at its first copied picture
    int headProfile = -1, tailProfile = -1;
    // Its sequence (and HEVC video) parameter sets as the output carries
    // them: told the output's buffering where theirs differs.
    std::vector<std::pair<nal::Bytes, nal::Bytes>> rewrites;

    nal::Bytes written(const nal::Bytes& set) const {
        for (const auto& [from, to] : rewrites)
            if (from == set) return to;
        return set;
    }
    std::vector<nal::Bytes> written(std::vector<nal::Bytes> sets) const {
        for (auto& s : sets) s = written(s);
        return sets;
    }
};

// Opens an encoder for a piece's pictures with the settings given; its
// parameter sets come out once, in its extradata. `sourceBitRate` (bits per
// second, 0: unknown) is what the source spends on the pictures encoded again:
// their cost is held near it. Parts of one piece are opened alike. `stream`:
// the piece's picture stream as another reader of its file sees it (the
// piece's own by default).
ff::CodecContext openEncoder(const Piece& piece, const EncoderSettings& s,
                             std::optional<BLError>& error, int64_t sourceBitRate,
                             const AVStream* stream = nullptr);

// What the source spends, in bits per second, on the groups of pictures the
// piece's re-encoded parts lie in; 0 where that is unknown.
int64_t sourceBitRate(const Piece& piece);

// The stream that writes the pieces, on `stream` of the output, the re-encoded
// parts by `profiles`.
std::unique_ptr<OutputStream> makeCutStream(const StreamSetup& setup, std::vector<Piece> pieces,
                                            std::vector<EncoderProfile> profiles, AVStream* stream);

}  // namespace brindle
