#pragma once

// Internal to the fast cut: the H.264 and HEVC bitstreams as far as cutting
// them needs: the NAL units of a sample, the parameter sets a configuration
// record holds, and which pictures decoding can start at.

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace brindle::nal {

using Bytes = std::vector<uint8_t>;

// The parameter sets and the NAL length size held in an avcC or hvcC record.
struct CodecSetup {
    int lengthSize = 4;
    std::vector<Bytes> parameterSets;
};

// False when the extradata is not a configuration record (an Annex B stream).
bool parseCodecSetup(AVCodecID codec, const uint8_t* data, int size, CodecSetup& setup);

// Appends one NAL unit behind a length field of `lengthSize` bytes.
void appendUnit(Bytes& out, const uint8_t* nal, size_t size, int lengthSize);

// Annex B (start codes) to length-prefixed NAL units, as the source's samples are.
Bytes annexBToLengthPrefixed(const uint8_t* data, size_t size, int lengthSize);

// Whether a keyframe's sample holds a picture that decoding can start at
// without anything before it.
bool isCleanPicture(AVCodecID codec, const uint8_t* data, int size, int lengthSize);

// Whether a sample is a well-formed run of NAL units: every length inside the
// sample, the lengths filling it exactly, and every unit's header sound.
bool isWellFormed(AVCodecID codec, const uint8_t* data, int size, int lengthSize);

}  // namespace brindle::nal
