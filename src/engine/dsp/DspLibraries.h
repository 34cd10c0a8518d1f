#pragma once

#include <string>
#include <vector>

namespace brindle {

// The signal-processing libraries this build runs on, one "name version" line
// each (SoundTouch, libsndfile), as the libraries themselves report it.
std::vector<std::string> dspLibraryVersions();

}  // namespace brindle
