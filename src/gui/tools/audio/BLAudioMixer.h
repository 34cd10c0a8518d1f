#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>

#include "BLCommonRootViewController.h"
#include "BLPlayer.h"
#include "BLSingleSlider.h"
#include "Debouncer.h"
#include "MixerSlots.h"
#include "PreviewPlayer.h"

namespace brindle {

// Audio Mixer: up to four sounds laid on top of each other from time zero,
// previewed together and saved as one m4a. The result lasts as long as the
// longest file (`duration_index` 0) or the shortest (any other value). The
// preview plays the very asset Save exports: the engine's mix of the files,
// each at its own level, kept inside full scale.
//
// The view names its parts: "fileLabel1".."fileLabel4", "chooseButton1"..4,
// "clearButton1"..4, "clearAllButton", "durationBox" (Longest, Shortest),
// "single_slider", "controlBtn", "currentLabel", "durationLabel", "saveButton".
class BLAudioMixer : public BLCommonRootViewController, public BLSingleSliderDelegete {
    Q_OBJECT
    Q_PROPERTY(QString file1 READ file1 NOTIFY file1Changed)
    Q_PROPERTY(QString file2 READ file2 NOTIFY file2Changed)
    Q_PROPERTY(QString file3 READ file3 NOTIFY file3Changed)
    Q_PROPERTY(QString file4 READ file4 NOTIFY file4Changed)
    Q_PROPERTY(
        int duration_index READ duration_index WRITE setDuration_index NOTIFY duration_indexChanged)
    Q_PROPERTY(double player_progress_rate READ player_progress_rate WRITE setPlayer_progress_rate
                   NOTIFY player_progress_rateChanged)
    Q_PROPERTY(QString duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)

  public:
    explicit BLAudioMixer(QObject* parent = nullptr);
    ~BLAudioMixer() override;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::AudioMixer; }

    QString file1() const { return files_[0]; }
    QString file2() const { return files_[1]; }
    QString file3() const { return files_[2]; }
    QString file4() const { return files_[3]; }
    // Slot `slot` (1 to 4)'s label text.
    QString file(int slot) const;
    int duration_index() const { return duration_index_; }
    // A new length rule rebuilds the preview at once.
    void setDuration_index(int index);
    double player_progress_rate() const { return player_progress_rate_; }
    void setPlayer_progress_rate(double rate);
    QString duration() const { return duration_; }
    QString current() const { return current_; }

    const std::vector<std::shared_ptr<BLModel>>& models() const { return slots_.models(); }
    // The preview player, made on first use with its 1-second observer.
    BLPlayer* player();
    BLSingleSlider* single_slider() const { return single_slider_; }
    QAbstractButton* controlBtn() const { return controlBtn_; }

    void importURLs(const QList<QUrl>& urls) override;
    // Opens files chosen for slot `slot` (1 to 4) off the GUI thread.
    void openChosen(int slot, const QList<QUrl>& urls);
    // Space plays or pauses the mix; Left/Right step it 0.1 s (Shift: one
    // second); Home/End go to its ends.
    bool playerKey(int key, Qt::KeyboardModifiers modifiers) override;
    // Slots whose files have gone since they were chosen are emptied, and an
    // alert names the files; true when every file is still there.
    bool sourceStillThere() override;
    void performSave() override;
    void stopPreview() override;
    void singleSliderValueChanged(double value, BLSingleSlider* slider) override;

  public slots:
    void command_SAVE() override;
    // Slot n's button (1 to 4): the open panel for sound files, several at once.
    void choose_file(int slot);
    void choose_file1() { choose_file(1); }
    void choose_file2() { choose_file(2); }
    void choose_file3() { choose_file(3); }
    void choose_file4() { choose_file(4); }
    // Empties slot n (1 to 4), if it holds a file.
    void clear_file(int slot);
    void clear_file1() { clear_file(1); }
    void clear_file2() { clear_file(2); }
    void clear_file3() { clear_file(3); }
    void clear_file4() { clear_file(4); }
    void clear_all();
    // Pauses a playing preview; otherwise plays, from the start when less
    // than a second is left.
    void playAction();
    // The slider moved: pause, seek there, resume once the slider rests.
    void track_player_slider();

  signals:
    void file1Changed();
    void file2Changed();
    void file3Changed();
    void file4Changed();
    void duration_indexChanged();
    void player_progress_rateChanged();
    void durationChanged();
    void currentChanged();

  protected:
    BLRootView* createToolView() override;
    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void reset();
    void rebuildPreview();
    void setFile(int index, const QString& text);
    void setCurrent(const QString& text);
    void setDuration(const QString& text);
    void playerTick(const MediaTime& time);
    void showPlayState();

    PreviewPlayer player_{[this](const MediaTime& time) { playerTick(time); }};
    QPointer<BLSingleSlider> single_slider_;
    MixerSlots slots_;
    std::array<QString, MixerSlots::kSlotCount> files_;
    int duration_index_ = 0;
    Debouncer trackOperation;
    double player_progress_rate_ = 0;
    QString duration_;
    QString current_;
    QPointer<QAbstractButton> controlBtn_;
};

}  // namespace brindle
