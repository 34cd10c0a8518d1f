#pragma once

#include <QString>

#include <functional>
#include <optional>

class QSettings;

namespace brindle {

// Counts the exports that finished ("CallCount") and asks for a review every
// third time, once per version ("StoreVer"). No store exists here, so the
// request itself shows nothing; both keys are kept.
class BLRate {
  public:
    static int run_count();
    static int max_count() { return 3; }
    // Runs after each successful export, on the GUI thread.
    static void request_review();

    // Seams: the settings store, the version (the project's version unless
    // set; nullopt: no version) and what a review request does.
    static void setSettings(QSettings* settings);  // nullptr: the application's settings
    static void setVersion(std::optional<QString> version);
    static void resetVersion();
    static void setReviewRequester(std::function<void()> request);  // empty: nothing
};

}  // namespace brindle
