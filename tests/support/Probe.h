#pragma once

#include <QJsonObject>

#include <map>
#include <string>
#include <vector>

namespace brindle::test {

// What the ffprobe tool says about a file: its -show_format -show_streams JSON.
// Empty object when ffprobe fails.
QJsonObject ffprobe(const std::string& path);

// Convenience readers over that JSON.
// A number ffprobe wrote as a number or a string; NaN when unreadable.
double probeNumber(const QJsonValue& value);
// "25/1" -> 25; 0 for "0/0" or anything unreadable.
double probeRational(const QJsonValue& value);
// How far our times may stray from ffprobe's: one video frame, or for sound
// alone one AAC-sized block of samples.
double probeTolerance(const QJsonObject& probe);
double probeDuration(const QJsonObject& probe);  // format duration in seconds
int probeStreamCount(const QJsonObject& probe, const char* codecType);  // "video" / "audio"
// The n-th stream of a type (0-based), or an empty object.
QJsonObject probeStream(const QJsonObject& probe, const char* codecType, int n = 0);
// Display-matrix rotation as ffprobe reports it (0 when there is none).
double probeRotation(const QJsonObject& stream);

// Where each stream's packets end, by stream index: the latest pts + duration, in
// seconds on the file's own clock, of the packets ffprobe lists. Empty when ffprobe
// fails; a stream whose packets carry no time is missing.
std::map<int, double> probePacketEnds(const std::string& path);
// The file's first time (format start_time), which the asset's timeline starts at;
// 0 when ffprobe gives none.
double probeStartTime(const QJsonObject& probe);
// The times of the pictures ffprobe flags as keyframes in the first picture
// stream, less the file's start time, in order.
std::vector<double> probeKeyframeTimes(const std::string& path);

// How many pictures GStreamer's own decoder makes of a file's first picture
// stream: openh264dec for H.264, libde265dec for HEVC, behind its MP4 or
// Matroska reader; -1 when the pipeline fails or runs past a minute (a format
// the decoder does not play can stall it).
int secondDecoderPictures(const std::string& path);

}  // namespace brindle::test
