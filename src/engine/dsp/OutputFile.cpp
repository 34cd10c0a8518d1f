#include "OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace brindle {

namespace fs = std::filesystem;

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

namespace {

// ".NAME.part-PID-N" beside the destination: hidden from file managers, and
// no two jobs of any process share it.
std::string hiddenPathBeside(const std::string& destination) {
    static std::atomic<unsigned> counter{0};
    const fs::path dest(destination);
    std::string name = ".";
    name += dest.filename().string();
    name += ".part-";
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(counter++);
    return (dest.parent_path() / name).string();
}

}  // namespace

OutputFile::OutputFile(std::string destination)
    : destination_(std::move(destination)), path_(hiddenPathBeside(destination_)) {}

OutputFile::~OutputFile() {
    discard();
}

std::string OutputFile::problem() const {
    std::error_code ec;
    const fs::file_status status = fs::status(destination_, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status))
        return fs::is_directory(status) ? "it is a folder" : "it is not a regular file";
    // Creating the hidden file is the one test that tells, whoever runs this
    // and whatever the file system: permissions, a read-only mount, no folder.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(path_.c_str());
    return {};
}

std::string OutputFile::commit() {
    if (done_) return "the file was already finished";
    std::error_code ec;
    fs::rename(path_, destination_, ec);
    if (ec) {
        discard();
        return ec.message();
    }
    done_ = true;
    return {};
}

void OutputFile::discard() {
    if (done_) return;
    done_ = true;
    std::error_code ignored;
    fs::remove(path_, ignored);
}

}  // namespace brindle
