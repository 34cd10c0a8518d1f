#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "StopToken.h"

namespace brindle::wavcopy {

// The parts of a plain integer PCM WAV file that a copy of it needs: its
// "fmt " chunk as it stands (header, body and pad byte) and where its samples
// are. Only files whose sample chunk runs to the end of the file qualify, so
// that the samples are exactly what a reader of the file gets.
struct PcmLayout {
    std::string fmtChunk;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataBytes = 0;
    int blockAlign = 0;
};

// Null when the file is anything else (float or compressed samples, a sample
// chunk followed by more chunks or cut short, sizes that disagree).
std::optional<PcmLayout> readPcmLayout(const std::string& path);

// Writes a WAV file holding the same "fmt " chunk and the first `bytes` bytes
// of the source's samples (whole frames); returns those bytes, or null on a
// failure.
std::optional<std::string> writeSample(const std::string& sourcePath, const PcmLayout& layout,
                                       std::uint64_t bytes, const std::string& samplePath);

// All of `written` before its samples, when it is a RIFF WAVE file of "fmt ",
// "LIST" and, last, "data" chunks whose samples are exactly `samples`:
// the header a writer puts before any samples of that format. Null otherwise.
std::optional<std::string> headerBefore(const std::string& written, const std::string& samples);

// Writes `header` (its RIFF and "data" sizes set for `bytes` samples), the
// source's bytes from `offset` on, and a pad byte when `bytes` is odd, into
// `destination`. The copy stays inside the kernel where it can. `progress`
// gets the share done; a set `stop` ends the copy (result Stopped). A file
// that is not complete is removed.
enum class CopyResult { Done, Stopped, Failed };
CopyResult writeWithHeader(const std::string& destination, std::string header,
                           const std::string& sourcePath, std::uint64_t offset, std::uint64_t bytes,
                           const std::function<void(float)>& progress, const StopToken& stop,
                           int* systemError = nullptr);

// Copies the whole of `sourcePath` into `destination`, in the same way
// (`progress`, `stop`, an incomplete file removed). `systemError`, when given,
// gets the errno of a call that failed.
CopyResult copyFile(const std::string& sourcePath, const std::string& destination,
                    const std::function<void(float)>& progress, const StopToken& stop,
                    int* systemError = nullptr);

}  // namespace brindle::wavcopy
