/*
 * Picks the guide resource by interface language, with a process-wide override, and provides a PDF
 * view that can land on any point of a page. jumpTo stores the target as a page and an offset in
 * points, lets Qt's navigator change page, then sets the scrollbar itself from a layout recomputed
 * to match Qt's fit-to-width sizing. The placing_ flag marks scrolls caused by this code or by
 * Qt's relayout so rememberPlace ignores them; the user's scrolls update the stored place, and
 * resize and show apply it again.
 */
#include "GuideView.h"

#include <QGuiApplication>
#include <QPdfPageNavigator>
#include <QScreen>
#include <QScrollBar>

#include <cmath>
#include <cstdio>

#include "BLHelperScroller.h"
#include "Diagnostics.h"
#include "Translations.h"

namespace brindle::help {

namespace {
QString& guideOverride() {
    // A function-local static, so the override exists on first use from any caller.
    static QString path;
    return path;
}
}  // namespace

GuideLanguage guideLanguage() {
    return languageCode() == QLatin1String("zh") ? GuideLanguage::Chinese : GuideLanguage::English;
}

QString guideResourcePath() {
    if (!guideOverride().isEmpty()) return guideOverride();
    return guideLanguage() == GuideLanguage::Chinese ? QStringLiteral(":/help/bl_help_zh.pdf")
                                                     : QStringLiteral(":/help/bl_help_en.pdf");
}

void setGuideResourceOverride(const QString& path) {
    guideOverride() = path;
}

GuideView::GuideView(QWidget* parent)
    : QPdfView(parent),
      // The view sizes pages from the screen's logical resolution taken when it is made.
      resolution_(QGuiApplication::primaryScreen()->logicalDotsPerInch() / 72.0) {
    setPageMode(PageMode::MultiPage);
    setZoomMode(ZoomMode::FitToWidth);
    setFrameShape(QFrame::NoFrame);
    QPalette clear = palette();
    clear.setBrush(QPalette::Dark, Qt::transparent);  // what the view paints around pages
    setPalette(clear);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBar(new BLHelperScroller(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &GuideView::rememberPlace);
}

bool GuideView::openGuide(const QString& path) {
    // A later call only reports whether the first load succeeded; its path is ignored.
    if (document_.status() != QPdfDocument::Status::Null) return hasGuide();
    document_.load(path);
    if (!hasGuide()) {
        diagnostics::warn("cannot open the user guide " + path.toStdString());
        return false;
    }
    // setDocument may scroll; the flag keeps that from replacing a stored place.
    placing_ = true;
    setDocument(&document_);
    placing_ = false;
    return true;
}

QSize GuideView::pagePixelSize(int page) const {
    // Qt's fit to width: the page at the screen's resolution, rounded, then scaled to the
    // width between the margins, rounded again.
    const QSize base = (document_.pagePointSize(page) * resolution_).toSize();
    // A page with no size gives an empty size instead of dividing by zero.
    if (base.width() <= 0) return {};
    const QMargins m = documentMargins();
    const double factor = double(viewport()->width() - m.left() - m.right()) / base.width();
    // Multiplying a QSize by a double rounds each side, matching the second rounding Qt applies.
    return base * factor;
}

int GuideView::pageTop(int page) const {
    int y = documentMargins().top();
    // Sums the heights and spacing of every earlier page, so the cost grows with the page index.
    for (int p = 0; p < page; ++p) y += pagePixelSize(p).height() + pageSpacing();
    return y;
}

double GuideView::pageScale(int page) const {
    const double points = document_.pagePointSize(page).height();
    return points > 0 ? pagePixelSize(page).height() / points : 0.0;
}

bool GuideView::isLaidOut() const {
    const QMargins m = documentMargins();
    return hasGuide() && isVisible() && viewport()->width() > m.left() + m.right();
}

void GuideView::jumpTo(int page, double yFromTop) {
    if (page < 0 || page >= pageCount()) return;
    place_ = Place{page, yFromTop};
    placing_ = true;
    // The navigator only changes page; applyPlace then puts the exact point at the top.
    pageNavigator()->jump(page, QPointF(0.0, yFromTop));
    placing_ = false;
    applyPlace();
}

void GuideView::applyPlace() {
    // Before layout the place is only stored; resizeEvent or showEvent applies it later.
    if (!place_ || !isLaidOut()) return;
    // For example, a page top of 1200 pixels, an offset of 42.05 points and a scale of 1.2 give
    // 1250.46, rounded to 1250.
    const int value =
        int(std::lround(pageTop(place_->page) + place_->yFromTop * pageScale(place_->page)));
    placing_ = true;
    verticalScrollBar()->setValue(value);
    placing_ = false;
}

void GuideView::rememberPlace(int value) {
    // Scrolls of our own and those of a layout in progress keep the place; the user's
    // scrolling moves it.
    if (placing_ || !isLaidOut()) return;
    for (int p = 0; p < pageCount(); ++p) {
        const int top = pageTop(p);
        const int next = top + pagePixelSize(p).height() + pageSpacing();
        // The last page takes any value below the others.
        if (value < next || p == pageCount() - 1) {
            const double scale = pageScale(p);
            // Kept in points rather than pixels, so the place survives a change of width.
            place_ = Place{p, scale > 0 ? (value - top) / scale : 0.0};
            return;
        }
    }
}

void GuideView::resizeEvent(QResizeEvent* event) {
    // Qt's relayout during the resize scrolls; this keeps those scrolls from moving the place
    // before it is applied again.
    placing_ = true;
    QPdfView::resizeEvent(event);
    placing_ = false;
    applyPlace();
}

void GuideView::showEvent(QShowEvent* event) {
    QPdfView::showEvent(event);
    applyPlace();
}

}  // namespace brindle::help
