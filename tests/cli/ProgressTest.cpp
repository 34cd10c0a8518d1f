// The progress text a job shows: its time estimates, the speed against real
// time, the cut route, and when the plain lines fall due. Fed stepped times,
// so nothing here waits or reads a clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Batch.h"
#include "BatchDisplay.h"
#include "CliCommon.h"
#include "CliJob.h"
#include "Fixtures.h"
#include "Progress.h"

namespace brindle::cli {
namespace {

TEST(Progress, RemainingTimeSettlesOnASteadyRateWhateverTheStepSizes) {
    // A quick start (the first 10 % in half a second), then 3 % a second,
    // reported at uneven moments.
    ProgressEstimator estimator(60);
    estimator.update(0.10, 0.5);
    double t = 0.5, f = 0.10;
    const double steps[] = {0.1, 0.9, 0.3, 0.7, 0.05, 1.45};
    for (int i = 0; t < 25.0; ++i) {
        const double dt = steps[i % 6];
        t += dt;
        f += 0.03 * dt;
        estimator.update(f, t);
    }
    ASSERT_TRUE(estimator.remaining());
    const double truth = (1.0 - f) / 0.03;
    EXPECT_NEAR(*estimator.remaining(), truth, 0.02 * truth);
    // The speed counts everything done over all the time taken.
    ASSERT_TRUE(estimator.speed());
    EXPECT_NEAR(*estimator.speed(), f * 60 / t, 1e-9);
}

TEST(Progress, RemainingTimeFollowsAChangeOfRateGradually) {
    ProgressEstimator estimator;
    double f = 0;
    for (int step = 1; step <= 40; ++step) estimator.update(f += 0.01, step * 0.25);  // 4 %/s
    ASSERT_TRUE(estimator.remaining());
    EXPECT_NEAR(*estimator.remaining(), (1 - f) / 0.04, 0.01);
    // Halved: one step later the estimate has moved, but not all the way.
    estimator.update(f += 0.005, 10.25);
    const double after = *estimator.remaining();
    EXPECT_GT(after, (1 - f) / 0.04);
    EXPECT_LT(after, (1 - f) / 0.02);
    for (int step = 42; step <= 120; ++step) estimator.update(f += 0.005, step * 0.25);
    EXPECT_NEAR(*estimator.remaining(), (1 - f) / 0.02, 0.02 * (1 - f) / 0.02);
}

TEST(Progress, NoEstimateUntilASecondOrTwoPercentHavePassed) {
    struct Case {
        double fraction, seconds;
        bool known;
    };
    const Case cases[] = {
        {0.0, 0.0, false}, {0.01, 0.5, false}, {0.019, 0.99, false},
        {0.02, 0.3, true}, {0.01, 1.0, true},  {0.0, 3.0, false},  // nothing moves: no guess
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fraction) + " at " + std::to_string(c.seconds));
        ProgressEstimator estimator(10);
        estimator.update(c.fraction, c.seconds);
        EXPECT_EQ(estimator.remaining().has_value(), c.known);
        EXPECT_EQ(estimator.speed().has_value(), c.known);
        const std::string text = statusText(estimator, {}).toStdString();
        EXPECT_EQ(text.find("left --:--") != std::string::npos, !c.known) << text;
    }
}

TEST(Progress, TextsGiveElapsedLeftSpeedAndRoute) {
    ProgressEstimator estimator(28.6);  // 42 % of 28.6 s in 5 s: 2.4x
    estimator.update(0.42, 5.0);
    const QString route = QStringLiteral("fast cut: copying 4.0 s, re-encoding 1.0 s at the ends");
    EXPECT_EQ(plainLine("in.mp4", estimator, route).toStdString(),
              "brindle-cli: in.mp4: 42% elapsed 0:05 left ~0:07 2.4x " + route.toStdString());
    EXPECT_EQ(barText(estimator, {}).toStdString(),
              "[################                        ] 42% elapsed 0:05 left ~0:07 2.4x");
    // No length, no speed.
    ProgressEstimator unknown;
    unknown.update(0.42, 5.0);
    EXPECT_EQ(statusText(unknown, {}).toStdString(), "42% elapsed 0:05 left ~0:07");

    const std::pair<double, const char*> clocks[] = {
        {0, "0:00"}, {7.4, "0:07"}, {59.6, "1:00"}, {754, "12:34"}, {3723, "1:02:03"}};
    for (const auto& [seconds, text] : clocks) EXPECT_EQ(clockText(seconds).toStdString(), text);
}

TEST(Progress, PlainLinesEveryFiveSecondsNeverBeforeTheFirstFive) {
    PlainLineSchedule schedule;
    std::vector<double> due;
    // Steps of 0.3 s, then a stall of 17 s, then steps again.
    std::vector<double> times;
    for (double t = 0.3; t < 12; t += 0.3) times.push_back(t);
    times.push_back(29.0);
    for (double t = 29.3; t < 35; t += 0.3) times.push_back(t);
    for (double t : times)
        if (schedule.due(t)) due.push_back(t);
    ASSERT_EQ(due.size(), 4u);
    const double expected[] = {5.1, 10.2, 29.0, 30.2};
    for (size_t i = 0; i < due.size(); ++i) EXPECT_NEAR(due[i], expected[i], 1e-6);
}

// Stands in for a batch: what a job sends where.
class RecordingSink : public JobSink {
  public:
    explicit RecordingSink(bool terminal) : terminal_(terminal) {}
    bool terminal() const override { return terminal_; }
    void showProgress(const QString& line) override { progress.push_back(line.toStdString()); }
    void message(const QString& line) override { messages.push_back(line.toStdString()); }
    void failed(const QString& why) override { failures.push_back(why.toStdString()); }
    QString input() const override { return "in.mp4"; }
    std::vector<std::string> progress, messages, failures;

  private:
    bool terminal_;
};

// What `run` prints on stderr (a file here, so not a terminal).
std::string capturedStderr(const std::function<void()>& run) {
    std::string path = test::scratchDir() + "/stderr-XXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    run();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fd);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// The engine tells the route once; the job shows it in its progress, with
// --verbose as a line of its own, and with --fast a line when the cut could
// not be fast. Otherwise it says nothing, except in a batch (a job with a
// sink), where a cut that could not be fast is always a warning.
TEST(Progress, RouteJoinsTheProgressAndIsToldWhenAskedFor) {
    const std::string fast = "fast cut: copying 4.0 s, re-encoding 1.0 s at the ends";
    const std::string slow = "re-encoding every picture: the cut falls between key frames";
    struct Case {
        bool verbose, fastAsked;
        std::string route;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases{
        {false, false, fast, {}},
        {false, false, slow, {}},
        {false, true, fast, {}},
        {false, true, slow, {"brindle-cli: in.mp4: warning: " + slow}},
        {true, false, fast, {"brindle-cli: in.mp4: " + fast}},
        {true, true, slow, {"brindle-cli: in.mp4: warning: " + slow}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route + (c.verbose ? " verbose" : "") + (c.fastAsked ? " --fast" : ""));
        RecordingSink sink(true);
        setCurrentJobSink(&sink);
        {
            JobOptions options;
            options.verbose = c.verbose;
            options.fastAsked = c.fastAsked;
            JobScope job(options, "in.mp4", 10);
            job.progress(0.1f);
            job.routeHandler()(c.route);
            job.progress(0.5f);
        }
        setCurrentJobSink(nullptr);
        // A batch's job warns of a cut that could not be fast without --fast too.
        const std::vector<std::string> inBatch =
            c.route == slow ? std::vector<std::string>{"brindle-cli: in.mp4: warning: " + slow}
                            : c.messages;
        EXPECT_EQ(sink.messages, inBatch);
        ASSERT_FALSE(sink.progress.empty());
        EXPECT_EQ(sink.progress.front().find(c.route), std::string::npos);
        const std::string& last = sink.progress.back();
        EXPECT_NE(last.find("50%"), std::string::npos) << last;
        EXPECT_EQ(last.substr(last.size() - c.route.size()), c.route) << last;

        // A single job prints the same lines on stderr, also when quiet
        // (which keeps its progress out of the way here).
        const std::string printed = capturedStderr([&] {
            JobOptions options;
            options.quiet = true;
            options.verbose = c.verbose;
            options.fastAsked = c.fastAsked;
            JobScope job(options, "in.mp4", 10);
            job.progress(0.1f);
            job.routeHandler()(c.route);
            job.progress(0.5f);
        });
        std::string expected;
        for (const std::string& line : c.messages) expected += line + "\n";
        EXPECT_EQ(printed, expected);
    }
}

// The running jobs' lines as one block, redrawn in place on a terminal with
// messages above it; elsewhere only the messages.
TEST(Batch, RunningJobsAreOneBlockRedrawnInPlace) {
    const std::string up1 = "\033[1A\r\033[J", up2 = "\033[2A\r\033[J";
    const std::string a10 = "a.mp4     10%\n", long20 = "long.mov  20%\n";
    const std::string failed = "brindle-cli: c.mp4: failed\n";
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "not a terminal");
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        {
            BatchDisplay display(file, terminal, {"a.mp4", "long.mov", "c.mp4"}, 30);
            display.setRunning(0, true);
            display.setLine(0, "10%");
            display.setRunning(1, true);
            display.setLine(1, "20%");
            display.message("brindle-cli: c.mp4: failed");
            display.setRunning(0, false);
            display.setLine(1, "30% and more than the terminal is wide");
            display.close();
        }
        std::rewind(file);
        std::string written;
        for (int c; (c = std::fgetc(file)) != EOF;) written += char(c);
        std::fclose(file);
        const std::string expected = terminal ? a10 + up1 + a10 + up1 + a10 + long20 + up2 +
                                                    failed + a10 + long20 + up2 + long20 + up1 +
                                                    "long.mov  30% and more than t\n" + up1
                                              : failed;
        EXPECT_EQ(written, expected);
    }
}

TEST(Batch, OutputNamesFromTheTemplate) {
    struct Case {
        const char* pattern;
        const char* input;
        const char* extension;
        int position;
        const char* name;  // empty: refused
    };
    const Case cases[] = {
        {"{name}.{ext}", "dir/clip.one.mp4", "mov", 3, "clip.one.mov"},
        {"{n}-{name}-small.{ext}", "/a/b.mkv", "mp4", 12, "12-b-small.mp4"},
        {"take{n}.{ext}", "x.wav", "wav", 1, "take1.wav"},
        {"{name}", "noext", "gif", 2, "noext"},
        {"{title}.{ext}", "x.mp4", "mp4", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        QString why;
        EXPECT_EQ(expandName(c.pattern, c.input, c.extension, c.position, &why).toStdString(),
                  c.name);
        EXPECT_EQ(why.isEmpty(), std::string(c.name) != "");
    }
}

}  // namespace
}  // namespace brindle::cli
