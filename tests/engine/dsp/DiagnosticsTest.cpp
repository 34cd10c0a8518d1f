/*
 * Checks that diagnostics print notes only when verbose but always print warnings, each as a
 * "brindle: " line, and that concurrent threads never split each other's lines. stderrOf captures
 * standard error by pointing descriptor 2 at a temporary file during the call. The verbose flag is
 * process-wide state.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Diagnostics.h"

using namespace brindle;

namespace {

// What `said` writes to standard error, caught through a file.
template <class Said>
std::string stderrOf(Said said) {
    char path[] = "/tmp/brindle-diagnostics-XXXXXX";
    const int file = ::mkstemp(path);
    // Flushing first keeps earlier buffered output out of the capture.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    said();
    // Flushing again pushes what said wrote into the file before descriptor 2 is restored.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(path);
    return text.str();
}

TEST(Diagnostics, NotesOnlyWhenVerboseWarningsAlways) {
    struct Case {
        bool verbose;
        std::string expected;
    };
    for (const Case& c :
         {Case{false, "brindle: no sound device\n"},
          Case{true, "brindle: cover made another way\nbrindle: no sound device\n"}}) {
        diagnostics::setVerbose(c.verbose);
        EXPECT_EQ(stderrOf([] {
                      diagnostics::note("cover made another way");
                      diagnostics::warn("no sound device");
                  }),
                  c.expected)
            << "verbose " << c.verbose;
    }
    // Verbose is global, so it is reset to keep later tests from seeing notes.
    diagnostics::setVerbose(false);
}

// Threads saying things at once never cut into each other's lines.
TEST(Diagnostics, LinesStayWholeAcrossThreads) {
    const std::string line(200, 'x');
    const std::string text = stderrOf([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) diagnostics::warn(line);
            });
        for (auto& thread : threads) thread.join();
    });
    std::istringstream lines(text);
    int count = 0;
    for (std::string got; std::getline(lines, got); ++count)
        ASSERT_EQ(got, "brindle: " + line) << "line " << count;
    // Four threads times fifty warnings make 200 lines; a split line would break the equality
    // above or change the count.
    EXPECT_EQ(count, 200);
}

}  // namespace
