#pragma once

#include <QString>

#include <optional>

namespace brindle::cli {

// What a job's progress says about the time: fed (fraction done, seconds
// since the start) steps, it keeps a smoothed rate for the time left and the
// speed against real time. No clock of its own, so tests step it.
class ProgressEstimator {
  public:
    // `mediaSeconds`: the length of the range the job works through; 0 when
    // unknown (no speed then).
    explicit ProgressEstimator(double mediaSeconds = 0) : mediaSeconds_(mediaSeconds) {}
    void setMediaSeconds(double seconds) { mediaSeconds_ = seconds; }

    void update(double fraction, double elapsedSeconds);

    double fraction() const { return fraction_; }
    double elapsed() const { return elapsed_; }
    // Seconds left; none until about a second or 2 % has passed, or while
    // nothing moves.
    std::optional<double> remaining() const;
    // Media seconds done per wall second; none while the time left is unknown
    // or the media length is.
    std::optional<double> speed() const;

    // How long the rate remembers: a step this long ago weighs 1/e.
    static constexpr double kSmoothingSeconds = 3.0;

  private:
    bool settled() const;

    double mediaSeconds_ = 0;
    double fraction_ = 0;
    double elapsed_ = 0;
    double rate_ = 0;  // smoothed fraction per second
    bool started_ = false;
};

// "0:07", "12:34", "1:02:03".
QString clockText(double seconds);
// "42% elapsed 0:05 left ~0:07 2.4x ROUTE" (ROUTE and the speed when known).
QString statusText(const ProgressEstimator& estimator, const QString& route);
// The terminal bar: "[#####     ]  42% elapsed ...".
QString barText(const ProgressEstimator& estimator, const QString& route);
// The line for a stderr that is not a terminal: "brindle-cli: IN: 42% elapsed ...".
QString plainLine(const QString& input, const ProgressEstimator& estimator, const QString& route);

// When the plain lines fall due: every 5 s of the job, never before the first
// 5 s, at most one for each 5 s however the steps fall.
class PlainLineSchedule {
  public:
    static constexpr double kIntervalSeconds = 5.0;
    // True when a line is due at `elapsedSeconds`; the next is then one
    // interval on.
    bool due(double elapsedSeconds);

  private:
    double next_ = kIntervalSeconds;
};

}  // namespace brindle::cli
