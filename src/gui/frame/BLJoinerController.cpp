/*
 * Keeps an ordered list of opened media items, joins them into one composition and previews that
 * in a single player. Imports are opened off the GUI thread and appended. Each change to the list
 * (add, move, remove, a changed selected part, a vanished file) redraws the browser and calls
 * rebuild, which swaps the player's item, puts the playhead at zero and plays, or goes back to the
 * drop area when the result has no length. The slider, the control button and player keys all seek
 * this one player, and trackOperation_ holds a delayed resume that pauses, edits and teardown
 * cancel. The browser view asks this controller for its items as its delegate.
 */
#include "BLJoinerController.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>

#include <algorithm>

#include "BLPlayPanel.h"
#include "BLRootView.h"
#include "BLRootViewController.h"
#include "PlayPanelAdapter.h"
#include "TimeText.h"

namespace brindle {

BLJoinerController::BLJoinerController(QObject* parent) : BLCommonRootViewController(parent) {}

BLJoinerController::~BLJoinerController() {
    // The pending resume captures `this`, so it is cancelled before the controller goes.
    trackOperation_.cancel();
    // The view outlives this part of the controller: it must not ask for items.
    if (browserView_) browserView_->setDelegete(nullptr);
}

BLPlayer* BLJoinerController::player() {
    return player_.get();
}

void BLJoinerController::loadView() {
    BLCommonRootViewController::loadView();
    BLRootView* root = view();
    // Each child looked up here may be missing; that part of the view is then left unwired.
    browserView_ = root->findChild<BLBrowserView*>(QStringLiteral("browserView"));
    if (browserView_) {
        browserView_->setDelegete(this);
        // The browser's own play panel has a player apart from the joined one; it gets the tool's
        // audio mode and goes through setUpPlayer like every preview player.
        if (auto* adapter = dynamic_cast<PlayPanelAdapter*>(browserView_->playPanel())) {
            adapter->panel()->setPlayAudio(playsAudio());
            setUpPlayer(*adapter->panel()->player());
        }
    }
    playerSlider_ = root->findChild<BLSingleSlider*>(QStringLiteral("playerSlider"));
    if (playerSlider_) {
        // The slider runs over 0 to 1, the same fraction of the joined length that
        // player_progress_rate_ holds.
        playerSlider_->setMinValue(0);
        playerSlider_->setMaxValue(1);
        playerSlider_->setDelegete(this);
    }
    bindLabel("durationLabel", &BLJoinerController::durationChanged, &BLJoinerController::duration);
    bindLabel("currentLabel", &BLJoinerController::currentChanged, &BLJoinerController::current);

    controlBtn_ = root->findChild<QAbstractButton*>(QStringLiteral("controlBtn"));
    if (controlBtn_) {
        connect(controlBtn_, &QAbstractButton::clicked, this, &BLJoinerController::playAction);
        controlBtn_->installEventFilter(this);
    }
    // showPlayState is also called once now, so the button is drawn before the player first
    // changes state.
    connect(player(), &Player::timeControlStatusChanged, this, &BLJoinerController::showPlayState);
    showPlayState();
    if (auto* save = root->findChild<QAbstractButton*>(QStringLiteral("saveButton")))
        connect(save, &QAbstractButton::clicked, this, &BLJoinerController::command_SAVE);
    if (auto* add = root->findChild<QAbstractButton*>(QStringLiteral("addButton")))
        connect(add, &QAbstractButton::clicked, this, &BLJoinerController::openImportPanel);
}

void BLJoinerController::set_player_progress_rate(double rate) {
    player_progress_rate_ = rate;
    if (playerSlider_) playerSlider_->setDoubleValue(rate);
    emit player_progress_rateChanged();
}

void BLJoinerController::importURLs(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    // Content is shown before any file is open; if none opens and the list was empty, addItems
    // still rebuilds and the zero length sends the view back to the drop area.
    setHasContent(true);
    showContent();
    // Opened off the GUI thread, added in the order given when all are open.
    QPointer<BLJoinerController> self(this);
    BLModel::openAll(urls, itemType(), true, this,
                     [self](std::vector<std::shared_ptr<BLModel>> opened,
                            std::vector<BLModel::OpenFailure>) {
                         // Files that failed to open are dropped here; the guard skips the whole
                         // step when the controller is gone by then.
                         if (self) self->addItems(std::move(opened));
                     });
}

void BLJoinerController::addItems(std::vector<std::shared_ptr<BLModel>> opened) {
    // A file that is no media is left out without a word.
    for (std::shared_ptr<BLModel>& item : opened) {
        items_.push_back(item);
        if (item->type == BLModelType::video) {
            QPointer<BLJoinerController> self(this);
            // A cover arriving later only redraws the browser; the composition does not change.
            BLModel::loadCoverInBackground(item, this, [self] {
                if (self) self->redrawBrowser();
            });
        }
    }
    redrawBrowser();
    rebuild();
}

void BLJoinerController::redrawBrowser() {
    if (!browserView_) return;
    browserView_->reload();
    browserView_->update();
}

void BLJoinerController::rebuild() {
    // A resume asked for on the old composition has nothing left to resume.
    trackOperation_.cancel();
    // The result may be null (no items), which leaves the player without an item and the length at
    // zero.
    joined_ = joinedComposition(items_);
    BLPlayer* p = player();
    p->replaceCurrentItem(joined_ ? PlayerItem::create(joined_) : nullptr);
    const MediaTime length = joined_ ? joined_->duration() : MediaTime::zero();
    duration_ = timeText(length.seconds());
    emit durationChanged();
    updatePlayhead(MediaTime::zero());
    compositionRebuilt(joined_);
    // A zero length pauses and hides the content, so the tool returns to its drop area.
    if (length > MediaTime::zero()) {
        p->play();
    } else {
        p->pause();
        setHasContent(false);
        showImportArea();
    }
    emit rebuilt();
}

void BLJoinerController::updatePlayhead(const MediaTime& time) {
    const auto& item = player()->currentItem();
    if (!item) return;
    const double length = item->duration().seconds();
    // For a 2 s playhead in an 8 s item the fraction is 0.25; a zero length gives 0 rather than a
    // division by zero.
    const double fraction = length > 0 ? time.seconds() / length : 0;
    set_player_progress_rate(fraction);
    current_ = timeText(time.seconds());
    emit currentChanged();
    playheadMoved(time, fraction);
}

void BLJoinerController::track_player_slider() {
    BLPlayer* p = player();
    const auto& item = p->currentItem();
    if (!item) return;
    // Paused while seeking so a drag does not fight playback; the scheduled resume restarts it.
    if (p->rate() != 0) p->pause();
    const MediaTime length = item->duration();
    // With a rate of 0.5 and a 10 s item at timescale 600 this seeks to 5 s at timescale 600; the
    // max keeps a zero timescale from being used, and the zero tolerances ask for an exact seek.
    p->seekToTime(MediaTime::fromSeconds(player_progress_rate_ * length.seconds(),
                                         std::max(length.timescale, 1)),
                  MediaTime::zero(), MediaTime::zero());
    // One resume, 100 ms after the last move.
    trackOperation_.schedule([this] { player()->play(); });
}

void BLJoinerController::singleSliderValueChanged(double value, BLSingleSlider* slider) {
    Q_UNUSED(slider);
    set_player_progress_rate(value);
    track_player_slider();
}

void BLJoinerController::playAction() {
    BLPlayer* p = player();
    if (p->rate() != 0) {
        // The pending resume is cancelled too, or it would restart what was just paused.
        trackOperation_.cancel();
        p->pause();
        return;
    }
    // A vanished file rebuilds the list and alerts instead of playing.
    if (!sourceStillThere()) return;
    const auto& item = p->currentItem();
    if (!item) return;
    // At the end, play starts over.
    if (p->currentTime() >= item->duration()) p->seekToTime(MediaTime::zero());
    p->play();
}

bool BLJoinerController::playerKey(int key, Qt::KeyboardModifiers modifiers) {
    BLPlayer* p = player();
    const auto& item = p->currentItem();
    // Without content or an item the key is left for the window.
    if (!isHasContent() || !item) return false;
    if (key == Qt::Key_Space && modifiers == Qt::NoModifier) {
        playAction();
        return true;
    }
    // Sound steps a tenth of a second, pictures one frame.
    double rate = 25;
    if (!playsAudio() && joined_) {
        const auto tracks = joined_->tracksWithMediaType(MediaType::Video);
        if (!tracks.empty() && tracks.front().nominalFrameRate > 0)
            rate = tracks.front().nominalFrameRate;
    }
    // Audio steps 1/10 s; video at 30 fps steps 1/30 s at timescale 90000, that is 3000 units, and
    // 25 fps is used when no video frame rate is known.
    const MediaTime step =
        playsAudio() ? MediaTime(1, 10) : MediaTime::fromSeconds(1.0 / rate, 90000);
    const std::optional<MediaTime> to =
        playheadForKey(key, modifiers, p->currentTime(), item->duration(), step);
    // No target means this key is not one the player handles.
    if (!to) return false;
    trackOperation_.cancel();
    if (p->rate() != 0) p->pause();
    p->seekToTime(*to, MediaTime::zero(), MediaTime::zero());
    // The labels and slider are set directly to the target.
    updatePlayhead(*to);
    return true;
}

void BLJoinerController::showPlayState() {
    drawPlayState(controlBtn_, player()->timeControlStatus() == Player::TimeControlStatus::Playing);
}

bool BLJoinerController::eventFilter(QObject* watched, QEvent* event) {
    // A switch of appearance recolours the play picture.
    if (watched == controlBtn_ && event->type() == QEvent::PaletteChange) showPlayState();
    return BLCommonRootViewController::eventFilter(watched, event);
}

std::shared_ptr<const Asset> BLJoinerController::assetForExportOptions() const {
    // The player is not created here; with none made, or with no item, there is nothing to export.
    BLPlayer* p = player_.made();
    if (!p || !p->currentItem()) return nullptr;
    return p->currentItem()->asset();
}

void BLJoinerController::stopPreview() {
    trackOperation_.cancel();
    if (BLPlayer* p = player_.made()) p->pause();
    if (browserView_) {
        if (auto* adapter = dynamic_cast<PlayPanelAdapter*>(browserView_->playPanel()))
            adapter->panel()->player()->pause();
    }
}

bool BLJoinerController::sourceStillThere() {
    // A running save reports a vanished source itself.
    if (isRunningJob()) return true;
    QStringList gone;
    std::vector<std::shared_ptr<BLModel>> kept;
    for (const auto& item : items_) {
        // Only local files are checked; other URLs are kept as they are.
        if (item->url.isLocalFile() && !QFileInfo::exists(item->url.toLocalFile()))
            gone << QFileInfo(item->url.toLocalFile()).fileName();
        else
            kept.push_back(item);
    }
    if (gone.isEmpty()) return true;
    // The remaining items keep their order before the rebuild.
    items_ = std::move(kept);
    redrawBrowser();
    rebuild();
    BLError error = BLModel::loadError();
    // Several names are joined as “a”, “b” inside the one sentence.
    error.description =
        tr("“%1” is no longer there").arg(gone.join(QStringLiteral("”, “"))).toStdString();
    error.failureReason = tr("It was moved, renamed or deleted after it was added.").toStdString();
    error.recoverySuggestion = tr("Add it again, or add another file.").toStdString();
    Dialogs::current().alert(window(), error, AlertStyle::ApplicationModal);
    // False tells callers such as playAction and command_SAVE to stop.
    return false;
}

void BLJoinerController::command_SAVE() {
    // Nothing joined, nothing to save.
    if (!joined_ || !(joined_->duration() > MediaTime::zero())) return;
    if (!sourceStillThere()) return;
    performSave();
}

int BLJoinerController::numberOfItemsOf(BLBrowserView*) {
    return static_cast<int>(items_.size());
}

std::vector<std::shared_ptr<BLModel>> BLJoinerController::itemsOf(BLBrowserView*) {
    return items_;
}

std::shared_ptr<BLModel> BLJoinerController::itemOf(int index, BLBrowserView*) {
    // An index out of range gives nullptr rather than failing.
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[static_cast<size_t>(index)];
}

bool BLJoinerController::moveAt(int from, int to, BLBrowserView*) {
    const int n = static_cast<int>(items_.size());
    // Indices out of range are refused and the list is left unchanged.
    if (from < 0 || from >= n || to < 0 || to >= n) return false;
    std::shared_ptr<BLModel> item = items_[static_cast<size_t>(from)];
    items_.erase(items_.begin() + from);
    // After the erase the list holds n - 1 items, so min(to, n - 1) lets `to` name the end: with 3
    // items, moving 0 to 2 inserts at 2, the last place.
    items_.insert(items_.begin() + std::min(to, n - 1), std::move(item));
    redrawBrowser();
    rebuild();
    return true;
}

void BLJoinerController::removeWithItem(const std::shared_ptr<BLModel>& item, BLBrowserView*) {
    // Held here: `item` may be a reference into the list being changed.
    const std::shared_ptr<BLModel> gone = item;
    // Every entry holding that same pointer is removed.
    items_.erase(std::remove(items_.begin(), items_.end(), gone), items_.end());
    redrawBrowser();
    rebuild();
}

void BLJoinerController::changeSelectedPartOf(const std::shared_ptr<BLModel>&, BLBrowserView*) {
    // The changed part gives a new composition, so the playhead returns to zero and play restarts.
    rebuild();
}

void BLJoinerController::begin_adjust_cut_rangeOf(const std::shared_ptr<BLModel>&, BLBrowserView*) {
    // Playback stops and no resume is left pending while a cut range is adjusted.
    trackOperation_.cancel();
    if (player()->rate() != 0) player()->pause();
}

void BLJoinerController::beginDragingWithItem(const std::shared_ptr<BLModel>&, BLBrowserView*) {
    // Likewise while an item is being dragged, before the move rebuilds the composition.
    trackOperation_.cancel();
    if (player()->rate() != 0) player()->pause();
}

}  // namespace brindle
