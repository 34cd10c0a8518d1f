// libavfilter for brindle-cli, loaded the first time a job builds a filter graph.
//
// Only the movie exports filter pictures, yet libavfilter and what it pulls in
// (speech, synthesis, sound-device, GPU and subtitle libraries: a third of
// what the process maps) cost more at start than the whole of an `info`
// command. These definitions take the place of the library's own in this
// program only, so that the linker leaves it out of the program's needs; the
// first call opens it and each then goes to the real function. The window and
// the tests link the library as usual.
//
// The declarations come from FFmpeg's headers, so a definition that does not
// match its function's signature does not compile. A new filter call in the
// engine that is missing here links the library back in: the start-up test
// sees it loaded and fails.

#include <cstdint>  // INT64_C and friends, which FFmpeg's headers expect in C++

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The soname libavfilter's headers were built for, as the linker would have recorded it.
#define BRINDLE_STRINGIFY_(x) #x
#define BRINDLE_STRINGIFY(x) BRINDLE_STRINGIFY_(x)
constexpr const char* kLibrary = "libavfilter.so." BRINDLE_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);

[[noreturn]] void cannotLoad(const char* what) {
    // What the dynamic loader would have said at start, had it been linked.
    std::fprintf(stderr, "brindle-cli: %s\n", what);
    std::abort();
}

void* library() {
    // Thread-safe once; never closed, as with a linked library.
    static void* const handle = [] {
        void* h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!h) cannotLoad(dlerror());
        return h;
    }();
    return handle;
}

template <typename Function>
Function resolve(const char* name) {
    void* symbol = dlsym(library(), name);
    if (!symbol) cannotLoad(dlerror());
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

// Each body looks its function up once and calls it with the same arguments.
#define BRINDLE_FORWARD(name, ...)                              \
    static const auto real = resolve<decltype(&::name)>(#name); \
    return real(__VA_ARGS__)

extern "C" {

const AVFilter* avfilter_get_by_name(const char* name) {
    BRINDLE_FORWARD(avfilter_get_by_name, name);
}

AVFilterGraph* avfilter_graph_alloc(void) {
    BRINDLE_FORWARD(avfilter_graph_alloc);
}

void avfilter_graph_free(AVFilterGraph** graph) {
    BRINDLE_FORWARD(avfilter_graph_free, graph);
}

int avfilter_graph_create_filter(AVFilterContext** filt_ctx, const AVFilter* filt, const char* name,
                                 const char* args, void* opaque, AVFilterGraph* graph_ctx) {
    BRINDLE_FORWARD(avfilter_graph_create_filter, filt_ctx, filt, name, args, opaque, graph_ctx);
}

int avfilter_graph_parse_ptr(AVFilterGraph* graph, const char* filters, AVFilterInOut** inputs,
                             AVFilterInOut** outputs, void* log_ctx) {
    BRINDLE_FORWARD(avfilter_graph_parse_ptr, graph, filters, inputs, outputs, log_ctx);
}

int avfilter_graph_config(AVFilterGraph* graphctx, void* log_ctx) {
    BRINDLE_FORWARD(avfilter_graph_config, graphctx, log_ctx);
}

AVFilterInOut* avfilter_inout_alloc(void) {
    BRINDLE_FORWARD(avfilter_inout_alloc);
}

void avfilter_inout_free(AVFilterInOut** inout) {
    BRINDLE_FORWARD(avfilter_inout_free, inout);
}

int av_buffersrc_add_frame_flags(AVFilterContext* buffer_src, AVFrame* frame, int flags) {
    BRINDLE_FORWARD(av_buffersrc_add_frame_flags, buffer_src, frame, flags);
}

int av_buffersink_get_frame(AVFilterContext* ctx, AVFrame* frame) {
    BRINDLE_FORWARD(av_buffersink_get_frame, ctx, frame);
}

}  // extern "C"
