/*
 * Runs the ffprobe tool, and for one check a GStreamer pipeline, through runProcess, and turns
 * what they print into numbers that tests compare against. ffprobe() parses the -show_format
 * -show_streams JSON into one object. The readers over that object return NaN, 0 or an empty
 * object when a field is missing or unreadable, so callers can compare without checking first.
 * probePacketEnds and probeKeyframeTimes run their own per-packet CSV listings.
 * secondDecoderPictures reads the codec and size from ffprobe first, then counts the raw frames
 * GStreamer writes to stdout.
 */
#include "Probe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Fixtures.h"

namespace brindle::test {

// ffprobe writes many numbers as JSON strings ("duration": "3.000000").
double probeNumber(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double d = value.toString().toDouble(&ok);
        if (ok) return d;
    }
    // NaN rather than 0, so a missing value fails any comparison instead of passing as zero.
    return std::numeric_limits<double>::quiet_NaN();
}

double probeRational(const QJsonValue& value) {
    // "30000/1001" splits into two parts and gives about 29.97; anything without exactly one slash
    // gives 0.
    const QStringList parts = value.toString().split('/');
    if (parts.size() != 2) return 0;
    const double den = parts[1].toDouble();
    // A zero denominator gives 0 instead of dividing by it.
    return den != 0 ? parts[0].toDouble() / den : 0;
}

double probeTolerance(const QJsonObject& probe) {
    const QJsonObject video = probeStream(probe, "video");
    // Video is checked first, so a file with both kinds of stream uses one frame: "25/1" gives
    // 0.04 s. Sound alone at 48000 Hz gives 1024/48000, about 0.0213 s.
    if (!video.isEmpty()) return 1.0 / probeRational(video.value("avg_frame_rate"));
    return 1024.0 / probeNumber(probeStream(probe, "audio").value("sample_rate"));
}

QJsonObject ffprobe(const std::string& path) {
    const ProcessResult r = runProcess(
        "ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
    // A failed run or unparseable output both give an empty object, and every reader here then
    // returns its fallback.
    if (r.exitCode != 0) return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
    return doc.object();
}

double probeDuration(const QJsonObject& probe) {
    return probeNumber(probe.value("format").toObject().value("duration"));
}

int probeStreamCount(const QJsonObject& probe, const char* codecType) {
    int count = 0;
    for (const QJsonValue& stream : probe.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == QLatin1String(codecType)) ++count;
    return count;
}

QJsonObject probeStream(const QJsonObject& probe, const char* codecType, int n) {
    for (const QJsonValue& stream : probe.value("streams").toArray()) {
        const QJsonObject s = stream.toObject();
        // n is counted down only on matching streams, and is tested before the decrement. So n = 1
        // skips the first stream of the type and returns the second, whatever streams of other
        // types lie between them.
        if (s.value("codec_type").toString() == QLatin1String(codecType) && n-- == 0) return s;
    }
    return {};
}

double probeRotation(const QJsonObject& stream) {
    for (const QJsonValue& entry : stream.value("side_data_list").toArray()) {
        const QJsonObject sideData = entry.toObject();
        // Only the display-matrix entry carries a rotation; other side-data entries are passed
        // over.
        if (sideData.value("side_data_type").toString() == QLatin1String("Display Matrix"))
            return probeNumber(sideData.value("rotation"));
    }
    return 0;
}

std::map<int, double> probePacketEnds(const std::string& path) {
    const ProcessResult r = runProcess(
        "ffprobe", {"-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time",
                    "-of", "csv=p=0", path});
    std::map<int, double> ends;
    if (r.exitCode != 0) return ends;
    for (const QString& line : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts)) {
        // Side data, when a packet has some, follows the three fields asked for.
        const QStringList fields = line.split(',');
        // Lines with fewer than three fields are skipped.
        if (fields.size() < 3) continue;
        bool indexOk = false, ptsOk = false;
        const int index = fields[0].toInt(&indexOk);
        const double pts = fields[1].toDouble(&ptsOk);
        // A packet without a readable index or pts is dropped, so a stream none of whose packets
        // has a time never enters the map.
        if (!indexOk || !ptsOk) continue;
        bool durationOk = false;
        const double duration = fields[2].toDouble(&durationOk);
        // A missing or unreadable duration counts as zero, so that packet ends at its pts.
        const double end = pts + (durationOk ? duration : 0);
        // The first packet of a stream inserts its end; later ones can only raise it, whatever
        // order they are listed in. For example, pts 1.00 with duration 0.04, then pts 0.96 with
        // duration 0.04, leaves 1.04.
        const auto [at, fresh] = ends.try_emplace(index, end);
        if (!fresh) at->second = std::max(at->second, end);
    }
    return ends;
}

double probeStartTime(const QJsonObject& probe) {
    const double start = probeNumber(probe.value("format").toObject().value("start_time"));
    // An absent start_time reads as NaN and becomes 0.
    return std::isnan(start) ? 0 : start;
}

std::vector<double> probeKeyframeTimes(const std::string& path) {
    // Packet times are on the file's own clock; subtracting the format start puts them on the
    // asset's timeline. A pts of 1.4 with a start of 1.4 gives 0.
    const double origin = probeStartTime(ffprobe(path));
    const ProcessResult r =
        runProcess("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                               "packet=pts_time,flags", "-of", "csv=p=0", path});
    // A failing ffprobe records a nonfatal test failure, and the function carries on with whatever
    // was printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<double> times;
    for (const QString& line : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts))
        if (line.section(',', 1, 1).startsWith('K'))
            times.push_back(line.section(',', 0, 0).toDouble() - origin);
    // Packets are listed in stream order, which can differ from presentation order when frames are
    // reordered, so the times are sorted.
    std::sort(times.begin(), times.end());
    return times;
}

int secondDecoderPictures(const std::string& path) {
    const QJsonObject video = probeStream(ffprobe(path), "video");
    const bool hevc = video.value("codec_name").toString() == "hevc";
    // The extension picks the demuxer: .mkv and .webm go to matroskademux, anything else to
    // qtdemux.
    const bool matroska = path.size() > 4 && (path.substr(path.size() - 4) == ".mkv" ||
                                              path.substr(path.size() - 5) == ".webm");
    // -q keeps gst-launch quiet, so stdout (fdsink fd=1) carries only the decoded frame bytes.
    const std::vector<std::string> args = {"-q",
                                           "filesrc",
                                           "location=" + path,
                                           "!",
                                           matroska ? "matroskademux" : "qtdemux",
                                           "!",
                                           hevc ? "h265parse" : "h264parse",
                                           "!",
                                           hevc ? "libde265dec" : "openh264dec",
                                           "!",
                                           "videoconvert",
                                           "!",
                                           "video/x-raw,format=I420",
                                           "!",
                                           "fdsink",
                                           "fd=1"};
    // The third argument is the 60000 ms limit the header describes.
    const ProcessResult r = runProcess("gst-launch-1.0", args, 60000);
    if (r.exitCode != 0) return -1;
    // I420 rounds odd sizes up to whole chroma samples.
    const size_t w = size_t(video.value("width").toInt() + 1) / 2 * 2;
    const size_t h = size_t(video.value("height").toInt() + 1) / 2 * 2;
    // I420 holds a full luma plane plus two quarter-size chroma planes. 1920x1080 gives 3110400
    // bytes per frame, and 1279x719 is first rounded to 1280x720.
    const size_t frame = w * h * 3 / 2;
    // Integer division counts whole frames only, so a partial trailing frame is not counted; a
    // zero frame size (no width or height reported) gives -1.
    return frame ? int(r.out.size() / frame) : -1;
}

}  // namespace brindle::test
