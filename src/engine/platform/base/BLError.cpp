/*
 * Builds BLError values and turns them into the texts users see. Every factory goes through make,
 * which fills the identifying fields. operationFailed and outputFailed share code 4097 in the
 * engine's domain, while stopped gives its error its own short description. localizedDescription
 * falls back from a set description to the generic sentence, and summary puts that or the failure
 * reason into one line.
 */
#include "BLError.h"

#include <QtGlobal>

#include <utility>

namespace brindle {

// QT_TRANSLATE_NOOP only marks the text for the translation tools, so this holds the English
// source text.
const char* const BLError::kGenericDescription =
    QT_TRANSLATE_NOOP("BLError", "The operation couldn't be completed. (%1 error %2.)");

BLError BLError::make(std::string domain, long code, std::string failureReason,
                      std::string recoverySuggestion, std::string detail) {
    BLError e;
    e.domain = std::move(domain);
    e.code = code;
    e.failureReason = std::move(failureReason);
    e.recoverySuggestion = std::move(recoverySuggestion);
    e.detail = std::move(detail);
    return e;
}

BLError BLError::operationFailed(std::string detail) {
    return make(kDomain, 4097,
                QT_TRANSLATE_NOOP("BLError", "The operation could not be completed."), {},
                std::move(detail));
}

BLError BLError::stopped() {
    BLError e =
        make(kDomain, kStoppedCode, QT_TRANSLATE_NOOP("BLError", "The export was stopped."));
    // A non-empty description makes localizedDescription return "Stopped." instead of the generic
    // sentence.
    e.description = QT_TRANSLATE_NOOP("BLError", "Stopped.");
    return e;
}

BLError BLError::outputFailed(const std::string& file, const std::string& what,
                              const std::string& reason) {
    // For file "out.mov", what "write" and reason "disk full", the detail reads "cannot write
    // out.mov: disk full".
    BLError e = operationFailed("cannot " + what + " " + file + ": " + reason);
    e.outputFile = file;
    return e;
}

std::string BLError::localizedDescription() const {
    if (!description.empty()) return description;
    std::string text = kGenericDescription;
    const std::string number = std::to_string(code);
    // %2 first, so a domain that happens to hold "%2" is left as it is.
    text.replace(text.find("%2"), 2, number);
    text.replace(text.find("%1"), 2, domain);
    return text;
}

std::string BLError::summary() const {
    // failureReason takes precedence over the description. For example, operationFailed("x")
    // prints "com.brindle 4097: The operation could not be completed. (x)".
    std::string text = failureReason.empty() ? localizedDescription() : failureReason;
    if (!recoverySuggestion.empty()) text += " " + recoverySuggestion;
    std::string line = domain + " " + std::to_string(code) + ": " + text;
    if (!detail.empty()) line += " (" + detail + ")";
    return line;
}

}  // namespace brindle
