#pragma once

#include <QStringList>

namespace brindle::cli {

// denoise, voice, tempo: the offline sound tools' saves from a terminal.
int runSoundCommand(const QString& name, const QStringList& args);
QStringList soundCommandNames();

}  // namespace brindle::cli
