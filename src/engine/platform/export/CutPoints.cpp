/*
 * Lists the timeline times of a picture track's clean, shown keyframes by scanning its packets
 * with scanPictures. An unsupported codec, a turned picture, an unreadable file or a failed scan
 * yields an empty list.
 */
#include "CutPoints.h"

#include <algorithm>
#include <string>

#include "SmartCutPlan.h"

namespace brindle {

std::vector<MediaTime> cutPoints(const FileAsset& file, const AssetTrack& track,
                                 const StopToken& stop) {
    if (track.codec != "h264" && track.codec != "hevc") return {};
    if (!track.preferredTransform.isIdentity()) return {};
    ff::FormatInput in;
    std::string failed;
    if (ff::openStreamReader(file.path(), track.streamIndex, stop, in, failed) < 0) return {};
    ScannedStream scan;
    const AVCodecID codec = track.codec == "h264" ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    // Any nonzero result from the scan discards the whole list, so a partial scan gives no points.
    if (scanPictures(in.get(), track.streamIndex, codec, stop, scan)) return {};
    const AVRational tb = in->streams[track.streamIndex]->time_base;
    std::vector<MediaTime> points;
    for (const ScannedPacket& p : scan.packets) {
        if (!p.clean || !p.shown) continue;
        // With pts 9000 in a 1/90000 time base and a timeline origin of 0.1 s, the point is at 0.
        // Times before the origin are left out.
        const MediaTime at = MediaTime(p.pts * tb.num, tb.den) - file.timelineOrigin();
        if (at >= MediaTime::zero()) points.push_back(at);
    }
    // Packets come in file order, which need not be the order pictures show in.
    std::sort(points.begin(), points.end());
    return points;
}

}  // namespace brindle
