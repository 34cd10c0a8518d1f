/*
 * Keeps a list of bar rectangles that each timer tick shifts one bar step to the left, refilling
 * it on the right, and paints them red over the background colour. `createBars` builds the list on
 * the first tick or paint, and a resize clears it, so the bars always belong to the current bar
 * area.
 */
#include "BLAudioAdvancedPlayer.h"

#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

namespace brindle {

BLAudioAdvancedPlayer::BLAudioAdvancedPlayer(QWidget* parent)
    : QWidget(parent), timer(TimerSource::current().createTimer()) {
    // Repeating, so the one `start` in `resume` keeps the row scrolling until `park`.
    timer->setSingleShot(false);
    timer->onTimeout = [this] { tick(); };
}

BLAudioAdvancedPlayer::~BLAudioAdvancedPlayer() = default;

void BLAudioAdvancedPlayer::resume() {
    tick();
    timer->start(kTickMs);
}

void BLAudioAdvancedPlayer::park() {
    timer->stop();
}

QRectF BLAudioAdvancedPlayer::barArea() const {
    // Example: a 200 x 300 view gives an area from (10, 60) that is 180 wide and 180 high.
    return QRectF(rect()).adjusted(10, 60, -10, -60);
}

bool BLAudioAdvancedPlayer::makeBar(double x, QRectF* bar) const {
    const QRectF area = barArea();
    // A bound of 0 or less (an area under 4 px high) has no bars to draw.
    const double bound = std::floor(area.height() / 4);
    if (!(bound >= 1) || bound > 1e9) return false;
    // bounded(n) gives 0..n-1. With a 180 px high area the bound is 45, so each bar loses 0..44 px
    // at both ends and is 92 to 180 px high.
    const int r = QRandomGenerator::global()->bounded(static_cast<int>(bound));
    *bar = QRectF(x, area.top() + r, piece_w, area.height() - 2 * r);
    return true;
}

void BLAudioAdvancedPlayer::createBars() {
    pieceRecs_.clear();
    const QRectF area = barArea();
    QRectF bar;
    // Each step is one bar plus one gap (13 px). In a 180 px wide area starting at x 10, bars land
    // at 20, 33, ... 176, thirteen in all.
    for (double x = area.left() + xSpace; x + piece_w < area.width(); x = bar.right() + xSpace) {
        if (!makeBar(x, &bar)) break;
        pieceRecs_.append(bar);
    }
}

void BLAudioAdvancedPlayer::tick() {
    if (pieceRecs_.isEmpty()) {
        createBars();
    } else {
        pieceRecs_.removeFirst();
        for (QRectF& bar : pieceRecs_) bar.translate(-(piece_w + xSpace), 0);
        // After the shift, the last bar's right edge plus a gap falls where the old last bar
        // stood, so the row keeps its length. It shrinks only when makeBar fails.
        const double x =
            pieceRecs_.isEmpty() ? barArea().left() + xSpace : pieceRecs_.last().right() + xSpace;
        QRectF bar;
        if (makeBar(x, &bar)) pieceRecs_.append(bar);
    }
    update();
}

void BLAudioAdvancedPlayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bars belong to the old area.
    pieceRecs_.clear();
}

void BLAudioAdvancedPlayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor);
    if (pieceRecs_.isEmpty()) createBars();
    for (const QRectF& bar : pieceRecs_) painter.fillRect(bar, QColor(255, 0, 0));
}

}  // namespace brindle
