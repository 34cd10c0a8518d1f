/*
 * Holds the process-wide presentation setting and three buttons that use it or the palette. The
 * operation button picks flat or height-capped in its constructor and paints its own fill in
 * classic mode. The centring button refits itself when its parent resizes or when it changes
 * parent. The link button restyles itself on theme changes. Buttons made before a presentation
 * change keep their constructor's choice but paint by the new setting.
 */
#include "LocalizableControls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "Presentation.h"

namespace brindle {

namespace {
// Navigation until setPresentation changes it.
Presentation presentation = Presentation::Navigation;
}  // namespace

Presentation currentPresentation() {
    return presentation;
}
void setPresentation(Presentation p) {
    presentation = p;
}

BLOperationButton::BLOperationButton(QWidget* parent) : QPushButton(parent) {
    if (currentPresentation() == Presentation::Classic) {
        setFlat(true);
    } else {
        setMaximumHeight(28);
    }
}

void BLOperationButton::paintEvent(QPaintEvent* event) {
    if (currentPresentation() == Presentation::Classic) {
        const int titleHeight = fontMetrics().height();
        // The fill is the text line plus 4 px above and below, centred and then moved up 2 px;
        // e.g. a 30 px button with 16 px text gives dy = 3, a 24 px high fill. dy never goes below
        // zero.
        const qreal dy = std::max(0.0, (height() - titleHeight) / 2.0 - 4.0);
        const QRectF fill = QRectF(rect()).adjusted(2, dy, -2, -dy).translated(0, -2);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor colour(210, 230, 245);
        // Unpressed, the fill is drawn at 40% opacity; pressed, it is solid.
        if (!isDown()) colour.setAlphaF(0.4);
        QPainterPath path;
        path.addRoundedRect(fill, 4, 4);
        p.fillPath(path, colour);
        // The first painter must end before the style painter opens on the same widget.
        p.end();
        // Borderless: the fill is the button; only the title goes on top.
        QStylePainter label(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        label.drawControl(QStyle::CE_PushButtonLabel, option);
        return;
    }
    QPushButton::paintEvent(event);
}

BLLayoutCenterButton::BLLayoutCenterButton(QWidget* parent) : QPushButton(parent) {
    if (parent) parent->installEventFilter(this);
}

void BLLayoutCenterButton::recentre() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    const int w = fontMetrics().horizontalAdvance(text());
    // An empty title leaves the geometry untouched.
    if (w == 0) return;
    const int m = 3;
    // The button becomes as wide as its title plus 3 px on each side, centred across the parent,
    // keeping its y and height; e.g. a 200 px parent and a 60 px title give x = 67 and width 66.
    setGeometry((parent->width() - w) / 2 - m, y(), w + 2 * m, height());
}

bool BLLayoutCenterButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) recentre();
    return QPushButton::eventFilter(watched, event);
}

bool BLLayoutCenterButton::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // The new parent is watched too; the old one keeps the filter, but its resizes no longer
        // match parentWidget() and are ignored.
        if (parentWidget()) parentWidget()->installEventFilter(this);
        recentre();
    }
    return QPushButton::event(event);
}

BLLinkButton::BLLinkButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    restyle();
}

void BLLinkButton::restyle() {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette pal = palette();
    // Button text takes the palette's link colour; restyle runs again on each application palette
    // change.
    pal.setColor(QPalette::ButtonText, pal.color(QPalette::Link));
    setPalette(pal);
}

bool BLLinkButton::event(QEvent* event) {
    // The link colour follows theme changes.
    if (event->type() == QEvent::ApplicationPaletteChange) restyle();
    return QPushButton::event(event);
}

}  // namespace brindle
