/*
 * Shared support for the command-line tool: usage text and per-command excerpts, error reporting,
 * per-command option tables and a small argument parser. Errors and messages go to a per-thread
 * JobSink when a batch has installed one on the calling thread, and otherwise straight to stderr.
 * The same job code therefore runs alone or inside a batch. commandOptions supplies each command's
 * flags and value options, which parseArgs uses to split the arguments and refuse unknown ones.
 */
#include "CliCommon.h"

#include <QFile>

#include <cstdio>

namespace brindle::cli {

namespace {
// thread_local, so each batch worker sees only its own sink, and any thread without one sees null.
thread_local JobSink* t_sink = nullptr;
}  // namespace

JobSink* currentJobSink() {
    return t_sink;
}

void setCurrentJobSink(JobSink* sink) {
    t_sink = sink;
}

// Inside a batch the line goes to the sink, which writes it above the progress block instead of
// through it.
void printLine(const QString& line) {
    if (t_sink)
        t_sink->message(line);
    else
        std::fprintf(stderr, "%s\n", qPrintable(line));
}

QString usageText() {
    return QStringLiteral(
        "usage: brindle-cli COMMAND [ARGS]\n"
        "\n"
        "commands:\n"
        "  info IN... [--json]\n"
        "      what Brindle sees in a media file: duration, tracks and the output types\n"
        "      offered (--json: one object, an array of them for several files; times in\n"
        "      seconds, rotation in degrees counterclockwise as the file's display matrix says)\n"
        "  trim IN -o OUT [--from T] [--to T] [--scale F] [--mute] [--background SOUND]\n"
        "       [--fast | --exact-reencode]\n"
        "  trim IN -o OUT --part FROM-TO [--part FROM-TO]... [--split] [OPTIONS as above]\n"
        "      several parts of IN in one job: joined in the order given, or with --split\n"
        "      one file per part, OUT's name with -1, -2, ... before its extension (a stop\n"
        "      or a failure leaves none of them, and older files of those names as they were)\n"
        "  crop IN -o OUT --rect X,Y,W,H [--from T] [--to T] [--mute] [--background SOUND]\n"
        "      (X,Y,W,H in pixels of the upright picture, from its top-left corner)\n"
        "  speed IN -o OUT --factor K [--from T] [--to T] [--scale F] [--mute]\n"
        "        [--background SOUND]   (K from 0.1 to 100)\n"
        "  join IN... -o OUT [--part N=FROM-TO]... [--scale F] [--fast | --exact-reencode]\n"
        "  extract-audio IN -o OUT.m4a [--from T] [--to T]\n"
        "  audio-trim IN -o OUT.m4a [--from T] [--to T]\n"
        "  audio-trim IN -o OUT.m4a --part FROM-TO [--part FROM-TO]... [--split]\n"
        "      (--part and --split as for trim)\n"
        "  audio-join IN... -o OUT.m4a [--part N=FROM-TO]...\n"
        "  mix IN1 IN2 [IN3 [IN4]] -o OUT.m4a [--length longest|shortest]\n"
        "  denoise IN -o OUT.wav|.m4a|.aif|.mp3  (IN: a WAV or MP3 file)\n"
        "  voice IN -o OUT.wav|.m4a|.aif|.mp3 [--from T] [--to T] [--pitch SEMITONES] [--rate PERCENT]\n"
        "  tempo IN -o OUT.wav|.m4a|.aif|.mp3 [--from T] [--to T] --speed K   (K in tenths, above 0)\n"
        "  gif IN -o OUT.gif [--from T] [--to T] [--scale F] [--delay SECONDS]\n"
        "      [--loop forever|N] [--quality Q]   (F from above 0 to 1; delay 0.05 s;\n"
        "      N 0 plays once; Q 1 smallest to 100, 90 by default, 100 keeps frames of\n"
        "      at most 256 colours exactly; Ctrl-C keeps the frames made so far)\n"
        "\n"
        "several inputs: trim, crop, speed, extract-audio, audio-trim, gif, denoise, voice\n"
        "and tempo take IN... -O DIR [--name TEMPLATE] [--format EXT] [-j N], one job per\n"
        "input into the existing folder DIR (-o is then refused). TEMPLATE names each\n"
        "output, by default {name}.{ext}: {name} the input's name without its extension,\n"
        "{ext} the output type, {n} the input's position from 1; with several inputs it\n"
        "needs {name} or {n}. The type is --format EXT, else the input's own when the\n"
        "command writes it, else mp4 (trim, crop, speed), m4a (extract-audio, audio-trim),\n"
        "gif or wav. -j N runs N jobs at once (1 to 16; 1 by default); one failing does\n"
        "not stop the others. A table of the jobs ends on stdout: input, output, seconds\n"
        "taken and the result (ok, failed: WHY, stopped, skipped), then the totals.\n"
        "\n"
        "--fast (the default) copies the pictures a cut leaves unchanged where that is\n"
        "exact; --exact-reencode re-encodes every picture. The route taken shows in the\n"
        "progress, with --verbose also on its own line, and with --fast (and in a batch)\n"
        "as a warning when the cut could not be fast.\n"
        "\n"
        "The output type follows the extension of OUT: mov, mp4, m4v, mkv (trim, crop,\n"
        "speed, join), m4a, mp3, 3gp, wav, aifc, aif or 3g2. Times T are seconds (2.5) or\n"
        "HH:MM:SS[.fff], with any number of decimals. N in --part counts\n"
        "inputs from 1. Progress: a bar on a terminal with the time taken, the time left\n"
        "and the speed against real time; elsewhere one line every 5 s, none for a job\n"
        "shorter than that. -q / --quiet hides it; --verbose prints the time a job took\n"
        "on stdout and the engine's notes on stderr. Ctrl-C, SIGTERM and SIGHUP stop every job and leave no output\n"
        "and no work file; an existing OUT is replaced only by a complete new file, and\n"
        "OUT may not be one of the inputs.\n"
        "\n"
        "exit status: 0 done, 1 failed (one error line on stderr; in a batch, any job\n"
        "failed), 2 bad command line (nothing runs),\n"
        "130 / 143 / 129 stopped by SIGINT / SIGTERM / SIGHUP\n");
}

// A synopsis line has exactly two leading spaces followed by text, and its first word is the
// command. Notes are indented three or more spaces. Any other line, blank or heading, ends the
// section. "trim" collects both of its synopsis lines with their notes, since each starts a new
// match.
QString commandUsage(const QString& command) {
    // A command's lines start two spaces in with its name; its notes follow,
    // further in.
    QStringList lines;
    bool inside = false;
    for (const QString& line : usageText().split(QLatin1Char('\n'))) {
        const bool synopsis = line.startsWith(QLatin1String("  ")) && line.size() > 2 &&
                              line.at(2) != QLatin1Char(' ');
        // Each synopsis line sets inside afresh, so the next command's synopsis ends the previous
        // command's section.
        if (synopsis)
            inside = line.mid(2).section(QLatin1Char(' '), 0, 0) == command;
        else if (!line.startsWith(QLatin1String("   ")))
            inside = false;
        if (inside) lines << line;
    }
    // Empty for any command the text does not list.
    if (lines.isEmpty()) return {};
    return QStringLiteral(
               "usage: brindle-cli %1 ...\n%2\n\nbrindle-cli --help says what every "
               "command and option means.\n")
        .arg(command, lines.join(QLatin1Char('\n')));
}

// Returns kExitUsage either way. Inside a batch, the failure is recorded and one line naming the
// input is printed, without the long usage text. Outside a batch, an empty message prints only the
// usage text.
int usageError(const QString& message) {
    // Within a batch the command line as a whole was checked; what is left
    // depends on the one input, and fails that job alone.
    if (t_sink) {
        t_sink->failed(message);
        t_sink->message(QStringLiteral("brindle-cli: %1: %2").arg(t_sink->input(), message));
        return kExitUsage;
    }
    if (!message.isEmpty()) std::fprintf(stderr, "brindle-cli: %s\n", qPrintable(message));
    std::fputs(qPrintable(usageText()), stderr);
    return kExitUsage;
}

// The summary text is recorded as the batch job's failure reason before the same line is printed.
int reportError(const QString& file, const BLError& error) {
    if (t_sink) t_sink->failed(QString::fromStdString(error.summary()));
    printLine(
        QStringLiteral("brindle-cli: %1: %2").arg(file, QString::fromStdString(error.summary())));
    return kExitFailed;
}

// When the error names an output file, that name is decoded from the local file-name encoding and
// reported instead of the input.
int reportJobError(const QString& input, const BLError& error) {
    return reportError(
        error.outputFile.empty() ? input : QFile::decodeName(error.outputFile.c_str()), error);
}

// fastAsked is true only when --fast is given explicitly, even though fast is the default route.
JobOptions JobOptions::of(const ParsedArgs& args) {
    JobOptions o;
    o.quiet = args.has("-q") || args.has("--quiet");
    o.verbose = args.has("--verbose");
    o.fastAsked = args.has("--fast");
    return o;
}

QStringList JobOptions::flags() {
    return {"-q", "--quiet", "--verbose"};
}

// Sets flags first, then value options. denoise takes neither. Any command not listed here, such
// as join, mix or info, returns false and leaves out unchanged.
bool commandOptions(const QString& command, CommandOptions& out) {
    const QStringList selection{"--from", "--to"};
    const QStringList parts{"--part"};
    if (command == "trim")
        out = {{"--mute", "--fast", "--exact-reencode", "--split"},
               selection + parts + QStringList{"--background", "--scale"}};
    else if (command == "crop")
        out = {{"--mute"}, selection + QStringList{"--background", "--rect"}};
    else if (command == "speed")
        out = {{"--mute"}, selection + QStringList{"--background", "--scale", "--factor"}};
    else if (command == "audio-trim")
        out = {{"--split"}, selection + parts};
    else if (command == "extract-audio")
        out = {{}, selection};
    else if (command == "gif")
        out = {{}, selection + QStringList{"--scale", "--delay", "--loop", "--quality"}};
    else if (command == "denoise")
        out = {};
    else if (command == "voice")
        out = {{}, selection + QStringList{"--pitch", "--rate"}};
    else if (command == "tempo")
        out = {{}, selection + QStringList{"--speed"}};
    else
        return false;
    return true;
}

// Returns the first pair with that name, so a repeated option keeps its first value. A missing
// option and an empty value both give an empty string.
QString ParsedArgs::value(const QString& name) const {
    for (auto& [k, v] : values)
        if (k == name) return v;
    return {};
}

// Any word not starting with '-', and the words "-" and "--" themselves, are positional; "--" does
// not end option parsing. A value option takes the next word even if it starts with '-', so
// "--from -1" gives "-1". On failure it prints through usageError and returns false, and out may
// already be partly filled.
bool parseArgs(const QStringList& args, const QStringList& knownFlags,
               const QStringList& knownValues, ParsedArgs& out) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith(QLatin1Char('-')) || a == QLatin1String("-") ||
            a == QLatin1String("--")) {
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
