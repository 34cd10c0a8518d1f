#pragma once

namespace brindle {

// What the user chooses for an export beyond the file, its type and the
// range (the window's export options, brindle-cli's flags). The save request
// and the record carry this value whole to the session, so a new choice is
// one field here, set by the panel and the flag, read by the writer.
struct ExportChoices {
    // Movies: copy the coded pictures the range keeps unchanged and re-encode
    // only the groups of pictures cut at its ends, when the result is exact;
    // otherwise, and when false, every picture is re-encoded.
    bool fastCut = false;
};

}  // namespace brindle
