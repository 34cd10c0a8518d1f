/*
 * Imports one sound, runs a background reduction that writes a cleaned copy, lets the user switch
 * playback between the original (player()) and the cleaned sound (player2()) at the same moment,
 * and saves by copying the cleaned work file. run_ tracks the job's phase, and job_ counts the
 * starts so that callbacks from an older run are dropped. MP3 input is first converted to a WAV
 * work file: its first progress report starts opening that WAV while the reduction goes on, and an
 * end arriving during that open is parked in endWhileOpening_. Job callbacks are posted with
 * QueuedConnection to the application object's thread and guarded by a QPointer. state_ decides
 * which buttons work: the cleaned button and Save are enabled only when it is Ready.
 */
#include "BLNoiseReduction.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtDebug>

#include <atomic>

#include "BLAudioKit.h"
#include "BLAudioPlayerView.h"
#include "BLModel.h"
#include "BLRootView.h"
#include "BLTopViewController.h"
#include "Diagnostics.h"
#include "Dialogs.h"
#include "SaveNames.h"
#include "ui_BLNoiseReduction.h"

namespace brindle {

namespace {

// Turns a local file URL into a path in the file system's encoding, for the save job's list of
// sources.
std::string pathOf(const QUrl& url) {
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

// Only the Playing status counts here; isRunning below also counts a player that is waiting to
// play.
bool isPlaying(const Player* player) {
    return player->timeControlStatus() == Player::TimeControlStatus::Playing;
}

// Playing or about to: the play button pauses such a player.
bool isRunning(const Player* player) {
    return player->rate() != 0;
}

}  // namespace

BLNoiseReduction::BLNoiseReduction(QObject* parent) : BLAudioRootViewController(parent) {
    // The reducer's job holds what it uses: this object may go while it runs.
    reduceRunner_ = [this](const QUrl& input, std::shared_ptr<BLBool> stop,
                           SoundJobProgress progress, SoundJobCompletion completion) {
        // The reducer is made on the first run, with the work folder, and reused for later runs.
        if (!reducer_) reducer_ = std::make_unique<NoiseReducer>(workFolder());
        reducer_->job(input)->start(std::move(stop), std::move(progress), std::move(completion));
    };
    // Quitting stops a reduction; the background pool is waited for at exit.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this,
                [stop = reduceStop_] { stop->setBoolValue(true); });
}

BLNoiseReduction::~BLNoiseReduction() {
    reduceStop_->setBoolValue(true);
    // A running Save reports into this object's members: let it end first.
    finishBeforeQuit();
    // The work files go with the tool that made them; a stopped reduction
    // is waited for (briefly: it looks at its stop flag per block) so that
    // it cannot write one again behind us.
    if (workFolder_.isEmpty()) return;
    // Waits at most kQuitWaitMs, in 5 ms steps, and only while the reducer reports itself busy.
    for (int waited = 0; reducer_ && reducer_->isBusy() && waited < kQuitWaitMs; waited += 5)
        QThread::msleep(5);
    // Both work files this tool writes go with it.
    for (const char* name : {BLAudioKit::kNoiseWav, BLAudioKit::kMp3AsWav})
        QFile::remove(BLAudioKit::workFile(workFolder_, name));
}

const QString& BLNoiseReduction::workFolder() {
    // Made on first use, not with the tool.
    if (workFolder_.isEmpty()) workFolder_ = BLAudioKit::defaultWorkFolder();
    return workFolder_;
}

BLRootView* BLNoiseReduction::createToolView() {
    return toolViewFrom<Ui::BLNoiseReduction>();
}

void BLNoiseReduction::loadView() {
    BLAudioRootViewController::loadView();
    BLTopViewController* top = topViewController();
    // The drop area's text names the two accepted kinds, wav and mp3.
    top->setType(BLTopViewType::specail);
    top->set_custom_show_content(
        tr("Drag and drop a wav or mp3 file here, or click the \"Import...\" button to import a "
           "wav or mp3 file."));

    BLRootView* root = view();
    // Any of these lookups may come back null; every later use checks it first.
    progress_control_slider_ =
        root->findChild<BLSingleSlider*>(QStringLiteral("progress_control_slider"));
    reduceAudioView_ = root->findChild<BLAudioPlayerView*>(QStringLiteral("reduceAudioView"));
    originalButton_ = root->findChild<QAbstractButton*>(QStringLiteral("originalButton"));
    cleanedButton_ = root->findChild<QAbstractButton*>(QStringLiteral("cleanedButton"));
    saveButton_ = root->findChild<QAbstractButton*>(QStringLiteral("saveButton"));

    if (progress_control_slider_) {
        progress_control_slider_->setMinValue(0);
        progress_control_slider_->setMaxValue(1);
        progress_control_slider_->setDelegete(this);
        // The slider follows play_progress_, whichever version is selected.
        connect(this, &BLNoiseReduction::play_progressChanged, progress_control_slider_,
                [this] { progress_control_slider_->setDoubleValue(play_progress_); });
    }
    // The waveform view drives the cleaned player.
    if (reduceAudioView_) reduceAudioView_->setPlayer(player2());
    connect(player2(), &Player::timeControlStatusChanged, this, &BLNoiseReduction::showPlayState);

    // The version switch: two buttons, one of them checked, following the property.
    if (originalButton_ && cleanedButton_) {
        // The group is parented to the view, so it lives as long as the buttons do.
        auto* group = new QButtonGroup(root);
        group->setExclusive(true);
        for (QAbstractButton* b : {originalButton_.data(), cleanedButton_.data()}) {
            b->setCheckable(true);
            group->addButton(b);
        }
        connect(originalButton_, &QAbstractButton::clicked, this,
                [this] { set_isplay_noise_reduced_audio(false); });
        connect(cleanedButton_, &QAbstractButton::clicked, this,
                [this] { set_isplay_noise_reduced_audio(true); });
        auto follow = [this] { (isplay_ ? cleanedButton_ : originalButton_)->setChecked(true); };
        connect(this, &BLNoiseReduction::isplay_noise_reduced_audioChanged, root, follow);
        follow();
    }
    // Empty disables the cleaned button and Save until a result is Ready.
    setState(State::Empty);
}

BLPlayer* BLNoiseReduction::player2() {
    return player2_.get();
}

Player* BLNoiseReduction::selectedPlayer() {
    // isplay_ true selects the cleaned player, false the original.
    return isplay_ ? static_cast<Player*>(player2()) : static_cast<Player*>(player());
}

bool BLNoiseReduction::isBusy() const {
    // Busy during any job phase, and also while the waveform view is still loading.
    return run_ != Run::None || (reduceAudioView_ && reduceAudioView_->isloading());
}

void BLNoiseReduction::setState(State state) {
    // Buttons are updated on every call; the signal is emitted only on a real change.
    const bool changed = state_ != state;
    state_ = state;
    if (cleanedButton_) cleanedButton_->setEnabled(state == State::Ready);
    if (saveButton_) saveButton_->setEnabled(state == State::Ready);
    if (changed) emit stateChanged();
}

void BLNoiseReduction::setPlayProgress(double fraction) {
    if (fraction == play_progress_) return;
    play_progress_ = fraction;
    emit play_progressChanged();
}

void BLNoiseReduction::positionChanged(double fraction) {
    // The original's position moves the slider only while the original is selected.
    if (!isplay_) setPlayProgress(fraction);
}

void BLNoiseReduction::player2Tick(const MediaTime& time) {
    // No result, or a length that is not positive, leaves everything as it is, which also keeps
    // the division below finite.
    if (!cleaned_ || !(cleaned_->duration > 0)) return;
    const double fraction = time.seconds() / cleaned_->duration;
    if (reduceAudioView_) {
        // The waveform always follows the cleaned player, selected or not; 12 s of a 48 s result
        // gives 0.25.
        reduceAudioView_->setPlayProgress(fraction);
        reduceAudioView_->repaint();
    }
    if (!isplay_) return;
    setCurrentTime(time);
    setPlayProgress(fraction);
}

// ------------------------------------------------------------------ import

bool BLNoiseReduction::acceptsImport() {
    // Before anything is touched: the running job reads "n_temp.wav" and
    // writes "noise.wav", and a Save copies "noise.wav".
    if (!isBusy() && !isRunningJob()) return true;
    // An import is refused with an alert while a reduction, a load or a save job runs.
    Dialogs::current().alert(window(), BLUnitKit::busyLoadingError(), AlertStyle::ApplicationModal);
    return false;
}

void BLNoiseReduction::importURLs(const QList<QUrl>& urls) {
    if (urls.isEmpty() || !acceptsImport()) return;
    // Only the first dropped file is used.
    const QUrl url = urls.first();
    // The suffix check ignores case, so ".MP3" converts too.
    if (QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String("mp3")) {
        // The job converts it off the GUI thread; the tool shows what it shows
        // until the WAV is there (a file that does not convert changes nothing).
        pendingOriginal_ = url;
        // Nothing is shown yet: pendingOriginal_ becomes original_ only once the converted WAV has
        // opened.
        startReduction(url, true);
        return;
    }
    // Opened off the GUI thread; a file that does not open was alerted.
    importURL(url, [this, url](bool shown) {
        // A file that did not open leaves the tool as it was.
        if (!shown) return;
        original_ = url;
        // Clears the previous result before the new job starts.
        enterProcessing();
        startReduction(url, false);
    });
}

void BLNoiseReduction::startReduction(const QUrl& input, bool mp3) {
    run_ = mp3 ? Run::Converting : Run::Reducing;
    // A new number makes the callbacks of every earlier run stale.
    const quint64 job = ++job_;
    // The shared stop flag is cleared so the new run is not stopped at once.
    reduceStop_->setBoolValue(false);
    QPointer<BLNoiseReduction> self(this);
    // A WAV run ignores its progress values.
    SoundJobProgress progress = [](float) {};
    if (mp3) {
        // The job reports nothing while it converts: its first value says
        // that "n_temp.wav" is complete and the reduction begins.
        auto reported = std::make_shared<std::atomic<bool>>(false);
        progress = [self, job, reported](float) {
            // exchange lets only the first report post the load; later reports return at once.
            if (reported->exchange(true)) return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, job] {
                    // The load happens only if this run is still the current one and still
                    // converting.
                    if (self && self->job_ == job && self->run_ == Run::Converting)
                        self->loadConverted();
                },
                Qt::QueuedConnection);
        };
    }
    auto completion = [self, job](SoundJobOutcome outcome) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, job, outcome] {
                if (self) self->reductionEnded(job, outcome);
            },
            Qt::QueuedConnection);
    };
    reduceRunner_(input, reduceStop_, std::move(progress), std::move(completion));
}

void BLNoiseReduction::loadConverted() {
    run_ = Run::OpeningConverted;
    // Clears an end parked by an earlier open, so it cannot be replayed for this one.
    endWhileOpening_.reset();
    const QUrl wav = QUrl::fromLocalFile(BLAudioKit::workFile(workFolder(), BLAudioKit::kMp3AsWav));
    // Opened off the GUI thread; the reduction's end, should it come first,
    // waits for the item to be in place.
    const quint64 job = job_;
    QPointer<BLNoiseReduction> self(this);
    BLModel::openAll({wav}, BLModelType::audio, true, this,
                     [self, job, wav](std::vector<std::shared_ptr<BLModel>> opened,
                                      std::vector<BLModel::OpenFailure> failed) {
                         // Stale results are dropped: another run started, or this phase has
                         // already ended.
                         if (!self || self->job_ != job ||
                             self->run_ != Run::OpeningConverted)
                             return;
                         self->convertedOpened(wav, opened.empty() ? nullptr : opened.front(),
                                               failed.empty() ? BLError() : failed.front().error);
                     });
}

void BLNoiseReduction::convertedOpened(const QUrl& wav, std::shared_ptr<BLModel> made,
                                       const BLError& error) {
    if (made) {
        // The converted WAV becomes the tool's item, and the MP3's URL becomes original_, which
        // saveSourceFile reports.
        run_ = Run::Reducing;
        showOpened(std::move(made));
        original_ = pendingOriginal_;
        enterProcessing();
    } else {
        // The cleaned sound would belong to no item.
        reduceStop_->setBoolValue(true);
        // Abandoned makes reductionEnded swallow the end of the reduction that was just stopped.
        run_ = Run::Abandoned;
        Dialogs::current().alert(window(), loadAlert(error, wav), AlertStyle::ApplicationModal);
    }
    // An end that arrived while the WAV was opening is handled now, with run_ already Reducing or
    // Abandoned.
    if (auto ended = std::exchange(endWhileOpening_, std::nullopt)) reductionEnded(job_, *ended);
}

void BLNoiseReduction::enterProcessing() {
    BLPlayer* p2 = player2();
    p2->pause();
    // The original is selected, since the cleaned version is about to go away.
    if (isplay_) {
        isplay_ = false;
        emit isplay_noise_reduced_audioChanged();
    }
    player()->pause();
    // The cleaned player, its model and its waveform are cleared; the waveform shows loading.
    p2->replaceCurrentItem(nullptr);
    cleaned_.reset();
    if (reduceAudioView_) {
        reduceAudioView_->setWavePath(std::nullopt);
        reduceAudioView_->setIsInvalid(false);
        reduceAudioView_->setIsloading(true);
        reduceAudioView_->setPlayProgress(0);
    }
    setPlayProgress(0);
    setState(State::Processing);
    showPlayState();
}

void BLNoiseReduction::reductionEnded(quint64 job, const SoundJobOutcome& outcome) {
    // Ends of older runs are ignored.
    if (job != job_) return;
    // An end while still Converting means no progress report reached loadConverted first. If there
    // is no error, loading starts here, and the OpeningConverted check just below parks this same
    // outcome.
    if (run_ == Run::Converting) {
        if (outcome.error) {
            // The MP3 did not become WAV: the tool stays as it was.
            run_ = Run::None;
            // A stopped conversion ends quietly; any other error is alerted against the MP3.
            if (!outcome.error->isStopped())
                Dialogs::current().alert(window(), loadAlert(*outcome.error, pendingOriginal_),
                                         AlertStyle::Sheet);
            return;
        }
        loadConverted();
    }
    if (run_ == Run::OpeningConverted) {
        endWhileOpening_ = outcome;
        return;
    }
    if (run_ == Run::Abandoned) {
        run_ = Run::None;
        return;
    }
    // A stopped reduction is not noted, but both kinds of error leave the tool Failed.
    if (outcome.error) {
        run_ = Run::None;
        if (!outcome.error->isStopped())
            diagnostics::note("noise reduction failed: " + outcome.error->summary());
        enterFailed();
        return;
    }
    // Busy until the cleaned file is open: a new import waits for it.
    run_ = Run::OpeningResult;
    QPointer<BLNoiseReduction> self(this);
    // The result is opened off the GUI thread; the QPointer guards the callback.
    BLModel::openAll({outcome.output}, BLModelType::audio, false, this,
                     [self, job](std::vector<std::shared_ptr<BLModel>> opened,
                                 std::vector<BLModel::OpenFailure> failed) {
                         if (!self) return;
                         self->resultOpened(job, opened.empty() ? nullptr : opened.front(),
                                            failed.empty() ? BLError() : failed.front().error);
                     });
}

void BLNoiseReduction::resultOpened(quint64 job, std::shared_ptr<BLModel> made,
                                    const BLError& error) {
    // Only the run that asked for this open, still in that phase, may use it.
    if (job != job_ || run_ != Run::OpeningResult) return;
    run_ = Run::None;
    if (!made) {
        diagnostics::note("the cleaned sound cannot be opened: " + error.summary());
        enterFailed();
        return;
    }
    // The cleaned model feeds both the cleaned player and the waveform before Ready enables
    // switching and Save.
    cleaned_ = std::move(made);
    player2()->replaceCurrentItem(PlayerItem::create(cleaned_->asset));
    if (reduceAudioView_) reduceAudioView_->load(cleaned_);
    setState(State::Ready);
}

void BLNoiseReduction::enterFailed() {
    // Falls back to the original: the cleaned item is removed, and the waveform shows invalid
    // instead of loading.
    player2()->pause();
    player2()->replaceCurrentItem(nullptr);
    cleaned_.reset();
    if (isplay_) {
        isplay_ = false;
        emit isplay_noise_reduced_audioChanged();
    }
    if (reduceAudioView_) {
        reduceAudioView_->setIsloading(false);
        reduceAudioView_->setIsInvalid(true);
    }
    setState(State::Failed);
    showPlayState();
}

// ---------------------------------------------------------------- playback

void BLNoiseReduction::set_isplay_noise_reduced_audio(bool cleaned) {
    // Choosing the version already selected does nothing.
    if (cleaned == isplay_) return;
    Player* from = selectedPlayer();
    // Position and play state come from the version being left, read before it is paused.
    const bool playing = from->rate() != 0;
    const MediaTime at = from->currentItem() ? from->currentTime() : MediaTime::zero();
    from->pause();
    isplay_ = cleaned;
    emit isplay_noise_reduced_audioChanged();

    // Both files are the same sound in time: the other version takes over there.
    Player* to = selectedPlayer();
    if (auto item = to->currentItem()) {
        // The time is clamped into the other item: at 50 s, with a cleaned result 48 s long, it
        // seeks to 48 s.
        MediaTime time = at.isNumeric() ? at : MediaTime::zero();
        if (time < MediaTime::zero()) time = MediaTime::zero();
        if (item->duration().isNumeric() && time > item->duration()) time = item->duration();
        to->seekToTime(time);
        // The other version plays only if the first one was running.
        if (playing) to->play();
        const double length = item->duration().seconds();
        if (length > 0) setPlayProgress(time.seconds() / length);
    }
    showPlayState();
}

void BLNoiseReduction::playAction() {
    if (!isplay_) {
        player2()->pause();
        // The original toggles: a running original pauses, otherwise playSelection plays it; the
        // cleaned player is paused first.
        if (isRunning(player()))
            player()->pause();
        else
            playSelection(1.0f);
        return;
    }
    // The original is paused first so that only one version sounds at a time.
    player()->pause();
    BLPlayer* p2 = player2();
    const auto item = p2->currentItem();
    if (!item) return;
    if (isRunning(p2)) {
        p2->pause();
        return;
    }
    // Within the last second, playing starts again from the beginning.
    if (p2->currentTime() + MediaTime::fromSeconds(1.0) > item->duration())
        p2->seekToTime(MediaTime::zero());
    p2->play();
}

void BLNoiseReduction::showPlayState() {
    // The button shows the selected version's state.
    drawPlayState(controlBtn(), isPlaying(selectedPlayer()));
}

void BLNoiseReduction::singleSliderValueChanged(double value, BLSingleSlider*) {
    Player* p = selectedPlayer();
    if (isRunning(p)) p->pause();
    const auto item = p->currentItem();
    // The slider value is a fraction of the selected item's length; with no item the length is 0
    // and the seek goes to zero.
    const double length = item ? item->duration().seconds() : 0.0;
    p->seekToTime(MediaTime::fromSeconds(value * length));
}

void BLNoiseReduction::stopPreview() {
    player()->pause();
    player2()->pause();
}

// -------------------------------------------------------------------- save

void BLNoiseReduction::performSave() {
    // Only a cleaned result that is loaded and not being rewritten.
    if (state_ != State::Ready || run_ != Run::None || !player2()->currentItem()) return;
    // The cleaned work file must still exist, since Save copies it.
    if (!QFile::exists(BLAudioKit::workFile(workFolder(), BLAudioKit::kNoiseWav))) return;
    QPointer<BLNoiseReduction> self(this);
    runSavePanel(SaveNames::soundExtensionsFrom(QStringLiteral("wav")), window(),
                 [self](const QUrl& url) {
                     // The panel's answer may come after this object is gone.
                     if (self) self->saveTo(url);
                 });
}

QString BLNoiseReduction::saveSourceFile() const {
    // For an MP3 import this is the MP3 itself, not the converted WAV.
    return original_.isLocalFile() ? original_.toLocalFile()
                                   : BLAudioRootViewController::saveSourceFile();
}

void BLNoiseReduction::saveTo(const QUrl& destination) {
    // Checked again because the state may have changed while the save panel was open.
    if (state_ != State::Ready || run_ != Run::None || !model()) return;
    const QUrl result = BLAudioKit::noiseFileUrl(workFolder());
    // Neither what the user imported, nor the file the tool plays, nor a work file.
    std::vector<std::string> sources{
        pathOf(original_), pathOf(model()->url),
        pathOf(QUrl::fromLocalFile(BLAudioKit::workFile(workFolder(), BLAudioKit::kMp3AsWav)))};
    // The job carries its own destination and work folder, so it does not read this object's
    // members while it runs.
    SoundJob job;
    job.destination = destination;
    job.workFolder = workFolder();
    // The copy `brindle-cli denoise` makes of its result.
    run(SoundJobs::saveCopyJob(result, std::move(job), std::move(sources)));
}

}  // namespace brindle
