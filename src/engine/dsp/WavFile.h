#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace brindle {

// Raised by the WAV reader and writer; the message says what went wrong, and
// `systemError` the errno of a failed file call (0 for anything else).
class WavError : public std::runtime_error {
  public:
    explicit WavError(const std::string& what, int systemError = 0)
        : std::runtime_error(what), systemError_(systemError) {}
    int systemError() const { return systemError_; }

  private:
    int systemError_;
};

// How the samples of a WAV file are stored.
enum class WavSampleFormat {
    Integer,  // PCM: unsigned 8-bit, signed 16/24/32-bit
    Float,    // 32-bit IEEE float
};

namespace detail {
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace detail

// Reads the samples of a WAV file as interleaved floats (integers scaled to
// -1..1, float files as they are). Accepts PCM of 8, 16, 24 and 32 bits and
// 32-bit float, plain or in the extensible form; 1 to 9 channels, 4 to 192 kHz.
// Every size in the header is checked against the others before it is used.
class WavInFile {
  public:
    // Opens and parses the header; throws WavError.
    explicit WavInFile(const std::string& fileName);

    int sampleRate() const { return static_cast<int>(sampleRate_); }
    int channels() const { return channels_; }
    int bitsPerSample() const { return bitsPerSample_; }
    WavSampleFormat sampleFormat() const { return format_; }

    // True once the data chunk is used up or the file has ended.
    bool eof() const;
    // The share of the data chunk read so far, 0 to 1.
    double fractionRead() const {
        return dataLength_ ? static_cast<double>(dataRead_) / dataLength_ : 1.0;
    }
    // Reads whole frames only, at most `maxValues` values (which must hold at
    // least one frame); returns how many values were stored. Throws WavError on
    // a read error, so a damaged disk never passes for the end of the sound.
    int read(float* buffer, int maxValues);

  private:
    void readHeader();

    detail::FileHandle file_;
    std::string fileName_;
    WavSampleFormat format_ = WavSampleFormat::Integer;
    int channels_ = 0;
    std::uint32_t sampleRate_ = 0;
    int blockAlign_ = 0;
    int bitsPerSample_ = 0;
    std::uint32_t dataLength_ = 0;
    std::uint32_t dataRead_ = 0;
    bool fileEnded_ = false;
    std::vector<unsigned char> bytes_;  // conversion buffer, grows to the largest read
};

// Writes interleaved floats into a WAV file with a 56-byte header (RIFF,
// "fmt " of 16 bytes, "fact", "data"). Integer formats are scaled, truncated
// toward zero and saturated; float files store the values unchanged.
class WavOutFile {
  public:
    // Creates the file and writes a provisional header; throws WavError.
    WavOutFile(const std::string& fileName, int sampleRate, int bitsPerSample, int channels,
               WavSampleFormat format = WavSampleFormat::Integer);
    // Closes quietly if close() was not called; the header may then be stale.
    ~WavOutFile();
    WavOutFile(const WavOutFile&) = delete;
    WavOutFile& operator=(const WavOutFile&) = delete;

    // Throws WavError on a short write or when the data would outgrow the
    // 32-bit sizes of the header.
    void write(const float* buffer, int count);
    // Completes the header and closes the file; throws WavError when any of it
    // fails, so a file that did not reach the disk is never taken as written.
    void close();

    static constexpr int kHeaderBytes = 56;

  private:
    bool writeHeader();

    detail::FileHandle file_;
    WavSampleFormat format_;
    int channels_;
    std::uint32_t sampleRate_;
    int bitsPerSample_;
    std::uint32_t dataWritten_ = 0;
    std::vector<unsigned char> bytes_;  // conversion buffer, grows to the largest write
};

}  // namespace brindle
