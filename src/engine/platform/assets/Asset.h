#pragma once

#include <QSizeF>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MediaTime.h"

struct AVFormatContext;

namespace brindle {

enum class MediaType { Video, Audio };

// "video" or "audio".
const char* mediaTypeName(MediaType type);

// One track of an asset as the tools see it.
struct AssetTrack {
    int32_t trackID = 0;
    MediaType mediaType = MediaType::Video;
    TimeRange timeRange;  // on the asset's timeline
    std::string codec;    // the media library's codec name ("h264", "aac", ...)

    // Video: the coded picture, before the preferred transform.
    QSizeF naturalSize;
    // Maps natural-picture coordinates (top-left origin, y down) to the upright
    // picture the user should see.
    QTransform preferredTransform;
    // The display matrix's rotation in degrees counterclockwise, the way ffprobe
    // reports it (0 when the file has none).
    double rotationDegrees = 0;
    double nominalFrameRate = 0;
    // Pictures coded as two fields, and which of them shows first.
    enum class Fields { Progressive, TopFirst, BottomFirst };
    Fields fields = Fields::Progressive;

    // Audio.
    int sampleRate = 0;
    int channelCount = 0;
    // The samples the stream carries without loss (PCM, or a lossless coder
    // such as FLAC or ALAC): their width in bits and whether they are floating
    // point. 0 bits for lossy codecs, whose samples have no such width.
    int losslessBits = 0;
    bool losslessFloat = false;

    // For a track of a file: the stream that holds it.
    int streamIndex = -1;

    // The size of the upright picture (natural size through the transform).
    QSizeF presentationSize() const;
};

// Something with tracks on a timeline that can be read: an opened file or a
// composition of pieces of files. Immutable assets may be shared across threads.
class Asset {
  public:
    virtual ~Asset() = default;

    virtual MediaTime duration() const = 0;
    virtual std::vector<AssetTrack> tracks() const = 0;
    virtual bool isReadable() const = 0;
    virtual bool isExportable() const = 0;
    // Every media file this asset reads from, as absolute paths.
    virtual std::vector<std::string> sourceFiles() const = 0;

    std::vector<AssetTrack> tracksWithMediaType(MediaType type) const;
    std::optional<AssetTrack> trackWithID(int32_t trackID) const;
};

// A media file, probed once when it is opened. Opening never fails: a file
// that cannot be used is an asset that is not readable, with `loadError`
// saying why.
class FileAsset final : public Asset, public std::enable_shared_from_this<FileAsset> {
  public:
    static std::shared_ptr<FileAsset> open(const std::string& path);
    // Probes a media file held in memory (the bytes are read during the call
    // only), through an I/O context of its own. `nameHint`, a file name, helps
    // the format guess where the bytes say little. Such an asset describes its
    // tracks, but no file lies behind it: its path and source files are empty
    // and it is not exportable.
    static std::shared_ptr<FileAsset> openMemory(std::span<const uint8_t> bytes,
                                                 const std::string& nameHint = {});

    MediaTime duration() const override { return duration_; }
    std::vector<AssetTrack> tracks() const override { return tracks_; }
    // The same tracks, without a copy; they live as long as the asset.
    const std::vector<AssetTrack>& trackList() const { return tracks_; }
    bool isReadable() const override { return readable_; }
    bool isExportable() const override { return readable_ && !path_.empty(); }
    std::vector<std::string> sourceFiles() const override {
        return path_.empty() ? std::vector<std::string>{} : std::vector<std::string>{path_};
    }

    const std::string& path() const { return path_; }
    const std::string& loadError() const { return loadError_; }
    // The demuxer's name ("mov,mp4,m4a,3gp,3g2,mj2", "wav", ...).
    const std::string& formatName() const { return formatName_; }
    // The file's own timestamp of asset time zero: readers subtract it so that
    // every asset starts at 0 whatever its container's first timestamp.
    const MediaTime& timelineOrigin() const { return timelineOrigin_; }

  private:
    FileAsset() = default;
    void probe();
    // Reads the stream layout of `ctx`, opened on this asset's file or bytes.
    void probeOpened(AVFormatContext* ctx);

    std::string path_;
    std::string loadError_;
    std::string formatName_;
    bool readable_ = false;
    MediaTime duration_ = MediaTime::zero();
    MediaTime timelineOrigin_ = MediaTime::zero();
    std::vector<AssetTrack> tracks_;
};

}  // namespace brindle
