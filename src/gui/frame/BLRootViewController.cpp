/*
 * The controller behind a tool that works on one media file: on load it finds the view's named
 * parts and wires them to the preview player and to the selection. An import runs through
 * importURL or importOpened into showOpened and loadMedia, which set model_, the slider, the
 * timeline and a new player item. status_ then holds the selection's start and end seconds, and
 * announceSelection tells the labels. Every selection edit, whether from the slider, a time field
 * or a key, ends in selectionChanged and refreshSelection, which pause the player and seek it to
 * the moved edge. checkSourceStillThere runs before play and save and drops everything if the file
 * has gone.
 */
#include "BLRootViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

#include "BLAudioPlayerView.h"
#include "BLRootView.h"
#include "BLTimelineStrip.h"
#include "Dialogs.h"
#include "PlayerView.h"
#include "TimeField.h"
#include "TimeText.h"
#include "Tint.h"
#include "ToolTable.h"

namespace brindle {

namespace {

// Joins a translated caption and a formatted time; the caption must be a QT_TR_NOOP literal so
// that tr can find its translation. For example, "Start:" with 12.5 gives "Start:", a space, then
// timeText(12.5).
QString labelText(const char* caption, double seconds) {
    return QStringLiteral("%1 %2").arg(BLRootViewController::tr(caption), timeText(seconds));
}

}  // namespace

BLRootViewController::BLRootViewController(QObject* parent) : BLCommonRootViewController(parent) {
    // Until a time is set, the "Current:" label shows zero.
    current_ = labelText(QT_TR_NOOP("Current:"), 0);
}

BLRootViewController::~BLRootViewController() {}

BLPlayer* BLRootViewController::player() {
    return player_.get();
}

// Each observer tick shows the time, clamped into the selection by setCurrentTime. For sound, the
// waveform's progress becomes the time over the whole file's length: 30 s into a 120 s file gives
// 0.25. The duration > 0 test avoids a division by zero.
void BLRootViewController::playerTick(const MediaTime& time) {
    setCurrentTime(time);
    if (audioPlayView_ && model_ && model_->duration > 0) {
        const double fraction = time.seconds() / model_->duration;
        audioPlayView_->setPlayProgress(fraction);
        audioPlayView_->repaint();
        positionChanged(fraction);
    }
}

QString BLRootViewController::start() const {
    return labelText(QT_TR_NOOP("Start:"), status_.start);
}

QString BLRootViewController::end() const {
    return labelText(QT_TR_NOOP("End:"), status_.end);
}

QString BLRootViewController::duration() const {
    return QStringLiteral("%1 %2").arg(tr("Duration:"), spanText(status_.start, status_.end));
}

// Only a numeric time is clamped into cutRange. With a range of 10–20 s, 25 s shows as 20 s and 4
// s as 10 s. An empty or non-numeric time is stored as it is and hides the slider's playhead.
void BLRootViewController::setCurrentTime(std::optional<MediaTime> time) {
    if (time && time->isNumeric() && model_) {
        const TimeRange& range = model_->cutRange;
        if (*time < range.start) time = range.start;
        if (*time > range.end()) time = range.end();
    }
    currentTime_ = time;
    if (sliderView_)
        sliderView_->setPlayhead(time && time->isNumeric() ? std::optional(time->seconds())
                                                           : std::nullopt);
    current_ = labelText(QT_TR_NOOP("Current:"), time ? time->seconds() : 0.0);
    emit currentChanged();
}

void BLRootViewController::announceSelection() {
    emit startChanged();
    emit endChanged();
    emit durationChanged();
}

BLModelType BLRootViewController::modelType() const {
    return isAudioTool(toolIdentifier()) ? BLModelType::audio : BLModelType::video;
}

// Each part is looked up by object name and may be missing, so later code checks every pointer
// before use. A timeline feeder is made only when both the strip and the slider exist.
void BLRootViewController::loadView() {
    BLCommonRootViewController::loadView();
    BLRootView* root = view();
    sliderView_ = root->findChild<BLSliderView*>(QStringLiteral("sliderView"));
    videoPlayView_ = root->findChild<PlayerView*>(QStringLiteral("videoPlayView"));
    audioPlayView_ = root->findChild<BLAudioPlayerView*>(QStringLiteral("audioPlayView"));
    if (auto* strip = root->findChild<BLTimelineStrip*>(QStringLiteral("timelineStrip"));
        strip && sliderView_)
        timeline_ = new TimelineFeeder(strip, sliderView_);
    if (videoPlayView_) {
        videoPlayView_->setControlsStyle(PlayerView::ControlsStyle::Minimal);
        videoPlayView_->setPlayer(player());
        // Through this delegate, the slider reports range changes back to sliderViewRangeChanged.
        if (sliderView_) sliderView_->setDelegete(this);
        // Playback started from the view's own controls starts inside the selection.
        connect(player(), &Player::rateChanged, this, [this] {
            // Fires on any rate change. When the new rate is non-zero and playing on from the
            // present time is not allowed (outside the selection, or in its last second), the
            // item's end is reset to the cut end and the player jumps to the cut start.
            BLPlayer* p = player_.made();
            if (!p || p->rate() == 0 || !model_ || playsOtherThanSelection()) return;
            if (canPlayOnFrom(p->currentTime())) return;
            if (auto item = p->currentItem())
                item->setForwardPlaybackEndTime(model_->cutRange.end());
            p->seekToTime(model_->cutRange.start);
        });
    }
    if (audioPlayView_) {
        audioPlayView_->setPlayer(player());
        if (sliderView_) {
            sliderView_->setDelegete(this);
            // The waveform shows the part of the sound the slider spans.
            connect(sliderView_, &BLSliderView::visibleRangeChanged, audioPlayView_,
                    &BLAudioPlayerView::setVisibleRange);
        }
    }
    // Start and end get a time field or a plain label; duration and current are always plain
    // labels bound to their signals.
    bindTimeField("startLabel", "startField", kStartHandle);
    bindTimeField("endLabel", "endField", kEndHandle);
    bindLabel("durationLabel", &BLRootViewController::durationChanged,
              &BLRootViewController::duration);
    bindLabel("currentLabel", &BLRootViewController::currentChanged,
              &BLRootViewController::current);
    if (auto* save = root->findChild<QAbstractButton*>(QStringLiteral("saveButton")))
        connect(save, &QAbstractButton::clicked, this, &BLRootViewController::command_SAVE);
    if (auto* open = root->findChild<QAbstractButton*>(QStringLiteral("openButton")))
        connect(open, &QAbstractButton::clicked, this, &BLRootViewController::openImportPanel);
}

// Start is picked only by kStartHandle; any other handle value binds the end, its endChanged
// signal and status_.end.
void BLRootViewController::bindTimeField(const char* labelName, const char* fieldName, int handle) {
    const bool isStart = handle == kStartHandle;
    const auto changed =
        isStart ? &BLRootViewController::startChanged : &BLRootViewController::endChanged;
    auto* field = view()->findChild<TimeField*>(QLatin1String(fieldName));
    if (!field) {
        // A view without a field shows the whole text in its label.
        bindLabel(labelName, changed,
                  isStart ? &BLRootViewController::start : &BLRootViewController::end);
        return;
    }
    // The label is the caption; the field holds the time.
    if (QLabel* label = labelNamed(labelName)) {
        label->setText(isStart ? tr("Start:") : tr("End:"));
        label->setBuddy(field);
        // The caption stays by its field; the other labels take the room left.
        label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }
    const auto refresh = [this, field, isStart] {
        field->setSeconds(isStart ? status_.start : status_.end);
    };
    // The connection uses the field as its context, so it is dropped when the field is destroyed.
    // Calling refresh once right away makes the field show the present value before any signal
    // arrives.
    connect(this, changed, field, refresh);
    refresh();
    // A typed time goes through setSelectionEdge, so it is clamped and kept above the floor just
    // like a key press.
    connect(field, &TimeField::timeTyped, this,
            [this, handle](double seconds) { setSelectionEdge(handle, seconds); });
    // Return hands the keys back to the player.
    connect(field, &TimeField::finished, this, [this] { view()->setFocus(Qt::OtherFocusReason); });
}

// Only the first URL is opened and the others are ignored; an empty list does nothing.
void BLRootViewController::importURLs(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    importURL(urls.first());
}

void BLRootViewController::importURL(const QUrl& url, std::function<void(bool)> then) {
    // Each call takes a new serial. The callback ignores its result once the controller is gone or
    // a later import has raised the serial, so only the latest request lands.
    const quint64 serial = ++importSerial_;
    QPointer<BLRootViewController> self(this);
    BLModel::openAll(
        {url}, modelType(), isAudioTool(toolIdentifier()), this,
        [self, serial, url, then = std::move(then)](std::vector<std::shared_ptr<BLModel>> opened,
                                                    std::vector<BLModel::OpenFailure> failed) {
            if (!self || serial != self->importSerial_) return;
            if (opened.empty()) {
                // The alert uses the first failure's error when there is one, otherwise the
                // model's generic load error.
                const BLError error = failed.empty() ? BLModel::loadError() : failed.front().error;
                Dialogs::current().alert(self->window(), self->loadAlert(error, url),
                                         AlertStyle::ApplicationModal);
                if (then) then(false);
                return;
            }
            // A refused import returns without calling then, so the caller hears neither true nor
            // false.
            if (!self->acceptsImport()) return;
            self->showOpened(std::move(opened.front()));
            if (self && then) then(true);
        });
}

void BLRootViewController::importOpened(std::shared_ptr<const Asset> asset, const QUrl& url) {
    // Builds the model straight from an asset that is already open. If that fails, it falls back
    // to opening the file by URL.
    std::shared_ptr<BLModel> made = BLModel::fromAsset(url, std::move(asset), modelType());
    if (!made) return importURL(url);
    // It lands at once: an import asked for before it no longer may.
    ++importSerial_;
    if (!acceptsImport()) return;
    // A title card is added on this path only; importURL does not add one.
    made->addTitleCard();
    showOpened(std::move(made));
}

void BLRootViewController::showOpened(std::shared_ptr<BLModel> made) {
    std::function<void()> completion;
    if (isAudioTool(toolIdentifier())) {
        // The waveform is loaded inside the completion because loadMedia runs it only after model_
        // is set, and the lambda reads model_.
        completion = [this] {
            if (model_ && audioPlayView_) audioPlayView_->load(model_);
        };
    }
    loadMedia(std::move(made), std::move(completion));
    setHasContent(true);
    showContent();
}

void BLRootViewController::loadMedia(std::shared_ptr<BLModel> made,
                                     std::function<void()> completion) {
    // A null model changes nothing.
    if (!made) return;
    // model_ is set first, because both the completion and the status line below read it.
    model_ = std::move(made);
    if (sliderView_) {
        sliderView_->setDuration(model_->duration);
        sliderView_->setRange(model_->cutRange);
        sliderView_->update();
    }
    if (timeline_) timeline_->load(model_->asset);
    if (completion) completion();
    // Labels are updated before the player changes, from the cut range rather than from the whole
    // file.
    status_ = {model_->cutRange.start.seconds(), model_->cutRange.end().seconds()};
    announceSelection();

    BLPlayer* p = player();
    auto item = PlayerItem::create(model_->asset);
    // The new item stops at the cut end, playback starts at the cut start, and play is called only
    // if the player is not already running.
    item->setForwardPlaybackEndTime(model_->cutRange.end());
    p->replaceCurrentItem(item);
    p->seekToTime(model_->cutRange.start);
    if (p->rate() == 0) p->play();
}

// With a range of 10–20 s: 15 s gives true, 19.5 s gives false because 20.5 s runs past the end,
// and 25 s gives false.
bool BLRootViewController::canPlayOnFrom(const MediaTime& time) const {
    if (!model_) return false;
    const TimeRange& range = model_->cutRange;
    return range.containsTime(time) && time + MediaTime::fromSeconds(1.0) <= range.end();
}

// Resumes from the present position when it may carry on; otherwise it resets the item's end and
// restarts at the cut start, at `rate` in both cases.
void BLRootViewController::playSelection(float rate) {
    if (!model_) return;
    BLPlayer* p = player();
    if (canPlayOnFrom(p->currentTime())) {
        p->setRate(rate);
        return;
    }
    if (auto item = p->currentItem()) item->setForwardPlaybackEndTime(model_->cutRange.end());
    p->seekToTime(model_->cutRange.start);
    p->setRate(rate);
}

// Pauses first so the seek in refreshSelection does not set the preview running. The new range is
// stored in the model before the labels are refreshed.
void BLRootViewController::selectionChanged(const TimeRange& range, int handle) {
    if (player()->rate() != 0) player()->pause();
    if (model_) model_->cutRange = range;
    refreshSelection(handle);
}

// Also called on its own, so it pauses again. The seek goes to the cut start for kStartHandle and
// to the cut end for any other handle, so the picture shows the edge just moved.
void BLRootViewController::refreshSelection(int handle) {
    status_ = model_
                  ? KTPlayStatus{model_->cutRange.start.seconds(), model_->cutRange.end().seconds()}
                  : KTPlayStatus{};
    announceSelection();
    BLPlayer* p = player();
    if (p->rate() != 0) p->pause();
    if (!model_) return;
    if (auto item = p->currentItem()) item->setForwardPlaybackEndTime(model_->cutRange.end());
    p->seekToTime(handle == kStartHandle ? model_->cutRange.start : model_->cutRange.end());
}

// The slider's select flag is passed on unchanged as the handle.
void BLRootViewController::sliderViewRangeChanged(const TimeRange& range, int selectFlag) {
    selectionChanged(range, selectFlag);
}

std::shared_ptr<const Asset> BLRootViewController::assetForExportOptions() const {
    return model_ ? model_->asset : nullptr;
}

// Uses player_.made() and acts only when that yields a player.
void BLRootViewController::stopPreview() {
    if (BLPlayer* p = player_.made()) p->pause();
}

// Icons are cached under the pair of play state and RGBA value, so each colour seen adds an entry.
// operator[] makes an empty, null icon on a first lookup, which is then tinted at 48×48 exactly
// once.
QIcon playStateIcon(bool playing, const QColor& colour) {
    // One icon per state and colour, so a button keeps its icon while nothing changes.
    static std::map<std::pair<bool, QRgb>, QIcon> made;
    QIcon& icon = made[{playing, colour.rgba()}];
    if (icon.isNull()) {
        const QIcon shape(playing ? QStringLiteral(":/images/bl_stop.svg")
                                  : QStringLiteral(":/images/bl_play.svg"));
        icon = QIcon(tintedPixmap(shape, QSize(48, 48), 1.0, colour, TintLaying::ThroughShape));
    }
    return icon;
}

QIcon playStateIcon(bool playing) {
    return playStateIcon(playing, QApplication::palette().color(QPalette::ButtonText));
}

// The picture follows timeControlStatusChanged and, through the event filter, palette changes.
// showPlayState runs once now so the button starts out right.
void BLRootViewController::bindPlayButton() {
    controlBtn_ = view()->findChild<QAbstractButton*>(QStringLiteral("controlBtn"));
    if (controlBtn_)
        connect(controlBtn_, &QAbstractButton::clicked, this, &BLRootViewController::playAction);
    connect(player(), &Player::timeControlStatusChanged, this,
            &BLRootViewController::showPlayState);
    if (controlBtn_) controlBtn_->installEventFilter(this);
    showPlayState();
}

void drawPlayState(QAbstractButton* button, bool playing) {
    // A null button, as from a view without "controlBtn", is ignored.
    if (!button) return;
    button->setIcon(playStateIcon(playing, button->palette().color(QPalette::ButtonText)));
    button->setToolTip(playing ? BLRootViewController::tr("Pause")
                               : BLRootViewController::tr("Play"));
    button->setProperty("playing", playing);
}

void BLRootViewController::showPlayState() {
    // Only the Playing status shows the stop picture; a paused or waiting player shows play.
    drawPlayState(controlBtn_, player()->timeControlStatus() == Player::TimeControlStatus::Playing);
}

bool BLRootViewController::eventFilter(QObject* watched, QEvent* event) {
    // A switch of appearance recolours the play picture.
    if (watched == controlBtn_ && event->type() == QEvent::PaletteChange) showPlayState();
    return BLCommonRootViewController::eventFilter(watched, event);
}

void BLRootViewController::playAction() {
    // Asked to play (also while still waiting for its first frames) is playing.
    if (player()->rate() != 0) {
        player()->pause();
        return;
    }
    // Nothing plays if the file has gone; checkSourceStillThere has then already alerted and reset
    // the tool.
    if (!checkSourceStillThere()) return;
    playSelection(1.0f);
}

// For sound the step is always 0.1 s. For video it is one frame at the first video track's stated
// rate.
MediaTime BLRootViewController::stepTime() const {
    if (modelType() == BLModelType::audio) return MediaTime(1, 10);
    double rate = 0;
    if (model_ && model_->asset) {
        const auto tracks = model_->asset->tracksWithMediaType(MediaType::Video);
        if (!tracks.empty()) rate = tracks.front().nominalFrameRate;
    }
    // A rate that is missing, zero, negative, not a number (the negated test catches NaN) or 1000
    // or more falls back to 25, which gives 3600 ticks per step.
    if (!(rate > 0 && rate < 1000)) rate = 25;
    // 90 kHz holds a frame of every common rate exactly (29.97: 3003 ticks).
    return MediaTime::fromSeconds(1.0 / rate, 90000);
}

// A paused jump: with a selection of 10–20 s, 22 s lands on 20 s. The item's end is reset, then
// the player seeks and the label updates.
void BLRootViewController::placePlayhead(MediaTime time) {
    if (!model_) return;
    BLPlayer* p = player();
    if (p->rate() != 0) p->pause();
    const TimeRange& range = model_->cutRange;
    if (time < range.start) time = range.start;
    if (time > range.end()) time = range.end();
    if (auto item = p->currentItem()) item->setForwardPlaybackEndTime(range.end());
    p->seekToTime(time);
    setCurrentTime(time);
}

void BLRootViewController::setSelectionEdge(int handle, double seconds) {
    // Non-finite input changes nothing. The floor is never longer than the file, so a file shorter
    // than the floor ends up fully selected.
    if (!model_ || !std::isfinite(seconds)) return;
    const double length = model_->duration;
    const double floor = std::min(BLSliderView::min_duration, length);
    double start = model_->cutRange.start.seconds();
    double end = model_->cutRange.end().seconds();
    seconds = std::clamp(seconds, 0.0, length);
    // With a floor of 3 s, a 60 s file and an end at 20 s: setting the start to 19 pushes the end
    // to 22. Setting the start to 59 caps the end at 60, so the start is pulled back to 57.
    if (handle == kStartHandle) {
        start = seconds;
        if (end - start < floor) end = std::min(length, start + floor);
        if (end - start < floor) start = end - floor;
    } else {
        end = seconds;
        if (end - start < floor) start = std::max(0.0, end - floor);
        if (end - start < floor) end = start + floor;
    }
    // Milliseconds are what the user typed or saw; keep them exactly.
    const TimeRange range = TimeRange::fromStartEnd(MediaTime::fromSeconds(start, 1000),
                                                    MediaTime::fromSeconds(end, 1000));
    if (sliderView_) {
        sliderView_->setRange(range);
        // A zoomed slider scrolls to the end just set.
        sliderView_->reveal(handle == kStartHandle ? start : end);
    }
    selectionChanged(range, handle);
}

bool BLRootViewController::zoomView(ViewZoom zoom) {
    // Returns false, doing nothing, when there is no model, no slider or no content shown.
    if (!model_ || !sliderView_ || !isHasContent()) return false;
    switch (zoom) {
        case ViewZoom::In:
            sliderView_->zoomIn();
            break;
        case ViewZoom::Out:
            sliderView_->zoomOut();
            break;
        case ViewZoom::Selection:
            sliderView_->zoomToSelection();
            break;
        case ViewZoom::Whole:
            sliderView_->zoomToWhole();
            break;
    }
    return true;
}

bool BLRootViewController::playerKey(int key, Qt::KeyboardModifiers modifiers) {
    if (!model_ || !isHasContent()) return false;
    const bool shift = modifiers == Qt::ShiftModifier;
    if (modifiers != Qt::NoModifier && !shift) return false;
    BLPlayer* p = player();
    MediaTime now = p->currentTime();
    // A non-numeric player time counts as the cut start for stepping.
    if (!now.isNumeric()) now = model_->cutRange.start;
    switch (key) {
        case Qt::Key_Space:
            if (shift) return false;
            playAction();
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            // Shift steps a whole second. placePlayhead clamps, so a step past either edge stops
            // on that edge.
            const MediaTime step = shift ? MediaTime(1, 1) : stepTime();
            placePlayhead(key == Qt::Key_Left ? now - step : now + step);
            return true;
        }
        case Qt::Key_Home:
        case Qt::Key_End:
            if (shift) return false;
            placePlayhead(key == Qt::Key_Home ? model_->cutRange.start : model_->cutRange.end());
            return true;
        case Qt::Key_I:
        case Qt::Key_O:
            if (shift) return false;
            setSelectionEdge(key == Qt::Key_I ? kStartHandle : kEndHandle,
                             p->currentTime().seconds());
            return true;
        default:
            return false;
    }
}

// Returns true without looking when nothing is loaded, the URL is not a local file, or a job is
// running.
bool BLRootViewController::checkSourceStillThere() {
    // A running save reports a vanished source itself.
    if (!model_ || !model_->url.isLocalFile() || isRunningJob()) return true;
    const QString path = model_->url.toLocalFile();
    if (QFileInfo::exists(path)) return true;
    // Uses made() here; the player's item is cleared before the model so nothing keeps playing the
    // gone file.
    if (BLPlayer* p = player_.made()) {
        p->pause();
        p->replaceCurrentItem(nullptr);
    }
    model_.reset();
    if (timeline_) timeline_->clear();
    // status_ is cleared before announceSelection so the labels show an empty selection.
    status_ = {};
    announceSelection();
    setCurrentTime(std::nullopt);
    setHasContent(false);
    showImportArea();
    // The alert names the file, gives a reason and a suggestion, and carries the full path as its
    // detail.
    BLError error = BLModel::loadError();
    error.description = tr("“%1” is no longer there").arg(QFileInfo(path).fileName()).toStdString();
    error.failureReason = tr("It was moved, renamed or deleted after it was opened.").toStdString();
    error.recoverySuggestion = tr("Open it again, or open another file.").toStdString();
    error.detail = path.toStdString();
    Dialogs::current().alert(window(), error, AlertStyle::ApplicationModal);
    return false;
}

void BLRootViewController::command_SAVE() {
    // Nothing loaded, nothing to save.
    if (!model_) return;
    if (!checkSourceStillThere()) return;
    performSave();
}

}  // namespace brindle
