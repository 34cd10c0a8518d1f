#pragma once

#include <QUrl>

namespace brindle {

// Asks the desktop's file manager to show `file` selected (the session bus's
// org.freedesktop.FileManager1.ShowItems); when no file manager answers, opens
// the folder holding it. Returns at once: the answer is handled later on the
// calling (GUI) thread.
void revealInFileManager(const QUrl& file);

}  // namespace brindle
