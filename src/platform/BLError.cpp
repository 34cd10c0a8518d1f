/*
 * Builds BLError values through small factories and renders them as text: each factory fills
 * domain, code and reason strings through make, and summary joins them into one line.
 * localizedDescription returns an explicit description when one is set (stopped sets one) and
 * otherwise generic text built from domain and code.
 */
#include "BLError.h"

#include <utility>

namespace brindle {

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
    return make(kDomain, 4097, "The operation could not be completed.", {}, std::move(detail));
}

BLError BLError::stopped() {
    BLError e = make(kDomain, kStoppedCode, "The export was stopped.");
    e.description = "Stopped.";
    return e;
}

BLError BLError::outputFailed(const std::string& file, const std::string& what,
                              const std::string& reason) {
    // For file "a.mp4", what "write" and reason "disk full", the detail reads "cannot write a.mp4:
    // disk full".
    BLError e = operationFailed("cannot " + what + " " + file + ": " + reason);
    e.outputFile = file;
    return e;
}

std::string BLError::localizedDescription() const {
    if (!description.empty()) return description;
    return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) +
           ".)";
}

std::string BLError::summary() const {
    // failureReason takes precedence over the description, and detail is appended in parentheses
    // only when non-empty.
    std::string text = failureReason.empty() ? localizedDescription() : failureReason;
    if (!recoverySuggestion.empty()) text += " " + recoverySuggestion;
    std::string line = domain + " " + std::to_string(code) + ": " + text;
    if (!detail.empty()) line += " (" + detail + ")";
    return line;
}

}  // namespace brindle
