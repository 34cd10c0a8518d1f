#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "BLAudioRootViewController.h"
#include "BLPlayer.h"
#include "BLSingleSlider.h"
#include "PreviewPlayer.h"
#include "SoundJobs.h"

namespace brindle {

class BLAudioPlayerView;

// Noise Reduction: one WAV or MP3 file has its steady background noise
// removed as soon as it is loaded; the source and the cleaned sound can be
// heard in turn (one position slider, one play button, the version switch
// choosing which), and Save writes the cleaned sound as WAV. The reduction is
// the engine's, the one `brindle-cli denoise` runs, on the background pool.
class BLNoiseReduction : public BLAudioRootViewController, public BLSingleSliderDelegete {
    Q_OBJECT
    Q_PROPERTY(bool isplay_noise_reduced_audio READ isplay_noise_reduced_audio WRITE
                   set_isplay_noise_reduced_audio NOTIFY isplay_noise_reduced_audioChanged)
    Q_PROPERTY(double play_progress READ play_progress NOTIFY play_progressChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)

  public:
    enum class State {
        Empty,       // nothing loaded: the drop area
        Processing,  // the source is loaded, its cleaned version is being made
        Ready,       // both versions playable, Save enabled
        Failed,      // the cleaned version could not be made or opened
    };
    Q_ENUM(State)

    // Runs one reduction of `input` (a WAV or an MP3) on the engine's threads.
    // The default is the engine's reducer over the tool's work folder; tests
    // put their own around it.
    using ReduceRunner =
        std::function<void(const QUrl& input, std::shared_ptr<BLBool> stop,
                           SoundJobProgress progress, SoundJobCompletion completion)>;

    explicit BLNoiseReduction(QObject* parent = nullptr);
    ~BLNoiseReduction() override;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::NoiseReduction; }

    State state() const { return state_; }
    // A reduction (the MP3's conversion included) runs, or the cleaned
    // outline is still being drawn: a new import is refused.
    bool isBusy() const;
    bool isplay_noise_reduced_audio() const { return isplay_; }
    // Chooses the version the play button and the slider act on. Playing
    // carries on in the other version from the same time; paused, the other
    // version is moved to that time.
    void set_isplay_noise_reduced_audio(bool cleaned);
    double play_progress() const { return play_progress_; }

    // The cleaned version's player, made with the view.
    BLPlayer* player2();
    BLAudioPlayerView* reduceAudioView() const { return reduceAudioView_; }
    BLSingleSlider* progress_control_slider() const { return progress_control_slider_; }
    // The folder of "noise.wav" and "n_temp.wav".
    const QString& workFolder();

    void setReduceRunner(ReduceRunner runner) { reduceRunner_ = std::move(runner); }

    void importURLs(const QList<QUrl>& urls) override;
    bool acceptsImport() override;
    void performSave() override;
    // The file the user imported, not the WAV an MP3 was prepared as.
    QString saveSourceFile() const override;
    void stopPreview() override;
    void positionChanged(double fraction) override;
    void singleSliderValueChanged(double value, BLSingleSlider* slider) override;

  public slots:
    void playAction() override;

  signals:
    void isplay_noise_reduced_audioChanged();
    void play_progressChanged();
    void stateChanged();

  protected:
    BLRootView* createToolView() override;
    void loadView() override;
    void showPlayState() override;

  private:
    Player* selectedPlayer();
    void setPlayProgress(double fraction);
    void setState(State state);
    void player2Tick(const MediaTime& time);
    // Starts the reduction of `input`; an MP3's item comes once it is WAV.
    void startReduction(const QUrl& input, bool mp3);
    // The source as the tool's item, the cleaned view waiting for its sound.
    void enterProcessing();
    void loadConverted();
    void convertedOpened(const QUrl& wav, std::shared_ptr<BLModel> made, const BLError& error);
    void reductionEnded(quint64 job, const SoundJobOutcome& outcome);
    // The cleaned file, opened off the GUI thread, lands (or did not open).
    void resultOpened(quint64 job, std::shared_ptr<BLModel> cleaned, const BLError& error);
    void enterFailed();
    void saveTo(const QUrl& destination);

    ReduceRunner reduceRunner_;
    QString workFolder_;
    std::unique_ptr<NoiseReducer> reducer_;
    std::shared_ptr<BLBool> reduceStop_ = std::make_shared<BLBool>();
    QPointer<BLSingleSlider> progress_control_slider_;
    QPointer<BLAudioPlayerView> reduceAudioView_;
    QPointer<QAbstractButton> originalButton_;
    QPointer<QAbstractButton> cleanedButton_;
    QPointer<QAbstractButton> saveButton_;
    PreviewPlayer player2_{[this](const MediaTime& time) { player2Tick(time); }};
    std::shared_ptr<BLModel> cleaned_;
    bool isplay_ = false;
    double play_progress_ = 0;
    State state_ = State::Empty;

    // Where the reduction stands: none runs; its MP3 is still being converted;
    // the converted WAV is being opened (off the GUI thread); it reduces; its
    // converted file could not be opened, so its result will be dropped; its
    // cleaned file is being opened. Then its serial, the reduction's end when
    // it came before the converted file was open, and what the user imported
    // (the destination may not be it).
    enum class Run { None, Converting, OpeningConverted, Reducing, Abandoned, OpeningResult };
    Run run_ = Run::None;
    std::optional<SoundJobOutcome> endWhileOpening_;
    quint64 job_ = 0;
    QUrl original_;
    QUrl pendingOriginal_;
};

}  // namespace brindle
