#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <QThreadPool>

#include <functional>
#include <map>
#include <memory>

#include "MediaTime.h"
#include "PlaybackClock.h"
#include "PlayerItem.h"
#include "SoundOutput.h"
#include "VideoSink.h"

namespace brindle {

class DecoderShelf;
class PlayerPipeline;

// Plays one item at a time: its sound through a sound output, its pictures to
// a video sink. Used on the GUI thread; decoding runs ahead on the player's
// own threads and nothing here waits for it.
//
// One clock: the sound output's played frames while the item has sound, a
// steady clock otherwise. Every seek, rate change or new item starts a fresh
// pipeline at the new position, and the old one is torn down off this thread.
class Player : public QObject {
    Q_OBJECT
    Q_PROPERTY(double rate READ rate WRITE setRate NOTIFY rateChanged)
    Q_PROPERTY(
        TimeControlStatus timeControlStatus READ timeControlStatus NOTIFY timeControlStatusChanged)

  public:
    enum class TimeControlStatus { Paused, WaitingToPlayAtSpecifiedRate, Playing };
    Q_ENUM(TimeControlStatus)

    using TimeObserver = std::function<void(const MediaTime&)>;
    using TimeObserverToken = int;

    explicit Player(QObject* parent = nullptr);
    explicit Player(const QUrl& url, QObject* parent = nullptr);
    explicit Player(std::shared_ptr<PlayerItem> item, QObject* parent = nullptr);
    ~Player() override;

    // The output sound goes to. Without one set, the default output is made
    // the first time an item with sound plays.
    void setSoundOutput(std::unique_ptr<SoundOutput> output);
    SoundOutput* soundOutput() const { return output_.get(); }

    // What the clock reads while an item without sound plays (with sound,
    // the output's played frames keep the time): the steady clock unless a
    // test hands in one it steps. Takes effect from the next seek or item.
    void setTimeSource(TimeSource time) { time_ = std::move(time); }

    // Where pictures go; null for none. The sink must outlive its use here.
    void setVideoSink(VideoSink* sink);
    VideoSink* videoSink() const { return sink_; }

    const std::shared_ptr<PlayerItem>& currentItem() const { return item_; }
    // Any time, playing or not: playback carries on with the new item from its
    // own current time at the same rate.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

    // The rate asked for: 0 paused, 1 normal, 2 twice as fast. Negative rates
    // (playing backwards) are not supported and pause.
    double rate() const { return rate_; }
    void setRate(double rate);
    void play() { setRate(defaultRate_); }
    void pause() { setRate(0); }
    // Starts at once, without waiting for enough to be rendered ahead.
    void playImmediatelyAtRate(double rate);
    TimeControlStatus timeControlStatus() const { return status_; }

    MediaTime currentTime() const;
    // Moves to `time` (clamped to the item). The position lands within the
    // tolerances: on the keyframe nearest `time` when one lies within them
    // (quick), otherwise on `time` exactly; zero tolerances always land on
    // `time`. The completion runs on this thread once the picture there is
    // shown (true), or when another seek or item replaced this one first (false).
    void seekToTime(const MediaTime& time, const MediaTime& toleranceBefore,
                    const MediaTime& toleranceAfter, std::function<void(bool)> completion = {});
    // Lands on `time` exactly: the tools' seeks show the frame at a cut.
    void seekToTime(const MediaTime& time, std::function<void(bool)> completion = {});

    // Calls `observer` on this thread every `interval` of item time while
    // playing, and when playback starts, stops or jumps.
    TimeObserverToken addPeriodicTimeObserver(const MediaTime& interval, TimeObserver observer);
    void removeTimeObserver(TimeObserverToken token);

    // Looks at the clock now: starts playing once enough is rendered, ends
    // at the end time, tells the periodic observers. The player's own timer
    // calls it every few milliseconds; a test that steps time calls it after
    // each step.
    void checkClock();

  signals:
    void rateChanged();
    void timeControlStatusChanged();

  private:
    friend class PlayerItem;
    struct Observer {
        MediaTime interval;
        TimeObserver callback;
        int64_t lastSlot = -1;  // the interval multiple seen last
        MediaTime lastTime;     // the time reported last
    };
    struct PendingSeek {
        uint64_t serial = 0;
        std::function<void(bool)> completion;
    };

    void init();
    // Playback from `start`, or from a keyframe within [earliest, latest]
    // when that window is wider.
    void rebuild(const MediaTime& start, const MediaTime& earliest = MediaTime::invalid(),
                 const MediaTime& latest = MediaTime::invalid());
    void retire();
    void applyRate(double rate, bool immediately);
    void setStatus(TimeControlStatus status);
    void startPlaying();
    void finishAtEnd();
    void notifyObservers(bool force);
    void itemEndChanged(PlayerItem* item);
    void itemRenderingChanged(PlayerItem* item);
    void cancelPendingSeeks();
    SoundOutput* ensureOutput();

    // Everything below belongs to the GUI thread; the pipelines' threads only
    // reach it through queued calls that check serial_.
    std::shared_ptr<PlayerItem> item_;
    std::unique_ptr<SoundOutput> output_;
    VideoSink* sink_ = nullptr;
    std::unique_ptr<PlayerPipeline> pipeline_;
    // The current item's open decoders, handed from pipeline to pipeline.
    std::shared_ptr<DecoderShelf> shelf_;
    TimeSource time_;
    uint64_t serial_ = 0;  // bumped by every new pipeline: stale events are dropped
    double rate_ = 0;
    double defaultRate_ = 1.0;
    bool immediate_ = false;  // the current play started without waiting
    TimeControlStatus status_ = TimeControlStatus::Paused;
    std::map<TimeObserverToken, Observer> observers_;
    TimeObserverToken nextToken_ = 1;
    std::vector<PendingSeek> pendingSeeks_;
    QTimer timer_;
    // Tears retired pipelines down, one at a time, off the GUI thread.
    QThreadPool reaper_;
};

}  // namespace brindle
