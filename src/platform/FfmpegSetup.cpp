/*
 * std::call_once runs the logging setup a single time even when several threads call first
 * together; an empty BRINDLE_FFMPEG_LOG counts as unset.
 */
#include <cstdlib>
#include <mutex>

#include "FfmpegHandles.h"

extern "C" {
#include <libavutil/log.h>
}

namespace brindle::ff {

void ensureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* level = std::getenv("BRINDLE_FFMPEG_LOG");
        av_log_set_level(level && *level ? AV_LOG_VERBOSE : AV_LOG_QUIET);
    });
}

}  // namespace brindle::ff
