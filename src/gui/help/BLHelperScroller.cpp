/*
 * Styles the guide's scrollbar as an 8-pixel transparent track with a translucent rounded handle
 * that darkens while pressed; zero-height add and sub lines remove the arrows, and page areas draw
 * nothing.
 */
#include "BLHelperScroller.h"

namespace brindle::help {

BLHelperScroller::BLHelperScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 90); border-radius: 3px;"
        " min-height: 24px; margin: 1px; }"
        "QScrollBar::handle:vertical:pressed { background: rgba(0, 0, 0, 150); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

}  // namespace brindle::help
