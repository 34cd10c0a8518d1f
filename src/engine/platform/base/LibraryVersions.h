#pragma once

#include <string>
#include <vector>

namespace brindle {

// Every media library this build runs on, one "name version" line each: the
// FFmpeg release and its libraries as loaded at run time, then SoundTouch and
// libsndfile.
std::vector<std::string> libraryVersions();

}  // namespace brindle
