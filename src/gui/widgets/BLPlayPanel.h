#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "BLModel.h"
#include "BLPlayer.h"
#include "BLSliderView.h"
#include "KTPlayStatus.h"
#include "MediaTime.h"

namespace Ui {
class BLPlayPanel;
}

namespace brindle {

class BLAudioAdvancedPlayer;
class PlayerView;
class Timer;

// The sheet in which the user adjusts the part of one item: it plays the part
// in a loop (a movie in its picture view, a sound with the moving bars) and
// moves its start and end with a range slider. Created once per media browser
// and reused for every item.
class BLPlayPanel : public QDialog, public BLSliderViewDelegete {
    Q_OBJECT
    Q_PROPERTY(QString start READ start NOTIFY startChanged)
    Q_PROPERTY(QString end READ end NOTIFY endChanged)
    Q_PROPERTY(QString duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool isPlayAudio READ isPlayAudio WRITE setPlayAudio)
    Q_PROPERTY(bool isSliderSeek READ isSliderSeek WRITE setSliderSeek)

  public:
    explicit BLPlayPanel(QWidget* parent = nullptr);
    ~BLPlayPanel() override;

    BLSliderView* sliderView() const;
    PlayerView* defaultPlayView() const;
    BLAudioAdvancedPlayer* audioPlayView() const;
    // The panel's player, made on first use.
    BLPlayer* player();

    QString start() const;
    QString end() const;
    QString duration() const;
    QString current() const;
    double progress() const { return progress_; }
    bool isPlayAudio() const { return isPlayAudio_; }
    // Shows the bars (sound) or the picture (movie).
    void setPlayAudio(bool on);
    bool isSliderSeek() const { return isSliderSeek_; }
    void setSliderSeek(bool on) { isSliderSeek_ = on; }
    KTPlayStatus status() const { return status_; }
    std::optional<MediaTime> currentTime() const { return currentTime_; }
    TimeRange playRange() const { return playRange_; }
    const std::shared_ptr<BLModel>& model() const { return model_; }

    // Plays the part of `item` (its file at `url`) in a loop.
    void loadItem(const QUrl& url, std::shared_ptr<BLModel> item);
    // The range slider moved a handle.
    void sliderViewRangeChanged(const TimeRange& range, int selectFlag) override;
    // Plays on after a burst of handle moves has settled.
    void resume();
    bool isResumePending() const;

    // Close, Escape and the title bar's close all end here: playback stops at
    // once, and nothing resumes it later.
    void done(int result) override;

  signals:
    void startChanged();
    void endChanged();
    void durationChanged();
    void currentChanged();
    void progressChanged();

  private:
    void applyRange(std::optional<TimeRange> range, int movedHandle);
    void setCurrentTime(std::optional<MediaTime> time);
    void refreshProgress();
    void announceLabels();
    void connectItemEnd();
    void seekFromPositionBar(int value);

    std::unique_ptr<Ui::BLPlayPanel> ui_;
    std::unique_ptr<BLPlayer> player_;
    std::unique_ptr<Timer> resumeTimer_;
    std::shared_ptr<BLModel> model_;
    KTPlayStatus status_;
    std::optional<MediaTime> currentTime_;
    TimeRange playRange_ = TimeRange::zero();
    double progress_ = 0;
    bool isPlayAudio_ = false;
    bool isSliderSeek_ = false;
    QMetaObject::Connection itemEnd_;
};

}  // namespace brindle
