#include "PcmChoice.h"

#include <algorithm>
#include <vector>

#include "TrackTimeline.h"

namespace brindle {

namespace {

// The exact samples of the sound a job writes: the width in bits (0 when
// nothing in it is exact, as with lossy codecs) and whether they are floats.
struct SourceSamples {
    int bits = 0;
    bool isFloat = false;
};

// The widest samples among the pieces of every sound track in the range, so
// that a mix or a join of several files loses nothing of any of them. Floats
// win over integers: the renderer works in 32-bit float, so a float file holds
// every sample it makes.
SourceSamples widestSamples(const Asset& asset, const TimeRange& range) {
    SourceSamples widest;
    for (const AssetTrack& track : asset.tracksWithMediaType(MediaType::Audio)) {
        std::vector<TimelinePiece> pieces;
        // A track that cannot be resolved fails the render; nothing to keep.
        if (resolveTrack(asset, track.trackID, range, pieces)) continue;
        for (const TimelinePiece& piece : pieces) {
            if (!piece.track || piece.track->losslessBits <= 0) continue;
            widest.isFloat = widest.isFloat || piece.track->losslessFloat;
            widest.bits = std::max(widest.bits, piece.track->losslessBits);
        }
    }
    return widest;
}

constexpr uint32_t fourCc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

// One row per container: what it is written with for integer samples of up to
// 8, 16, 24 and 32 bits and for float samples. Anything else (lossy sources,
// integers wider than 32 bits, a fixed output format) takes the 16-bit entry.
// Every choice reads back through ffprobe as that codec and width.
//
//          <= 8 bits      <= 16 bits        <= 24 bits        <= 32 bits        float
//   WAV    pcm_u8         pcm_s16le         pcm_s24le         pcm_s32le         pcm_f32le
//   AIFF   pcm_s8         pcm_s16be         pcm_s24be         pcm_s32be         pcm_s16be
//   AIFC   pcm_u8 "raw "  pcm_s16le "sowt"  pcm_s24be "in24"  pcm_s32be "in32"  pcm_f32be "fl32"
//
// WAV's 8-bit samples are unsigned and AIFF's signed; either holds the other's
// exactly. Plain AIFF has no float samples (the aiff muxer would write the
// AIFC form for them), so a float source becomes 16-bit there, as before. The
// aiff muxer writes the AIFC form only for a compression type other than
// "NONE", so each AIFC entry names one; 16-bit keeps the little-endian "sowt"
// these files have always had. A 64-bit float source becomes 32-bit float:
// the renderer's samples are 32-bit floats.
struct PcmRow {
    PcmCodec int8, int16, int24, int32, float32;
};

PcmCodec pick(const PcmRow& row, const SourceSamples& samples) {
    if (samples.isFloat) return row.float32;
    if (samples.bits <= 0 || samples.bits > 32) return row.int16;
    if (samples.bits <= 8) return row.int8;
    if (samples.bits <= 16) return row.int16;
    if (samples.bits <= 24) return row.int24;
    return row.int32;
}

}  // namespace

std::optional<PcmCodec> pcmCodecFor(const ExportJob& job) {
    static const PcmRow wav{{AV_CODEC_ID_PCM_U8},
                            {AV_CODEC_ID_PCM_S16LE},
                            {AV_CODEC_ID_PCM_S24LE},
                            {AV_CODEC_ID_PCM_S32LE},
                            {AV_CODEC_ID_PCM_F32LE}};
    static const PcmRow aiff{{AV_CODEC_ID_PCM_S8},
                             {AV_CODEC_ID_PCM_S16BE},
                             {AV_CODEC_ID_PCM_S24BE},
                             {AV_CODEC_ID_PCM_S32BE},
                             {AV_CODEC_ID_PCM_S16BE}};
    static const PcmRow aifc{{AV_CODEC_ID_PCM_U8, fourCc("raw ")},
                             {AV_CODEC_ID_PCM_S16LE, fourCc("sowt")},
                             {AV_CODEC_ID_PCM_S24BE, fourCc("in24")},
                             {AV_CODEC_ID_PCM_S32BE, fourCc("in32")},
                             {AV_CODEC_ID_PCM_F32BE, fourCc("fl32")}};
    const PcmRow* row = nullptr;
    if (job.settings.outputFileType == filetype::WAVE) row = &wav;
    if (job.settings.outputFileType == filetype::AIFF) row = &aiff;
    if (job.settings.outputFileType == filetype::AIFC) row = &aifc;
    if (!row) return std::nullopt;
    // A fixed output format (the converters' work files) stays 16-bit.
    const SourceSamples samples =
        job.settings.audioOutputFormat ? SourceSamples{} : widestSamples(*job.asset, job.range);
    return pick(*row, samples);
}

}  // namespace brindle
