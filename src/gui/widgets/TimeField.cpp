/*
 * A line edit that shows seconds_ as time text and turns confirmed typing into timeTyped.
 * setSeconds leaves the text alone while the user is editing. commit, run on Return or loss of
 * focus, parses modified text once, emits it and then shows the stored seconds again, which a
 * receiver may have changed in the meantime.
 */
#include "TimeField.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>

#include "TimeText.h"

namespace brindle {

TimeField::TimeField(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(tr("Type a time (hours:minutes:seconds.milliseconds) and press Return"));
    // Digits of one width, so the text does not move while it counts.
    QFont digits = font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    setFont(digits);
    showSeconds();
}

void TimeField::setSeconds(double seconds) {
    // A non-finite value becomes 0, so the time text never has to format NaN or infinity.
    seconds_ = std::isfinite(seconds) ? seconds : 0.0;
    if (hasFocus() && isModified()) return;
    showSeconds();
}

void TimeField::showSeconds() {
    setText(timeText(seconds_));
    setModified(false);
}

void TimeField::commit() {
    // Unmodified text was not typed since it was last shown, so Return and then losing focus emit
    // only once.
    if (!isModified()) return;
    const auto typed = parseTimeText(text());
    // Cleared before the signal, so a commit reached again from a receiver (a focus change, say)
    // does nothing.
    setModified(false);
    if (!typed) {
        showSeconds();
        return;
    }
    emit timeTyped(*typed);
    // The holder may have set the time it settled on (kept inside the file).
    showSeconds();
}

void TimeField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            commit();
            emit finished();
            event->accept();
            return;
        case Qt::Key_Escape:
            showSeconds();
            emit finished();
            event->accept();
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void TimeField::focusOutEvent(QFocusEvent* event) {
    commit();
    QLineEdit::focusOutEvent(event);
}

QSize TimeField::sizeHint() const {
    // Room for the longest usual time, "00:00:00.000", and the frame.
    const QFontMetrics metrics(font());
    // The sample has one more hour digit than the usual time, so three-digit hours fit; 12 pixels
    // leave room on both sides.
    const int width = metrics.horizontalAdvance(QStringLiteral("000:00:00.000")) + 12;
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QSize inner(width, metrics.height() + 4);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, inner, this);
}

QSize TimeField::minimumSizeHint() const {
    // A minimum equal to the hint keeps layouts from squeezing the field below one full time.
    return sizeHint();
}

}  // namespace brindle
