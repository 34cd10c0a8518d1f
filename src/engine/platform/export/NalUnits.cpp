/*
 * Splits H.264 and HEVC video data into NAL units, reads parameter sets out of a codec's setup
 * bytes, sorts units by kind and reads a few fields from parameter sets and slice headers. To
 * rewrite a sequence or video parameter set, a unit's payload is unescaped, read by a BitReader
 * and passed through a BitCopier into a BitWriter. Fields that stay the same are copied bit for
 * bit. Fields that change are read from the reader alone and written anew. Everything after them
 * is copied up to the stop bit, and the result gets a new stop bit and is escaped again.
 * sequenceOrder runs the same rewrite with no new values and keeps only what was read.
 */
#include "NalUnits.h"

#include <algorithm>

namespace brindle::nal {

namespace {

// Big-endian, as the configuration records store their lengths: the bytes 0x01 0x2C give 300.
uint16_t read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The three bytes 00 00 01, all inside the buffer; a four-byte start code 00 00 00 01 is found one
// byte in, at its second zero.
bool startCodeAt(const uint8_t* data, size_t size, size_t i) {
    return i + 2 < size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1;
}

// The payload of a unit without its emulation prevention bytes.
Bytes unescape(const uint8_t* data, size_t size) {
    Bytes out;
    out.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        // Any 3 after two zeros is dropped, whatever follows it, and the zero count starts again:
        // 00 00 03 01 gives 00 00 01.
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        out.push_back(data[i]);
    }
    return out;
}

// The payload with emulation prevention bytes put back.
Bytes escape(const Bytes& rbsp) {
    Bytes out;
    // Room for about one inserted byte per 64; the vector grows past it if the payload needs more.
    out.reserve(rbsp.size() + rbsp.size() / 64 + 4);
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // A 3 goes before any byte of 0 to 3 that follows two zeros, so 00 00 01 becomes 00 00 03
        // 01, and 00 00 00 becomes 00 00 03 00 because the count restarts after the insert.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

// Reads bits of a payload; reading past its end sets `failed` and gives zeros.
class BitReader {
  public:
    explicit BitReader(const Bytes& bytes) : bytes_(bytes) {}
    uint32_t u(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 1 | bit();
        return v;
    }
    // Exp-Golomb: count the zeros before the first 1, then add 2^zeros - 1 to the next `zeros`
    // bits. For the bits 00111 that is 3 + 3 = 6; more than 31 zeros sets `failed` and gives 0.
    uint32_t ue() {
        int zeros = 0;
        while (!failed && bit() == 0) {
            if (++zeros > 31) {
                failed = true;
                return 0;
            }
        }
        return (zeros == 0 ? 0 : ((1u << zeros) - 1) + u(zeros));
    }
    // Maps the unsigned code to a signed value: 1 gives 1, 2 gives -1, 3 gives 2, 4 gives -2.
    int32_t se() {
        const uint32_t k = ue();
        return k & 1 ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
    void skip(size_t n) {
        for (size_t i = 0; i < n; ++i) bit();
    }
    // Both position and size count bits, not bytes.
    size_t position() const { return pos_; }
    size_t size() const { return bytes_.size() * 8; }
    bool failed = false;

  private:
    // Past the end this returns zeros, so the loops that read a count also check `failed` and do
    // not keep going on a broken payload.
    uint32_t bit() {
        if (pos_ >= bytes_.size() * 8) {
            failed = true;
            return 0;
        }
        const uint32_t b = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    const Bytes& bytes_;
    size_t pos_ = 0;
};

class BitWriter {
  public:
    void u(int n, uint32_t v) {
        for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
    }
    // Writes `len` zeros and then the len + 1 bits of v + 1. For 6, x is 7 (binary 111), len is 2,
    // and the output is 00111, which BitReader::ue reads back as 6.
    void ue(uint32_t v) {
        const uint64_t x = static_cast<uint64_t>(v) + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        u(len, 0);
        for (int i = len; i >= 0; --i) bit((x >> i) & 1);
    }
    // The stop bit and the zeros up to the byte's end.
    Bytes finish() {
        // Call this once, at the end; a second call would add another stop bit.
        bit(1);
        while (count_ % 8) bit(0);
        return bytes_;
    }

  private:
    // A byte is started at each multiple of 8 bits, and bits fill it from the high end.
    void bit(uint32_t b) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
        ++count_;
    }
    Bytes bytes_;
    size_t count_ = 0;
};

// Copies a payload from a reader to a writer, field by field, with the
// fields to change read and written anew.
class BitCopier {
  public:
    // Holds references, so the reader and writer must outlive it. Fields passed through u, ue and
    // se come out unchanged; a field to replace is read with reader() and its new value written
    // with writer().
    BitCopier(BitReader& r, BitWriter& w) : r_(r), w_(w) {}
    uint32_t u(int n) {
        const uint32_t v = r_.u(n);
        w_.u(n, v);
        return v;
    }
    uint32_t ue() {
        const uint32_t v = r_.ue();
        w_.ue(v);
        return v;
    }
    int32_t se() {
        const int32_t v = r_.se();
        // The inverse of BitReader::se, so the value is written back as the same code: -1 becomes
        // 2 and 2 becomes 3.
        w_.ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v));
        return v;
    }
    void copy(size_t n) {
        // In 16-bit steps, since each u call returns its bits in a 32-bit value.
        while (n >= 16) {
            u(16);
            n -= 16;
        }
        if (n) u(static_cast<int>(n));
    }
    BitReader& reader() { return r_; }
    BitWriter& writer() { return w_; }

  private:
    BitReader& r_;
    BitWriter& w_;
};

// Where the payload's stop bit is: the last bit set.
std::optional<size_t> stopBit(const Bytes& rbsp) {
    // Trailing zero bytes are skipped. The index counts from the first byte's high bit: if the
    // last nonzero byte is at index 5 and is 0x80, the result is 40; if it is 0x01, the result is
    // 47. A payload of all zeros gives null.
    for (size_t i = rbsp.size(); i-- > 0;) {
        if (rbsp[i] == 0) continue;
        int low = 0;
        while (!((rbsp[i] >> low) & 1)) ++low;
        return i * 8 + (7 - low);
    }
    return std::nullopt;
}

// H.264: the most frames a decoder holds at a level, for a picture size.
int maxDpbFrames(int level, int constraintSet3, int widthMbs, int heightMbs) {
    // Each entry pairs a level number (the level as coded in the SPS) with the most macroblocks
    // the decoded picture buffer holds at that level. Level 11 with constraint_set3 is looked up
    // under the entry keyed 9. For level 40 and a 120 by 68 macroblock picture, 32768 / 8160 gives
    // 4 frames. An unknown level or an empty picture gives 16.
    struct Limit {
        int level;
        int mbs;
    };
    static const Limit kLimits[] = {{9, 396},     {10, 396},    {11, 900},    {12, 2376},
                                    {13, 2376},   {20, 2376},   {21, 4752},   {22, 8100},
                                    {30, 8100},   {31, 18000},  {32, 20480},  {40, 32768},
                                    {41, 32768},  {42, 34816},  {50, 110400}, {51, 184320},
                                    {52, 184320}, {60, 696320}, {61, 696320}, {62, 696320}};
    int mbs = 0;
    const int effective = level == 11 && constraintSet3 ? 9 : level;
    for (const Limit& l : kLimits)
        if (l.level == effective) mbs = l.mbs;
    const int frame = widthMbs * heightMbs;
    if (!mbs || frame <= 0) return 16;
    return std::clamp(mbs / frame, 1, 16);
}

void copyScalingList(BitCopier& c, int size) {
    // Only the deltas' count matters here: once `next` reaches 0, no more deltas are coded, and
    // the rest of the list repeats the last value without any bits.
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) next = (last + c.se() + 256) % 256;
        if (next != 0) last = next;
    }
}

void copyHrd(BitCopier& c) {
    // One entry per CPB (the count plus one), each with a bit rate, a buffer size and a CBR flag;
    // the loop stops once the reader fails.
    const uint32_t count = c.ue() + 1;
    c.u(8);  // bit_rate_scale, cpb_size_scale
    for (uint32_t i = 0; i < count && !c.reader().failed; ++i) {
        c.ue();
        c.ue();
        c.u(1);
    }
    c.u(20);  // four delay and offset lengths
}

bool isHighProfile(uint32_t profile) {
    // The profiles whose SPS carries chroma_format_idc, the bit depths and the scaling matrices
    // after the SPS id.
    static const uint32_t kHigh[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    return std::find(std::begin(kHigh), std::end(kHigh), profile) != std::end(kHigh);
}

// Reads an H.264 SPS through (`read` gets what it keeps of its pictures,
// stated or inferred) and writes it anew, with `order`'s level, reordering
// and buffering when given: the stream restrictions of its VUI replaced or
// added, every other field as it was.
std::optional<Bytes> h264Order(const Unit& unit, const SequenceOrder* order, SequenceOrder& read) {
    // The header byte plus profile, constraint flags and level; shorter units cannot be parsed.
    if (unit.size < 4) return std::nullopt;
    const Bytes rbsp = unescape(unit.data + 1, unit.size - 1);
    const std::optional<size_t> stop = stopBit(rbsp);
    if (!stop) return std::nullopt;
    BitReader r(rbsp);
    BitWriter w;
    BitCopier c(r, w);
    const uint32_t profile = c.u(8);
    const uint32_t constraints = c.u(8);
    // The level is read apart from the copier, so that the writer can take order's level.
    // max_num_ref_frames and the VUI and restriction flags are handled the same way below.
    read.level = static_cast<int>(r.u(8));
    w.u(8, static_cast<uint32_t>(order ? order->level : read.level));
    read.id = static_cast<int>(c.ue());
    if (isHighProfile(profile)) {
        const uint32_t chroma = c.ue();
        read.chromaArrayType = static_cast<int>(chroma);
        // 4:4:4 with separate colour planes is coded as monochrome, so ChromaArrayType becomes 0.
        if (chroma == 3 && c.u(1)) {
            read.separateColourPlane = true;
            read.chromaArrayType = 0;
        }
        c.ue();
        c.ue();
        c.u(1);
        if (c.u(1)) {
            // Six 4x4 lists of 16 values, then two 8x8 lists of 64 values, or six 8x8 lists for
            // 4:4:4.
            const int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i)
                if (c.u(1)) copyScalingList(c, i < 6 ? 16 : 64);
        }
    }
    // The SPS stores this value and the POC lsb length minus 4.
    read.log2MaxFrameNum = static_cast<int>(c.ue()) + 4;
    read.pocType = static_cast<int>(c.ue());
    if (read.pocType == 0) {
        read.log2MaxPocLsb = static_cast<int>(c.ue()) + 4;
    } else if (read.pocType == 1) {
        read.deltaPicOrderAlwaysZero = c.u(1);
        c.se();
        c.se();
        const uint32_t cycle = c.ue();
        // The cycle count comes from the stream, so the loop stops as soon as the reader fails.
        for (uint32_t i = 0; i < cycle && !r.failed; ++i) c.se();
    }
    read.maxNumRefFrames = static_cast<int>(r.ue());
    w.ue(static_cast<uint32_t>(order ? order->maxNumRefFrames : read.maxNumRefFrames));
    c.u(1);
    // The width is in macroblocks and the height in map units; a map unit is a field pair's
    // macroblock pair when frame_mbs_only is 0, hence the doubling for maxDpbFrames below.
    const int widthMbs = static_cast<int>(c.ue()) + 1;
    const int heightUnits = static_cast<int>(c.ue()) + 1;
    const bool frameMbsOnly = c.u(1);
    read.frameMbsOnly = frameMbsOnly;
    // mb_adaptive_frame_field_flag, then direct_8x8_inference_flag, then the frame cropping flag
    // with its four offsets.
    if (!frameMbsOnly) c.u(1);
    c.u(1);
    if (c.u(1)) {
        c.ue();
        c.ue();
        c.ue();
        c.ue();
    }
    // The picture size must have been read correctly before it is used to work out the inferred
    // buffering.
    if (r.failed) return std::nullopt;
    // These are the values a decoder infers when the VUI states no restrictions; the restriction
    // fields, if present, replace them below.
    read.maxDecFrameBuffering = maxDpbFrames(read.level, (constraints >> 4) & 1, widthMbs,
                                             (frameMbsOnly ? 1 : 2) * heightUnits);
    read.maxNumReorder = read.maxDecFrameBuffering;
    // Intra-only profiles hold nothing.
    if ((profile == 44 || profile == 86 || profile == 100 || profile == 110 || profile == 122 ||
         profile == 244) &&
        ((constraints >> 4) & 1))
        read.maxDecFrameBuffering = read.maxNumReorder = 0;
    // When new values are given, a VUI is always written, because the restrictions live in it.
    const bool vui = r.u(1);
    w.u(1, order ? 1 : vui);
    bool restricted = false;
    if (vui) {
        // An aspect ratio code of 255 is followed by an explicit 32-bit sample aspect ratio.
        if (c.u(1) && c.u(8) == 255) c.u(32);
        if (c.u(1)) c.u(1);
        // video_format and video_full_range_flag, then 24 bits of colour description when present.
        if (c.u(1)) {
            c.u(4);
            if (c.u(1)) c.u(24);
        }
        if (c.u(1)) {
            c.ue();
            c.ue();
        }
        // num_units_in_tick, time_scale and fixed_frame_rate_flag.
        if (c.u(1)) {
            c.u(32);
            c.u(32);
            c.u(1);
        }
        const bool nalHrd = c.u(1);
        if (nalHrd) copyHrd(c);
        const bool vclHrd = c.u(1);
        if (vclHrd) copyHrd(c);
        // low_delay_hrd_flag is present only when either HRD is present.
        if (nalHrd || vclHrd) c.u(1);
        c.u(1);  // pic_struct_present_flag
        // Read only: the flag is written at the next step, set whenever new values are given.
        restricted = r.u(1);
    } else if (order) {
        // No VUI: one that states nothing but the restrictions.
        w.u(8, 0);
    }
    if (vui || order) w.u(1, order || restricted ? 1 : 0);
    if (restricted) {
        // The motion vector flag, the two denominators and the two log2 motion vector lengths are
        // copied as they are; the last two restriction fields are read here and written at the
        // next step.
        c.u(1);
        c.ue();
        c.ue();
        c.ue();
        c.ue();
        read.maxNumReorder = static_cast<int>(r.ue());
        read.maxDecFrameBuffering = static_cast<int>(r.ue());
    } else if (order) {
        // The values a decoder would otherwise infer.
        w.u(1, 1);
        w.ue(2);
        w.ue(1);
        w.ue(15);
        w.ue(15);
    }
    // The reordering and buffering come from order if given, or else are written back as read;
    // with neither, nothing is written, just as no restrictions were read.
    if (order) {
        w.ue(static_cast<uint32_t>(order->maxNumReorder));
        w.ue(static_cast<uint32_t>(order->maxDecFrameBuffering));
    } else if (restricted) {
        w.ue(static_cast<uint32_t>(read.maxNumReorder));
        w.ue(static_cast<uint32_t>(read.maxDecFrameBuffering));
    }
    // A reader past the stop bit means the fields ran into the trailing bits, so the unit is not
    // rewritten.
    if (r.failed || r.position() > *stop) return std::nullopt;
    // Copies every bit before the old stop bit; finish then adds a new stop bit and pads the last
    // byte.
    c.copy(*stop - r.position());
    // The header byte is kept as it was.
    Bytes out(unit.data, unit.data + 1);
    const Bytes payload = escape(w.finish());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// HEVC profile_tier_level(1, maxSubLayersMinus1), copied with a new general
// level unless `level` is negative; returns the general level read.
int copyProfileTierLevel(BitCopier& c, int maxSubLayersMinus1, int level) {
    // The 88 bits before general_level_idc: profile space, tier, profile, its compatibility flags
    // and its constraint flags.
    c.copy(88);
    const int read = static_cast<int>(c.reader().u(8));
    c.writer().u(8, static_cast<uint32_t>(level >= 0 ? level : read));
    bool profilePresent[8] = {}, levelPresent[8] = {};
    // The count is a 3-bit field, at most 7, so the 8-entry arrays hold it.
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = c.u(1);
        levelPresent[i] = c.u(1);
    }
    // With any sub-layers, 2 reserved bits follow for each index from the count up to 8.
    if (maxSubLayersMinus1 > 0)
        for (int i = maxSubLayersMinus1; i < 8; ++i) c.u(2);
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) c.copy(88);
        if (levelPresent[i]) c.copy(8);
    }
    return read;
}

// The picture ordering of a VPS or SPS, read (and written anew from `order`
// when given) at the reader's position.
void copySubLayerOrdering(BitCopier& c, int maxSubLayersMinus1, SequenceOrder& read,
                          const SequenceOrder* order) {
    // Without the per-sub-layer flag, only the entry of the highest sub-layer is coded. `read`
    // ends up holding the values of the last entry read, which is always the highest sub-layer.
    const bool present = c.u(1);
    for (int i = present ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        read.maxDecFrameBuffering = static_cast<int>(c.reader().ue()) + 1;
        read.maxNumReorder = static_cast<int>(c.reader().ue());
        read.maxLatencyIncrease = static_cast<int>(c.reader().ue());
        const SequenceOrder& out = order ? *order : read;
        // The field is coded minus 1, so an order with 0 buffering is written as 0 and not
        // wrapped.
        c.writer().ue(static_cast<uint32_t>(std::max(1, out.maxDecFrameBuffering) - 1));
        c.writer().ue(static_cast<uint32_t>(out.maxNumReorder));
        c.writer().ue(static_cast<uint32_t>(out.maxLatencyIncrease));
    }
}

// Reads an HEVC VPS or SPS up to and through its picture ordering, writing
// it anew with `order`'s values when given; then copies the rest.
std::optional<Bytes> hevcOrder(const Unit& unit, const SequenceOrder* order, SequenceOrder& read) {
    if (unit.size < 4) return std::nullopt;
    // Both codecs' headers put the forbidden bit first; HEVC's type is the next 6 bits of its
    // two-byte header.
    const int type = (unit.data[0] >> 1) & 0x3f;
    const Bytes rbsp = unescape(unit.data + 2, unit.size - 2);
    const std::optional<size_t> stop = stopBit(rbsp);
    if (!stop) return std::nullopt;
    BitReader r(rbsp);
    BitWriter w;
    BitCopier c(r, w);
    // -1 makes copyProfileTierLevel keep the level as read.
    const int level = order ? order->level : -1;
    int maxSubLayersMinus1 = 0;
    if (type == 32) {  // VPS
        // The VPS id, base layer flags, max layers, sub-layer count, temporal nesting flag and 16
        // reserved bits come before profile_tier_level.
        c.u(4);
        c.u(2);
        c.u(6);
        maxSubLayersMinus1 = static_cast<int>(c.u(3));
        c.u(1);
        c.u(16);
        read.level = copyProfileTierLevel(c, maxSubLayersMinus1, level);
    } else if (type == 33) {  // SPS
        // The VPS id, sub-layer count and temporal nesting flag.
        c.u(4);
        maxSubLayersMinus1 = static_cast<int>(c.u(3));
        c.u(1);
        read.level = copyProfileTierLevel(c, maxSubLayersMinus1, level);
        // The SPS id, chroma_format_idc (with separate_colour_plane_flag when it is 3), the
        // picture size and an optional conformance window with its four offsets.
        c.ue();
        if (c.ue() == 3) c.u(1);
        c.ue();
        c.ue();
        if (c.u(1)) {
            c.ue();
            c.ue();
            c.ue();
            c.ue();
        }
        // The luma bit depth, the chroma bit depth and the POC lsb length come before the
        // sub-layer ordering.
        c.ue();
        c.ue();
        c.ue();
    } else {
        return std::nullopt;
    }
    copySubLayerOrdering(c, maxSubLayersMinus1, read, order);
    if (r.failed || r.position() > *stop) return std::nullopt;
    c.copy(*stop - r.position());
    Bytes out(unit.data, unit.data + 2);
    const Bytes payload = escape(w.finish());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace

// Two forms: start codes when lengthSize is kAnnexB, or a big-endian length of lengthSize bytes
// before each unit. `units` is cleared first and may hold the units found before a failure.
bool splitUnits(const uint8_t* data, size_t size, int lengthSize, std::vector<Unit>& units) {
    units.clear();
    if (!data || size == 0) return false;
    if (lengthSize == kAnnexB) {
        // Leading zeros are skipped, so the buffer may begin with a four-byte start code; any
        // other first byte fails.
        size_t i = 0;
        while (i < size && data[i] == 0 && !startCodeAt(data, size, i)) ++i;
        if (!startCodeAt(data, size, i)) return false;
        while (i < size) {
            const size_t begin = i + 3;
            size_t next = begin;
            while (next < size && !startCodeAt(data, size, next)) ++next;
            // Zeros before the next start code, or at the buffer's end, are trimmed off the unit;
            // a unit left with no bytes fails the whole split.
            size_t last = next;
            while (last > begin && data[last - 1] == 0) --last;  // the next start code's zero
            if (last == begin) return false;
            units.push_back({data + begin, last - begin});
            i = next;
        }
        return true;
    }
    size_t p = 0;
    while (p < size) {
        // A length field with no payload after it fails.
        if (size - p <= static_cast<size_t>(lengthSize)) return false;
        size_t len = 0;
        for (int i = 0; i < lengthSize; ++i) len = len << 8 | data[p + i];
        p += lengthSize;
        // A zero length or one past the buffer's end fails.
        if (len == 0 || len > size - p) return false;
        units.push_back({data + p, len});
        p += len;
    }
    return true;
}

// H.264 keeps the type in the low 5 bits of its first byte. HEVC keeps it in the 6 bits after the
// forbidden bit. An empty unit gives -1.
int unitType(AVCodecID codec, const Unit& unit) {
    if (unit.size == 0) return -1;
    return codec == AV_CODEC_ID_H264 ? unit.data[0] & 0x1f : (unit.data[0] >> 1) & 0x3f;
}

// H.264 uses 7 for an SPS and 8 for a PPS; HEVC uses 32, 33 and 34 for a VPS, SPS and PPS.
SetKind setKind(AVCodecID codec, int type) {
    if (codec == AV_CODEC_ID_H264) {
        if (type == 7) return SetKind::Sequence;
        if (type == 8) return SetKind::Picture;
        return SetKind::None;
    }
    if (type == 32) return SetKind::Video;
    if (type == 33) return SetKind::Sequence;
    if (type == 34) return SetKind::Picture;
    return SetKind::None;
}

bool parseCodecSetup(AVCodecID codec, const uint8_t* data, int size, CodecSetup& setup) {
    setup = CodecSetup{};
    // No setup bytes is not an error: the result has no parameter sets, with the default length
    // size.
    if (!data || size == 0) return true;
    if (data[0] != 1) {
        // Start codes: the sets are the units themselves.
        std::vector<Unit> units;
        if (!splitUnits(data, static_cast<size_t>(size), kAnnexB, units)) return false;
        // Only parameter sets are kept; any other unit in the setup bytes is dropped.
        for (const Unit& u : units)
            if (setKind(codec, unitType(codec, u)) != SetKind::None)
                setup.parameterSets.emplace_back(u.data, u.data + u.size);
        return true;
    }
    // Below 7 bytes, the H.264 record cannot hold its header plus the count of sequence sets.
    if (size < 7) return false;
    const uint8_t* end = data + size;
    // Each set is a 16-bit length and then that many bytes; a length running past the end fails.
    auto take = [&](const uint8_t*& p) {
        if (end - p < 2) return false;
        const int len = read16(p);
        p += 2;
        if (end - p < len) return false;
        setup.parameterSets.emplace_back(p, p + len);
        p += len;
        return true;
    };
    if (codec == AV_CODEC_ID_H264) {
        // The low 2 bits of byte 4 hold the length size minus 1, and the low 5 bits of byte 5 hold
        // the number of sequence sets.
        setup.lengthSize = (data[4] & 3) + 1;
        const uint8_t* p = data + 5;
        const int sps = *p++ & 0x1f;
        for (int i = 0; i < sps; ++i)
            if (!take(p)) return false;
        // The count of picture sets must still be there after the sequence sets. Anything after
        // the picture sets is ignored.
        if (p >= end) return false;
        const int pps = *p++;
        for (int i = 0; i < pps; ++i)
            if (!take(p)) return false;
        return true;
    }
    // The HEVC record has 23 bytes before its arrays. Byte 21 holds the length size and byte 22
    // the array count.
    if (size < 23) return false;
    setup.lengthSize = (data[21] & 3) + 1;
    const uint8_t* p = data + 23;
    const int arrays = data[22];
    for (int a = 0; a < arrays; ++a) {
        // Each array has a type byte, which is not checked here, then a 16-bit count of sets; the
        // sets of every array are kept.
        if (end - p < 3) return false;
        const int count = read16(p + 1);
        p += 3;
        for (int i = 0; i < count; ++i)
            if (!take(p)) return false;
    }
    return true;
}

bool isCleanPicture(AVCodecID codec, const std::vector<Unit>& units) {
    // The first picture unit decides. Other units, such as parameter sets and SEI, are passed
    // over; with no picture unit the answer is false.
    for (const Unit& u : units) {
        const int type = unitType(codec, u);
        if (codec == AV_CODEC_ID_H264) {
            if (type == 5) return true;
            if (type == 1) return false;
        } else {
            // BLA, IDR or CRA; leading pictures after it are ruled out by their times.
            if (type >= 16 && type <= 21) return true;
            // Types 0 to 15 are the HEVC picture units that cannot start decoding.
            if (type >= 0 && type < 16) return false;
        }
    }
    return false;
}

bool hasSoundHeaders(AVCodecID codec, const std::vector<Unit>& units) {
    // Returns false at the first unit whose header cannot be part of a stored picture, and true
    // only if every unit passes.
    for (const Unit& u : units) {
        const uint8_t h = u.data[0];
        if (h & 0x80) return false;  // forbidden_zero_bit
        if (codec == AV_CODEC_ID_H264) {
            const int type = h & 0x1f;
            const int refIdc = (h >> 5) & 3;
            // 0 and 24..31 never appear in a stored picture; an IDR or a
            // parameter set is always a reference.
            if (type == 0 || type >= 24) return false;
            // nal_ref_idc sits in the two bits above the type.
            if ((type == 5 || type == 7 || type == 8) && refIdc == 0) return false;
        } else {
            if (u.size < 2) return false;
            // nuh_layer_id spans the last bit of byte 0 and the top 5 bits of byte 1. For a VPS
            // header 0x40 0x01, the layer is 0, temporal_id_plus1 is 1 and the type is 32, so it
            // passes.
            const int layer = ((h & 1) << 5) | (u.data[1] >> 3);
            const int temporalPlus1 = u.data[1] & 7;
            const int type = (h >> 1) & 0x3f;
            if (layer != 0 || temporalPlus1 == 0) return false;
            if (type >= 48) return false;  // unspecified: never in a stored picture
        }
    }
    return true;
}

void appendAnnexB(Bytes& out, const Unit& unit) {
    // Each unit gets a four-byte start code; its bytes, already escaped, are copied as they are.
    static const uint8_t kStart[] = {0, 0, 0, 1};
    out.insert(out.end(), std::begin(kStart), std::end(kStart));
    out.insert(out.end(), unit.data, unit.data + unit.size);
}

std::optional<SetId> parameterSetId(AVCodecID codec, const Unit& unit) {
    const SetKind kind = setKind(codec, unitType(codec, unit));
    // The header is one byte for H.264 and two for HEVC.
    const size_t header = codec == AV_CODEC_ID_H264 ? 1 : 2;
    if (kind == SetKind::None || unit.size <= header) return std::nullopt;
    // Only the first 64 bytes are unescaped, since every id read here is near the start; a payload
    // cut off before the id makes the reader fail and gives null.
    const Bytes rbsp = unescape(unit.data + header, std::min<size_t>(unit.size - header, 64));
    BitReader r(rbsp);
    int id = -1;
    if (kind == SetKind::Video) {
        id = static_cast<int>(r.u(4));
    } else if (kind == SetKind::Picture) {
        id = static_cast<int>(r.ue());
    } else if (codec == AV_CODEC_ID_H264) {
        // Profile, constraint flags and level.
        r.u(24);
        id = static_cast<int>(r.ue());
    } else {
        SequenceOrder ignored;
        // The SPS id follows the profile, tier and level, of a length of its own.
        BitWriter w;
        // The copier is only a way to step over profile_tier_level, whose length depends on the
        // sub-layer count; what it writes is thrown away.
        BitCopier c(r, w);
        c.u(4);
        const int maxSubLayersMinus1 = static_cast<int>(c.u(3));
        c.u(1);
        copyProfileTierLevel(c, maxSubLayersMinus1, -1);
        id = static_cast<int>(r.ue());
    }
    if (r.failed) return std::nullopt;
    return SetId{kind, id};
}

std::optional<SequenceOrder> sequenceOrder(AVCodecID codec, const Unit& sps) {
    // Runs the rewrite with no new values and keeps only what was read; the rewritten bytes are
    // discarded. Any unit the rewrite refuses gives null.
    SequenceOrder read;
    if (codec == AV_CODEC_ID_H264 ? !h264Order(sps, nullptr, read) : !hevcOrder(sps, nullptr, read))
        return std::nullopt;
    return read;
}

std::optional<Bytes> withSequenceOrder(AVCodecID codec, const Unit& set,
                                       const SequenceOrder& order) {
    SequenceOrder read;
    // For H.264 this replaces the level, max_num_ref_frames and the VUI reordering and buffering.
    // For an HEVC VPS or SPS it replaces the level and the sub-layer ordering.
    return codec == AV_CODEC_ID_H264 ? h264Order(set, &order, read) : hevcOrder(set, &order, read);
}

std::optional<PictureSet> pictureSet(const Unit& pps) {
    // H.264 only: reads the fields up to redundant_pic_cnt_present_flag, from the first 64 bytes
    // of the payload.
    if (pps.size < 2) return std::nullopt;
    const Bytes rbsp = unescape(pps.data + 1, std::min<size_t>(pps.size - 1, 64));
    BitReader r(rbsp);
    PictureSet set;
    set.id = static_cast<int>(r.ue());
    set.spsId = static_cast<int>(r.ue());
    r.u(1);  // entropy_coding_mode_flag
    set.bottomFieldPicOrder = r.u(1);
    if (r.ue() != 0) return std::nullopt;  // slice groups: not read here
    // Both default reference counts are stored minus 1.
    set.numRefIdxDefault[0] = static_cast<int>(r.ue()) + 1;
    set.numRefIdxDefault[1] = static_cast<int>(r.ue()) + 1;
    set.weightedPred = r.u(1);
    set.weightedBipred = static_cast<int>(r.u(2));
    // The QP and chroma QP offsets, then the deblocking control and constrained intra flags, are
    // skipped.
    r.se();
    r.se();
    r.se();
    r.u(1);
    r.u(1);
    set.redundantPicCnt = r.u(1);
    if (r.failed) return std::nullopt;
    return set;
}

std::optional<int> slicePictureSetId(const Unit& slice) {
    // first_mb_in_slice and slice_type come before the picture set id.
    if (slice.size < 2) return std::nullopt;
    const Bytes rbsp = unescape(slice.data + 1, std::min<size_t>(slice.size - 1, 16));
    BitReader r(rbsp);
    r.ue();
    r.ue();
    const int id = static_cast<int>(r.ue());
    if (r.failed) return std::nullopt;
    return id;
}

bool predictsAlikeWithMoreReferences(const Unit& slice, const SequenceOrder& sps,
                                     const PictureSet& pps) {
    if (slice.size < 2) return false;
    const int type = slice.data[0] & 0x1f;
    const bool idr = type == 5;
    const bool reference = ((slice.data[0] >> 5) & 3) != 0;
    // The header comes first; a few hundred bytes hold the longest.
    const Bytes rbsp = unescape(slice.data + 1, std::min<size_t>(slice.size - 1, 1024));
    BitReader r(rbsp);
    r.ue();  // first_mb_in_slice
    // Types 5 to 9 fold onto 0 to 4, where 0 is P and 2 is I.
    const uint32_t sliceType = r.ue() % 5;
    const bool p = sliceType == 0, i = sliceType == 2;
    if (!p && !i) return false;  // B, SP and SI slices
    r.ue();                      // pic_parameter_set_id
    // colour_plane_id, then frame_num.
    if (sps.separateColourPlane) r.u(2);
    r.u(sps.log2MaxFrameNum);
    // With field coding allowed, a set field_pic_flag makes this a field.
    if (!sps.frameMbsOnly && r.u(1)) return false;  // a field
    // An IDR carries idr_pic_id.
    if (idr) r.ue();
    if (sps.pocType == 0) {
        r.u(sps.log2MaxPocLsb);
        if (pps.bottomFieldPicOrder) r.se();
    } else if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
        r.se();
        if (pps.bottomFieldPicOrder) r.se();
    }
    // redundant_pic_cnt, when the picture set says it is present.
    if (pps.redundantPicCnt) r.ue();
    if (p) {
        int refs = pps.numRefIdxDefault[0];
        // The slice may override the default count of active references.
        if (r.u(1)) refs = static_cast<int>(r.ue()) + 1;
        // The list changes: 0 and 1 take a short-term picture number difference, 3 ends the list,
        // and anything else names a long-term picture.
        if (r.u(1)) {
            for (;;) {
                const uint32_t op = r.ue();
                if (r.failed || op == 3) break;
                if (op > 1) return false;  // a long-term reference
                r.ue();
            }
        }
        // The weight table: the luma and chroma denominators, then for each active reference a
        // flagged luma weight and offset and, with chroma, two flagged weight and offset pairs.
        if (pps.weightedPred) {
            r.ue();
            if (sps.chromaArrayType != 0) r.ue();
            for (int k = 0; k < refs && !r.failed; ++k) {
                if (r.u(1)) {
                    r.se();
                    r.se();
                }
                if (sps.chromaArrayType != 0 && r.u(1)) {
                    r.se();
                    r.se();
                    r.se();
                    r.se();
                }
            }
        }
    }
    if (reference) {
        // An IDR has no_output_of_prior_pics_flag and then long_term_reference_flag.
        if (idr) {
            r.u(1);
            if (r.u(1)) return false;  // kept as a long-term reference
        } else if (r.u(1)) {
            // Memory operations end at 0. Operations 2, 3 and 6 deal with long-term pictures; 1
            // and 4 carry one value, and 5 carries none.
            for (;;) {
                const uint32_t op = r.ue();
                if (r.failed || op == 0) break;
                if (op == 2 || op == 3 || op == 6) return false;  // long-term references
                if (op == 1 || op == 4) r.ue();
            }
        }
    }
    // A header that overran the bytes read gives false.
    return !r.failed;
}

}  // namespace brindle::nal
