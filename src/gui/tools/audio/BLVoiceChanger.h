#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AudioEngine.h"
#include "BLAudioRootViewController.h"
#include "BLSingleSlider.h"
#include "Debouncer.h"
#include "TimerSource.h"

class QAbstractButton;
class QLabel;

namespace brindle {

// Voice Changer: the selection of a sound played higher or lower and faster
// or slower, heard live through the tool's own sound graph (player →
// varispeed → time-pitch → mixer) while the sliders move, and saved as WAV
// through the engine's voice job, the one `brindle-cli voice` runs.
class BLVoiceChanger : public BLAudioRootViewController, public BLSingleSliderDelegete {
    Q_OBJECT
    Q_PROPERTY(int pitch READ pitch WRITE setPitch NOTIFY pitchChanged)
    Q_PROPERTY(int tempo READ tempo WRITE setTempo NOTIFY tempoChanged)

  public:
    // Semitones, and percent of speed change; 0 leaves the sound as it is.
    static constexpr int kMinPitch = -12, kMaxPitch = 12;
    static constexpr int kMinTempo = -50, kMaxTempo = 100;
    static constexpr int kPositionIntervalMs = 1000;

    // Where the sound graph plays; the default device unless set. Tests hand
    // in a stepped null output (and keep a tap on it).
    using OutputMaker = std::function<std::unique_ptr<SoundOutput>()>;
    static void setOutputMaker(OutputMaker maker);

    explicit BLVoiceChanger(QObject* parent = nullptr);
    ~BLVoiceChanger() override;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::VoiceChanger; }

    int pitch() const { return pitch_; }
    // Clamped to the slider's range; the slider, its value text and the
    // graph follow at once.
    void setPitch(int semitones);
    int tempo() const { return tempo_; }
    void setTempo(int percent);

    AudioEngine& engine() { return engine_; }
    AudioUnitVarispeed& speedControl() { return engine_.varispeed(); }
    AudioUnitTimePitch& pitchControl() { return engine_.timePitch(); }
    AudioPlayerNode& audioPlayer() { return engine_.playerNode(); }
    // The file the graph plays, when it could be opened.
    using AudioFile = OpenedSoundFile;
    const std::optional<AudioFile>& audioFile() const { return audioFile_; }
    // The stop flag of the pitch and rate stage. The voice job reads a single
    // flag in both of its stages, so this is the framework's stop flag: Stop
    // ends either stage, and it is cleared before each job.
    const std::shared_ptr<BLBool>& oc_stop() const { return stopCommand(); }

    BLSingleSlider* pitch_slider() const { return pitch_slider_; }
    BLSingleSlider* tempo_slider() const { return tempo_slider_; }
    // The play/stop button of this tool's own preview.
    QAbstractButton* playButton() const { return playButton_; }
    bool isPositionTimerRunning() const { return timer_ && timer_->isActive(); }

    void loadMedia(std::shared_ptr<BLModel> made, std::function<void()> completion = {}) override;
    void playSelection(float rate) override;
    void selectionChanged(const TimeRange& range, int handle) override;
    void refreshSelection(int handle) override;
    void stopPreview() override;
    void performSave() override;
    void singleSliderValueChanged(double value, BLSingleSlider* slider) override;

  public slots:
    void playAction() override;

  signals:
    void pitchChanged();
    void tempoChanged();

  protected:
    BLRootView* createToolView() override;
    void loadView() override;

  private:
    void startPositionTimer();
    void stopPositionTimer();
    void positionTick();
    // The whole file scheduled at load has been heard to its end.
    void playbackEnded(quint64 serial);
    void showPreviewState(bool playing);
    void startVoice(const QUrl& destination);

    static OutputMaker& outputMaker();

    // The graph outlives every callback it makes into this object: its
    // player's thread is joined when it goes, before the QObject does.
    AudioEngine engine_;
    std::optional<AudioFile> audioFile_;
    int pitch_ = 0;
    int tempo_ = 0;
    QPointer<BLSingleSlider> tempo_slider_;
    QPointer<BLSingleSlider> pitch_slider_;
    QPointer<QAbstractButton> playButton_;
    std::unique_ptr<Timer> timer_;
    Debouncer trackOperation;
    // Names the whole-file schedule whose end handler may still arrive; a
    // later schedule makes an earlier end handler stale.
    quint64 scheduleSerial_ = 0;
};

}  // namespace brindle
