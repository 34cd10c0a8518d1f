/*
 * Describes each file named on the command line as the tools would open it: its duration and
 * tracks as text on stdout or, with --json, as JSON. The JSON form also lists the file extensions
 * of the output types offered for video and audio saves of the file. A file that fails to open is
 * reported and the rest are still described. The exit status is the last failure's code, or
 * kExitOk when every file opened.
 */
#include "InfoCommand.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

#include "BLModel.h"
#include "BLUnitKit.h"
#include "CliCommon.h"

namespace brindle::cli {

namespace {

QJsonObject trackJson(const AssetTrack& t) {
    QJsonObject o{
        {"id", t.trackID},
        {"type", mediaTypeName(t.mediaType)},
        {"start", t.timeRange.start.seconds()},
        {"duration", t.timeRange.duration.seconds()},
        {"codec", QString::fromStdString(t.codec)},
    };
    // Video tracks get size, rotation and frame rate. Every other media type is described with a
    // sample rate and a channel count.
    if (t.mediaType == MediaType::Video) {
        o["width"] = static_cast<int>(t.naturalSize.width());
        o["height"] = static_cast<int>(t.naturalSize.height());
        o["rotation"] = t.rotationDegrees;
        o["frame_rate"] = t.nominalFrameRate;
    } else {
        o["sample_rate"] = t.sampleRate;
        o["channels"] = t.channelCount;
    }
    return o;
}

void printText(const QString& path, const Asset& asset) {
    const double seconds = asset.duration().seconds();
    std::printf("%s\n  duration %.3f s\n", qPrintable(path), seconds);
    for (const auto& t : asset.tracks()) {
        if (t.mediaType == MediaType::Video) {
            // The size is truncated to whole pixels, as in the JSON.
            std::printf("  track %d: video %s %dx%d, %.3f fps, rotation %g, %.3f s from %.3f s\n",
                        t.trackID, t.codec.c_str(), static_cast<int>(t.naturalSize.width()),
                        static_cast<int>(t.naturalSize.height()), t.nominalFrameRate,
                        t.rotationDegrees, t.timeRange.duration.seconds(),
                        t.timeRange.start.seconds());
        } else {
            std::printf("  track %d: audio %s %d Hz, %d channels, %.3f s from %.3f s\n", t.trackID,
                        t.codec.c_str(), t.sampleRate, t.channelCount,
                        t.timeRange.duration.seconds(), t.timeRange.start.seconds());
        }
    }
}

QJsonObject infoJson(const QString& path, const BLModel& model) {
    QJsonArray tracks;
    for (const auto& t : model.asset->tracks()) tracks.append(trackJson(t));
    // Called with false for the video save types and with true for the audio ones.
    auto extensions = [&](bool isAudio) {
        QJsonArray list;
        for (const auto& type : BLUnitKit::outputFileTypes(model.asset, isAudio))
            list.append(QString::fromStdString(BLUnitKit::fileExtension(type)));
        return list;
    };
    // The JSON duration comes from the model, while the text form prints the asset's own duration.
    return QJsonObject{{"file", QFileInfo(path).absoluteFilePath()},
                       {"duration", model.duration},
                       {"tracks", tracks},
                       {"video_formats", extensions(false)},
                       {"audio_formats", extensions(true)}};
}

}  // namespace

int runInfo(const QStringList& args) {
    ParsedArgs parsed;
    // --json is the only flag, and no option takes a value.
    if (!parseArgs(args, {"--json"}, {}, parsed)) return kExitUsage;
    if (parsed.positional.isEmpty())
        return usageError(QStringLiteral("info takes one or more files"));
    const bool json = parsed.has("--json");
    int status = kExitOk;
    QJsonArray objects;
    for (const QString& path : parsed.positional) {
        BLError error;
        // The same creation the tools run on a dropped file, so the same files fail.
        auto model = BLModel::create(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()),
                                     BLModelType::video, false, &error);
        if (!model) {
            // The others are still described.
            status = reportError(path, error);
            continue;
        }
        if (json)
            objects.append(infoJson(path, *model));
        else
            printText(path, *model->asset);
    }
    // If every file failed, nothing goes to stdout. The choice depends on how many files were
    // named, not how many opened, so naming two files where only one opens still gives an array of
    // one.
    if (json && !objects.isEmpty()) {
        // One file gives its object, several an array of them.
        const QJsonDocument document = parsed.positional.size() == 1
                                           ? QJsonDocument(objects.first().toObject())
                                           : QJsonDocument(objects);
        std::fputs(document.toJson(QJsonDocument::Indented).constData(), stdout);
    }
    return status;
}

}  // namespace brindle::cli
