/*
 * Checks the help guide viewer end to end: each tool's help scrolls the PDF guide so that tool's
 * heading sits at the top of the view, in English and in Chinese, and the place holds through
 * resizes and through jumps made while the view is hidden. Expected positions are worked out from
 * the layout the view reports (margins, spacing, scroll range), not from fixed pixels. Each
 * position is then checked against a grab of the viewport by finding its first dark row. The
 * fixture loads the guide resources once per suite. After each test it clears the resource
 * override and removes translations, so a test that installs Chinese or points at a missing guide
 * leaves the next one unaffected.
 */
#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QPdfDocument>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "BLHelper.h"
#include "BLHelperScroller.h"
#include "BLHelperVC.h"
#include "EventWait.h"
#include "GuideResources.h"
#include "GuideView.h"
#include "ScriptedDialogs.h"
#include "Translations.h"

using brindle::help::BLHelper;
using brindle::help::BLHelperVC;
using brindle::help::GuideView;

namespace {

// Page size in points that every guide page is assumed to have; positions given in points are
// scaled to pixels against these.
constexpr double kPageWidthPt = 595.0;
constexpr double kPageHeightPt = 841.0;

class HelpViewer : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, so every test reads the same guide resources.
    static void SetUpTestSuite() { brindle::help::initGuideResources(); }
    // Undoes what single tests change globally (guide path override, installed language), so test
    // order does not matter.
    void TearDown() override {
        brindle::help::setGuideResourceOverride({});
        brindle::removeTranslations();
    }
};

// Where the view should stand, worked out from what the view shows of its own layout:
// the content's height (scroll range plus page step) holds the margins, every page and a
// spacing after each; the guide's pages are all alike.
double expectedScroll(const GuideView& view, int page, double yFromTop) {
    const QScrollBar* bar = view.verticalScrollBar();
    const QMargins m = view.documentMargins();
    const int n = view.pageCount();
    // The scrolled content's full height: the last scroll value plus one visible page step.
    const double contentHeight = bar->maximum() + bar->pageStep();
    // Example: content 6000 px, margins 10 and 10, spacing 8, 9 pages gives (6000 - 20 - 72) / 9 =
    // 656.4 px per page.
    const double pageHeight =
        (contentHeight - m.top() - m.bottom() - n * view.pageSpacing()) / double(n);
    // With the numbers above, page 2 starts at 10 + 2 * 664.4 = 1338.9 px.
    const double top = m.top() + page * (pageHeight + view.pageSpacing());
    // Adding 42.05 pt from the top gives 1338.9 + 42.05 * 656.4 / 841 = 1371.7 px.
    const double wanted = top + yFromTop * pageHeight / kPageHeightPt;
    // Near the end of the guide the view cannot scroll far enough to put the point at its top, so
    // the expectation is capped at the scroll maximum.
    return std::min<double>(wanted, bar->maximum());
}

double pixelsPerPoint(const GuideView& view) {
    const QMargins m = view.documentMargins();
    // Fit-to-width zoom: the page width in points spans the viewport between the left and right
    // margins.
    return (view.viewport()->width() - m.left() - m.right()) / kPageWidthPt;
}

// A top-level window's new size arrives through the window system; wait for it.
void resizeAndSettle(QWidget* widget, QSize size) {
    widget->resize(size);
    // Fails the calling test if the size has not arrived within the wait limit; the events are
    // then flushed so layout reacts before the caller checks.
    ASSERT_TRUE(brindle::test::waitFor([&] { return widget->size() == size; }, 10));
    QCoreApplication::processEvents();
}

bool isInk(QRgb pixel) {
    // Ink means an almost opaque, dark pixel; the white page and a pale background both fail this
    // test.
    return qAlpha(pixel) > 200 && qGray(pixel) < 110;
}

// The first row of the view (from its top) with ink on it, between the page margins,
// once the pages have been drawn; nullopt when none shows up.
std::optional<int> firstInkRow(GuideView& view) {
    std::optional<int> row;
    const QMargins m = view.documentMargins();
    // Polls until a drawn row shows up, because pages are drawn some time after the scroll, and
    // stops at the first row found.
    brindle::test::waitFor(
        [&] {
            const QImage image = view.viewport()->grab().toImage();
            // Only the upper half of the viewport is scanned, because a heading at the jump point
            // is expected near the top.
            for (int y = 0; y < image.height() / 2; ++y)
                for (int x = m.left(); x < image.width() - m.right(); ++x)
                    if (isInk(image.pixel(x, y))) {
                        row = y;
                        return true;
                    }
            return false;
        },
        20);
    return row;
}

bool hasChineseText(QPdfDocument& document) {
    const QString text = document.getAllText(0).text();
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

// The jump point is at the view's top: by the scroll bar, and by the picture, where the
// section's heading starts just under the top edge (drawn a little below its point).
void expectAtJumpPoint(GuideView& view, int page, double yFromTop, const std::string& what) {
    SCOPED_TRACE(what);
    // The scroll range is only meaningful once the view has laid out its pages.
    ASSERT_TRUE(brindle::test::waitFor([&] { return view.isLaidOut(); }, 10));
    EXPECT_NEAR(view.verticalScrollBar()->value(), expectedScroll(view, page, yFromTop), 1.0);
    const std::optional<int> ink = firstInkRow(view);
    ASSERT_TRUE(ink.has_value()) << "nothing drawn at the top of the view";
    // Row 0 already dark would mean the heading starts above the view and is cut off.
    EXPECT_GE(*ink, 1) << "the heading is cut at the top edge";
    // The heading must start within 12 points, scaled to pixels, of the top edge.
    EXPECT_LE(*ink, std::lround(12.0 * pixelsPerPoint(view))) << "the heading is not at the top";
}

// One row of the help table. fraction is a height measured from the page's bottom edge, as a share
// of the page height.
struct Place {
    int toolId;
    bool chinese;
    int page;
    double fraction;  // 0: the top of the page
};

// (tool, language) -> page and height, as the help page's table gives them.
const Place kPlaces[] = {
    {0, false, 0, 0.98},   {1, false, 0, 0.98},   {2, false, 1, 0.0},  {3, false, 2, 0.0},
    {4, false, 3, 0.0},    {5, false, 0, 0.98},   {6, false, 4, 0.0},  {7, false, 4, 0.76},
    {8, false, 5, 0.0},    {9, false, 6, 0.0},    {10, false, 7, 0.0}, {11, false, 7, 0.76},
    {12, false, 8, 0.835}, {13, false, 8, 0.835}, {0, true, 0, 0.82},  {5, true, 0, 0.82},
    {3, true, 2, 0.0},     {7, true, 4, 0.76},    {12, true, 8, 0.76},
};

// Turns a height from the bottom into a distance from the top. Example: 0.76 gives 841 * 0.24 =
// 201.84 pt. Fraction 0 is taken as the top of the page and maps to 0.95, giving 42.05 pt.
double yFromTop(double fraction) {
    return kPageHeightPt * (1.0 - (fraction == 0.0 ? 0.95 : fraction));
}

TEST_F(HelpViewer, EachToolsHelpLandsOnItsHeading) {
    for (bool chinese : {false, true}) {
        // The language is installed before the controller is built, because the guide is picked
        // when the view is made.
        if (chinese) brindle::installTranslations(QLocale(QLocale::Chinese, QLocale::China));
        BLHelperVC controller;
        QWidget* page = controller.view();
        page->resize(600, 450);
        page->show();
        GuideView& view = *controller.pdfView();
        // Pages 0 to 8 are used by the table, so at least 9 pages are needed.
        ASSERT_GE(view.pageCount(), 9);
        EXPECT_EQ(hasChineseText(*view.document()), chinese);
        EXPECT_EQ(controller.toolIdentifier(), brindle::ToolIdentifier::Help);
        BLHelper window;  // the help window picks its guide the same way
        ASSERT_NE(window.pdfView()->document(), nullptr);
        EXPECT_EQ(hasChineseText(*window.pdfView()->document()), chinese);
        EXPECT_EQ(window.pdfView()->zoomMode(), QPdfView::ZoomMode::FitToWidth);
        // Only the rows for the language of this pass are checked; the others belong to the other
        // pass.
        for (const Place& p : kPlaces) {
            if (p.chinese != chinese) continue;
            controller.showHelp(p.toolId);
            expectAtJumpPoint(view, p.page, yFromTop(p.fraction),
                              "tool " + std::to_string(p.toolId) + (chinese ? " zh" : " en"));
        }
        // Removed here as well as in TearDown, so the English pass that follows in a later run
        // starts clean.
        if (chinese) brindle::removeTranslations();
    }
}

TEST_F(HelpViewer, ShowPageTakesARectangleFromTheBottomEdge) {
    BLHelperVC controller;
    controller.view()->resize(600, 450);
    controller.view()->show();
    GuideView& view = *controller.pdfView();
    // The rectangle's height, measured from the bottom edge, picks the point to show: 0.76 of the
    // page means 0.24 of it from the top.
    controller.showPage(4, QRectF(0, 0, kPageWidthPt, 0.76 * kPageHeightPt));
    expectAtJumpPoint(view, 4, 0.24 * kPageHeightPt, "page 4 at 0.76");
    // An empty rectangle shows the page's top, the same place as fraction 0 in the table.
    controller.showPage(2, QRectF());
    expectAtJumpPoint(view, 2, 0.05 * kPageHeightPt, "page 2 top");
    const int before = view.verticalScrollBar()->value();
    // Page numbers out of range, past the end or negative, are ignored and leave the scroll where
    // it was.
    controller.showPage(view.pageCount(), QRectF());  // no such page
    controller.showPage(-1, QRectF());
    EXPECT_EQ(view.verticalScrollBar()->value(), before);
}

TEST_F(HelpViewer, AResizeKeepsThePlace) {
    BLHelperVC controller;
    controller.view()->resize(600, 450);
    controller.view()->show();
    GuideView& view = *controller.pdfView();
    controller.showHelp(11);  // page 7 at 0.76
    expectAtJumpPoint(view, 7, 0.24 * kPageHeightPt, "before");
    resizeAndSettle(controller.view(), QSize(760, 520));
    expectAtJumpPoint(view, 7, 0.24 * kPageHeightPt, "wider");
    resizeAndSettle(controller.view(), QSize(480, 400));
    expectAtJumpPoint(view, 7, 0.24 * kPageHeightPt, "narrower");

    // A place the user scrolled to stays too.
    controller.showHelp(3);  // page 2, top
    expectAtJumpPoint(view, 2, 0.05 * kPageHeightPt, "page 2");
    const double scale = pixelsPerPoint(view);
    // Scrolls on by 100 points' worth of pixels at the current zoom, as a user would.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() +
                                       std::lround(100 * scale));
    const double pointAtTop = 0.05 * kPageHeightPt + 100.0;
    resizeAndSettle(controller.view(), QSize(700, 450));
    ASSERT_TRUE(brindle::test::waitFor([&] { return view.isLaidOut(); }, 10));
    // The wider tolerance allows for rounding 100 points to whole pixels at two different scales.
    EXPECT_NEAR(view.verticalScrollBar()->value(), expectedScroll(view, 2, pointAtTop), 2.0);
}

TEST_F(HelpViewer, AJumpWhileHiddenAppliesWhenShown) {
    BLHelperVC controller;
    // Tool 7's row in the table is page 4 at 0.76, which the check below expects.
    controller.showHelp(7);  // the view is made, never shown, never sized
    GuideView& view = *controller.pdfView();
    // Hidden and unsized, the view has no layout yet, so the jump must wait until the view is
    // shown.
    EXPECT_FALSE(view.isLaidOut());
    controller.view()->resize(620, 460);
    controller.view()->show();
    expectAtJumpPoint(view, 4, 0.24 * kPageHeightPt, "shown after the jump");

    // A second jump while hidden must replace the place already shown, not be lost.
    controller.view()->hide();
    controller.showHelp(12);
    controller.view()->show();
    expectAtJumpPoint(view, 8, (1.0 - 0.835) * kPageHeightPt, "jumped while hidden");
}

TEST_F(HelpViewer, TheViewShowsPagesOnNothingOfItsOwn) {
    BLHelperVC controller;
    controller.view()->resize(600, 450);
    controller.view()->show();
    GuideView& view = *controller.pdfView();
    ASSERT_TRUE(brindle::test::waitFor([&] { return view.isLaidOut(); }, 10));
    EXPECT_EQ(view.pageMode(), QPdfView::PageMode::MultiPage);
    EXPECT_EQ(view.zoomMode(), QPdfView::ZoomMode::FitToWidth);
    EXPECT_EQ(view.frameShape(), QFrame::NoFrame);
    // The view's vertical bar must be the thin custom scroller, shown but no wider than 10 px.
    auto* scroller = qobject_cast<brindle::help::BLHelperScroller*>(view.verticalScrollBar());
    ASSERT_NE(scroller, nullptr);
    EXPECT_TRUE(scroller->isVisible());
    EXPECT_LE(scroller->width(), 10);

    // Beside the page (the document margin) the view draws nothing of its own: what is
    // behind it shows. The page itself is white.
    QPalette behind = controller.view()->palette();
    // A bright colour behind the view makes any background the view paints for itself easy to tell
    // apart.
    behind.setColor(QPalette::Window, QColor(200, 0, 200));
    controller.view()->setPalette(behind);
    controller.view()->setAutoFillBackground(true);
    // Waits until pages are drawn before the grab below reads pixels.
    ASSERT_TRUE(firstInkRow(view).has_value());
    const QImage image = controller.view()->grab().toImage();
    const QPoint origin = view.viewport()->mapTo(controller.view(), QPoint(0, 0));
    const int y = origin.y() + view.viewport()->height() / 2;
    // Both edges of the viewport at mid-height must show the colour behind, so the view fills no
    // background of its own there.
    EXPECT_EQ(QColor(image.pixel(origin.x() + 1, y)), QColor(200, 0, 200));
    EXPECT_EQ(QColor(image.pixel(origin.x() + view.viewport()->width() - 2, y)),
              QColor(200, 0, 200));
    EXPECT_EQ(QColor(image.pixel(origin.x() + view.documentMargins().left() + 2, y)),
              QColor(Qt::white));
    // The page fills the width between the margins.
    const QMargins m = view.documentMargins();
    EXPECT_NEAR(view.pageScale(0), pixelsPerPoint(view), 0.01);
    // Page tops step by the page height at that scale, rounded to whole pixels, plus one spacing.
    EXPECT_EQ(view.pageTop(1) - view.pageTop(0),
              std::lround(kPageHeightPt * view.pageScale(0)) + view.pageSpacing());
    EXPECT_EQ(view.pageTop(0), m.top());
}

TEST_F(HelpViewer, AMissingGuideLeavesTheViewEmpty) {
    // The override sends both viewers to a guide that does not exist; TearDown clears it.
    brindle::help::setGuideResourceOverride(QStringLiteral(":/help/no_such_guide.pdf"));
    testing::internal::CaptureStderr();
    BLHelperVC controller;
    controller.view()->resize(600, 450);
    controller.view()->show();
    controller.showHelp(3);
    controller.showPage(0, QRectF());
    BLHelper window;
    const std::string err = testing::internal::GetCapturedStderr();
    // One line per viewer that tried (the page and the window), naming the guide; the
    // offscreen platform may add its own notes.
    int ours = 0;
    for (const QString& line : QString::fromStdString(err).split(u'\n'))
        if (line.startsWith(QLatin1String("brindle:"))) {
            ++ours;
            EXPECT_TRUE(line.contains(QLatin1String(":/help/no_such_guide.pdf"))) << err;
        }
    // Exactly two reports: one from the controller's view and one from the help window.
    EXPECT_EQ(ours, 2) << err;
    GuideView& view = *controller.pdfView();
    EXPECT_EQ(view.pageCount(), 0);
    EXPECT_EQ(view.document(), nullptr);
    // With no document there is nothing to scroll, so the jumps above leave range and value at
    // zero.
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(window.pdfView()->pageCount(), 0);
}

TEST_F(HelpViewer, TheGuideIsOpenedOnce) {
    BLHelperVC controller;
    // Building the view opens the guide; the jumps after it must keep that same document.
    controller.view();
    QPdfDocument* document = controller.pdfView()->document();
    ASSERT_NE(document, nullptr);
    controller.showHelp(2);
    controller.showHelp(9);
    EXPECT_EQ(controller.pdfView()->document(), document);
    // Asking for another guide once one is open still reports success, and the document and its
    // page count stay.
    EXPECT_TRUE(controller.pdfView()->openGuide(QStringLiteral(":/help/no_such_guide.pdf")));
    EXPECT_EQ(controller.pdfView()->pageCount(), document->pageCount());
}

TEST_F(HelpViewer, TheHelpWindowClosesAsASheetAndAsAFreeWindow) {
    brindle::ScriptedDialogs dialogs;
    QWidget main;
    main.resize(800, 600);
    main.show();

    // Parented to main, so Qt deletes the sheet along with the window at the end of the test.
    auto* sheet = new BLHelper(&main);
    EXPECT_EQ(sheet->pdfView()->pageCount() >= 9, true);
    int ended = 0;
    // Each time the sheet ends, the callback adds one to ended; the click below must end it
    // exactly once.
    sheet->beginSheet(&main, [&](int) { ++ended; });
    // ScriptedDialogs records each sheet begun instead of showing a real one, so its list shows
    // which window the sheet was attached to.
    ASSERT_EQ(dialogs.sheets.size(), 1u);
    EXPECT_EQ(dialogs.sheets[0].window, &main);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isSheet());
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(sheet->isSheet());
    EXPECT_TRUE(main.isVisible());

    BLHelper free;
    free.show();
    ASSERT_TRUE(free.isVisible());
    QTest::mouseClick(free.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(free.isVisible());
    // Closing a free window neither calls the sheet's callback again nor begins a sheet.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(dialogs.sheets.size(), 1u);

    // The slot itself, as the window's action calls it.
    free.show();
    free.close_ac();
    EXPECT_FALSE(free.isVisible());
}

}  // namespace
