/*
 * Collects the version lines of the media libraries in a fixed order. The FFmpeg release string
 * comes first, then one line per FFmpeg library built from the packed version number it reports at
 * run time, then the lines from dspLibraryVersions appended as they come.
 */
#include "LibraryVersions.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "DspLibraries.h"

namespace brindle {

namespace {

// AV_VERSION_MAJOR, MINOR and MICRO unpack the integer a library's version function returns,
// giving "name major.minor.micro".
std::string versionLine(const char* name, unsigned version) {
    return std::string(name) + " " + std::to_string(AV_VERSION_MAJOR(version)) + "." +
           std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

}  // namespace

std::vector<std::string> libraryVersions() {
    std::vector<std::string> lines = {
        std::string("FFmpeg ") + av_version_info(),
        versionLine("libavformat", avformat_version()),
        versionLine("libavcodec", avcodec_version()),
        versionLine("libavfilter", avfilter_version()),
        versionLine("libswscale", swscale_version()),
        versionLine("libswresample", swresample_version()),
        versionLine("libavutil", avutil_version()),
    };
    for (std::string& line : dspLibraryVersions()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace brindle
