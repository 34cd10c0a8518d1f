#include "CliCommon.h"

#include <cstdio>

namespace brindle::cli {

QString usageText() {
    return QStringLiteral(
        "usage: brindle-cli COMMAND [ARGS]\n"
        "\n"
        "commands:\n"
        "  info IN [--json]   what Brindle sees in a media file: duration and tracks\n"
        "                     (--json: one object with duration, tracks: id, type, start,\n"
        "                     duration, codec, width, height, rotation, frame_rate,\n"
        "                     sample_rate, channels; times in seconds)\n"
        "\n"
        "exit status: 0 done, 1 failed (one error line on stderr), 2 bad command line,\n"
        "130 stopped\n");
}

int usageError(const QString& message) {
    if (!message.isEmpty()) std::fprintf(stderr, "brindle-cli: %s\n", qPrintable(message));
    std::fputs(qPrintable(usageText()), stderr);
    return kExitUsage;
}

int reportError(const QString& file, const BLError& error) {
    std::fprintf(stderr, "brindle-cli: %s: %s\n", qPrintable(file), error.summary().c_str());
    return kExitFailed;
}

QString ParsedArgs::value(const QString& name) const {
    for (auto& [k, v] : values)
        if (k == name) return v;
    return {};
}

bool parseArgs(const QStringList& args, const QStringList& knownFlags,
               const QStringList& knownValues, ParsedArgs& out) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith(QLatin1String("--")) || a == QLatin1String("--")) {
            out.positional << a;
            continue;
        }
        if (knownFlags.contains(a)) {
            out.flags << a;
        } else if (knownValues.contains(a)) {
            if (i + 1 >= args.size()) {
                usageError(QStringLiteral("%1 needs a value").arg(a));
                return false;
            }
            out.values.append({a, args[++i]});
        } else {
            usageError(QStringLiteral("unknown option %1").arg(a));
            return false;
        }
    }
    return true;
}

}  // namespace brindle::cli
