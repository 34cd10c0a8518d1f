#pragma once

#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BLBool.h"
#include "BLError.h"
#include "BLUnitPars.h"
#include "Composition.h"
#include "VideoComposition.h"

namespace brindle {

// The export engine every movie and sound file goes through. Stateless.
class BLUnitKit {
  public:
    using Progress = std::function<void(float)>;
    using Completion = std::function<void(std::optional<BLError>)>;

    // Sound (or pass-through) export: preset M4A for m4a, pass-through
    // otherwise; sound played faster or slower is resampled. Returns at once;
    // `progress` runs on a background thread about every 10 ms with the
    // session's value, `completion` once.
    static void exportMedia(const BLUnitPars& pars, std::shared_ptr<BLBool> stop, Progress progress,
                            Completion completion);
    // Movie export at the highest quality, through the record's video
    // composition; progress is scaled to at most 0.996.
    static void exportVideo(const BLUnitPars& pars, std::shared_ptr<BLBool> stop, Progress progress,
                            Completion completion);

    static std::optional<VideoComposition> makeVideoComposition(const BLUnitPars& pars);
    // The picture size a movie export asks for at `factor` from the upright
    // picture size (at 1.0 the picture keeps its own size, which is the same);
    // the encoder then rounds it to even pixels (evenSize).
    static QSizeF renderSize(const QSizeF& uprightSize, double factor);
    // The sound tracks of `asset` at their own times; null with `error` (4098)
    // when it has none or every one of them is empty.
    static std::shared_ptr<Composition> makeAudioComposition(
        const std::shared_ptr<const Asset>& asset, BLError* error = nullptr);
    static std::vector<FileType> outputFileTypes(const std::shared_ptr<const Asset>& asset,
                                                 bool isAudio);
    static std::string fileExtension(const FileType& type);
    static FileType fileTypeForExtension(const std::optional<std::string>& extension);
    // The upright picture size of the first video track; 1280 x 720 without one.
    static QSizeF videoSize(const Asset& asset);
    // The movie route's sound step: the asset to export and whether it was
    // replaced (mute, or a background sound laid end to end and cut at the end).
    static std::pair<std::shared_ptr<const Asset>, bool> prepareSoundtrack(
        const std::shared_ptr<const Asset>& asset, const BLUnitPars& pars);

    static const BLError& exportFailedError();  // 4097
    static BLError noAudioError();              // 4098
    static const BLError& wavRequiredError();   // 4356
    static const BLError& busyLoadingError();   // 4357

    static const std::vector<FileType>& videoOutputTypes();
    static const std::vector<FileType>& audioOutputTypes();
};

}  // namespace brindle
