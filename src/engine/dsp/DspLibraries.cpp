#include "DspLibraries.h"

#include <sndfile.h>
#include <soundtouch/SoundTouch.h>

namespace brindle {

std::vector<std::string> dspLibraryVersions() {
    // libsndfile names itself ("libsndfile-1.2.0"); SoundTouch gives the number only.
    return {std::string("SoundTouch ") + soundtouch::SoundTouch::getVersionString(),
            std::string(sf_version_string())};
}

}  // namespace brindle
