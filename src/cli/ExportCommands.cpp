/*
 * Turns export command lines into save requests and runs them to an exit status. Each command
 * parses its arguments with the job options' flags and -o added, then checks the output type and
 * any numeric options before opening an input. After that it opens its inputs as models, narrows
 * their time ranges, and fills a BLSaveRequest through the video or audio recipes. The request
 * ends in finish, which sets destination and extension and calls runSaveJob, or in finishParts,
 * which saves a PartsSaveRequest when --part ranges were given. Usage problems return kExitUsage,
 * and inputs that fail to open return kExitFailed.
 */
#include "ExportCommands.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <memory>
#include <vector>

#include "AudioRecipes.h"
#include "BLModel.h"
#include "BLUnitKit.h"
#include "CliCommon.h"
#include "CliJob.h"
#include "VideoRecipes.h"

namespace brindle::cli {

namespace {

// --fast (the default) or --exact-reencode; false (usage printed) for both.
bool cutRouteOf(const ParsedArgs& args, bool& fastCut) {
    // With neither flag the route is the fast cut, because only --exact-reencode turns it off.
    if (args.has("--fast") && args.has("--exact-reencode"))
        return usageError(QStringLiteral("--fast and --exact-reencode exclude each other")), false;
    fastCut = !args.has("--exact-reencode");
    return true;
}

QUrl fileUrl(const QString& path) {
    // absoluteFilePath resolves a relative path against the current working directory before it
    // becomes a file URL.
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

// Opens an input as the tools do; prints the error and returns null on failure.
std::shared_ptr<BLModel> openItem(const QString& path, BLModelType type) {
    BLError error;
    // On failure create fills error, and the path is printed with it; callers turn the null result
    // into kExitFailed.
    auto item = BLModel::create(fileUrl(path), type, false, &error);
    if (!item) reportError(path, error);
    return item;
}

// The output path and its extension; usage error when missing or unknown.
bool outputOf(const ParsedArgs& args, QString& path, std::optional<std::string>& extension) {
    path = args.value("-o");
    // The extension check lower-cases the suffix, so OUT.MP4 is taken as mp4; a missing suffix or
    // an unlisted one is a usage error naming the known list.
    if (path.isEmpty()) return usageError(QStringLiteral("-o OUT is required")), false;
    extension = outputExtension(path);
    if (!extension)
        return usageError(QStringLiteral("%1: unknown output type; use one of: %2")
                              .arg(path, knownExtensions())),
               false;
    return true;
}

bool scaleOf(const ParsedArgs& args, double& factor) {
    factor = 1.0;
    if (args.value("--scale").isEmpty()) return true;
    bool ok = false;
    factor = args.value("--scale").toDouble(&ok);
    // No --scale leaves the factor at 1. Because the test is written as !(factor > 0), NaN is
    // refused too; for example 0.5 and 4 pass, while 0 and 4.01 are usage errors.
    if (!ok || !(factor > 0) || factor > 4)
        return usageError(QStringLiteral("--scale takes a factor above 0 and at most 4")), false;
    return true;
}

SoundSettings soundOf(const ParsedArgs& args) {
    // Only reads the flags; whether --background actually opens as sound is checked separately by
    // checkBackground.
    SoundSettings s;
    s.mute = args.has("--mute");
    if (!args.value("--background").isEmpty())
        s.backgroundSound = fileUrl(args.value("--background"));
    return s;
}

// A background sound must itself be loadable sound.
bool checkBackground(const ParsedArgs& args) {
    const QString path = args.value("--background");
    if (path.isEmpty()) return true;
    // The opened model is dropped at once, since only whether it opens matters. On failure
    // openItem has already printed the error.
    return openItem(path, BLModelType::audio) != nullptr;
}

int finish(BLSaveRequest request, const QString& input, const QString& output,
           const std::optional<std::string>& extension, const ParsedArgs& args) {
    // request is a copy, so the extension and destination set here go only into what runSaveJob
    // receives.
    request.extension = extension;
    request.destination = fileUrl(output);
    return runSaveJob(request, input, JobOptions::of(args));
}

// --part FROM-TO (each a range of the input, kept in the order given) and
// --split; no --part leaves the --from/--to selection. False with the usage
// printed on a bad part.
bool partsOf(const ParsedArgs& parsed, const BLModel& item, std::vector<TimeRange>& parts) {
    // Each side of FROM-TO is a run of non-hyphen characters, so 1:00-2:30.5 splits at its one
    // hyphen, and a second hyphen makes the match fail.
    static const QRegularExpression partPattern(QStringLiteral("^([^-]+)-([^-]+)$"));
    // Every --part occurrence in parsed.values is read; other keys are skipped.
    for (const auto& [key, value] : parsed.values) {
        if (key != "--part") continue;
        const auto m = partPattern.match(value);
        const auto from = m.hasMatch() ? parseTime(m.captured(1)) : std::nullopt;
        const auto to = m.hasMatch() ? parseTime(m.captured(2)) : std::nullopt;
        if (!from || !to)
            return usageError(QStringLiteral("--part takes FROM-TO, not %1").arg(value)), false;
        // As --to does, a part's end stops at the file's.
        const MediaTime end = min(*to, item.cutRange.end());
        // A part that starts at or after its clamped end is refused, not kept empty. For example,
        // on a 60 s input, 70-80 clamps its end to 60 and fails.
        if (!(*from < end))
            return usageError(QStringLiteral("--part %1 holds nothing of the input").arg(value)),
                   false;
        parts.push_back(TimeRange::fromStartEnd(*from, end));
    }
    if (!parts.empty() && (!parsed.value("--from").isEmpty() || !parsed.value("--to").isEmpty()))
        return usageError(QStringLiteral("--part goes without --from and --to")), false;
    if (parsed.has("--split") && parts.empty())
        return usageError(QStringLiteral("--split needs one --part or more")), false;
    // One output name per input in a batch; --split would write several.
    if (parsed.has("--split") && currentJobSink())
        return usageError(QStringLiteral("--split goes with -o OUT, not with -O DIR")), false;
    return true;
}

// The Save of the parts (joined, or one file each with --split), else of the selection.
int finishParts(BLSaveRequest request, const std::vector<TimeRange>& parts, const QString& input,
                const QString& output, const std::optional<std::string>& extension,
                const ParsedArgs& args) {
    // With no parts this is a plain save of the selection set by applySelection.
    if (parts.empty()) return finish(std::move(request), input, output, extension, args);
    PartsSaveRequest many;
    // As finish does for one save, the extension and destination go on the inner request. split
    // follows --split, which partsOf has allowed only with parts and outside a batch.
    many.save = std::move(request);
    many.save.extension = extension;
    many.save.destination = fileUrl(output);
    many.parts = parts;
    many.split = args.has("--split");
    return runPartsJob(std::move(many), input, JobOptions::of(args));
}

bool parse(const QStringList& args, const QStringList& flags, const QStringList& values,
           ParsedArgs& parsed) {
    // Every export command also accepts the job options' flags and -o, on top of the lists it
    // passes in.
    return parseArgs(args, flags + JobOptions::flags(), values + QStringList{"-o"}, parsed);
}

// Commands on one movie: trim, crop, speed.
int runMovieCommand(const QString& name, const QStringList& args) {
    CommandOptions options;
    // The command's own flags and value options come from commandOptions, looked up by name.
    commandOptions(name, options);
    ParsedArgs parsed;
    if (!parse(args, options.flags, options.values, parsed)) return kExitUsage;
    if (parsed.positional.size() != 1) return usageError(name + " takes one input file");
    bool fastCut = true;
    if (!cutRouteOf(parsed, fastCut)) return kExitUsage;
    QString output;
    std::optional<std::string> extension;
    double factor = 1.0;
    if (!outputOf(parsed, output, extension) || !scaleOf(parsed, factor)) return kExitUsage;

    const QString input = parsed.positional.first();
    // Part and selection checks come after opening, because a part's end is clamped to the input's
    // own range.
    auto item = openItem(input, BLModelType::video);
    if (!item) return kExitFailed;
    std::vector<TimeRange> parts;
    // partsOf runs first, so it clamps to the item's full cutRange; partsOf has already refused
    // --from and --to alongside --part.
    if (!partsOf(parsed, *item, parts) || !applySelection(parsed, *item) ||
        !checkBackground(parsed))
        return kExitUsage;

    BLSaveRequest request;
    request.factor = factor;
    request.choices.fastCut = fastCut;
    const SoundSettings sound = soundOf(parsed);
    // Only trim goes through finishParts; crop and speed end in finish with the selection.
    if (name == "trim") {
        request.tool = ToolIdentifier::VideoTrimmer;
        request.record = video_recipes::trimmerRecord(*item, sound);
        return finishParts(request, parts, input, output, extension, parsed);
    } else if (name == "crop") {
        request.tool = ToolIdentifier::RegionClipper;
        // Four non-negative decimals joined by commas with no spaces, for example 10,20,640,360.
        static const QRegularExpression rectPattern(QStringLiteral(
            "^(\\d+(?:\\.\\d+)?),(\\d+(?:\\.\\d+)?),(\\d+(?:\\.\\d+)?),(\\d+(?:\\.\\d+)?)$"));
        const auto m = rectPattern.match(parsed.value("--rect"));
        if (!m.hasMatch() || m.captured(3).toDouble() <= 0 || m.captured(4).toDouble() <= 0)
            return usageError(QStringLiteral("--rect takes X,Y,W,H in pixels (W and H above 0)"));
        QString why;
        // The rectangle is measured from the top-left. When the asset cannot take it,
        // cropAreaFromTopLeft returns nothing and fills why, which becomes the usage message.
        const auto cropArea = video_recipes::cropAreaFromTopLeft(
            *item->asset,
            QRectF(m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                   m.captured(4).toDouble()),
            &why);
        if (!cropArea) return usageError(QStringLiteral("--rect: %1").arg(why));
        request.record = video_recipes::regionClipperRecord(*item, *cropArea, sound);
    } else {
        request.tool = ToolIdentifier::SpeedChanger;
        bool ok = false;
        const double speed = parsed.value("--factor").toDouble(&ok);
        // The Speed Changer's scale: 0.1 to 100.
        if (!ok || !(speed >= 0.1) || speed > 100)
            return usageError(QStringLiteral("speed needs --factor K between 0.1 and 100"));
        BLError error;
        // speedRecord fills request.record itself; a failure is printed against the input and
        // returned as a run failure.
        if (!video_recipes::speedRecord(*item, speed, sound, request.record, &error))
            return reportError(input, error);
    }
    return finish(request, input, output, extension, parsed);
}

// Commands on one input saved as sound: extract-audio (a movie's sound) and
// audio-trim.
int runSoundCommand(const QString& name, const QStringList& args) {
    CommandOptions options;
    commandOptions(name, options);
    ParsedArgs parsed;
    if (!parse(args, options.flags, options.values, parsed)) return kExitUsage;
    if (parsed.positional.size() != 1) return usageError(name + " takes one input file");
    QString output;
    std::optional<std::string> extension;
    if (!outputOf(parsed, output, extension)) return kExitUsage;
    const QString input = parsed.positional.first();
    // extract-audio opens its input as video to take its sound, and audio-trim opens it as audio.
    // Both mark the request as audio and may end in a parts save.
    const bool extract = name == "extract-audio";
    auto item = openItem(input, extract ? BLModelType::video : BLModelType::audio);
    if (!item) return kExitFailed;
    std::vector<TimeRange> parts;
    if (!partsOf(parsed, *item, parts) || !applySelection(parsed, *item)) return kExitUsage;
    BLSaveRequest request;
    request.isAudio = true;
    if (extract) {
        request.tool = ToolIdentifier::AudioExtractor;
        BLError error;
        if (!video_recipes::extractorRecord(*item, request.record, &error))
            return reportError(input, error);
    } else {
        request.tool = ToolIdentifier::AudioTrimmer;
        request.record = audio_recipes::trimmerRecord(*item);
    }
    return finishParts(request, parts, input, output, extension, parsed);
}

// Applies --part N=FROM-TO to the items (N is 1-based).
bool applyParts(const ParsedArgs& parsed, std::vector<std::shared_ptr<BLModel>>& items) {
    // N is the digits before '='. A value that does not match gives n 0, which falls into the
    // N-range error.
    static const QRegularExpression partPattern(QStringLiteral("^(\\d+)=([^-]+)-([^-]+)$"));
    for (const auto& [key, value] : parsed.values) {
        if (key != "--part") continue;
        const auto m = partPattern.match(value);
        const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
        if (n < 1 || n > static_cast<int>(items.size()))
            return usageError(QStringLiteral("--part takes N=FROM-TO with N from 1 to %1")
                                  .arg(items.size())),
                   false;
        auto from = parseTime(m.captured(2)), to = parseTime(m.captured(3));
        if (!from || !to)
            return usageError(QStringLiteral("bad times in --part %1").arg(value)), false;
        BLModel& item = *items[n - 1];
        // Unlike a --part of a single input, an empty or reversed range is not refused; max(from,
        // end) makes it empty. For example, 3=50-40 gives item 3 a zero-length range at 50. A
        // later --part for the same N replaces the earlier one.
        const MediaTime end = min(*to, item.cutRange.end());
        item.cutRange = TimeRange::fromStartEnd(*from, max(*from, end));
    }
    return true;
}

int runJoin(const QString& name, const QStringList& args) {
    // audio-join parses neither --scale nor the cut-route flags, so cutRouteOf and scaleOf leave
    // fastCut true and the factor at 1.
    const bool audio = name == "audio-join";
    QStringList values{"--part"};
    if (!audio) values << "--scale";
    ParsedArgs parsed;
    const QStringList flags = audio ? QStringList{} : QStringList{"--fast", "--exact-reencode"};
    if (!parse(args, flags, values, parsed)) return kExitUsage;
    if (parsed.positional.isEmpty()) return usageError(name + " takes one or more input files");
    bool fastCut = true;
    if (!cutRouteOf(parsed, fastCut)) return kExitUsage;
    QString output;
    std::optional<std::string> extension;
    double factor = 1.0;
    if (!outputOf(parsed, output, extension) || !scaleOf(parsed, factor)) return kExitUsage;
    std::vector<std::shared_ptr<BLModel>> items;
    // items keep the order of the positional arguments, and the first input that fails to open
    // ends the command. That order is the one handed to joinedComposition and the one --part N
    // counts in.
    for (const auto& path : parsed.positional) {
        auto item = openItem(path, audio ? BLModelType::audio : BLModelType::video);
        if (!item) return kExitFailed;
        items.push_back(item);
    }
    if (!applyParts(parsed, items)) return kExitUsage;
    BLSaveRequest request;
    request.factor = factor;
    request.choices.fastCut = fastCut;
    if (audio) {
        request.tool = ToolIdentifier::AudioJoiner;
        request.isAudio = true;
        request.record = audio_recipes::wholeRecord(audio_recipes::joinedComposition(items));
    } else {
        request.tool = ToolIdentifier::VideoJoiner;
        request.record = video_recipes::joinerRecord(video_recipes::joinedComposition(items));
    }
    // The first input names the whole job in its progress and error lines.
    return finish(request, parsed.positional.first(), output, extension, parsed);
}

int runMix(const QStringList& args) {
    ParsedArgs parsed;
    if (!parse(args, {}, {"--length"}, parsed)) return kExitUsage;
    const QString length = parsed.value("--length");
    if (!length.isEmpty() && length != "longest" && length != "shortest")
        return usageError("--length takes longest or shortest");
    if (parsed.positional.isEmpty() || parsed.positional.size() > 4)
        return usageError("mix takes 2 to 4 input files");
    QString output;
    std::optional<std::string> extension;
    if (!outputOf(parsed, output, extension)) return kExitUsage;
    std::vector<std::shared_ptr<BLModel>> models;
    for (const auto& path : parsed.positional) {
        auto item = openItem(path, BLModelType::audio);
        if (!item) return kExitFailed;
        models.push_back(item);
    }
    BLSaveRequest request;
    request.tool = ToolIdentifier::AudioMixer;
    request.isAudio = true;
    // --length shortest passes 1; anything else, including no --length, passes 0.
    const auto mixed = audio_recipes::mixedAsset(models, length == "shortest" ? 1 : 0);
    BLError error;
    if (!audio_recipes::mixerRecord(models, mixed, request.record, &error))
        return reportError(parsed.positional.first(), error);
    return finish(request, parsed.positional.first(), output, extension, parsed);
}

}  // namespace

int runExportCommand(const QString& name, const QStringList& args) {
    // Each name goes to the runner that shares its argument handling. runCommand sends a name here
    // only when exportCommandNames lists it, so both lists must agree.
    if (name == "trim" || name == "crop" || name == "speed") return runMovieCommand(name, args);
    if (name == "extract-audio" || name == "audio-trim") return runSoundCommand(name, args);
    if (name == "join" || name == "audio-join") return runJoin(name, args);
    if (name == "mix") return runMix(args);
    return usageError(QStringLiteral("unknown command %1").arg(name));
}

QStringList exportCommandNames() {
    return {"trim", "extract-audio", "crop", "speed", "join", "audio-join", "audio-trim", "mix"};
}

}  // namespace brindle::cli
