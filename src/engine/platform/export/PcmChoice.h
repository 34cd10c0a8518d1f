#pragma once

// Internal to the export session: the PCM that the sound-only containers
// (WAV, AIFF, AIFC) are written with, chosen so that the source's samples
// come out as they went in.

#include <cstdint>
#include <optional>

#include "ExportWriter.h"
#include "FfmpegHandles.h"

namespace brindle {

struct PcmCodec {
    AVCodecID codec = AV_CODEC_ID_NONE;
    // The container's tag for it; 0 leaves the choice to the muxer.
    uint32_t tag = 0;
};

// The PCM the job's container is written with, or null when it is not a
// sound-only PCM container. A whole-file copy of a PCM stream must have
// exactly this codec, so that a copied and an encoded file agree.
std::optional<PcmCodec> pcmCodecFor(const ExportJob& job);

}  // namespace brindle
