/*
 * Keeps up to kSlotCount sound slots in slots_, mirrors each slot's label into files_ through
 * setFile, and rebuilds one mixed preview asset whenever the slots or the length rule change.
 * Imports and the per-slot open panel open files off the GUI thread. Their callbacks, guarded by a
 * QPointer, fill slots_ and then call refresh (labels plus preview) or reset (labels emptied,
 * player cleared). The player reports its time through playerTick, which feeds
 * player_progress_rate_ and current_; the slider and the keys move the player the other way. Save
 * first checks that every local source file still exists, then builds the mixer record from the
 * asset the player holds. single_slider_ and controlBtn_ stay null until loadView finds them.
 */
#include "BLAudioMixer.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QSignalBlocker>

#include <cmath>

#include "AudioRecipes.h"
#include "BLRootView.h"
#include "BLRootViewController.h"
#include "Dialogs.h"
#include "TimeText.h"
#include "ui_BLAudioMixer.h"

namespace brindle {

BLAudioMixer::BLAudioMixer(QObject* parent) : BLCommonRootViewController(parent) {}

BLAudioMixer::~BLAudioMixer() {
    // A running export reports into this controller: let it end first.
    finishBeforeQuit();
}

BLRootView* BLAudioMixer::createToolView() {
    return toolViewFrom<Ui::BLAudioMixer>();
}

BLPlayer* BLAudioMixer::player() {
    return player_.get();
}

// Slots here are 1-based: slot 1 reads files_[0], and anything outside 1..kSlotCount gives an
// empty string instead of indexing the array.
QString BLAudioMixer::file(int slot) const {
    if (slot < 1 || slot > MixerSlots::kSlotCount) return {};
    return files_[slot - 1];
}

// index is 0-based and must lie in 0..kSlotCount-1, since files_ is indexed unchecked; every index
// of 3 or more emits file4Changed. Unchanged text emits nothing, so refresh only relabels the
// slots that really changed.
void BLAudioMixer::setFile(int index, const QString& text) {
    if (files_[index] == text) return;
    files_[index] = text;
    switch (index) {
        case 0:
            emit file1Changed();
            break;
        case 1:
            emit file2Changed();
            break;
        case 2:
            emit file3Changed();
            break;
        default:
            emit file4Changed();
            break;
    }
}

// Emits on every call, even with the same text, so the label is rewritten on each player tick.
void BLAudioMixer::setCurrent(const QString& text) {
    current_ = text;
    emit currentChanged();
}

void BLAudioMixer::setDuration(const QString& text) {
    duration_ = text;
    emit durationChanged();
}

// Emits only on a real change, which also updates the slider through the connection made in
// loadView.
void BLAudioMixer::setPlayer_progress_rate(double rate) {
    if (player_progress_rate_ == rate) return;
    player_progress_rate_ = rate;
    emit player_progress_rateChanged();
}

// Setting the same rule again does nothing; a new one rebuilds the mix, which restarts playback
// from zero.
void BLAudioMixer::setDuration_index(int index) {
    if (duration_index_ == index) return;
    duration_index_ = index;
    emit duration_indexChanged();
    rebuildPreview();
}

void BLAudioMixer::loadView() {
    BLCommonRootViewController::loadView();
    BLRootView* root = view();
    // Makes the preview player now, before its status signal is connected at the end of this
    // method.
    player();

    using Changed = void (BLAudioMixer::*)();
    using Text = QString (BLAudioMixer::*)() const;
    // Parallel tables of change signals and getters, indexed by n-1, let one loop bind
    // "fileLabel1".."fileLabel4" to their slots.
    const Changed fileChanged[] = {&BLAudioMixer::file1Changed, &BLAudioMixer::file2Changed,
                                   &BLAudioMixer::file3Changed, &BLAudioMixer::file4Changed};
    const Text fileText[] = {&BLAudioMixer::file1, &BLAudioMixer::file2, &BLAudioMixer::file3,
                             &BLAudioMixer::file4};
    // Every lookup by object name is optional: a missing widget is skipped and its feature is
    // simply not wired.
    for (int n = 1; n <= MixerSlots::kSlotCount; ++n) {
        bindLabel(QStringLiteral("fileLabel%1").arg(n).toLatin1().constData(), fileChanged[n - 1],
                  fileText[n - 1]);
        if (auto* b = root->findChild<QAbstractButton*>(QStringLiteral("chooseButton%1").arg(n)))
            connect(b, &QAbstractButton::clicked, this, [this, n] { choose_file(n); });
        if (auto* b = root->findChild<QAbstractButton*>(QStringLiteral("clearButton%1").arg(n)))
            connect(b, &QAbstractButton::clicked, this, [this, n] { clear_file(n); });
    }
    bindLabel("currentLabel", &BLAudioMixer::currentChanged, &BLAudioMixer::current);
    bindLabel("durationLabel", &BLAudioMixer::durationChanged, &BLAudioMixer::duration);
    if (auto* b = root->findChild<QAbstractButton*>(QStringLiteral("clearAllButton")))
        connect(b, &QAbstractButton::clicked, this, &BLAudioMixer::clear_all);
    if (auto* b = root->findChild<QAbstractButton*>(QStringLiteral("saveButton")))
        connect(b, &QAbstractButton::clicked, this, &BLAudioMixer::command_SAVE);
    if (auto* b = root->findChild<QAbstractButton*>(QStringLiteral("addButton")))
        connect(b, &QAbstractButton::clicked, this, &BLAudioMixer::openImportPanel);

    if (auto* box = root->findChild<QComboBox*>(QStringLiteral("durationBox"))) {
        // Entry 0 is "Longest", entry 1 "Shortest": any rule but 0 shows as Shortest.
        auto show = [this, box] {
            // The blocker keeps setCurrentIndex from firing currentIndexChanged back into
            // setDuration_index while the box follows the property.
            const QSignalBlocker quiet(box);
            box->setCurrentIndex(duration_index_ == 0 ? 0 : 1);
        };
        connect(this, &BLAudioMixer::duration_indexChanged, box, show);
        connect(box, &QComboBox::currentIndexChanged, this,
                [this](int index) { setDuration_index(index <= 0 ? 0 : 1); });
        show();
    }

    single_slider_ = root->findChild<BLSingleSlider*>(QStringLiteral("single_slider"));
    if (single_slider_) {
        // The range 0..1 matches player_progress_rate_, which is a fraction of the mix's length.
        single_slider_->setMinValue(0);
        single_slider_->setMaxValue(1);
        // Makes slider moves arrive in singleSliderValueChanged.
        single_slider_->setDelegete(this);
        auto show = [this] { single_slider_->setDoubleValue(player_progress_rate_); };
        connect(this, &BLAudioMixer::player_progress_rateChanged, single_slider_, show);
        show();
    }

    controlBtn_ = root->findChild<QAbstractButton*>(QStringLiteral("controlBtn"));
    if (controlBtn_) {
        connect(controlBtn_, &QAbstractButton::clicked, this, &BLAudioMixer::playAction);
        // Lets eventFilter see the button's palette changes.
        controlBtn_->installEventFilter(this);
    }
    connect(player(), &Player::timeControlStatusChanged, this, &BLAudioMixer::showPlayState);
    // Draws the button once now; afterwards only status changes redraw it.
    showPlayState();
}

bool BLAudioMixer::eventFilter(QObject* watched, QEvent* event) {
    // A switch of appearance recolours the play picture.
    if (watched == controlBtn_ && event->type() == QEvent::PaletteChange) showPlayState();
    // Every event, the palette change included, still goes on to the base filter.
    return BLCommonRootViewController::eventFilter(watched, event);
}

void BLAudioMixer::showPlayState() {
    drawPlayState(controlBtn_, player()->timeControlStatus() == Player::TimeControlStatus::Playing);
}

void BLAudioMixer::importURLs(const QList<QUrl>& urls) {
    // An empty drop changes nothing.
    if (urls.isEmpty()) return;
    // The mixer shows names, never covers: none is drawn.
    QPointer<BLAudioMixer> self(this);
    BLModel::openAll(urls, BLModelType::audio, false, this,
                     [self](MixerSlots::Items opened, std::vector<BLModel::OpenFailure>) {
                         // The controller may be gone by the time the files are open; open
                         // failures are not used here.
                         if (!self) return;
                         self->slots_.addDropped(opened);
                         // When nothing was added and the slots were empty, the tool stays in its
                         // empty state and no preview is built.
                         if (self->slots_.isEmpty()) return;
                         self->setHasContent(true);
                         self->showContent();
                         self->refresh();
                     });
}

void BLAudioMixer::choose_file(int slot) {
    if (slot < 1 || slot > MixerSlots::kSlotCount) return;
    QWidget* w = window();
    // One panel at a time: the flag is set before the panel opens and cleared in its callback,
    // even when nothing is chosen.
    if (isOpeningPanel()) return;
    setOpeningPanel(true);
    QPointer<BLAudioMixer> self(this);
    Dialogs::current().openFiles(w, ImportKind::Audio, true, tr("Import"),
                                 [self, slot](const QList<QUrl>& urls) {
                                     if (!self) return;
                                     self->setOpeningPanel(false);
                                     if (urls.isEmpty()) return;
                                     self->openChosen(slot, urls);
                                 });
}

void BLAudioMixer::openChosen(int slot, const QList<QUrl>& urls) {
    QPointer<BLAudioMixer> self(this);
    BLModel::openAll(urls, BLModelType::audio, false, this,
                     [self, slot](MixerSlots::Items opened, std::vector<BLModel::OpenFailure>) {
                         if (!self) return;
                         // The 1-based slot becomes 0-based here. Unlike a drop, refresh runs even
                         // when the slots stay empty; rebuildPreview then returns without touching
                         // the player.
                         self->slots_.addChosen(slot - 1, opened);
                         if (!self->slots_.isEmpty()) self->setHasContent(true);
                         self->refresh();
                     });
}

void BLAudioMixer::clear_file(int slot) {
    // Nothing happens when the slot holds no file.
    if (!slots_.remove(slot - 1)) return;
    // The last file gone means reset: rebuildPreview returns early on empty slots, so refresh
    // alone would leave the old mix in the player.
    if (slots_.isEmpty())
        reset();
    else
        refresh();
}

void BLAudioMixer::clear_all() {
    slots_.clear();
    reset();
}

void BLAudioMixer::refresh() {
    // Labels come from slots_ first, then a new mix is built from the same slots.
    for (int i = 0; i < MixerSlots::kSlotCount; ++i) setFile(i, slots_.label(i));
    rebuildPreview();
}

void BLAudioMixer::reset() {
    for (int i = 0; i < MixerSlots::kSlotCount; ++i) setFile(i, {});
    // Paused first, so the play button does not wait for an item to come.
    player()->pause();
    player()->replaceCurrentItem(nullptr);
    setPlayer_progress_rate(0);
    setCurrent(timeText(0));
    setDuration(timeText(0));
    setHasContent(false);
}

void BLAudioMixer::rebuildPreview() {
    // Empty slots leave the player and labels as they are; reset is what clears them.
    if (slots_.isEmpty()) return;
    // A new asset every time: an export already running keeps the one it got.
    std::shared_ptr<const Asset> mixed =
        audio_recipes::mixedAsset(slots_.models(), duration_index_);
    // When no mix can be made, the previous item, labels and play state stay in place.
    if (!mixed) return;
    BLPlayer* p = player();
    p->replaceCurrentItem(PlayerItem::create(mixed));
    const MediaTime length = mixed->duration();
    // A new item starts at zero, so progress and the time label start there too, while the length
    // label shows the new mix.
    setPlayer_progress_rate(0);
    setCurrent(timeText(0));
    setDuration(timeText(length.seconds()));
    // A mix with no usable length (not numeric, or zero) is paused and the import area shown
    // again; the slots keep their files.
    if (!length.isNumeric() || length == MediaTime::zero()) {
        p->pause();
        setHasContent(false);
        showImportArea();
        return;
    }
    // Each rebuilt mix starts playing on its own.
    p->play();
}

void BLAudioMixer::playerTick(const MediaTime& time) {
    const auto& item = player()->currentItem();
    if (!item) return;
    // Fraction = time / length: 15 s into a 60 s mix gives 0.25. A zero or infinite length leaves
    // the fraction unchanged, but the time label still moves.
    const double length = item->duration().seconds();
    if (length > 0 && std::isfinite(length)) setPlayer_progress_rate(time.seconds() / length);
    setCurrent(timeText(time.seconds()));
}

void BLAudioMixer::playAction() {
    BLPlayer* p = player();
    if (!p->currentItem()) return;
    // A player that is running, or waiting to run, is paused instead.
    if (p->rate() != 0) {
        p->pause();
        return;
    }
    // The check can empty slots and rebuild or clear the mix, so the current item is read again
    // afterwards.
    if (!sourceStillThere()) return;
    const auto& item = p->currentItem();
    if (!item) return;
    // Less than a second left restarts from zero: at 29.5 s of a 30 s mix, 29.5 + 1 > 30, so it
    // seeks to 0.
    if (p->currentTime() + MediaTime::fromSeconds(1.0) > item->duration())
        p->seekToTime(MediaTime::zero());
    p->play();
}

bool BLAudioMixer::playerKey(int key, Qt::KeyboardModifiers modifiers) {
    BLPlayer* p = player();
    const auto& item = p->currentItem();
    // false lets the key go elsewhere while nothing is loaded.
    if (!isHasContent() || !item) return false;
    if (key == Qt::Key_Space && modifiers == Qt::NoModifier) {
        playAction();
        return true;
    }
    const MediaTime length = item->duration();
    const std::optional<MediaTime> to =
        playheadForKey(key, modifiers, p->currentTime(), length, MediaTime(1, 10));
    if (!to) return false;
    if (p->rate() != 0) p->pause();
    // Zero tolerances ask for an exact seek, so the label and the slider match the new position.
    p->seekToTime(*to, MediaTime::zero(), MediaTime::zero());
    // Progress and time are set now instead of waiting for the next player tick.
    if (length.seconds() > 0) setPlayer_progress_rate(to->seconds() / length.seconds());
    setCurrent(timeText(to->seconds()));
    return true;
}

void BLAudioMixer::singleSliderValueChanged(double value, BLSingleSlider*) {
    // The fraction is stored first, because track_player_slider seeks to player_progress_rate_.
    setPlayer_progress_rate(value);
    track_player_slider();
}

void BLAudioMixer::track_player_slider() {
    BLPlayer* p = player();
    const auto& item = p->currentItem();
    if (!item) return;
    if (p->rate() != 0) p->pause();
    const MediaTime length = item->duration();
    // The seek keeps the item's own timescale and falls back to the default when that is not
    // positive. Rate 0.5 of a 40 s mix seeks to 20 s.
    const int32_t scale = length.timescale > 0 ? length.timescale : MediaTime::kDefaultTimescale;
    p->seekToTime(MediaTime::fromSeconds(player_progress_rate_ * length.seconds(), scale),
                  MediaTime::zero(), MediaTime::zero());
    // Playback resumes once the slider has rested for a moment, whether or
    // not it played before.
    QPointer<BLAudioMixer> self(this);
    trackOperation.schedule([self] {
        // The item is checked again, since the slots may have been cleared before the debouncer
        // fires.
        if (self && self->player()->currentItem()) self->player()->play();
    });
}

void BLAudioMixer::stopPreview() {
    // Cancels a pending resume so a slider move cannot restart the preview after it was stopped.
    trackOperation.cancel();
    if (BLPlayer* p = player_.made()) p->pause();
}

void BLAudioMixer::command_SAVE() {
    if (!sourceStillThere()) return;
    performSave();
}

bool BLAudioMixer::sourceStillThere() {
    // A running save reports a vanished source itself.
    if (isRunningJob()) return true;
    // Only local files are checked: a URL that is not a local file counts as present.
    QStringList gone;
    // From the last slot back, so the slots still to look at keep their places.
    for (int slot = slots_.count() - 1; slot >= 0; --slot) {
        const QUrl& url = slots_.models()[static_cast<size_t>(slot)]->url;
        if (!url.isLocalFile() || QFileInfo::exists(url.toLocalFile())) continue;
        // Prepending while walking backwards keeps the names in slot order: with slots 0 and 2
        // gone, 2 is met first and 0 is prepended before it.
        gone.prepend(QFileInfo(url.toLocalFile()).fileName());
        slots_.remove(slot);
    }
    if (gone.isEmpty()) return true;
    // As in clear_file: reset when no slot is left, otherwise a new mix of the files still there.
    if (slots_.isEmpty())
        reset();
    else
        refresh();
    BLError error = BLModel::loadError();
    error.description =
        tr("“%1” is no longer there").arg(gone.join(QStringLiteral("”, “"))).toStdString();
    error.failureReason = tr("It was moved, renamed or deleted after it was added.").toStdString();
    error.recoverySuggestion = tr("Add it again, or add another file.").toStdString();
    Dialogs::current().alert(window(), error, AlertStyle::ApplicationModal);
    return false;
}

void BLAudioMixer::performSave() {
    if (slots_.isEmpty()) return;
    const auto& item = player()->currentItem();
    // Save uses the asset the player holds, which is the mix that was heard; with no item it
    // passes null.
    std::shared_ptr<const Asset> mixed = item ? item->asset() : nullptr;
    BLUnitPars record;
    BLError error;
    // mixerRecord fills record, or error on failure; after a failure nothing is saved.
    if (!audio_recipes::mixerRecord(slots_.models(), mixed, record, &error)) {
        // One file: nothing to mix, and no file is asked for.
        if (slots_.count() < 2)
            Dialogs::current().alert(window(), fileAlert(error, slots_.models().front()->url),
                                     AlertStyle::Sheet);
        return;
    }
    saveWithParameters(mixed, record, true);
}

}  // namespace brindle
