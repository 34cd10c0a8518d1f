/*
 * Runs the shared life of a tool controller: it builds the tool view lazily around a drop area,
 * switches between that import area and the content, opens import and save panels one at a time,
 * and runs export jobs. A job goes through run(): destination check, progress sheet, reset of the
 * stop flag, a shared JobEnd, then the start. Worker callbacks touch only shared state and queue
 * their work back to the GUI thread, where endJob closes the sheet and reports the result.
 * finishBeforeQuit, called at quit and from the destructor, sets the stop flag, waits a bounded
 * time for the job and ends it silently.
 */
#include "BLCommonRootViewController.h"

#include "ToolTable.h"

#include "ProgressThrottle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "BLContentFlagView.h"
#include "BLProgressPanel.h"
#include "BLProgressView.h"
#include "BLRate.h"
#include "BLRootView.h"
#include "BLSaveAcessViewController.h"
#include "BLTopViewController.h"
#include "Background.h"
#include "SaveNames.h"
#include "SavedNote.h"

namespace brindle {

// The save runner defaults to the engine's; with an application object present, its aboutToQuit
// stops a running job before the program ends.
BLCommonRootViewController::BLCommonRootViewController(QObject* parent)
    : QObject(parent), saveRunner_(engineSaveRunner()) {
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this,
                &BLCommonRootViewController::finishBeforeQuit);
}

BLCommonRootViewController::~BLCommonRootViewController() {
    // A job still running holds callbacks into this controller.
    finishBeforeQuit();
    // The progress panel is parented to the window, not to this controller, so it has to be
    // deleted here.
    delete progssPanel_.data();
    // The view is deleted only while it has no parent; once the shelf or the window holds it, Qt
    // deletes it with that parent.
    if (view_ && !view_->parent()) delete view_.data();
}

// Every caller, window() included, loads the view on first use.
BLRootView* BLCommonRootViewController::view() {
    if (!view_) loadView();
    return view_;
}

BLRootView* BLCommonRootViewController::createToolView() {
    return new BLRootView;
}

void BLCommonRootViewController::loadView() {
    view_ = createToolView();
    BLTopViewController* top = topViewController();
    // The drop area covers the tool view's whole rect; the event filter installed below keeps it
    // that way on each resize.
    top->view()->setParent(view_);
    top->view()->setGeometry(view_->rect());
    view_->installEventFilter(this);

    top->setType(isAudioTool(toolIdentifier()) ? BLTopViewType::audio : BLTopViewType::video);
    const ToolDescriptor* row = descriptorOf(toolIdentifier());
    const bool wavOrMp3 = row && row->imports == ToolImport::WavOrMp3;
    top->announceMessage();
    // Tools that import WAV or MP3 accept that special file type for drops; every other tool
    // accepts the type of its top view.
    view_->setAcceptFileType(wavOrMp3 ? BLTopViewType::specail : top->type());
    connect(view_, &BLRootView::filesDropped, this, &BLCommonRootViewController::importURLs);
    QPointer<BLCommonRootViewController> self(this);
    // The view may outlive this controller, so the check goes through a QPointer and refuses drops
    // once the controller is gone. Drops are also refused while a panel opens, a job runs, or the
    // progress sheet is visible.
    view_->setDropsAllowed([self] {
        if (!self) return false;
        const bool sheetUp = self->progssPanel_ && self->progssPanel_->isVisible();
        return !self->isOpeningPanel_ && !self->isRunningJob_ && !sheetUp;
    });
    // A new view starts on the import area.
    showImportArea();
}

bool BLCommonRootViewController::eventFilter(QObject* watched, QEvent* event) {
    // The drop area always covers the whole tool view.
    if (watched == view_ && event->type() == QEvent::Resize && topViewController_)
        topViewController_->view()->setGeometry(view_->rect());
    // Observes only; the event is never consumed.
    return QObject::eventFilter(watched, event);
}

BLTopViewController* BLCommonRootViewController::topViewController() {
    // Made on first request; the import connection is therefore made only once.
    if (!topViewController_) {
        topViewController_ = std::make_unique<BLTopViewController>();
        connect(topViewController_.get(), &BLTopViewController::importRequested, this,
                &BLCommonRootViewController::openImportPanel);
    }
    return topViewController_.get();
}

BLProgressPanel* BLCommonRootViewController::progssPanel() {
    if (!progssPanel_) {
        // Parenting to window() loads the view if it is not loaded yet. Its Stop button only
        // raises the stop flag.
        progssPanel_ = new BLProgressPanel(window());
        connect(progssPanel_, &BLProgressPanel::stopRequested, this,
                &BLCommonRootViewController::stopProcessing);
    }
    return progssPanel_;
}

SavePanel* BLCommonRootViewController::spanel() {
    if (!spanel_) spanel_ = Dialogs::current().createSavePanel();
    return spanel_.get();
}

QWidget* BLCommonRootViewController::window() {
    return view()->window();
}

void BLCommonRootViewController::setHasContent(bool on) {
    // Each of these three setters emits only on a real change, so listeners never see a repeated
    // value.
    if (isHasContent_ == on) return;
    isHasContent_ = on;
    emit isHasContentChanged();
}

void BLCommonRootViewController::setOpeningPanel(bool on) {
    if (isOpeningPanel_ == on) return;
    isOpeningPanel_ = on;
    emit isOpeningPanelChanged();
}

void BLCommonRootViewController::setRunningJob(bool on) {
    if (isRunningJob_ == on) return;
    isRunningJob_ = on;
    emit isRunningJobChanged();
}

// Only the tool view's own parts: a dialog parented to the view is a window of
// its own and stays as it is.
void BLCommonRootViewController::showImportArea() {
    // Every plain child widget is shown except the content views, which are hidden.
    for (QObject* child : view()->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        w->setVisible(!qobject_cast<BLContentFlagView*>(w));
    }
}

void BLCommonRootViewController::showContent() {
    // The focus in the drop area (its Import button) goes to the tool's view:
    // hidden, the button would keep it or hand it down the focus chain (a
    // time field would then take Space as typing).
    QWidget* focus = QApplication::focusWidget();
    QWidget* area = topViewController()->view();
    // Focus moves only when it was nowhere or inside the drop area, so a field the user is typing
    // in keeps its focus.
    const bool fromArea = !focus || focus == area || area->isAncestorOf(focus);
    for (QObject* child : view()->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        // The inverse of showImportArea: only the content views are shown.
        w->setVisible(qobject_cast<BLContentFlagView*>(w) != nullptr);
    }
    if (fromArea) view()->setFocus(Qt::OtherFocusReason);
}

// No-op here; tools override it to load the dropped or chosen files.
void BLCommonRootViewController::importURLs(const QList<QUrl>&) {}

void BLCommonRootViewController::performSave() {}

void BLCommonRootViewController::command_SAVE() {}

void BLCommonRootViewController::prepareExportOptions() {
    // Made once; from then on a change of export type narrows an existing save panel to that one
    // extension.
    if (save_extra_) return;
    save_extra_ = std::make_unique<BLSaveAcessViewController>();
    connect(save_extra_.get(), &BLRootSaveAcessViewController::exportTypeChanged, this,
            [this](const QString& ext) {
                if (spanel_) spanel_->setAllowedExtensions({ext});
            });
}

void BLCommonRootViewController::openImportPanel() {
    const ToolDescriptor* row = descriptorOf(toolIdentifier());
    if (!row) return;
    // WavOrMp3 maps to WavOrMp3, Sound to Audio, and every other import kind to Movie.
    const ImportKind kind = row->imports == ToolImport::WavOrMp3 ? ImportKind::WavOrMp3
                            : row->imports == ToolImport::Sound  ? ImportKind::Audio
                                                                 : ImportKind::Movie;
    const bool multiple = row->severalFiles;
    QWidget* w = window();
    // window() above has already loaded the view; a second request while a panel is open stops
    // here.
    if (isOpeningPanel_) return;
    setOpeningPanel(true);
    QPointer<BLCommonRootViewController> self(this);
    // The flag is cleared on every answer, a cancel (empty list) included, and files are imported
    // only when some were chosen.
    Dialogs::current().openFiles(w, kind, multiple, tr("Import"), [self](const QList<QUrl>& urls) {
        if (!self) return;
        self->setOpeningPanel(false);
        if (!urls.isEmpty()) self->importURLs(urls);
    });
}

void BLCommonRootViewController::runSavePanel(const QStringList& extensions, QWidget* w,
                                              std::function<void(const QUrl&)> completion) {
    // One panel at a time, and none while a job writes.
    if (isOpeningPanel_ || isRunningJob_) return;
    setOpeningPanel(true);
    SavePanel* panel = spanel();
    // Every format offered can be chosen in the options or typed; the tool
    // starts with the one it wrote last, beside its source, with a name of
    // its own.
    const ToolIdentifier tool = toolIdentifier();
    // The extension this tool wrote last, chosen from the offered ones; empty leaves the panel
    // unrestricted below.
    const QString chosen = SaveNames::rememberedExtension(tool, extensions);
    // The format options are built only when there is a choice; with a single format, save_extra_
    // may still exist from an earlier save and is used as it stands.
    if (extensions.size() > 1) {
        prepareExportOptions();
        if (save_extra_->export_types() != extensions) save_extra_->setExportTypes(extensions);
    }
    if (save_extra_ && save_extra_->export_types().contains(chosen))
        save_extra_->set_export_ext(chosen);
    panel->setOfferedExtensions(extensions);
    panel->setAllowedExtensions(chosen.isEmpty() ? QStringList() : QStringList{chosen});
    const QString source = saveSourceFile();
    const QString folder = SaveNames::startFolder(source);
    panel->setStart(folder, SaveNames::suggestedName(tool, source, chosen, folder));
    // The previous accessory leaves the panel before the options rebuild it.
    panel->setAccessory(nullptr);
    QWidget* accessory = nullptr;
    if (save_extra_) {
        const auto asset = assetForExportOptions();
        // Without an asset the options get a zero size.
        const QSizeF size = asset ? BLUnitKit::videoSize(*asset) : QSizeF(0, 0);
        accessory = save_extra_->accessoryView(toolIdentifier(), size);
    }
    panel->setAccessory(accessory);
    // Nothing is deleted here: an existing destination is replaced by the
    // engine only once the new file is complete.
    QPointer<BLCommonRootViewController> self(this);
    panel->begin(w, [self, completion, extensions, tool](std::optional<QUrl> url) {
        if (!self) return;
        // Cleared before the cancel check, so a cancelled panel also frees the next one.
        self->setOpeningPanel(false);
        if (!url) return;
        // A name typed with an offered extension picks that format.
        const QString picked = SaveNames::offeredExtensionOf(url->fileName(), extensions);
        if (!picked.isEmpty()) {
            SaveNames::rememberExtension(tool, picked);
            if (self->save_extra_ && self->save_extra_->export_types().contains(picked))
                self->save_extra_->set_export_ext(picked);
        }
        if (completion) completion(*url);
    });
}

QString BLCommonRootViewController::saveSourceFile() const {
    const auto asset = assetForExportOptions();
    const std::vector<std::string> files =
        asset ? asset->sourceFiles() : std::vector<std::string>{};
    // The asset's first source file, decoded from local 8-bit encoding; empty when there is no
    // asset or it lists no files.
    return files.empty() ? QString() : QFile::decodeName(files.front().c_str());
}

void BLCommonRootViewController::showProgressPanel() {
    BLProgressPanel* panel = progssPanel();
    // Reset first so that a previous job's value is not shown.
    panel->reset();
    // Turns until the first value arrives.
    panel->progressView()->startTurning();
    QWidget* w = window();
    // Without a window the ring turns, but no sheet is shown.
    if (!w) return;
    QPointer<BLProgressPanel> guard(panel);
    Dialogs::current().showSheet(panel, w, [guard](int) {
        // The guard covers a panel deleted before the sheet closes.
        if (guard) guard->progressView()->stopTurning();
    });
}

void BLCommonRootViewController::stopProcessing() {
    // Only raises the shared flag; the job reads it and ends on its own.
    stopCommand_->setBoolValue(true);
}

void BLCommonRootViewController::saveWithParameters(const std::shared_ptr<const Asset>& asset,
                                                    const BLUnitPars& record, bool isAudio) {
    prepareExportOptions();
    QStringList extensions;
    for (const auto& ext : BLSaveJob::offeredExtensions(asset, isAudio, toolIdentifier()))
        extensions.append(QString::fromStdString(ext));
    // Set even when the list is empty; with no format offered no panel opens.
    save_extra_->setExportTypes(extensions);
    if (extensions.isEmpty()) return;
    QPointer<BLCommonRootViewController> self(this);
    // The record is captured by value, so the export writes the selection as it was when Save was
    // pressed.
    runSavePanel(extensions, window(), [self, record, isAudio](const QUrl& url) {
        if (self) self->exportTo(record, isAudio, url);
    });
}

namespace {

// The export through the controller's runner: the engine's, or a test's.
class RunnerSaveJob : public BLSaveJob {
  public:
    // Adapts the runner's error-only completion to a job outcome: on success the outcome carries
    // the destination read before the run started.
    RunnerSaveJob(BLSaveRequest request, BLCommonRootViewController::SaveRunner runner)
        : BLSaveJob(std::move(request)), runner_(std::move(runner)) {}
    void start(std::shared_ptr<BLBool> stop, Progress progress, Completion completion) override {
        const QUrl written = destination();
        runner_(request(), std::move(stop), std::move(progress),
                [completion = std::move(completion), written](std::optional<BLError> error) {
                    if (!completion) return;
                    if (error)
                        completion({std::move(error), {}});
                    else
                        completion({std::nullopt, written});
                });
    }

  private:
    BLCommonRootViewController::SaveRunner runner_;
};

}  // namespace

void BLCommonRootViewController::exportTo(const BLUnitPars& record, bool isAudio, const QUrl& url) {
    BLSaveRequest request;
    request.record = record;
    request.isAudio = isAudio;
    request.tool = toolIdentifier();
    // The options are read when the panel is confirmed; without them the request keeps its default
    // extension, factor and cut choice.
    if (save_extra_) {
        request.extension = save_extra_->export_ext().toStdString();
        request.factor = double(save_extra_->factor());
        request.choices.fastCut = save_extra_->fastCut();
    }
    request.destination = url;
    run(std::make_shared<RunnerSaveJob>(std::move(request), saveRunner_));
}

// Shared between the worker's completion and the GUI thread; done and error are guarded by the
// mutex, while ended is touched only on the GUI thread.
struct BLCommonRootViewController::JobEnd {
    std::mutex mutex;
    std::condition_variable reported;
    bool done = false;
    std::optional<BLError> error;
    std::function<void()> ended;  // on the GUI thread, once

    void report(std::optional<BLError> outcome) {
        {
            std::lock_guard lock(mutex);
            done = true;
            error = std::move(outcome);
        }
        // Notified after the lock is released, so a woken waiter can take it at once.
        reported.notify_all();
    }
    // True when the end was reported within ms; the predicate returns at once if it was reported
    // already and ignores spurious wakeups.
    bool waitFor(int ms) {
        std::unique_lock lock(mutex);
        return reported.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done; });
    }
    void runEnded() {
        // exchange empties ended, so whichever runs first, the queued completion or a quit, runs
        // the callback and the other finds nothing.
        if (auto once = std::exchange(ended, {})) once();
    }
};

void BLCommonRootViewController::run(std::shared_ptr<Job> job, std::function<void()> ended) {
    // One job at a time; a refused call does not run ended.
    if (!job || isRunningJob_) return;
    // Refused before the sheet opens: writing over a file the job reads
    // would destroy it, and a place that takes no file is said at once.
    if (auto error = job->checkDestination()) {
        // A refused job still runs ended, so the caller's cleanup (such as removing a work folder)
        // happens.
        if (ended) ended();
        Dialogs::current().alert(window(), saveAlert(*error, job->destination()),
                                 AlertStyle::ApplicationModal);
        return;
    }
    showProgressPanel();
    // A previous stop left the flag true; without this reset a new job would stop as soon as it
    // started.
    stopCommand_->setBoolValue(false);
    auto end = std::make_shared<JobEnd>();
    end->ended = std::move(ended);
    // runningEnd_ marks the current job; endJob and finishBeforeQuit compare or take it.
    runningEnd_ = end;
    setRunningJob(true);

    // Workers touch no part of this controller: the GUI thread checks that
    // the controller and this job are still there. The engine may report once
    // more after its completion; that value belongs to no sheet.
    QPointer<BLCommonRootViewController> self(this);
    const QUrl url = job->destination();
    // May run on any thread; it touches only the shared end and queues the rest to the application
    // object.
    auto completion = [self, url, end](JobOutcome outcome) {
        // Told at once, so that a quit waiting for it goes on.
        end->report(outcome.error);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, url, end] {
                end->runEnded();
                // Not when a quit has taken this end already.
                if (self && self->runningEnd_ == end) self->endJob(end->error, url);
            },
            Qt::QueuedConnection);
    };
    // The shared stop flag and a new progress hop go with the job; progressHop also advances the
    // serial that stale progress is checked against.
    job->start(stopCommand_, progressHop(), std::move(completion));
}

BLCommonRootViewController::SaveRunner BLCommonRootViewController::engineSaveRunner() {
    return [](const BLSaveRequest& request, std::shared_ptr<BLBool> stop,
              BLUnitKit::Progress progress, BLUnitKit::Completion completion) {
        // Everything is captured by value, so the background task needs no part of this
        // controller.
        runInBackground([request, stop, progress, completion] {
            BLSaveJob::start(request, stop, progress, completion);
        });
    };
}

void BLCommonRootViewController::endJob(const std::optional<BLError>& error, const QUrl& url) {
    // Cleared first, so a late completion for this job no longer matches.
    runningEnd_.reset();
    // The sheet goes first: whoever waits for the job's end finds it closed.
    if (progssPanel_) progssPanel_->endSheet();
    setRunningJob(false);
    // A quit ends silently: no alert, no reveal.
    if (quitting_) return;
    if (!error) {
        finishJob(url);
        return;
    }
    Dialogs::current().alert(window(), saveAlert(*error, url), AlertStyle::ApplicationModal);
}

namespace {

// Why `error` came, as brindle-cli says it: the engine's own words (which
// file, what failed, the system's reason) where it has them, else its
// translated sentences.
QString reasonOf(const BLError& error) {
    // The engine's detail is used verbatim; otherwise failureReason wins over description, then a
    // generic sentence with domain and code, and any recovery suggestion follows after a space.
    if (!error.detail.empty()) return QString::fromStdString(error.detail);
    const auto translated = [](const std::string& text) {
        return QCoreApplication::translate("BLError", text.c_str());
    };
    QStringList parts;
    if (!error.failureReason.empty())
        parts << translated(error.failureReason);
    else if (!error.description.empty())
        parts << translated(error.description);
    else
        parts << QCoreApplication::translate("BLError", BLError::kGenericDescription)
                     .arg(QString::fromStdString(error.domain), QString::number(error.code));
    if (!error.recoverySuggestion.empty()) parts << translated(error.recoverySuggestion);
    return parts.join(QLatin1Char(' '));
}

QString fileNameOf(const QUrl& url) {
    const QString name = url.fileName();
    // A URL without a file name, such as one ending in a slash, is shown whole.
    return name.isEmpty() ? url.toDisplayString() : name;
}

}  // namespace

BLError BLCommonRootViewController::saveAlert(const BLError& error, const QUrl& destination) {
    // A stop the user asked for passes unchanged. Otherwise, for destination ".../out.mp4" and
    // detail "disk full", the description becomes "“out.mp4” could not be saved: disk full".
    if (error.isStopped()) return error;
    BLError shown = error;
    shown.description = tr("“%1” could not be saved: %2")
                            .arg(fileNameOf(destination), reasonOf(error))
                            .toStdString();
    return shown;
}

BLError BLCommonRootViewController::loadAlert(const BLError& error, const QUrl& file) {
    BLError shown = error;
    shown.description =
        tr("“%1” could not be opened: %2").arg(fileNameOf(file), reasonOf(error)).toStdString();
    return shown;
}

BLError BLCommonRootViewController::fileAlert(const BLError& error, const QUrl& file) {
    BLError shown = error;
    shown.description = tr("“%1”: %2").arg(fileNameOf(file), reasonOf(error)).toStdString();
    return shown;
}

void BLCommonRootViewController::finishJob(const QUrl& url) {
    // Deferred until endJob has returned; the url is captured by value, and with this as context
    // the call is dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [url] { Dialogs::current().reveal(url); });
    // Said in the window too: the file manager may not open.
    SavedNote::show(view(), url);
    // Runs after every successful job.
    BLRate::request_review();
}

namespace {
std::function<void(float)>& progressTap() {
    // One tap shared by all controllers; each hop copies the tap when it is made, so a later
    // setProgressTap affects only later jobs.
    static std::function<void(float)> tap;
    return tap;
}
}  // namespace

void BLCommonRootViewController::setProgressTap(std::function<void(float)> tap) {
    progressTap() = std::move(tap);
}

std::function<void(float)> BLCommonRootViewController::progressHop() {
    // The latest value, and whether a refresh is already on its way.
    struct Share {
        std::atomic<float> value{0.0f};
        std::atomic<bool> queued{false};
    };
    QPointer<BLCommonRootViewController> self(this);
    // Each hop gets its own serial, so draws queued by an earlier job's hop are ignored once a new
    // job starts.
    const quint64 job = ++jobSerial_;
    auto share = std::make_shared<Share>();
    auto draw = [self, job, share] {
        // Cleared before the value is read, so a value stored after this point queues a new draw.
        share->queued.store(false);
        if (self && self->isRunningJob_ && self->jobSerial_ == job && self->progssPanel_)
            self->progssPanel_->setProgress(share->value.load());
    };
    return [share, draw, tap = progressTap()](float value) {
        share->value.store(value);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // A call on the GUI thread draws at once and returns before the tap.
        if (QThread::currentThread() == app->thread()) return draw();
        // Coalesced: if a worker reports 0.1, 0.2 and 0.3 before the GUI thread runs, the first
        // call queues the single draw, the next two only store, and the draw shows 0.3.
        if (!share->queued.exchange(true))
            QMetaObject::invokeMethod(app, draw, Qt::QueuedConnection);
        if (tap) tap(value);
    };
}

void BLCommonRootViewController::finishBeforeQuit() {
    // Without a running job there is nothing to wait for.
    if (!isRunningJob_) return;
    stopCommand_->setBoolValue(true);
    // Taking runningEnd_ makes a completion queued later fail its runningEnd_ == end check, so
    // endJob runs once, here.
    const std::shared_ptr<JobEnd> end = std::exchange(runningEnd_, {});
    // Bounded by kQuitWaitMs; a job that does not end in time is left behind with a warning.
    if (end && !end->waitFor(kQuitWaitMs))
        qWarning("brindle: a stopped job has not ended; quitting without it");
    // The job's cleanup runs even when the wait timed out.
    if (end) end->runEnded();
    // Set around endJob so it closes the sheet and clears the running flag without an alert or a
    // reveal.
    quitting_ = true;
    endJob(std::nullopt, {});
    quitting_ = false;
}

namespace {
std::function<void(Player&)>& playerSetup() {
    // A process-wide hook; setUpPlayer does nothing while it is unset.
    static std::function<void(Player&)> setup;
    return setup;
}
}  // namespace

void BLCommonRootViewController::setPlayerSetup(std::function<void(Player&)> setup) {
    playerSetup() = std::move(setup);
}

QLabel* BLCommonRootViewController::labelNamed(const char* name) {
    // Loads the view if needed and searches all its descendants by object name; null when none
    // matches.
    return view()->findChild<QLabel*>(QLatin1String(name));
}

void BLCommonRootViewController::setUpPlayer(Player& player) {
    if (playerSetup()) playerSetup()(player);
}

}  // namespace brindle
