#pragma once

// Internal to the fast cut: the H.264 and HEVC bitstreams as far as cutting
// them needs: the NAL units of a sample in either framing (length fields, as
// MP4 and Matroska store them, or start codes, as MPEG-TS and raw streams
// carry them), the parameter sets and what a decoder keeps of its pictures
// by them, and which pictures decoding can start at.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace brindle::nal {

using Bytes = std::vector<uint8_t>;

// The framing of start codes, where others have a length field of 1 to 4 bytes.
constexpr int kAnnexB = 0;

struct Unit {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The NAL units of a sample in `lengthSize` framing. False when the sample is
// not a well-formed run of them: a length past its end, bytes left over, an
// empty unit, or (start codes) no start code at its beginning.
bool splitUnits(const uint8_t* data, size_t size, int lengthSize, std::vector<Unit>& units);

// A unit's type from its header; -1 for an empty one.
int unitType(AVCodecID codec, const Unit& unit);

enum class SetKind { None, Video, Sequence, Picture };
// Which parameter set a unit of this type is, if any.
SetKind setKind(AVCodecID codec, int type);

// A decoder's view of a stream before its first sample: the framing of its
// samples and the parameter sets its extradata holds (an avcC or hvcC record,
// or start-code units such as MPEG-TS gives; with no extradata, start codes
// and no sets).
struct CodecSetup {
    int lengthSize = kAnnexB;
    std::vector<Bytes> parameterSets;
};
// False when the extradata is neither a well-formed record nor start-code units.
bool parseCodecSetup(AVCodecID codec, const uint8_t* data, int size, CodecSetup& setup);

// Whether a keyframe's units hold a picture that decoding can start at
// without anything before it: an IDR (H.264), an IRAP picture (HEVC).
bool isCleanPicture(AVCodecID codec, const std::vector<Unit>& units);

// Whether every unit's header is sound: a unit type that a stored picture
// can carry, and (H.264) parameter sets and IDRs marked as references,
// (HEVC) the base layer with a temporal id. Damage in a file (noise, a lost
// block) breaks this, or the framing, at once for whole pictures.
bool hasSoundHeaders(AVCodecID codec, const std::vector<Unit>& units);

// A start code and the unit.
void appendAnnexB(Bytes& out, const Unit& unit);

// A parameter set's own id.
struct SetId {
    SetKind kind = SetKind::None;
    int id = -1;
    bool operator==(const SetId&) const = default;
};
std::optional<SetId> parameterSetId(AVCodecID codec, const Unit& unit);

// What a sequence parameter set tells a decoder to keep of its pictures.
// Decoders may drop the pictures still waiting to be shown when a sequence
// starts whose buffer differs from the one before, so parts of one stream
// made by different encoders agree on it.
struct SequenceOrder {
    int level = 0;                 // level_idc, general_level_idc
    int maxDecFrameBuffering = 0;  // pictures held (stated, or the level's limit)
    int maxNumReorder = 0;         // pictures shown out of decode order at most
    int maxLatencyIncrease = 0;    // HEVC: sps_max_latency_increase_plus1
    int maxNumRefFrames = 0;       // H.264: max_num_ref_frames, what the references may fill
    // H.264: what reading its slices' headers takes.
    int id = 0;
    int pocType = 0;
    int log2MaxFrameNum = 4;
    int log2MaxPocLsb = 4;
    bool deltaPicOrderAlwaysZero = false;
    bool frameMbsOnly = true;
    bool separateColourPlane = false;
    int chromaArrayType = 1;
};
std::optional<SequenceOrder> sequenceOrder(AVCodecID codec, const Unit& sps);

// A sequence parameter set (HEVC: or a video parameter set) with its picture
// buffering, reordering, latency and level replaced by `order`'s (H.264: in
// its VUI's stream restrictions, added where it has none, and its number of
// reference frames); everything else, and the slices that refer to it,
// untouched.
std::optional<Bytes> withSequenceOrder(AVCodecID codec, const Unit& set,
                                       const SequenceOrder& order);

// H.264: what reading a slice's header takes from its picture parameter set.
struct PictureSet {
    int id = 0;
    int spsId = 0;
    bool bottomFieldPicOrder = false;
    int numRefIdxDefault[2] = {1, 1};
    bool weightedPred = false;
    int weightedBipred = 0;
    bool redundantPicCnt = false;
};
std::optional<PictureSet> pictureSet(const Unit& pps);
// H.264: the picture parameter set a slice refers to.
std::optional<int> slicePictureSetId(const Unit& slice);

// H.264: whether a slice predicts from the same pictures when its sequence
// states a larger number of reference frames (its decoder then keeps older
// references longer): true of a frame's I and P slices that use no
// long-term references, where the older ones come last in the one list.
bool predictsAlikeWithMoreReferences(const Unit& slice, const SequenceOrder& sps,
                                     const PictureSet& pps);

}  // namespace brindle::nal
