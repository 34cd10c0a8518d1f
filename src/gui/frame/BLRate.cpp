/*
 * Asks for a review at most once per version, on every third counted export. The count and the
 * version last asked for live in a settings store. `request_review` always bumps the count first.
 * It then returns early when the stored version matches, or when something is stored and there is
 * no current version. Otherwise, on a multiple of `max_count()`, it arms a one-second one-shot
 * timer. When the timer fires, it calls the requester and records the version. The globals below
 * are the seams the static setters replace; pending timers are owned by a static list until they
 * have fired.
 */
#include "BLRate.h"

#include <QCoreApplication>
#include <QSettings>

#include <memory>
#include <vector>

#include "TimerSource.h"

namespace brindle {

namespace {

const char* const kCallCountKey = "CallCount";
const char* const kStoreVerKey = "StoreVer";
constexpr int kRequestDelayMs = 1000;

// Null means each access opens a fresh default QSettings.
QSettings* installedSettings = nullptr;
// Tells "set to nullopt" (no version) apart from "never set" (the build's version).
bool versionSet = false;
std::optional<QString> installedVersion;
std::function<void()> reviewRequester;

// The requests waiting for their second to pass; each timer lives here until
// it has fired.
std::vector<std::unique_ptr<Timer>>& pendingRequests() {
    static std::vector<std::unique_ptr<Timer>> timers;
    return timers;
}

// Calls `use` with the installed store, or the application's own settings.
template <typename Use>
auto withSettings(Use use) {
    if (installedSettings) return use(*installedSettings);
    QSettings settings;
    return use(settings);
}

std::optional<QString> currentVersion() {
    if (versionSet) return installedVersion;
    return QString::fromUtf8(BRINDLE_VERSION);
}

// A nullopt version removes the key, so later calls find nothing stored and may ask again.
void requestNow(const std::optional<QString>& version) {
    if (reviewRequester) reviewRequester();
    withSettings([&](QSettings& settings) {
        if (version)
            settings.setValue(kStoreVerKey, *version);
        else
            settings.remove(kStoreVerKey);
    });
}

}  // namespace

int BLRate::run_count() {
    return withSettings(
        [](QSettings& settings) { return settings.value(kCallCountKey, 0).toInt(); });
}

void BLRate::request_review() {
    const int count = withSettings([](QSettings& settings) {
        const int next = settings.value(kCallCountKey, 0).toInt() + 1;
        settings.setValue(kCallCountKey, next);
        return next;
    });
    const std::optional<QString> version = currentVersion();
    const std::optional<QString> stored = withSettings([](QSettings& settings) {
        return settings.contains(kStoreVerKey)
                   ? std::optional<QString>(settings.value(kStoreVerKey).toString())
                   : std::nullopt;
    });
    // Example: stored "2.1" and current "2.1" returns here. Stored "2.1" with no current version
    // also returns. Nothing stored falls through.
    if (stored && (!version || *stored == *version)) return;
    // The count has already been bumped, so calls 3, 6, 9 pass. Count 4 gives 4 % 3 = 1 and
    // returns.
    if (count % max_count() != 0) return;

    // The raw pointer stays valid because the owning unique_ptr is moved into the pending list
    // below, after `start`.
    auto timer = TimerSource::current().createTimer();
    Timer* raw = timer.get();
    timer->setSingleShot(true);
    // The version is captured now and stored only when the timer fires a second later.
    timer->onTimeout = [raw, version] {
        requestNow(version);
        // Not deleted inside its own timeout: the timer is still on the stack.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [raw] {
                // Runs later from the event loop, destroying the fired timer by matching its
                // address.
                std::erase_if(pendingRequests(), [raw](const auto& t) { return t.get() == raw; });
            },
            Qt::QueuedConnection);
    };
    timer->start(kRequestDelayMs);
    pendingRequests().push_back(std::move(timer));
}

void BLRate::setSettings(QSettings* settings) {
    installedSettings = settings;
}

void BLRate::setVersion(std::optional<QString> version) {
    versionSet = true;
    installedVersion = std::move(version);
}

void BLRate::resetVersion() {
    versionSet = false;
    installedVersion.reset();
}

void BLRate::setReviewRequester(std::function<void()> request) {
    reviewRequester = std::move(request);
}

}  // namespace brindle
