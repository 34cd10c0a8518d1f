#include "BLRootViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>

#include <map>

#include "BLAudioPlayerView.h"
#include "BLRootView.h"
#include "Dialogs.h"
#include "PlayerView.h"
#include "TimeText.h"

namespace brindle {

namespace {

QString labelText(const char* caption, double seconds) {
    return QStringLiteral("%1 %2").arg(BLRootViewController::tr(caption), timeText(seconds));
}

}  // namespace

BLRootViewController::BLRootViewController(QObject* parent) : BLCommonRootViewController(parent) {
    current_ = labelText(QT_TR_NOOP("Current:"), 0);
}

BLRootViewController::~BLRootViewController() {}

BLPlayer* BLRootViewController::player() {
    return player_.get();
}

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
    return labelText(QT_TR_NOOP("Duration:"), status_.end - status_.start);
}

void BLRootViewController::setCurrentTime(std::optional<MediaTime> time) {
    if (time && time->isNumeric() && model_) {
        const TimeRange& range = model_->cutRange;
        if (*time < range.start) time = range.start;
        if (*time > range.end()) time = range.end();
    }
    currentTime_ = time;
    current_ = labelText(QT_TR_NOOP("Current:"), time ? time->seconds() : 0.0);
    emit currentChanged();
}

void BLRootViewController::announceSelection() {
    emit startChanged();
    emit endChanged();
    emit durationChanged();
}

BLModelType BLRootViewController::modelType() const {
    return static_cast<int>(toolIdentifier()) >= 6 ? BLModelType::audio : BLModelType::video;
}

void BLRootViewController::loadView() {
    BLCommonRootViewController::loadView();
    BLRootView* root = view();
    sliderView_ = root->findChild<BLSliderView*>(QStringLiteral("sliderView"));
    videoPlayView_ = root->findChild<PlayerView*>(QStringLiteral("videoPlayView"));
    audioPlayView_ = root->findChild<BLAudioPlayerView*>(QStringLiteral("audioPlayView"));
    if (videoPlayView_) {
        videoPlayView_->setControlsStyle(PlayerView::ControlsStyle::Minimal);
        videoPlayView_->setPlayer(player());
        if (sliderView_) sliderView_->setDelegete(this);
        // Playback started from the view's own controls starts inside the selection.
        connect(player(), &Player::rateChanged, this, [this] {
            BLPlayer* p = player_.made();
            if (!p || p->rate() == 0 || !model_) return;
            if (canPlayOnFrom(p->currentTime())) return;
            if (auto item = p->currentItem())
                item->setForwardPlaybackEndTime(model_->cutRange.end());
            p->seekToTime(model_->cutRange.start);
        });
    }
    if (audioPlayView_) {
        audioPlayView_->setPlayer(player());
        if (sliderView_) sliderView_->setDelegete(this);
    }
    bindLabel("startLabel", &BLRootViewController::startChanged, &BLRootViewController::start);
    bindLabel("endLabel", &BLRootViewController::endChanged, &BLRootViewController::end);
    bindLabel("durationLabel", &BLRootViewController::durationChanged,
              &BLRootViewController::duration);
    bindLabel("currentLabel", &BLRootViewController::currentChanged,
              &BLRootViewController::current);
    if (auto* save = root->findChild<QAbstractButton*>(QStringLiteral("saveButton")))
        connect(save, &QAbstractButton::clicked, this, &BLRootViewController::command_SAVE);
}

void BLRootViewController::importURLs(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    std::function<void()> completion;
    if (static_cast<int>(toolIdentifier()) >= 6) {
        completion = [this] {
            if (model_ && audioPlayView_) audioPlayView_->load(model_);
        };
    }
    loadMedia(urls.first(), std::move(completion));
    if (model_) {
        setHasContent(true);
        showContent();
    }
}

void BLRootViewController::loadMedia(const QUrl& url, std::function<void()> completion) {
    const int id = static_cast<int>(toolIdentifier());
    BLError error;
    std::shared_ptr<BLModel> made = BLModel::create(url, modelType(), id >= 6 && id <= 13, &error);
    if (!made) {
        Dialogs::current().alert(window(), loadAlert(error, url), AlertStyle::ApplicationModal);
        return;
    }
    model_ = std::move(made);
    if (sliderView_) {
        sliderView_->setDuration(model_->duration);
        sliderView_->setRange(model_->cutRange);
        sliderView_->update();
    }
    if (completion) completion();
    status_ = {model_->cutRange.start.seconds(), model_->cutRange.end().seconds()};
    announceSelection();

    BLPlayer* p = player();
    auto item = PlayerItem::create(model_->asset);
    item->setForwardPlaybackEndTime(model_->cutRange.end());
    p->replaceCurrentItem(item);
    p->seekToTime(model_->cutRange.start);
    if (p->rate() == 0) p->play();
}

bool BLRootViewController::canPlayOnFrom(const MediaTime& time) const {
    if (!model_) return false;
    const TimeRange& range = model_->cutRange;
    return range.containsTime(time) && time + MediaTime::fromSeconds(1.0) <= range.end();
}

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

void BLRootViewController::selectionChanged(const TimeRange& range, int handle) {
    if (player()->rate() != 0) player()->pause();
    if (model_) model_->cutRange = range;
    refreshSelection(handle);
}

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

void BLRootViewController::sliderViewRangeChanged(const TimeRange& range, int selectFlag) {
    selectionChanged(range, selectFlag);
}

std::shared_ptr<const Asset> BLRootViewController::assetForExportOptions() const {
    return model_ ? model_->asset : nullptr;
}

void BLRootViewController::stopPreview() {
    if (BLPlayer* p = player_.made()) p->pause();
}

QIcon playStateIcon(bool playing, const QColor& colour) {
    // One icon per state and colour, so a button keeps its icon while nothing changes.
    static std::map<std::pair<bool, QRgb>, QIcon> made;
    QIcon& icon = made[{playing, colour.rgba()}];
    if (icon.isNull()) {
        QImage shape = QIcon(playing ? QStringLiteral(":/images/bl_stop.svg")
                                     : QStringLiteral(":/images/bl_play.svg"))
                           .pixmap(48, 48)
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&shape);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shape.rect(), colour);
        painter.end();
        icon = QIcon(QPixmap::fromImage(shape));
    }
    return icon;
}

QIcon playStateIcon(bool playing) {
    return playStateIcon(playing, QApplication::palette().color(QPalette::ButtonText));
}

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
    if (!button) return;
    button->setIcon(playStateIcon(playing, button->palette().color(QPalette::ButtonText)));
    button->setToolTip(playing ? BLRootViewController::tr("Pause")
                               : BLRootViewController::tr("Play"));
    button->setProperty("playing", playing);
}

void BLRootViewController::showPlayState() {
    drawPlayState(controlBtn_, player()->timeControlStatus() == Player::TimeControlStatus::Playing);
}

bool BLRootViewController::eventFilter(QObject* watched, QEvent* event) {
    // A switch of appearance recolours the play picture.
    if (watched == controlBtn_ && event->type() == QEvent::PaletteChange) showPlayState();
    return BLCommonRootViewController::eventFilter(watched, event);
}

void BLRootViewController::playAction() {
    if (player()->timeControlStatus() == Player::TimeControlStatus::Playing) {
        player()->pause();
        return;
    }
    playSelection(1.0f);
}

void BLRootViewController::command_SAVE() {
    // Nothing loaded, nothing to save.
    if (!model_) return;
    performSave();
}

}  // namespace brindle
