#include "BLVoiceChanger.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>

#include <algorithm>
#include <cmath>

#include "BLAudioPlayerView.h"
#include "BLRootView.h"
#include "BLSliderView.h"
#include "Dialogs.h"
#include "SaveNames.h"
#include "SoundJobs.h"
#include "ui_BLVoiceChanger.h"

namespace brindle {

namespace {

// "+12", "0", "-5": the sign says which way the sound goes.
QString signedText(int value, const QString& unit = {}) {
    return (value > 0 ? QStringLiteral("+") : QString()) + QString::number(value) + unit;
}

}  // namespace

BLVoiceChanger::OutputMaker& BLVoiceChanger::outputMaker() {
    static OutputMaker maker;
    return maker;
}

void BLVoiceChanger::setOutputMaker(OutputMaker maker) {
    outputMaker() = std::move(maker);
}

BLVoiceChanger::BLVoiceChanger(QObject* parent)
    : BLAudioRootViewController(parent),
      engine_(outputMaker() ? outputMaker()() : nullptr),
      timer_(TimerSource::current().createTimer()) {
    timer_->setSingleShot(false);
    timer_->onTimeout = [this] { positionTick(); };
}

BLVoiceChanger::~BLVoiceChanger() {
    // A running job reports into this object's members: let it end first.
    finishBeforeQuit();
    trackOperation.cancel();
    timer_->stop();
    // End handlers still pending are dropped; the output stops pulling.
    audioPlayer().stop();
    engine_.stop();
}

BLRootView* BLVoiceChanger::createToolView() {
    return toolViewFrom<Ui::BLVoiceChanger>();
}

void BLVoiceChanger::loadView() {
    BLAudioRootViewController::loadView();
    BLRootView* root = view();
    pitch_slider_ = root->findChild<BLSingleSlider*>(QStringLiteral("pitch_slider"));
    tempo_slider_ = root->findChild<BLSingleSlider*>(QStringLiteral("tempo_slider"));
    for (BLSingleSlider* slider : {pitch_slider_.data(), tempo_slider_.data()})
        if (slider) slider->setDelegete(this);
    if (pitch_slider_) pitch_slider_->setDoubleValue(pitch_);
    if (tempo_slider_) tempo_slider_->setDoubleValue(tempo_);
    bindLabel("pitchLabel", &BLVoiceChanger::pitchChanged, [this] { return signedText(pitch_); });
    bindLabel("tempoLabel", &BLVoiceChanger::tempoChanged,
              [this] { return signedText(tempo_, QStringLiteral("%")); });
    playButton_ = root->findChild<QAbstractButton*>(QStringLiteral("controlBtn"));
    if (playButton_)
        connect(playButton_, &QAbstractButton::clicked, this, &BLVoiceChanger::playAction);
    showPreviewState(false);
}

void BLVoiceChanger::setPitch(int semitones) {
    const int kept = std::clamp(semitones, kMinPitch, kMaxPitch);
    // Heard in the running preview at once.
    pitchControl().setPitch(float(kept * 100));
    if (pitch_slider_ && pitch_slider_->doubleValue() != kept) pitch_slider_->setDoubleValue(kept);
    if (kept == pitch_) return;
    pitch_ = kept;
    emit pitchChanged();
}

void BLVoiceChanger::setTempo(int percent) {
    const int kept = std::clamp(percent, kMinTempo, kMaxTempo);
    speedControl().setRate(float(1.0 + kept * 0.01));
    if (tempo_slider_ && tempo_slider_->doubleValue() != kept) tempo_slider_->setDoubleValue(kept);
    if (kept == tempo_) return;
    tempo_ = kept;
    emit tempoChanged();
}

// Drags, keys and the wheel alike: the sliders move over whole values only.
void BLVoiceChanger::singleSliderValueChanged(double value, BLSingleSlider* slider) {
    const int whole = int(std::lround(value));
    if (slider == pitch_slider_)
        setPitch(whole);
    else if (slider == tempo_slider_)
        setTempo(whole);
}

void BLVoiceChanger::loadMedia(std::shared_ptr<BLModel> made, std::function<void()> completion) {
    if (!made) return;
    const QUrl url = made->url;
    setModel(made);
    if (BLSliderView* slider = sliderView()) {
        slider->setDuration(made->duration);
        slider->setRange(made->cutRange);
        slider->update();
    }
    if (completion) completion();
    // The labels (the frame's own player holds no item in this tool).
    BLRootViewController::refreshSelection(kStartHandle);
    setCurrentTime(made->cutRange.start);

    // Nothing of the previous file plays on under the new one, and no restart
    // asked for it carries over.
    trackOperation.cancel();
    audioPlayer().stop();
    ++scheduleSerial_;
    audioFile_.reset();
    const std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
    // The opened item knows its sound's rate: the file is not probed again.
    const auto sounds = made->asset->tracksWithMediaType(MediaType::Audio);
    if (sounds.empty() || sounds.front().sampleRate <= 0) {
        stopPositionTimer();
        return;
    }
    const AudioFile file{path, sounds.front().sampleRate};

    const quint64 serial = scheduleSerial_;
    // The end handler comes on the player's thread.
    if (!audioPlayer().scheduleFile(file, [this, serial] {
            QMetaObject::invokeMethod(
                this, [this, serial] { playbackEnded(serial); }, Qt::QueuedConnection);
        })) {
        stopPositionTimer();
        return;
    }
    audioFile_ = file;
    // A device that refuses leaves the preview silent; Save still works.
    engine_.start();
    audioPlayer().play();
    startPositionTimer();
}

void BLVoiceChanger::playSelection(float) {
    if (!audioFile_ || !model()) return;
    // Before the graph has ever run there is nothing to restart.
    if (!audioPlayer().lastRenderTime()) return;
    // Frames of the file itself, whatever rate the graph plays at.
    const double rate = audioFile_->sampleRate;
    const TimeRange& cut = model()->cutRange;
    const int64_t startFrame = std::llround(rate * cut.start.seconds());
    const int64_t frameCount = std::llround(rate * cut.duration.seconds());
    audioPlayer().stop();
    ++scheduleSerial_;
    if (!audioPlayer().scheduleSegment(*audioFile_, startFrame,
                                       std::max<int64_t>(0, frameCount))) {
        stopPositionTimer();
        return;
    }
    engine_.start();
    audioPlayer().play();
    startPositionTimer();
}

void BLVoiceChanger::playAction() {
    if (audioPlayer().isPlaying()) {
        audioPlayer().pause();
        stopPositionTimer();
        return;
    }
    playSelection(1.0f);
}

void BLVoiceChanger::selectionChanged(const TimeRange& range, int handle) {
    if (model()) model()->cutRange = range;
    refreshSelection(handle);
    // One restart, once the handle has rested for the debouncer's delay.
    if (audioFile_) trackOperation.schedule([this] { playSelection(1.0f); });
}

void BLVoiceChanger::refreshSelection(int handle) {
    BLRootViewController::refreshSelection(handle);
    if (!model()) return;
    const TimeRange& cut = model()->cutRange;
    setCurrentTime(handle == kStartHandle ? cut.start : cut.end());
}

void BLVoiceChanger::stopPreview() {
    // A restart still waiting would start the preview again after leaving.
    trackOperation.cancel();
    if (audioPlayer().isPlaying()) audioPlayer().pause();
    stopPositionTimer();
}

void BLVoiceChanger::startPositionTimer() {
    showPreviewState(true);
    timer_->start(kPositionIntervalMs);
    // Once now, then every second.
    positionTick();
}

void BLVoiceChanger::stopPositionTimer() {
    showPreviewState(false);
    timer_->stop();
}

void BLVoiceChanger::positionTick() {
    if (!model()) return;
    const TimeRange& cut = model()->cutRange;
    // The node counts the file's frames heard, so the place is right at any
    // speed the graph plays.
    const auto heard = audioPlayer().playerTime();
    const double played = heard ? heard->seconds() : 0.0;
    setCurrentTime(MediaTime::fromSeconds(cut.start.seconds() + played));
    if (BLAudioPlayerView* wave = audioPlayView(); wave && model()->duration > 0) {
        wave->setPlayProgress(currentTime()->seconds() / model()->duration);
        wave->repaint();
    }
    // The node's time stops where what was scheduled ends, so the selection
    // has played once its length is reached (to the rounding of its frames).
    const double frame = heard && heard->sampleRate > 0 ? 1.0 / heard->sampleRate : 0.0;
    if (heard && played + 2 * frame >= cut.duration.seconds()) audioPlayer().pause();
    if (!audioPlayer().isPlaying()) stopPositionTimer();
}

void BLVoiceChanger::playbackEnded(quint64 serial) {
    // The end of a file that has since been replaced or restarted.
    if (serial != scheduleSerial_ || !model()) return;
    audioPlayer().pause();
    stopPositionTimer();
    setCurrentTime(model()->cutRange.start);
    if (BLAudioPlayerView* wave = audioPlayView(); wave && model()->duration > 0) {
        wave->setPlayProgress(currentTime()->seconds() / model()->duration);
        wave->repaint();
    }
}

void BLVoiceChanger::showPreviewState(bool playing) {
    drawPlayState(playButton_, playing);
}

void BLVoiceChanger::performSave() {
    if (!model()) return;
    QPointer<BLVoiceChanger> self(this);
    runSavePanel(SaveNames::soundExtensionsFrom(QStringLiteral("wav")), window(),
                 [self](const QUrl& url) {
                     if (self) self->startVoice(url);
                 });
}

void BLVoiceChanger::startVoice(const QUrl& destination) {
    // The job `brindle-cli voice` runs; its stop flag (`oc_stop`) is the
    // framework's, cleared before each job.
    runSoundJob(destination, QStringLiteral("voice"),
                [pitch = double(pitch_), rate = double(tempo_)](SoundJob job) {
                    return SoundJobs::voiceJob(std::move(job), pitch, rate);
                });
}

}  // namespace brindle
