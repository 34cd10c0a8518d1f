#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QUrl>

#include <memory>
#include <optional>

#include "Asset.h"
#include "BLError.h"
#include "MediaTime.h"
#include "TimePitchAlgorithm.h"
#include "VideoComposition.h"

namespace brindle {

class Player;

// One asset (a file or a composition) as a player plays it, with the settings
// that belong to it: where forward playback ends, how sound played at another
// rate keeps or changes its pitch, and the picture processing. Used on the GUI
// thread; shared between its owner and the player that plays it.
class PlayerItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

  public:
    enum class Status { Unknown, ReadyToPlay, Failed };
    Q_ENUM(Status)

    static std::shared_ptr<PlayerItem> create(std::shared_ptr<const Asset> asset);
    // Opens the file; an unreadable one gives an item that fails once played.
    static std::shared_ptr<PlayerItem> create(const QUrl& url);
    ~PlayerItem() override;

    const std::shared_ptr<const Asset>& asset() const { return asset_; }
    MediaTime duration() const;
    // The upright size of the picture; empty without one.
    QSizeF presentationSize() const;
    bool hasSound() const;

    // Unknown until a player has set the item up; Failed with `error()` when it
    // cannot be played.
    Status status() const { return status_; }
    const std::optional<BLError>& error() const { return error_; }

    // Forward playback stops here and the item reports its end. Invalid (the
    // default) means the end of the item.
    MediaTime forwardPlaybackEndTime() const { return forwardEnd_; }
    void setForwardPlaybackEndTime(const MediaTime& time);
    // The end forward playback stops at, as a time.
    MediaTime effectiveEndTime() const;

    TimePitchAlgorithm audioTimePitchAlgorithm() const { return algorithm_; }
    void setAudioTimePitchAlgorithm(TimePitchAlgorithm algorithm);

    // Picture processing as an export would apply it; none by default.
    const std::optional<VideoComposition>& videoComposition() const { return composition_; }
    void setVideoComposition(std::optional<VideoComposition> composition);

    // The playing time: the player's when one plays the item, otherwise where
    // it was left.
    MediaTime currentTime() const;
    // As the player's seek, when a player plays the item; otherwise the item
    // just remembers the time and the completion runs with false.
    void seekToTime(const MediaTime& time, const MediaTime& toleranceBefore,
                    const MediaTime& toleranceAfter, std::function<void(bool)> completion = {});

  signals:
    void statusChanged();
    // Playback reached the forward end time (or the item's end).
    void didPlayToEndTime();

  private:
    friend class Player;
    explicit PlayerItem(std::shared_ptr<const Asset> asset);
    void setStatus(Status status, std::optional<BLError> error);

    std::shared_ptr<const Asset> asset_;
    Status status_ = Status::Unknown;
    std::optional<BLError> error_;
    MediaTime forwardEnd_ = MediaTime::invalid();
    TimePitchAlgorithm algorithm_ = TimePitchAlgorithm::Spectral;
    std::optional<VideoComposition> composition_;
    MediaTime position_ = MediaTime::zero();  // where a player left it
    QPointer<Player> player_;                 // the player playing it, if any
};

}  // namespace brindle
