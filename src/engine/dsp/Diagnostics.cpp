/*
 * Writes engine messages to standard error as whole lines prefixed "brindle: ". Warnings are
 * always written; notes are written only while the verbose flag is on.
 */
#include "Diagnostics.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace brindle::diagnostics {

namespace {

// Atomic, so setVerbose may run while other threads are calling note.
std::atomic<bool> verboseOn{false};
// Whole lines, never two threads' text interleaved.
std::mutex lineMutex;

void say(const std::string& text) {
    std::lock_guard lock(lineMutex);
    std::fprintf(stderr, "brindle: %s\n", text.c_str());
}

}  // namespace

void setVerbose(bool on) {
    verboseOn = on;
}

bool verbose() {
    return verboseOn;
}

void warn(const std::string& text) {
    say(text);
}

void note(const std::string& text) {
    if (verboseOn) say(text);
}

}  // namespace brindle::diagnostics
