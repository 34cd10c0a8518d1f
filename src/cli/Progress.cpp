/*
 * ProgressEstimator is fed (fraction, elapsed) samples and keeps the largest of each seen so far,
 * along with a smoothed rate in fractions per second. The time left and the speed come from these
 * once the estimate has settled. The text functions build the status, bar and plain lines from one
 * estimator, and PlainLineSchedule decides when a plain line is printed.
 */
#include "Progress.h"

#include <algorithm>
#include <cmath>

namespace brindle::cli {

namespace {

// Before this much time or work the rate is too young to promise anything.
constexpr double kSettleSeconds = 1.0;
constexpr double kSettleFraction = 0.02;

}  // namespace

void ProgressEstimator::update(double fraction, double elapsedSeconds) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    const double dt = elapsedSeconds - elapsed_;
    // A repeated or earlier timestamp gives no usable rate, because dt would be zero or negative,
    // so only the fraction may move.
    if (started_ && dt <= 0) {
        fraction_ = std::max(fraction_, fraction);
        return;
    }
    // A rate that is still zero, for example after early samples at 0 %, is restarted from the
    // average so far.
    if (!started_ || rate_ <= 0) {
        // The first rate is the average so far, so a job that begins at once
        // needs no warm-up from zero.
        rate_ = elapsedSeconds > 0 ? fraction / elapsedSeconds : 0;
    } else {
        // Weighted by time, so uneven steps count for how long they cover.
        const double step = std::max(0.0, fraction - fraction_) / dt;
        // With kSmoothingSeconds at 3, a 3 s step weighs 1 - e^-1 ≈ 0.63, and a 0.1 s step ≈
        // 0.033.
        const double weight = 1.0 - std::exp(-dt / kSmoothingSeconds);
        rate_ += weight * (step - rate_);
    }
    started_ = true;
    fraction_ = std::max(fraction_, fraction);
    elapsed_ = std::max(elapsed_, elapsedSeconds);
}

bool ProgressEstimator::settled() const {
    // Settling needs either a second of time or 2 % of the work, and in both cases a positive
    // rate.
    return (elapsed_ >= kSettleSeconds || fraction_ >= kSettleFraction) && rate_ > 0;
}

std::optional<double> ProgressEstimator::remaining() const {
    if (!settled()) return std::nullopt;
    // At 40 % done and 0.05 per second, this gives (1 - 0.4) / 0.05 = 12 s.
    return (1.0 - fraction_) / rate_;
}

std::optional<double> ProgressEstimator::speed() const {
    if (!settled() || mediaSeconds_ <= 0 || elapsed_ <= 0) return std::nullopt;
    // Half of a 120 s range done in 20 s gives 0.5 × 120 / 20 = 3x.
    return fraction_ * mediaSeconds_ / elapsed_;
}

QString clockText(double seconds) {
    // Rounded to whole seconds, and negative values are shown as 0: 59.6 gives "1:00", and 3723
    // gives "1:02:03".
    const long total = std::lround(std::max(0.0, seconds));
    const long h = total / 3600, m = total / 60 % 60, s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString statusText(const ProgressEstimator& estimator, const QString& route) {
    // Truncated, so 99.9 % shows as 99 until the job reaches 1.
    const int percent = static_cast<int>(estimator.fraction() * 100.0);
    const auto left = estimator.remaining();
    QString text = QStringLiteral("%1% elapsed %2 left %3")
                       .arg(percent)
                       .arg(clockText(estimator.elapsed()))
                       .arg(left ? QLatin1Char('~') + clockText(*left) : QStringLiteral("--:--"));
    if (const auto speed = estimator.speed()) text += QStringLiteral(" %1x").arg(*speed, 0, 'f', 1);
    if (!route.isEmpty()) text += QLatin1Char(' ') + route;
    return text;
}

QString barText(const ProgressEstimator& estimator, const QString& route) {
    constexpr int kWidth = 40;
    const int percent = static_cast<int>(estimator.fraction() * 100.0);
    // At 42 %, 42 × 40 / 100 = 16 of the 40 cells are filled.
    const int filled = percent * kWidth / 100;
    return QStringLiteral("[%1%2] %3")
        .arg(QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char(' ')),
             statusText(estimator, route));
}

QString plainLine(const QString& input, const ProgressEstimator& estimator, const QString& route) {
    return QStringLiteral("brindle-cli: %1: %2").arg(input, statusText(estimator, route));
}

bool PlainLineSchedule::due(double elapsedSeconds) {
    if (elapsedSeconds < next_) return false;
    // Steps that skipped a few intervals give one line, not a burst.
    next_ = (std::floor(elapsedSeconds / kIntervalSeconds) + 1.0) * kIntervalSeconds;
    return true;
}

}  // namespace brindle::cli
