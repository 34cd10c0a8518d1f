/*
 * Reads and writes RIFF WAVE audio as interleaved floats. WavInFile's constructor opens the file
 * and walks its chunks up to "data", keeping only the fmt fields it needs and rejecting headers
 * outside the limits below; read then turns whole frames of 8, 16, 24 or 32-bit integer or 32-bit
 * float samples into floats of about -1 to 1. WavOutFile writes a header with zero sizes at once
 * and appends converted samples on each write. close pads the data to an even length and rewrites
 * the header with the final sizes, so until close runs the header on disk still describes an empty
 * file. Each side keeps a byte buffer that grows to the largest block seen and is reused.
 */
#include "WavFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "WavLayout.h"

namespace brindle {

namespace {

using namespace wav;

// Limits the reader applies to a file's header; the writer makes its own checks and does not use
// these.
constexpr std::uint16_t kMaxChannels = 9;
constexpr std::uint32_t kMinSampleRate = 4000;
constexpr std::uint32_t kMaxSampleRate = 192000;
constexpr std::uint16_t kMaxBlockAlign = 320;

// What the header's 32-bit sizes can describe: the RIFF length is 48 bytes of
// header, the data and possibly one pad byte.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 48 - 1;

const char kCorrupt[] = "Input file is corrupt or not a WAV file";
const char kIllegalHeader[] = "Error: Illegal wav file header format parameters.";
const char kWriteError[] = "Error while writing to a wav file.";

// A failed write, with the system's reason when there is one.
WavError writeError(int savedErrno) {
    // An errno of zero means the failing call gave no reason, so only the fixed message is used.
    if (savedErrno == 0) return WavError(kWriteError);
    return WavError(std::string("Error while writing to a wav file: ") + std::strerror(savedErrno),
                    savedErrno);
}

// Writes the low 16 bits least significant byte first, as RIFF stores them, whatever the machine's
// order; returns the position after them so calls can be chained.
unsigned char* put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    return p + 2;
}

// Byte i holds bits 8i to 8i + 7 of v.
unsigned char* put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
    return p + 4;
}

unsigned char* putId(unsigned char* p, const char* id) {
    std::memcpy(p, id, 4);
    return p + 4;
}

// fread returns a short count both at end of file and on error; either counts as failure here.
bool readExact(std::FILE* file, unsigned char* to, std::size_t n) {
    return std::fread(to, 1, n, file) == n;
}

std::string onlyWholeBytes(int bits) {
    return "\nOnly 8/16/24/32 bit sample WAV files supported. Can't open WAV file with " +
           std::to_string(bits) + " bit sample format. ";
}

// Scales, truncates toward zero and saturates. NaN, which a conversion to an
// integer must never see, becomes silence.
std::int32_t toInteger(float x, double scale, double offset, double lo, double hi) {
    // For 8 bits (scale 128, offset 128, limits 0 and 255): x = 0.5 gives 192, x = 1.0 gives 256,
    // which saturates to 255, and x = -1.0 gives 0. x == x is false only for NaN.
    const double v = (x == x ? x : 0.0f) * scale + offset;
    // Clamping in double before the cast keeps the value inside int32's range, where the
    // conversion is defined.
    return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

// The same for 16 and 24 bits in single precision, which the compiler
// vectorises. The results are identical: multiplying by a power of two is exact
// in float as in double, and both limits are floats.
// (Clamping first and replacing NaN last is the form the vectoriser takes.)
template <int Bits>
std::int32_t toIntegerF(float x) {
    // 2^(Bits - 1): 32768 for 16 bits, 8388608 for 24.
    constexpr float scale = static_cast<float>(1 << (Bits - 1));
    // At 16 bits x = 1.0 gives 32768, clamped to 32767, while x = -1.0 stays -32768. A NaN passes
    // through std::max and std::min unchanged because every comparison with it is false, and it is
    // replaced on the next line.
    const float v = std::min(std::max(x * scale, -scale), scale - 1.0f);
    return static_cast<std::int32_t>(x == x ? v : 0.0f);
}

}  // namespace

// ---------------------------------------------------------------- reader

WavInFile::WavInFile(const std::string& fileName) : fileName_(fileName) {
    file_.reset(std::fopen(fileName.c_str(), "rb"));
    if (!file_) throw WavError("Error : Unable to open file \"" + fileName + "\" for reading.");
    readHeader();
}

void WavInFile::readHeader() {
    std::FILE* f = file_.get();
    unsigned char riff[12];
    // The first 12 bytes are "RIFF", the RIFF size (not used here) and "WAVE".
    if (!readExact(f, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        throw WavError(kCorrupt);

    // The fmt fields are gathered during the chunk walk and checked only once "data" is found.
    bool haveFmt = false;
    std::uint16_t tag = 0;
    std::uint16_t subTag = 0;
    std::uint16_t channels = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;
    for (;;) {
        unsigned char chunk[8];
        if (!readExact(f, chunk, sizeof chunk)) throw WavError(kCorrupt);
        // Each id byte must lie in 32..122; anything else means this is not a chunk header, and
        // the file is rejected before its length can drive a seek.
        for (int i = 0; i < 4; ++i)
            if (chunk[i] < 32 || chunk[i] > 122) throw WavError(kCorrupt);
        const std::uint32_t length = le32(chunk + 4);
        // The walk ends with the file positioned at the first sample. The stated length is taken
        // as given; read() stops early if the file turns out shorter.
        if (std::memcmp(chunk, "data", 4) == 0) {
            // A data chunk is only usable once an fmt chunk has described it.
            if (!haveFmt) throw WavError(kCorrupt);
            dataLength_ = length;
            break;
        }
        std::uint32_t used = 0;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[kExtensibleFmtBytes];
            // Only the fixed part is read; the rest of a longer fmt chunk is skipped by the seek
            // below.
            if (length < kFmtBytes || !readExact(f, fmt, kFmtBytes)) throw WavError(kCorrupt);
            used = kFmtBytes;
            tag = le16(fmt);
            channels = le16(fmt + 2);
            sampleRate_ = le32(fmt + 4);
            blockAlign = le16(fmt + 12);
            bits = le16(fmt + 14);
            // Reset so that a later fmt chunk replaces every field of an earlier one.
            subTag = 0;
            if (tag == kTagExtensible) {
                if (length < kExtensibleFmtBytes ||
                    !readExact(f, fmt + kFmtBytes, kExtensibleFmtBytes - kFmtBytes))
                    throw WavError(kCorrupt);
                used = kExtensibleFmtBytes;
                const unsigned char* guid = fmt + kSubFormatOffset;
                // The sub-format tag is kept only when the rest of the GUID matches; otherwise
                // subTag stays 0 and the format check below rejects the file.
                if (std::memcmp(guid + 2, kSubFormatTail, sizeof kSubFormatTail) == 0)
                    subTag = le16(guid);
            }
            haveFmt = true;
        } else if (std::memcmp(chunk, "fact", 4) == 0) {
            unsigned char fact[4];
            if (length < 4 || !readExact(f, fact, sizeof fact)) throw WavError(kCorrupt);
            used = 4;
        }
        // Skips whatever this pass did not read: all of an unknown chunk, or the tail of fmt or
        // fact.
        if (std::fseek(f, static_cast<long>(length - used), SEEK_CUR) != 0)
            throw WavError(kCorrupt);
        // RIFF pads odd chunks to an even length; some writers forget, and a
        // chunk name never starts with a zero byte, so only a zero is skipped.
        if (length % 2 != 0) {
            const int c = std::fgetc(f);
            if (c != 0 && c != EOF) std::ungetc(c, f);
        }
    }

    // An extensible file is judged by its sub-format, not by its outer tag.
    const std::uint16_t effectiveTag = tag == kTagExtensible ? subTag : tag;
    if (effectiveTag == kTagPcm)
        format_ = WavSampleFormat::Integer;
    else if (effectiveTag == kTagFloat && bits == 32)
        format_ = WavSampleFormat::Float;
    else
        throw WavError("Error: Only PCM and 32-bit float WAV files are supported.");

    if (channels < 1 || channels > kMaxChannels || sampleRate_ < kMinSampleRate ||
        sampleRate_ > kMaxSampleRate || blockAlign < 1 || blockAlign > kMaxBlockAlign || bits < 8 ||
        bits > 32)
        throw WavError(kIllegalHeader);
    // Sizes between whole bytes, such as 12 bits, get a message of their own.
    if (bits % 8 != 0) throw WavError(onlyWholeBytes(bits));
    // The reader steps through the data a frame at a time, so a block align
    // that disagrees with the sample size would mix up the channels.
    if (blockAlign != channels * (bits / 8)) throw WavError(kIllegalHeader);

    channels_ = channels;
    blockAlign_ = blockAlign;
    bitsPerSample_ = bits;
}

// True once the file has run short, or when fewer bytes remain in the data chunk than one frame,
// so a trailing partial frame is never returned.
bool WavInFile::eof() const {
    return fileEnded_ || dataLength_ - dataRead_ < static_cast<std::uint32_t>(blockAlign_);
}

int WavInFile::read(float* buffer, int maxValues) {
    // A buffer smaller than one frame cannot take even one whole frame, so this is the caller's
    // error, not the end of the data.
    if (maxValues < channels_) throw WavError("WAV read smaller than one frame");
    if (eof()) return 0;
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(blockAlign_);
    const std::uint32_t remainingFrames = (dataLength_ - dataRead_) / frameBytes;
    // Example: maxValues 1000 with 3 channels reads at most 333 frames, that is 999 values.
    const std::uint32_t frames =
        std::min(static_cast<std::uint32_t>(maxValues / channels_), remainingFrames);
    const std::size_t wanted = static_cast<std::size_t>(frames) * frameBytes;
    if (bytes_.size() < wanted) bytes_.resize(wanted);

    const std::size_t got = std::fread(bytes_.data(), 1, wanted, file_.get());
    if (got < wanted) {
        if (std::ferror(file_.get()))
            throw WavError("Error while reading from the wav file \"" + fileName_ + "\".");
        // From here on eof() is true.
        fileEnded_ = true;  // a file shorter than its data chunk says
    }
    // Counts the bytes actually read, including those of a frame cut short.
    dataRead_ += static_cast<std::uint32_t>(got);

    // A frame cut off by the end of the file is dropped.
    const int count = static_cast<int>(got / frameBytes) * channels_;
    const unsigned char* p = bytes_.data();
    switch (bitsPerSample_) {
        case 8:
            // Unsigned 8-bit samples: 0 gives -1.0, 128 gives 0.0, 255 gives 0.9921875.
            for (int i = 0; i < count; ++i) buffer[i] = p[i] / 128.0f - 1.0f;
            break;
        case 16:
            if constexpr (std::endian::native == std::endian::little) {
                // The file's order is the machine's: a plain loop the compiler vectorises.
                for (int i = 0; i < count; ++i) {
                    std::int16_t v;
                    std::memcpy(&v, p + 2 * i, sizeof v);
                    buffer[i] = v * (1.0f / 32768.0f);
                }
            } else {
                for (int i = 0; i < count; ++i, p += 2)
                    buffer[i] = static_cast<std::int16_t>(le16(p)) / 32768.0f;
            }
            break;
        case 24:
            for (int i = 0; i < count; ++i, p += 3) {
                // Bytes FF FF FF give 0xFFFFFF; bit 23 is set, so subtracting 2^24 gives -1.
                std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
                if (v & 0x800000) v -= 0x1000000;
                buffer[i] = static_cast<float>(v) / 8388608.0f;
            }
            break;
        case 32:
            if (format_ == WavSampleFormat::Float) {
                for (int i = 0; i < count; ++i, p += 4) {
                    // le32 puts the bytes into the machine's order; the bit pattern is then copied
                    // unchanged into the float.
                    const std::uint32_t v = le32(p);
                    std::memcpy(&buffer[i], &v, sizeof v);
                }
            } else {
                for (int i = 0; i < count; ++i, p += 4)
                    buffer[i] =
                        static_cast<float>(static_cast<std::int32_t>(le32(p)) / 2147483648.0);
            }
            break;
    }
    return count;
}

// ---------------------------------------------------------------- writer

WavOutFile::WavOutFile(const std::string& fileName, int sampleRate, int bitsPerSample, int channels,
                       WavSampleFormat format)
    : format_(format),
      channels_(channels),
      sampleRate_(static_cast<std::uint32_t>(sampleRate)),
      bitsPerSample_(bitsPerSample) {
    const bool bitsOk = format == WavSampleFormat::Float
                            ? bitsPerSample == 32
                            : (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 ||
                               bitsPerSample == 32);
    // Negative channel counts count as zero, and the 64-bit product cannot overflow before the
    // checks below.
    const std::uint64_t blockAlign =
        static_cast<std::uint64_t>(channels > 0 ? channels : 0) * (bitsPerSample / 8);
    // The header holds the block align in 16 bits and the byte rate (block align times sample
    // rate) in 32: 2 channels at 24 bits give 6, which at 48000 Hz gives 288000.
    if (!bitsOk || channels < 1 || sampleRate < 1 || blockAlign > 0xFFFF ||
        blockAlign * static_cast<std::uint64_t>(sampleRate) > 0xFFFFFFFFull)
        throw WavError(kIllegalHeader);

    // Cleared so that the message after a failed fopen carries fopen's reason and not an older
    // one.
    errno = 0;
    file_.reset(std::fopen(fileName.c_str(), "wb"));
    if (!file_)
        throw WavError(
            "Error : Unable to open file \"" + fileName + "\" for writing: " + std::strerror(errno),
            errno);
    // This first header reserves the space; close() rewrites it with the real sizes.
    if (!writeHeader()) {
        const int saved = errno;
        file_.reset();
        // A file whose header could not be written is closed and removed, not left behind.
        std::remove(fileName.c_str());
        throw writeError(saved);
    }
}

WavOutFile::~WavOutFile() {
    // A destructor must not throw, so close() errors end here.
    try {
        close();
    } catch (const WavError&) {
        // The caller that cares about the result calls close() itself.
    }
}

bool WavOutFile::writeHeader() {
    const std::uint32_t bytesPerSample = static_cast<std::uint32_t>(bitsPerSample_ / 8);
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels_) * bytesPerSample;
    // The RIFF size counts the zero byte that close() appends after an odd amount of data.
    const std::uint32_t pad = dataWritten_ % 2;
    unsigned char header[kHeaderBytes];
    unsigned char* p = putId(header, "RIFF");
    // The fields written below fill 56 bytes, so the RIFF size is 48 plus the data plus the pad,
    // the same 48 that kMaxDataBytes allows for.
    p = put32(p, kHeaderBytes - 8 + dataWritten_ + pad);
    p = putId(p, "WAVE");
    p = putId(p, "fmt ");
    p = put32(p, 16);
    p = put16(p, format_ == WavSampleFormat::Float ? kTagFloat : kTagPcm);
    p = put16(p, static_cast<std::uint32_t>(channels_));
    p = put32(p, sampleRate_);
    p = put32(p, sampleRate_ * blockAlign);
    p = put16(p, blockAlign);
    p = put16(p, static_cast<std::uint32_t>(bitsPerSample_));
    p = putId(p, "fact");
    p = put32(p, 4);
    // The fact chunk counts frames: 600 data bytes at a block align of 6 give 100.
    p = put32(p, dataWritten_ / blockAlign);
    p = putId(p, "data");
    put32(p, dataWritten_);
    return std::fwrite(header, 1, sizeof header, file_.get()) == sizeof header;
}

void WavOutFile::write(const float* buffer, int count) {
    if (count <= 0) return;
    const std::size_t bytesPerSample = static_cast<std::size_t>(bitsPerSample_ / 8);
    const std::size_t n = static_cast<std::size_t>(count) * bytesPerSample;
    // Checked before any conversion, so a rejected block leaves the file and the byte count
    // unchanged.
    if (dataWritten_ + static_cast<std::uint64_t>(n) > kMaxDataBytes)
        throw WavError("Error: the wav file would grow past 4 GB.");
    if (bytes_.size() < n) bytes_.resize(n);

    unsigned char* p = bytes_.data();
    switch (bitsPerSample_) {
        case 8:
            for (int i = 0; i < count; ++i)
                p[i] = static_cast<unsigned char>(toInteger(buffer[i], 128.0, 128.0, 0.0, 255.0));
            break;
        case 16:
            if constexpr (std::endian::native == std::endian::little) {
                for (int i = 0; i < count; ++i) {
                    const auto v = static_cast<std::int16_t>(toIntegerF<16>(buffer[i]));
                    std::memcpy(p + 2 * i, &v, sizeof v);
                }
            } else {
                for (int i = 0; i < count; ++i, p += 2)
                    put16(p, static_cast<std::uint32_t>(toIntegerF<16>(buffer[i])));
            }
            break;
        case 24:
            for (int i = 0; i < count; ++i, p += 3) {
                // Through the unsigned cast the low three bytes keep the two's complement pattern:
                // -1 is written as FF FF FF.
                const auto v = static_cast<std::uint32_t>(toIntegerF<24>(buffer[i]));
                p[0] = static_cast<unsigned char>(v);
                p[1] = static_cast<unsigned char>(v >> 8);
                p[2] = static_cast<unsigned char>(v >> 16);
            }
            break;
        case 32:
            if (format_ == WavSampleFormat::Float) {
                for (int i = 0; i < count; ++i, p += 4) {
                    std::uint32_t v;
                    std::memcpy(&v, &buffer[i], sizeof v);
                    put32(p, v);
                }
            } else {
                for (int i = 0; i < count; ++i, p += 4)
                    put32(p, static_cast<std::uint32_t>(toInteger(buffer[i], 2147483648.0, 0.0,
                                                                  -2147483648.0, 2147483647.0)));
            }
            break;
    }
    errno = 0;
    if (std::fwrite(bytes_.data(), 1, n, file_.get()) != n) throw writeError(errno);
    // The check above keeps the total under 2^32, so this narrowing loses nothing.
    dataWritten_ += static_cast<std::uint32_t>(n);
}

void WavOutFile::close() {
    // The release below empties file_, so a second call, or the destructor after an explicit
    // close, does nothing.
    if (!file_) return;
    std::FILE* f = file_.get();
    errno = 0;
    // One zero pad byte after odd data, as RIFF requires and as the header's RIFF size already
    // counts.
    bool ok = dataWritten_ % 2 == 0 || std::fputc(0, f) != EOF;
    ok = ok && std::fseek(f, 0, SEEK_SET) == 0 && writeHeader();
    int saved = errno;
    // The file is closed even after an earlier failure, and released first so it is never closed
    // twice.
    const bool closed = std::fclose(file_.release()) == 0;
    // fclose's reason is reported only when every earlier step succeeded; otherwise the first
    // failure's reason is kept.
    if (ok && !closed) saved = errno;
    if (!ok || !closed) throw writeError(saved);
}

}  // namespace brindle
