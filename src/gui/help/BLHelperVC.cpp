/*
 * Builds the help page's view on first use: a margin-free layout holding one guide view, with the
 * guide opened. showPage turns a rectangle counted up from the page's bottom into a top-down
 * offset for the guide view, and showHelp feeds it a tool's jump point.
 */
#include "BLHelperVC.h"

#include <QVBoxLayout>
#include <QWidget>

#include "GuideView.h"

namespace brindle::help {

BLHelperVC::BLHelperVC(QObject* parent) : QObject(parent) {}

BLHelperVC::~BLHelperVC() {
    // Deleted here because the view is made without a parent.
    delete view_;
}

QWidget* BLHelperVC::view() {
    if (view_) return view_;
    view_ = new QWidget;
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    pdfView_ = new GuideView(view_);
    layout->addWidget(pdfView_);
    language_ = guideLanguage();
    pdfView_->openGuide(guideResourcePath());
    return view_;
}

void BLHelperVC::showPage(int page, const QRectF& rect) {
    // Makes the view if needed, so pdfView_ exists before it is read.
    view();
    // An empty rectangle means a top jump: a full-width slice up to 0.95 of the page height, which
    // for an 841-point page lands 42.05 points below the top.
    const QRectF target = rect == QRectF()
                              ? QRectF(0, 0, kGuidePageWidth, kTopJumpFraction * kGuidePageHeight)
                              : rect;
    if (page < 0 || page >= pdfView_->pageCount()) return;
    // The rectangle counts up from the page's bottom edge; the view counts down from the top.
    const double pageHeight = pdfView_->pagePointSize(page).height();
    pdfView_->jumpTo(page, pageHeight - (target.y() + target.height()));
}

void BLHelperVC::showHelp(int toolId) {
    view();
    const GuidePlace place = guidePlace(toolId);
    const JumpPoint jump = place.jump(language_);
    // A top jump passes the empty rectangle; otherwise a slice of sliceHeight, e.g. 0.76 x 841 =
    // 639.16 points, which lands 201.84 points below the page's top.
    showPage(place.page, jump.top ? QRectF() : QRectF(0, 0, kGuidePageWidth, jump.sliceHeight()));
}

}  // namespace brindle::help
