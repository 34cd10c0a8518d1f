/*
 * Checks that each request_review adds one to the stored CallCount and, one timer second later,
 * calls the review requester only when the new count is a multiple of three and the running
 * version differs from StoreVer. The stored version is updated only when a version is running.
 * SetUp installs a temporary settings file, a counting requester and a stepped clock, and TearDown
 * removes each one again, so the parameterized cases share no state.
 */
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "BLRate.h"
#include "TimerSource.h"

using namespace brindle;

namespace {

struct RateCase {
    int count;                       // "CallCount" before the export
    std::optional<QString> stored;   // "StoreVer" before
    std::optional<QString> version;  // the running version
    // newCount is the expected count after the call; requests tells whether the requester must run
    // exactly once.
    int newCount;
    bool requests;
    std::optional<QString> storedAfter;  // "StoreVer" once all is done
};

// Prints "-" for an absent value, so a missing key is told apart from a stored one.
std::string text(const std::optional<QString>& value) {
    return value ? value->toStdString() : std::string("-");
}

// Lets gtest describe a failing case by its inputs instead of raw bytes.
void PrintTo(const RateCase& c, std::ostream* out) {
    *out << "count " << c.count << ", StoreVer " << text(c.stored) << ", version "
         << text(c.version);
}

class RateTest : public ::testing::TestWithParam<RateCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings_.emplace(dir_.filePath("rate.ini"), QSettings::IniFormat);
        // These three hooks are process-wide; each one points at this fixture's own members.
        BLRate::setSettings(&*settings_);
        BLRate::setReviewRequester([this] { ++requests_; });
        TimerSource::setCurrent(&time_);
    }
    void TearDown() override {
        // Undone before the members are destroyed, so no global hook is left pointing at freed
        // objects.
        TimerSource::setCurrent(nullptr);
        BLRate::setReviewRequester({});
        BLRate::resetVersion();
        BLRate::setSettings(nullptr);
    }
    // Tells a missing key apart from one that holds an empty string.
    std::optional<QString> storeVer() const {
        if (!settings_->contains("StoreVer")) return std::nullopt;
        return settings_->value("StoreVer").toString();
    }

    QTemporaryDir dir_;
    std::optional<QSettings> settings_;
    SteppedTimerSource time_;
    int requests_ = 0;
};

TEST_P(RateTest, CountsAndAsksEveryThirdTimeOncePerVersion) {
    const RateCase& c = GetParam();
    settings_->setValue("CallCount", c.count);
    if (c.stored) settings_->setValue("StoreVer", *c.stored);
    BLRate::setVersion(c.version);

    // Counting happens at once; the review decision waits on the timer.
    BLRate::request_review();
    EXPECT_EQ(BLRate::run_count(), c.newCount);
    EXPECT_EQ(settings_->value("CallCount").toInt(), c.newCount);

    // Nothing happens before the second has passed.
    time_.advance(999);
    EXPECT_EQ(requests_, 0);
    EXPECT_EQ(storeVer(), c.stored);

    // At exactly 1000 ms the delayed check runs.
    time_.advance(1);
    EXPECT_EQ(requests_, c.requests ? 1 : 0);
    EXPECT_EQ(storeVer(), c.storedAfter);

    // Far past the delay nothing repeats, and no timer is left pending.
    time_.advance(10000);
    EXPECT_EQ(requests_, c.requests ? 1 : 0);
    EXPECT_EQ(time_.activeTimers(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RateTest,
    ::testing::Values(RateCase{0, std::nullopt, "1.0", 1, false, std::nullopt},
                      RateCase{2, std::nullopt, "1.0", 3, true, "1.0"},
                      RateCase{5, "1.0", "1.0", 6, false, "1.0"},
                      RateCase{8, "1.0", "1.1", 9, true, "1.1"},
                      // A stored version with none running: counted, never asked.
                      RateCase{5, "1.0", std::nullopt, 6, false, "1.0"},
                      // Nothing stored and no version: asked, and still nothing stored.
                      RateCase{2, std::nullopt, std::nullopt, 3, true, std::nullopt},
                      // A new version, but not a third export.
                      RateCase{6, "1.0", "1.1", 7, false, "1.0"}));

// With the version reset, the stored version is the build's BRINDLE_VERSION. A count of 2 makes
// this export the third, so the version is written after a second.
TEST(RateDefaults, TheVersionIsTheProjectsOwn) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("rate.ini"), QSettings::IniFormat);
    SteppedTimerSource time;
    TimerSource::setCurrent(&time);
    BLRate::setSettings(&settings);
    BLRate::resetVersion();
    settings.setValue("CallCount", 2);

    BLRate::request_review();
    time.advance(1000);
    EXPECT_EQ(settings.value("StoreVer").toString(), QStringLiteral(BRINDLE_VERSION));

    BLRate::setSettings(nullptr);
    TimerSource::setCurrent(nullptr);
}

}  // namespace
