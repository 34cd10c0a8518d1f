#pragma once

#include <QScrollBar>

namespace brindle::help {

// The guide's vertical scroller: a slim rounded thumb on no track, no arrows. Drawn by
// a style sheet, so what the user grabs is where the thumb is drawn.
class BLHelperScroller : public QScrollBar {
    Q_OBJECT

  public:
    explicit BLHelperScroller(QWidget* parent = nullptr);
};

}  // namespace brindle::help
