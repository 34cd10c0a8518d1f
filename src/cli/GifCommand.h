#pragma once

#include <QStringList>

namespace brindle::cli {

// gif: a range of a movie as an animated GIF, as Convert to GIF saves it.
int runGif(const QStringList& args);

}  // namespace brindle::cli
