/*
 * Copies integer PCM WAV sample bytes straight from a source file into a new WAV file, without
 * decoding them. readPcmLayout walks the RIFF chunks for a "fmt " chunk and a "data" chunk that
 * ends the file. writeSample writes a short WAV from that layout, and headerBefore accepts a
 * written WAV only when its samples match exactly, returning everything before them.
 * writeWithHeader patches such a header's sizes and appends the source's samples. Every output
 * goes through intoNewFile, which removes a destination that was not fully written, and copyBody
 * checks the stop token between 8 MiB steps.
 */
#include "WavDirectCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "WavLayout.h"

namespace brindle::wavcopy {

namespace {

using namespace wav;

// Bytes copied between two looks at the stop flag.
constexpr std::uint64_t kCopyStep = 8u << 20;

// Writes `v` little-endian: 0x12345678 becomes the bytes 78 56 34 12.
void put32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Owns one descriptor and closes it on destruction; copying is deleted so that no descriptor is
// closed twice.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting whether the data reached the file system.
    bool close() {
        // The member is cleared before closing, so the destructor never closes the same number
        // again, even when this close fails.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

// Loops because pread may return fewer bytes than asked for; EINTR is retried, and a zero return
// (end of file) counts as failure, so all `n` bytes must exist.
bool readAt(int fd, void* to, std::size_t n, std::uint64_t at) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        at += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// A short write continues from where it stopped; a zero-byte write is treated as failure.
bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// Copies `n` bytes from `in` at `at` to the end of `out`: inside the kernel
// where the file systems allow it, through a buffer otherwise.
bool copyRange(int in, std::uint64_t at, int out, std::uint64_t n, bool& inKernel) {
    // `inKernel` belongs to the caller, so after one fallback every later step of the same copy
    // goes straight to the buffer. A null output offset writes at the output's current position,
    // after whatever is already there.
    while (n > 0) {
        if (inKernel) {
            // A local offset, because copy_file_range advances it; `at` is advanced by the count
            // returned.
            auto from = static_cast<off_t>(at);
            const ssize_t done = ::copy_file_range(in, &from, out, nullptr, n, 0);
            if (done > 0) {
                at += static_cast<std::uint64_t>(done);
                n -= static_cast<std::uint64_t>(done);
                continue;
            }
            if (done < 0 && errno == EINTR) continue;
            // Not across these file systems (or not at all here): copy by hand.
            if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                             errno == EINVAL || errno == EBADF)) {
                inKernel = false;
                continue;
            }
            // Any other error ends the copy, and so does a zero return (the source ended early).
            return false;
        }
        // A buffer of at most 1 MiB; the inner loop copies all the remaining `n`, so the outer
        // loop then ends.
        std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 20)));
        while (n > 0) {
            const std::size_t step =
                static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer.size()));
            if (!readAt(in, buffer.data(), step, at) || !writeAll(out, buffer.data(), step))
                return false;
            at += step;
            n -= step;
        }
    }
    return true;
}

}  // namespace

std::optional<PcmLayout> readPcmLayout(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    // Only regular files qualify; the size from fstat bounds every later read.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);

    unsigned char riff[12];
    if (!readAt(fd.get(), riff, sizeof riff, 0) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;

    PcmLayout layout;
    std::uint64_t at = sizeof riff;
    bool haveFmt = false;
    for (;;) {
        unsigned char chunk[8];
        // Each chunk header must lie wholly inside the file. The RIFF size field itself is never
        // checked.
        if (at + sizeof chunk > fileSize || !readAt(fd.get(), chunk, sizeof chunk, at))
            return std::nullopt;
        const std::uint32_t length = le32(chunk + 4);
        const std::uint64_t body = at + sizeof chunk;
        if (std::memcmp(chunk, "data", 4) == 0) {
            // A "data" chunk before any "fmt " is refused; `haveFmt` also guarantees blockAlign is
            // at least 1 here. The length must be whole frames: with blockAlign 4, 1000 passes and
            // 1002 fails.
            if (!haveFmt || length == 0 || length % layout.blockAlign != 0) return std::nullopt;
            // The samples run to the end of the file (and its pad byte).
            const std::uint64_t end = body + length;
            // With the body at 44 and a length of 1001, the end is 1045, and a file of 1045 or
            // 1046 bytes is accepted.
            if (fileSize != end && !(length % 2 == 1 && fileSize == end + 1)) return std::nullopt;
            layout.dataOffset = body;
            layout.dataBytes = length;
            return layout;
        }
        // Chunk bodies are padded to an even length, so a 1001-byte chunk takes 1002 bytes.
        const std::uint64_t next = body + length + (length % 2);
        if (next > fileSize) return std::nullopt;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // A second "fmt " is refused, and so is a body shorter than the basic format or longer
            // than 256 bytes.
            if (haveFmt || length < kFmtBytes || length > 256) return std::nullopt;
            // Holds the chunk's 8-byte header, its body and its pad byte, ready to copy as it
            // stands.
            layout.fmtChunk.resize(static_cast<std::size_t>(next - at));
            if (!readAt(fd.get(), layout.fmtChunk.data(), layout.fmtChunk.size(), at))
                return std::nullopt;
            const auto* f = reinterpret_cast<const unsigned char*>(layout.fmtChunk.data()) + 8;
            const std::uint16_t tag = le16(f);
            const std::uint16_t channels = le16(f + 2);
            const std::uint16_t blockAlign = le16(f + 12);
            const std::uint16_t bits = le16(f + 14);
            const bool pcm =
                tag == kTagPcm ||
                (tag == kTagExtensible && length >= kExtensibleFmtBytes &&
                 le16(f + kSubFormatOffset) == kTagPcm &&
                 std::memcmp(f + kSubFormatOffset + 2, kSubFormatTail, sizeof kSubFormatTail) == 0);
            // For 2 channels of 24 bits, blockAlign must be 6; 8 to 32 bits in whole bytes only.
            if (!pcm || channels < 1 || bits < 8 || bits > 32 || bits % 8 != 0 ||
                blockAlign != channels * (bits / 8))
                return std::nullopt;
            layout.blockAlign = blockAlign;
            haveFmt = true;
        }
        at = next;
    }
}

std::optional<std::string> writeSample(const std::string& sourcePath, const PcmLayout& layout,
                                       std::uint64_t bytes, const std::string& samplePath) {
    Fd in(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    // Fails when the source has fewer than `bytes` bytes after dataOffset.
    std::string samples(static_cast<std::size_t>(bytes), '\0');
    if (in.get() < 0 || !readAt(in.get(), samples.data(), samples.size(), layout.dataOffset))
        return std::nullopt;
    // The "...." are size placeholders that the put32 calls overwrite.
    std::string file = "RIFF....WAVE" + layout.fmtChunk + "data....";
    put32(file.data() + file.size() - 4, static_cast<std::uint32_t>(bytes));
    file += samples;
    if (bytes % 2) file.push_back('\0');
    // With a 24-byte fmt chunk and 1001 samples, the file is 12+24+8+1001+1 = 1046 bytes and the
    // RIFF size is 1038.
    put32(file.data() + 4, static_cast<std::uint32_t>(file.size() - 8));

    Fd out(::open(samplePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0 || !writeAll(out.get(), file.data(), file.size()) || !out.close()) {
        // A sample file that could not be completely written is removed.
        std::remove(samplePath.c_str());
        return std::nullopt;
    }
    return samples;
}

std::optional<std::string> headerBefore(const std::string& written, const std::string& samples) {
    Fd fd(::open(written.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    // A header with its samples is small; anything large is not what we wrote.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_size > (1 << 20)) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    // The RIFF size must match the file size exactly.
    if (!readAt(fd.get(), bytes.data(), bytes.size(), 0) || bytes.size() < 12 ||
        bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0 ||
        le32(reinterpret_cast<const unsigned char*>(bytes.data()) + 4) != bytes.size() - 8)
        return std::nullopt;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t length =
            le32(reinterpret_cast<const unsigned char*>(bytes.data()) + at + 4);
        const std::size_t body = at + 8;
        if (id == "data") {
            const std::size_t end = body + length;
            const std::size_t padded = end + (length % 2);
            // The "data" chunk must be last, end the file after its pad byte, and hold exactly
            // `samples`.
            if (length != samples.size() || padded != bytes.size() ||
                bytes.compare(body, length, samples) != 0)
                return std::nullopt;
            // Ends with the data chunk's header, whose size field writeWithHeader later
            // overwrites.
            return bytes.substr(0, body);
        }
        // Any chunk whose contents could depend on the length (a sample
        // count, a peak table) rules the header out.
        if (id != "fmt " && id != "LIST") return std::nullopt;
        at = body + length + (length % 2);
    }
    // A file with no "data" chunk gives null.
    return std::nullopt;
}

namespace {

// Opens both files, lets `write` fill the output, and closes it; an output
// that is not complete is removed. The errno of a failed call goes to
// `systemError`.
template <typename Write>
CopyResult intoNewFile(const std::string& sourcePath, const std::string& destination,
                       int* systemError, Write write) {
    Fd in(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    // The destination is only opened once the source has opened, so a missing source leaves the
    // destination untouched.
    Fd out(in.get() < 0
               ? -1
               : ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    CopyResult result =
        in.get() < 0 || out.get() < 0 ? CopyResult::Failed : write(in.get(), out.get());
    // errno is taken before close and remove can change it.
    int saved = result == CopyResult::Failed ? errno : 0;
    // A failing close turns an otherwise finished write into Failed.
    if (out.get() >= 0 && !out.close() && result == CopyResult::Done) {
        result = CopyResult::Failed;
        saved = errno;
    }
    // Stopped and Failed alike remove the output.
    if (result != CopyResult::Done) std::remove(destination.c_str());
    if (systemError) *systemError = saved;
    return result;
}

// Copies `bytes` bytes of `in` from `offset` to the end of `out`, looking at
// `stop` and reporting the share done between steps.
CopyResult copyBody(int in, std::uint64_t offset, int out, std::uint64_t bytes,
                    const std::function<void(float)>& progress, const StopToken& stop) {
    bool inKernel = true;
    std::uint64_t done = 0;
    while (done < bytes) {
        // A stop takes effect within one step; with 20 MiB to copy, progress reports 0.4, 0.8 and
        // 1.0. With zero bytes nothing runs and the result is Done without any progress call.
        if (stop.stopRequested()) return CopyResult::Stopped;
        const std::uint64_t step = std::min(kCopyStep, bytes - done);
        if (!copyRange(in, offset + done, out, step, inKernel)) return CopyResult::Failed;
        done += step;
        if (progress) progress(static_cast<float>(static_cast<double>(done) / bytes));
    }
    return CopyResult::Done;
}

}  // namespace

CopyResult writeWithHeader(const std::string& destination, std::string header,
                           const std::string& sourcePath, std::uint64_t offset, std::uint64_t bytes,
                           const std::function<void(float)>& progress, const StopToken& stop,
                           int* systemError) {
    const std::uint64_t pad = bytes % 2;
    // The header needs at least the 12 RIFF bytes and the 8-byte data chunk header, and the RIFF
    // size must fit in 32 bits.
    if (header.size() < 12 + 8 || header.size() - 8 + bytes + pad > 0xFFFFFFFFull)
        return CopyResult::Failed;
    // A 44-byte header with 1001 bytes and a pad gives 36 + 1001 + 1 = 1038.
    put32(header.data() + 4, static_cast<std::uint32_t>(header.size() - 8 + bytes + pad));
    // The header's last four bytes are taken as the "data" length, so the header must end with
    // that chunk's header, as headerBefore's result does.
    put32(header.data() + header.size() - 4, static_cast<std::uint32_t>(bytes));
    return intoNewFile(sourcePath, destination, systemError, [&](int in, int out) {
        if (!writeAll(out, header.data(), header.size())) return CopyResult::Failed;
        const CopyResult result = copyBody(in, offset, out, bytes, progress, stop);
        // The pad is one zero byte (the literal's terminator), written only after a complete copy.
        if (result == CopyResult::Done && pad && !writeAll(out, "", 1)) return CopyResult::Failed;
        return result;
    });
}

CopyResult copyFile(const std::string& sourcePath, const std::string& destination,
                    const std::function<void(float)>& progress, const StopToken& stop,
                    int* systemError) {
    return intoNewFile(sourcePath, destination, systemError, [&](int in, int out) {
        struct stat st;
        // The size comes from the open descriptor, and the whole file is copied from offset 0.
        if (::fstat(in, &st) != 0) return CopyResult::Failed;
        return copyBody(in, 0, out, static_cast<std::uint64_t>(st.st_size), progress, stop);
    });
}

}  // namespace brindle::wavcopy
