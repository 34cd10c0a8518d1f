#pragma once

#include <QImage>
#include <QSizeF>

#include <memory>
#include <optional>

#include "Asset.h"
#include "BLError.h"
#include "MediaTime.h"
#include "StopToken.h"

namespace brindle {

// Still pictures of the first video track of an asset (a file or a
// composition). A generator keeps its decoder between requests, so a series
// of increasing times decodes each stretch of the file once; a request far
// ahead or behind starts again from the nearest earlier key frame. One thread
// uses a generator at a time.
class ImageGenerator {
  public:
    explicit ImageGenerator(std::shared_ptr<const Asset> asset);
    ~ImageGenerator();
    ImageGenerator(const ImageGenerator&) = delete;
    ImageGenerator& operator=(const ImageGenerator&) = delete;
    ImageGenerator(ImageGenerator&&) noexcept;
    ImageGenerator& operator=(ImageGenerator&&) noexcept;

    // Pictures larger than this are scaled down, aspect kept, to fit; they are
    // never scaled up. A zero width or height leaves that side free; the empty
    // size (the default) keeps the picture's own size.
    QSizeF maximumSize;
    // Turn the picture upright through the track's preferred transform first
    // (the size limit then applies to the upright picture).
    bool appliesPreferredTrackTransform = false;
    // How far before / after the asked time the returned picture may lie. The
    // infinite default accepts the first picture decoding reaches (the key
    // frame at or before the time); zero gives the picture on screen at the
    // time exactly.
    MediaTime requestedTimeToleranceBefore = MediaTime::positiveInfinity();
    MediaTime requestedTimeToleranceAfter = MediaTime::positiveInfinity();
    // A request in progress gives up (a null image, no error) once this is
    // requested; so do the file's blocking reads.
    StopToken stopToken;

    // The picture at `time` (RGB32). A time at or past the track's last
    // picture gives that last picture. On failure: a null image, with `error`
    // saying why. `actualTime`, when given, receives the picture's time.
    QImage copyImageAtTime(const MediaTime& time, MediaTime* actualTime = nullptr,
                           std::optional<BLError>* error = nullptr);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace brindle
