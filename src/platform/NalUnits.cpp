#include "NalUnits.h"

namespace brindle::nal {

namespace {

uint16_t read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace

// False when the extradata is not a configuration record (an Annex B stream).
bool parseCodecSetup(AVCodecID codec, const uint8_t* data, int size, CodecSetup& setup) {
    if (!data || size < 7 || data[0] != 1) return false;
    const uint8_t* end = data + size;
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
        setup.lengthSize = (data[4] & 3) + 1;
        const uint8_t* p = data + 5;
        const int sps = *p++ & 0x1f;
        for (int i = 0; i < sps; ++i)
            if (!take(p)) return false;
        if (p >= end) return false;
        const int pps = *p++;
        for (int i = 0; i < pps; ++i)
            if (!take(p)) return false;
        return true;
    }
    if (size < 23) return false;
    setup.lengthSize = (data[21] & 3) + 1;
    const uint8_t* p = data + 23;
    const int arrays = data[22];
    for (int a = 0; a < arrays; ++a) {
        if (end - p < 3) return false;
        const int count = read16(p + 1);
        p += 3;
        for (int i = 0; i < count; ++i)
            if (!take(p)) return false;
    }
    return true;
}

void appendUnit(std::vector<uint8_t>& out, const uint8_t* nal, size_t size, int lengthSize) {
    for (int i = lengthSize - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), nal, nal + size);
}

// Annex B (start codes) to length-prefixed NAL units, as the source's samples are.
std::vector<uint8_t> annexBToLengthPrefixed(const uint8_t* data, size_t size, int lengthSize) {
    std::vector<uint8_t> out;
    out.reserve(size + 16);
    auto startCodeAt = [&](size_t i) {
        return i + 2 < size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1;
    };
    size_t i = 0;
    while (i < size && !startCodeAt(i)) ++i;
    while (i < size) {
        const size_t begin = i + 3;
        size_t next = begin;
        while (next < size && !startCodeAt(next)) ++next;
        size_t last = next;
        while (last > begin && data[last - 1] == 0) --last;  // the next start code's zero
        if (last > begin) appendUnit(out, data + begin, last - begin, lengthSize);
        i = next;
    }
    return out;
}

// Whether a keyframe's sample holds a picture that decoding can start at
// without anything before it.
bool isCleanPicture(AVCodecID codec, const uint8_t* data, int size, int lengthSize) {
    int p = 0;
    while (p + lengthSize < size) {
        size_t len = 0;
        for (int i = 0; i < lengthSize; ++i) len = len << 8 | data[p + i];
        p += lengthSize;
        if (len == 0 || len > static_cast<size_t>(size - p)) return false;
        if (codec == AV_CODEC_ID_H264) {
            const int type = data[p] & 0x1f;
            if (type == 5) return true;
            if (type == 1) return false;
        } else {
            const int type = (data[p] >> 1) & 0x3f;
            // BLA, IDR or CRA; leading pictures after it are ruled out by their times.
            if (type >= 16 && type <= 21) return true;
            if (type < 16) return false;
        }
        p += static_cast<int>(len);
    }
    return false;
}

// Whether a sample is a well-formed run of NAL units: every length inside the
// sample, the lengths filling it exactly, and every unit's header sound. Damage
// in a file (noise, a lost block) breaks this at once for whole pictures; it is
// checked for the pictures about to be copied, as copying would carry the
// damage into the new file where the full re-encode conceals it. Decoding them
// instead would cost as much as the rest of the cut together.
bool isWellFormed(AVCodecID codec, const uint8_t* data, int size, int lengthSize) {
    int p = 0;
    if (size <= lengthSize) return false;
    while (p < size) {
        if (size - p <= lengthSize) return false;
        size_t len = 0;
        for (int i = 0; i < lengthSize; ++i) len = len << 8 | data[p + i];
        p += lengthSize;
        if (len == 0 || len > static_cast<size_t>(size - p)) return false;
        const uint8_t h = data[p];
        if (h & 0x80) return false;  // forbidden_zero_bit
        if (codec == AV_CODEC_ID_H264) {
            const int type = h & 0x1f;
            const int refIdc = (h >> 5) & 3;
            // 0 and 24..31 never appear in a stored picture; an IDR or a
            // parameter set is always a reference.
            if (type == 0 || type >= 24) return false;
            if ((type == 5 || type == 7 || type == 8) && refIdc == 0) return false;
        } else {
            if (len < 2) return false;
            const int layer = ((h & 1) << 5) | (data[p + 1] >> 3);
            const int temporalPlus1 = data[p + 1] & 7;
            const int type = (h >> 1) & 0x3f;
            if (layer != 0 || temporalPlus1 == 0) return false;
            if (type >= 48) return false;  // unspecified: never in a stored picture
        }
        p += static_cast<int>(len);
    }
    return p == size;
}

}  // namespace brindle::nal
