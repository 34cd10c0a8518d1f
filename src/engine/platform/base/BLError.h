#pragma once

#include <string>

namespace brindle {

// An error as the user sees it: a domain and code that identify it, and the
// texts an alert is built from.
struct BLError {
    std::string domain;
    long code = 0;
    std::string description;  // empty: a generic sentence naming domain and code
    std::string failureReason;
    std::string recoverySuggestion;
    std::string detail;  // what the media library said; for diagnostics only
    // The file written when writing it failed (a full disk, a folder that
    // takes no new file): then the fault lies there, not with the sources.
    std::string outputFile;

    static constexpr const char* kDomain = "com.brindle";
    // The texts an alert shows are English source texts of the "BLError"
    // translation context: the window translates them, the command line prints
    // them as they are. This one is the sentence for an error without a
    // description: %1 the domain, %2 the code.
    static const char* const kGenericDescription;
    // A job the user (or a signal) stopped: not a failure to alert about.
    static constexpr long kStoppedCode = 3072;

    static BLError make(std::string domain, long code, std::string failureReason,
                        std::string recoverySuggestion = {}, std::string detail = {});
    // The general failure of an operation (4097); `detail` says which file and what failed.
    static BLError operationFailed(std::string detail = {});
    // The general failure, caused by the file being written: `detail` gets
    // "cannot <what> <file>: <reason>".
    // What a stopped job reports.
    static BLError stopped();
    bool isStopped() const { return domain == kDomain && code == kStoppedCode; }
    static BLError outputFailed(const std::string& file, const std::string& what,
                                const std::string& reason);

    // The description, or kGenericDescription filled in:
    // "The operation couldn't be completed. (domain error code.)".
    std::string localizedDescription() const;
    // The one line the command line prints: "domain code: text".
    std::string summary() const;
};

}  // namespace brindle
