#include "BLAudioPlayerView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "BLModel.h"
#include "Background.h"
#include "KTMediaWaveHander.h"
#include "PartFont.h"

namespace brindle {

namespace {

constexpr double kInsetDy = 2;
const QColor kWaveColor(255, 0, 0);
const QColor kPlayedColor(0, 122, 255);
const QColor kOutsideColor(128, 128, 128);
const QColor kBackColor(50, 50, 50);

double finiteOr0(double v) {
    return std::isfinite(v) ? v : 0;
}

// item time / item duration; 0 for a zero or unknown duration.
double fractionOf(const MediaTime& time, double duration) {
    if (!(duration > 0) || !std::isfinite(duration)) return 0;
    return finiteOr0(time.seconds() / duration);
}

}  // namespace

BLAudioPlayerViewBackView::BLAudioPlayerViewBackView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BLAudioPlayerViewBackView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), kBackColor);
}

BLAudioPlayerView::BLAudioPlayerView(QWidget* parent) : QWidget(parent) {
    outlineSource_ = [](const QUrl& url, double width, double height, const StopToken& stop) {
        return KTMediaWaveHander::streamWavePoints(url, width, height, stop);
    };
    if (parent) backView();
}

BLAudioPlayerView::~BLAudioPlayerView() {
    loadStop_.requestStop();
    delete backView_.data();
}

BLAudioPlayerViewBackView* BLAudioPlayerView::backView() {
    if (!backView_ && parentWidget()) {
        backView_ = new BLAudioPlayerViewBackView(parentWidget());
        placeBackView();
    }
    return backView_;
}

void BLAudioPlayerView::placeBackView() {
    if (!backView_) return;
    if (!parentWidget()) {  // a view taken out of its window leaves no back view behind
        backView_->hide();
        return;
    }
    if (backView_->parentWidget() != parentWidget()) backView_->setParent(parentWidget());
    backView_->setGeometry(geometry());
    backView_->stackUnder(this);
    backView_->setVisible(isVisibleTo(parentWidget()));
}

bool BLAudioPlayerView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::ParentChange:
            if (!backView_) backView();
            placeBackView();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            placeBackView();
            break;
        default:
            break;
    }
    return handled;
}

void BLAudioPlayerView::setOutlineSource(OutlineSource source) {
    outlineSource_ = std::move(source);
}

void BLAudioPlayerView::load(std::shared_ptr<BLModel> item) {
    wavePath_.reset();
    outline_.reset();
    isInvalid_ = false;
    waveImage_ = QImage();
    item_ = std::move(item);
    isloading_ = true;
    update();

    // Only the latest load may write the view: older ones are stopped, and
    // their results dropped should they still arrive.
    loadStop_.requestStop();
    loadStop_ = StopToken::create();
    const quint64 serial = ++loadSerial_;
    const QUrl url = item_ ? item_->url : QUrl();
    QPointer<BLAudioPlayerView> self(this);
    runInBackground([self, serial, url, stop = loadStop_, source = outlineSource_]() mutable {
        QList<QPointF> points = source(url, 1, 1, stop);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), serial, points = std::move(points)]() mutable {
                if (self) self->applyOutline(serial, std::move(points));
            },
            Qt::QueuedConnection);
    });
}

void BLAudioPlayerView::applyOutline(quint64 serial, QList<QPointF> normalised) {
    ++finishedLoads_;
    if (serial != loadSerial_) return;
    // An unreadable file leaves only the margin points: a flat line at mid height.
    isInvalid_ = normalised.isEmpty();
    outline_ = std::move(normalised);
    isloading_ = false;
    rebuildPath();
    update();
}

void BLAudioPlayerView::rebuildPath() {
    if (!outline_) return;
    const double w = std::max(0.0, width() - 2 * insetByDx);
    const double h = std::max(0.0, height() - 2 * kInsetDy);
    // The outline's y grows upwards from the area's bottom; Qt's downwards from its top.
    QPainterPath path(QPointF(-insetByDx, h / 2));
    for (const QPointF& p : *outline_) path.lineTo(p.x() * w, h - p.y() * h);
    path.lineTo(w + 2 * insetByDx, h / 2);
    wavePath_ = std::move(path);
    waveImage_ = QImage();
}

void BLAudioPlayerView::setWavePath(std::optional<QPainterPath> path) {
    wavePath_ = std::move(path);
    outline_.reset();
    waveImage_ = QImage();
    update();
}

void BLAudioPlayerView::setIsInvalid(bool invalid) {
    isInvalid_ = invalid;
    update();
}

void BLAudioPlayerView::setPlayProgress(double progress) {
    playProgress_ = finiteOr0(progress);
    update();
}

void BLAudioPlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    waveImage_ = QImage();
    rebuildPath();
}

const QImage& BLAudioPlayerView::waveImage() {
    const qreal dpr = devicePixelRatioF();
    if (waveImage_.isNull() || waveImage_.size() != size() * dpr) {
        waveImage_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        waveImage_.setDevicePixelRatio(dpr);
        waveImage_.fill(Qt::transparent);
        QPainter painter(&waveImage_);
        painter.translate(insetByDx, kInsetDy);
        painter.setPen(QPen(kWaveColor, 1));
        painter.drawPath(*wavePath_);
    }
    return waveImage_;
}

void BLAudioPlayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds = rect();
    if (!wavePath_ || isInvalid_) {
        const double dy = std::max(0.0, (bounds.height() - 30) / 2);
        painter.setFont(partFont(12));
        painter.setPen(Qt::white);
        painter.drawText(bounds.adjusted(10, dy, -10, -dy), Qt::AlignCenter,
                         isInvalid_ ? tr("Failed to load.") : tr("loading..."));
        return;
    }
    if (width() <= 0 || height() <= 0) return;

    // The tints colour only the outline's pixels, so they are composed in an
    // image of their own: over the widget they would tint the back view too.
    QImage picture = waveImage();
    {
        QPainter tint(&picture);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.translate(insetByDx, 0);
        const double w = std::max(0.0, bounds.width() - 2 * insetByDx);
        const double H = bounds.height();
        const double p = playProgress_;
        if (p != 0) {
            const double x = w * p + insetByDx + (p >= 1 ? insetByDx : 0);
            tint.fillRect(QRectF(-insetByDx, 0, x, H), kPlayedColor);
        }
        if (item_ && item_->cutRange.isValid()) {
            const double s = fractionOf(item_->cutRange.start, item_->duration);
            const double e = fractionOf(item_->cutRange.end(), item_->duration);
            if (s > 0) tint.fillRect(QRectF(-insetByDx, 0, s * w + insetByDx, H), kOutsideColor);
            if (e > 0 && e < 1)
                tint.fillRect(QRectF(e * w, 0, (1 - e) * w + insetByDx, H), kOutsideColor);
        }
    }
    painter.drawImage(QPointF(0, 0), picture);
}

}  // namespace brindle
