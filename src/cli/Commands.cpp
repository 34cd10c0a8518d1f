/*
 * Runs one command line: its first argument names the command, and help, version and a command's
 * own --help are answered before any command runs. The rest goes to a dispatcher that looks the
 * name up first in a local map, then in the export and sound command lists. A batch request for a
 * batch-capable command goes to runBatch, which is handed that same dispatcher.
 */
#include "Commands.h"

#include <cstdio>
#include <functional>
#include <map>

#include "Batch.h"
#include "CliCommon.h"
#include "Diagnostics.h"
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
    // Help on a command, wherever it stands among the arguments.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        const QString usage = commandUsage(command);
        // An empty usage text is taken to mean that no command has this name.
        if (usage.isEmpty()) return usageError(QStringLiteral("unknown command %1").arg(command));
        std::fputs(qPrintable(usage), stdout);
        return kExitOk;
    }
    // The engine's notes join its warnings on stderr.
    diagnostics::setVerbose(args.contains(QLatin1String("--verbose")));
    const std::map<QString, std::function<int(const QStringList&)>> commands{
        {QStringLiteral("info"), runInfo},
        {QStringLiteral("gif"), runGif},
    };
    // runOne takes its argument list as a parameter instead of capturing args, so runBatch can
    // call it with lists of its own.
    auto runOne = [&](const QStringList& one) {
        auto it = commands.find(command);
        if (it != commands.end()) return it->second(one);
        if (exportCommandNames().contains(command)) return runExportCommand(command, one);
        if (soundCommandNames().contains(command)) return runSoundCommand(command, one);
        return usageError(QStringLiteral("unknown command %1").arg(command));
    };
    // A name must be both batch-capable and shaped as a batch request; otherwise the arguments run
    // once, unchanged.
    if (batchCommandNames().contains(command) && isBatchRequest(command, args))
        return runBatch(command, args, runOne);
    return runOne(args);
}

}  // namespace brindle::cli
