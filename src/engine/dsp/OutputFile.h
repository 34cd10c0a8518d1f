#pragma once

#include <string>

namespace brindle {

// Whether two paths name the same file: through symbolic links, "..", other
// spellings and hard links alike. False when either does not exist.
bool sameFile(const std::string& a, const std::string& b);

// A new file that takes the place of `destination` only once it is complete.
// It is written under a hidden name in the destination's own folder (so the
// final step is one rename on one file system): until `commit`, an existing
// destination stays exactly as it was, and a job that fails or stops leaves
// nothing behind — the hidden file goes with this object.
class OutputFile {
  public:
    explicit OutputFile(std::string destination);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Why no new file can take the destination's place (it is a folder, or
    // its folder takes no new file: the system's reason), found before any
    // work is done; empty when one can.
    std::string problem() const;

    // Where the job writes.
    const std::string& path() const { return path_; }
    const std::string& destination() const { return destination_; }

    // Moves the finished file over the destination. Empty on success, else
    // the system's reason (the hidden file is then removed).
    std::string commit();
    // Removes whatever was written.
    void discard();

  private:
    std::string destination_;
    std::string path_;
    bool done_ = false;
};

}  // namespace brindle
