/*
 * Checks an export destination before a job starts. It first tests the destination against each
 * source with sameFile, then asks OutputFile whether a new file can replace it, and returns the
 * first refusal.
 */
#include "Destination.h"

#include <QtGlobal>

#include "OutputFile.h"

namespace brindle {

std::optional<BLError> refuseSourceAsDestination(const std::string& destination,
                                                 const std::vector<std::string>& sources) {
    for (const auto& source : sources)
        if (sameFile(destination, source)) {
            BLError e = BLError::make(BLError::kDomain, kDestinationIsSourceCode,
                                      QT_TRANSLATE_NOOP("BLError",
                                                        "The destination is one of the source "
                                                        "files. Choose another name."));
            e.outputFile = destination;
            return e;
        }
    return std::nullopt;
}

std::optional<BLError> checkDestination(const std::string& destination,
                                        const std::vector<std::string>& sources) {
    if (auto refused = refuseSourceAsDestination(destination, sources)) return refused;
    // An empty problem means the destination can be written. Otherwise the text becomes the
    // system's reason in the error.
    if (const std::string problem = OutputFile(destination).problem(); !problem.empty())
        return BLError::outputFailed(destination, "write", problem);
    return std::nullopt;
}

}  // namespace brindle
