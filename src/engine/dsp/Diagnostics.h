#pragma once

#include <string>

namespace brindle::diagnostics {

// The engine's diagnostics: one line each on standard error, "brindle: TEXT".
// Both programs take --verbose to show the notes as well.
void setVerbose(bool on);
bool verbose();

// Something no one else tells the user (sound falls back to silence, the
// guide cannot be opened, the reason behind a bare failed result): always
// shown.
void warn(const std::string& text);
// The detail behind a failure whose error is reported elsewhere, or a
// fallback that was taken (a cover made another way): shown with --verbose
// only.
void note(const std::string& text);

}  // namespace brindle::diagnostics
