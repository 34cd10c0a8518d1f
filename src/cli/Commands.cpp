#include "Commands.h"

#include <cstdio>
#include <functional>
#include <map>

#include "CliCommon.h"
#include "ExportCommands.h"
#include "GifCommand.h"
#include "InfoCommand.h"
#include "SoundCommands.h"

namespace brindle::cli {

int runCommand(QStringList args) {
    if (args.isEmpty()) return usageError({});
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(qPrintable(usageText()), stdout);
        return kExitOk;
    }
    if (command == QLatin1String("--version")) {
        std::printf("brindle-cli %s\n", BRINDLE_VERSION);
        return kExitOk;
    }
    const std::map<QString, std::function<int(const QStringList&)>> commands{
        {QStringLiteral("info"), runInfo},
        {QStringLiteral("gif"), runGif},
    };
    auto it = commands.find(command);
    if (it != commands.end()) return it->second(args);
    if (exportCommandNames().contains(command)) return runExportCommand(command, args);
    if (soundCommandNames().contains(command)) return runSoundCommand(command, args);
    return usageError(QStringLiteral("unknown command %1").arg(command));
}

}  // namespace brindle::cli
