#pragma once

#include <QStringList>

namespace brindle::cli {

// trim, extract-audio, crop, speed, join, audio-join, audio-trim, mix: the
// tools' saves from a terminal.
int runExportCommand(const QString& name, const QStringList& args);
QStringList exportCommandNames();

}  // namespace brindle::cli
