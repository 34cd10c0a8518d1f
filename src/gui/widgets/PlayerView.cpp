/*
 * Draws a player's latest frame aspect-fit on black and, in the Minimal style, lays a play/pause
 * button and a position bar over the bottom edge. Frames come in on the presentation thread
 * through present(), which stores the latest under pendingMutex_ and queues takeFrame() on the GUI
 * thread; takeFrame moves it into image_, updates the picture size and repaints. The size given
 * back to the player is the drawn rectangle in device pixels, recomputed on resize or picture size
 * change. A periodic time observer and the status signal keep the controls in step.
 */
#include "PlayerView.h"
#include "Tint.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace brindle {

namespace {

// Steps of the position bar; fine enough for a bar as wide as a screen.
constexpr int kPositionSteps = 10000;
constexpr int kControlsHeight = 32;
// How often the position bar follows playback.
const MediaTime kPositionInterval(1, 10);

// The controls lie over the picture, which is black around it and may be
// dark anywhere, in either look: a light icon on a dimmed strip.
const QColor kControlsIcon(255, 255, 255, 235);
const QColor kControlsStrip(0, 0, 0, 150);

QIcon lightIcon(const QIcon& shape) {
    // The standard icons are redrawn at 32 x 32 in the light colour, so they show on the dark
    // strip whatever colour the style gives them.
    return QIcon(tintedPixmap(shape, QSize(32, 32), 1.0, kControlsIcon, TintLaying::ThroughShape));
}

}  // namespace

PlayerView::PlayerView(QWidget* parent) : QWidget(parent) {
    // paintEvent fills every pixel black before drawing, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 48);

    controls_ = new QWidget(this);
    // The strip is filled with its translucent palette colour, so the icon stays readable over any
    // frame.
    controls_->setAutoFillBackground(true);
    QPalette strip = controls_->palette();
    strip.setColor(QPalette::Window, kControlsStrip);
    controls_->setPalette(strip);
    auto* layout = new QHBoxLayout(controls_);
    layout->setContentsMargins(6, 2, 6, 2);
    playButton_ = new QToolButton(controls_);
    playButton_->setAutoRaise(true);
    positionBar_ = new QSlider(Qt::Horizontal, controls_);
    positionBar_->setRange(0, kPositionSteps);
    layout->addWidget(playButton_);
    layout->addWidget(positionBar_, 1);
    // Hidden until setControlsStyle picks Minimal; the default style is None.
    controls_->hide();

    connect(playButton_, &QToolButton::clicked, this, [this] {
        if (!player_) return;
        if (player_->rate() != 0)
            player_->pause();
        else
            player_->play();
    });
    // The bar's value is a fraction of kPositionSteps of the duration: 2500 on a 60 s item seeks
    // to 15 s, with both tolerances zero.
    connect(positionBar_, &QSlider::sliderMoved, this, [this](int value) {
        if (!player_ || !player_->currentItem()) return;
        const MediaTime d = player_->currentItem()->duration();
        player_->seekToTime(d.multiplyByRatio(value, kPositionSteps), MediaTime::zero(),
                            MediaTime::zero());
    });
    refreshControls();
}

PlayerView::~PlayerView() {
    detach();
}

void PlayerView::detach() {
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    if (player_) {
        // Removing the observer stops refreshControls from being called on this view after it has
        // let go of the player.
        if (observer_) player_->removeTimeObserver(observer_);
        // After this no presentation thread calls the view any more.
        if (player_->videoSink() == this) player_->setVideoSink(nullptr);
    }
    observer_ = 0;
    player_ = nullptr;
}

void PlayerView::setPlayer(Player* player) {
    if (player == player_) return;
    detach();
    // Both the shown and the pending frame are dropped; a takeFrame already queued for the old
    // player then finds nothing pending and returns.
    image_ = QImage();
    {
        std::lock_guard lock(pendingMutex_);
        pending_ = QImage();
    }
    player_ = player;
    QSizeF size;
    if (player_) {
        player_->setVideoSink(this);
        observer_ = player_->addPeriodicTimeObserver(
            kPositionInterval, [this](const MediaTime&) { refreshControls(); });
        connections_ << connect(player_, &Player::timeControlStatusChanged, this,
                                &PlayerView::refreshControls);
        if (player_->currentItem()) size = player_->currentItem()->presentationSize();
    }
    // With no player or no item the size stays empty, so videoBounds is empty and only black is
    // painted.
    setPictureSize(size);
    refreshControls();
    update();
}

void PlayerView::setControlsStyle(ControlsStyle style) {
    style_ = style;
    controls_->setVisible(style == ControlsStyle::Minimal);
    placeControls();
}

QRectF PlayerView::aspectFit(const QSizeF& picture, const QRectF& area) {
    if (picture.isEmpty() || area.isEmpty()) return {};
    // For example, 1920 x 1080 in 800 x 600 gives s = min(0.417, 0.556), so 800 x 450 at y 75.
    const double s = std::min(area.width() / picture.width(), area.height() / picture.height());
    const QSizeF fit = picture * s;
    return QRectF(area.x() + (area.width() - fit.width()) / 2,
                  area.y() + (area.height() - fit.height()) / 2, fit.width(), fit.height());
}

QRectF PlayerView::videoBounds() const {
    return aspectFit(pictureSize_, QRectF(rect()));
}

void PlayerView::present(const PlayerVideoFrame& frame) {
    {
        std::lock_guard lock(pendingMutex_);
        // Only the newest frame is kept; one the GUI thread has not yet taken is overwritten.
        pending_ = frame.image;
        pendingPictureSize_ = frame.pictureSize.isEmpty() ? frame.image.size() : frame.pictureSize;
    }
    // The queued call runs takeFrame on the view's own thread, never on the presentation thread.
    QMetaObject::invokeMethod(this, &PlayerView::takeFrame, Qt::QueuedConnection);
}

QSize PlayerView::preferredSize() const {
    std::lock_guard lock(pendingMutex_);
    return preferredSize_;
}

void PlayerView::takeFrame() {
    QSize size;
    {
        std::lock_guard lock(pendingMutex_);
        // Several present calls may queue several takeFrame calls; after the first has taken the
        // image, the others return here.
        if (pending_.isNull()) return;
        image_ = std::move(pending_);
        pending_ = QImage();
        size = pendingPictureSize_;
    }
    // Called after the lock is released: updatePreferredSize locks the same non-recursive mutex,
    // so calling it while holding the lock would deadlock.
    setPictureSize(size);
    update();
}

void PlayerView::setPictureSize(const QSizeF& size) {
    if (size == pictureSize_) return;
    pictureSize_ = size;
    updatePreferredSize();
    emit videoBoundsChanged();
}

// Pictures are converted at the size they are drawn (in device pixels).
void PlayerView::updatePreferredSize() {
    // For example, an 800 x 450 picture on a display with ratio 2 gives 1600 x 900.
    const QSizeF drawn = videoBounds().size() * devicePixelRatioF();
    std::lock_guard lock(pendingMutex_);
    preferredSize_ = drawn.isEmpty() ? QSize() : drawn.toSize();
}

void PlayerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (image_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(videoBounds(), image_);
}

void PlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeControls();
    updatePreferredSize();
    // Without a picture the bounds stay empty whatever the size, so there is nothing to announce.
    if (!pictureSize_.isEmpty()) emit videoBoundsChanged();
}

void PlayerView::placeControls() {
    controls_->setGeometry(0, height() - kControlsHeight, width(), kControlsHeight);
    controls_->raise();
}

void PlayerView::refreshControls() {
    const bool playing = player_ && player_->rate() != 0;
    playButton_->setIcon(
        lightIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay)));
    playButton_->setToolTip(playing ? tr("Pause") : tr("Play"));
    playButton_->setEnabled(player_ && player_->currentItem());
    positionBar_->setEnabled(player_ && player_->currentItem());
    // Positions are not set while the user drags the bar; doing so would pull the handle away from
    // the pointer.
    if (!player_ || !player_->currentItem() || positionBar_->isSliderDown()) return;
    const double d = player_->currentItem()->duration().seconds();
    const double t = player_->currentTime().seconds();
    // For example, 15 s into 60 s gives 2500; a zero or unknown duration gives 0.
    positionBar_->setValue(d > 0 ? int(std::lround(t / d * kPositionSteps)) : 0);
}

}  // namespace brindle
