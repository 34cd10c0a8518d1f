/*
 * Connects the engine to FFmpeg's process-wide log level and to its I/O interrupt mechanism, and
 * opens a file to read a single stream. The two openStreamReader overloads differ only in how the
 * interrupt callback is bound: to a StopToken's flag, or to a StopRelay. Both pass that binding to
 * openReader, which applies it before the file is opened, so even the open can be cut short. Once
 * the open succeeds, the reader owns the context, and later failures leave it there for the
 * deleter to free.
 */
#include <cstdlib>
#include <functional>
#include <mutex>

#include "FfmpegHandles.h"

extern "C" {
#include <libavutil/log.h>
}

namespace brindle::ff {

void ensureInitialised() {
    static std::once_flag once;
    // call_once lets threads call this at the same time while the level is set once. Any non-empty
    // value of the variable turns on verbose logging; an empty or unset one keeps the library
    // quiet.
    std::call_once(once, [] {
        const char* level = std::getenv("BRINDLE_FFMPEG_LOG");
        av_log_set_level(level && *level ? AV_LOG_VERBOSE : AV_LOG_QUIET);
    });
}

namespace {

int stopWhenRequested(void* flag) {
    // FFmpeg polls this during blocking I/O, and a non-zero return makes the pending operation
    // fail.
    return StopToken::requested(flag) ? 1 : 0;
}

int stopWhenRelayed(void* relay) {
    // The relay's current token is read at each poll, so a token handed over with follow takes
    // effect at the next check.
    return static_cast<const StopRelay*>(relay)->token().stopRequested() ? 1 : 0;
}

}  // namespace

void interruptOnStop(AVIOInterruptCB& callback, const StopToken& stop) {
    callback.callback = stopWhenRequested;
    callback.opaque = stop.flag();
}

void interruptOnStop(AVIOInterruptCB& callback, const StopRelay* relay) {
    callback.callback = stopWhenRelayed;
    // opaque is a non-const void*, hence the cast; stopWhenRelayed only reads through it.
    callback.opaque = const_cast<StopRelay*>(relay);
}

namespace {

int openReader(const std::string& path, int streamIndex,
               const std::function<void(AVIOInterruptCB&)>& bind, FormatInput& reader,
               std::string& failedStep) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        failedStep = "cannot allocate a reader";
        return AVERROR(ENOMEM);
    }
    // The callback is bound before avformat_open_input, so the reads made by the open itself can
    // also be interrupted.
    bind(raw->interrupt_callback);
    // On failure the library frees the context itself.
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        failedStep = "cannot open the file";
        return rc;
    }
    // From here the handle owns the context, so the early returns below still release it.
    reader.reset(raw);
    rc = avformat_find_stream_info(reader.get(), nullptr);
    if (rc < 0) {
        failedStep = "cannot read the stream layout";
        return rc;
    }
    if (streamIndex < 0 || streamIndex >= static_cast<int>(reader->nb_streams)) {
        failedStep = "no stream " + std::to_string(streamIndex);
        return AVERROR_STREAM_NOT_FOUND;
    }
    for (unsigned i = 0; i < reader->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex) reader->streams[i]->discard = AVDISCARD_ALL;
    return 0;
}

}  // namespace

int openStreamReader(const std::string& path, int streamIndex, const StopToken& stop,
                     FormatInput& reader, std::string& failedStep) {
    return openReader(
        path, streamIndex, [&](AVIOInterruptCB& cb) { interruptOnStop(cb, stop); }, reader,
        failedStep);
}

int openStreamReader(const std::string& path, int streamIndex, const StopRelay* relay,
                     FormatInput& reader, std::string& failedStep) {
    return openReader(
        path, streamIndex, [&](AVIOInterruptCB& cb) { interruptOnStop(cb, relay); }, reader,
        failedStep);
}

}  // namespace brindle::ff
