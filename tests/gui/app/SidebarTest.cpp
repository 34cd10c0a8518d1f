/*
 * Tests the sidebar table view by rendering its viewport and checking pixel colours, and by
 * clicking rows and checking which rows reach the delegate. Each test builds a Sidebar fixture
 * that owns the table and a recorder installed as its delegate. The fixture loads one module's
 * tools, and the test then reads row geometry from the laid-out view. Each colour role in the
 * palette is distinct, so a sampled pixel shows which role painted it. PresentationScope switches
 * between Classic and Navigation for each test. SteppedTime swaps in a timer source the test
 * advances by hand, so flash durations can be checked exactly.
 */
#include <QFontMetrics>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "PixelCheck.h"

#include <memory>
#include <vector>

#include "BLTableCellView.h"
#include "BLTableView.h"
#include "BLTableViewDelegete.h"
#include "BLToolCatalogue.h"
#include "PartFont.h"
#include "Presentation.h"
#include "TimerSource.h"

namespace brindle {
namespace {

// All rows must fit inside the table. Help has 13 rows × 34 = 442 pixels, and video or audio has 6
// × 58 = 348, both under the height of 600, so no row needs scrolling to be clicked or sampled.
constexpr int tableWidth = 240;
constexpr int tableHeight = 600;

// Keeps every row passed to showHelpPage in call order, so a test can compare the whole click
// history with one expected vector.
struct ClickRecorder : BLTableViewDelegete {
    std::vector<int> rows;
    void showHelpPage(int row) override { rows.push_back(row); }
};

// Sets the presentation for one test and puts the default back.
struct PresentationScope {
    explicit PresentationScope(Presentation p) { setPresentation(p); }
    // Always restores Navigation rather than the previous value, so every test starts from
    // Navigation.
    ~PresentationScope() { setPresentation(Presentation::Navigation); }
};

// Distinct colours, so every pixel says which role painted it.
QPalette testPalette() {
    // The Base colour (40,40,40) is what the tests expect in the spacing between cells. Link,
    // Highlight and WindowText are the flash, accent and primary colours that later tests look
    // for.
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(40, 40, 40));
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    palette.setColor(QPalette::Link, QColor(0, 0, 255));
    palette.setColor(QPalette::PlaceholderText, QColor(0, 160, 0));
    palette.setColor(QPalette::Highlight, QColor(220, 0, 0));
    palette.setColor(QPalette::WindowText, QColor(200, 0, 200));
    return palette;
}

// The default tolerance of 6 is for flat fills. It is passed through unchanged to test::near.
bool near(QColor a, QColor b, int tolerance = 6) {
    return test::near(a, b, tolerance);
}

// The rectangle is clipped to the image first, so rects that overhang the viewport are counted
// only where they overlap it. Both the right and bottom edges are included. The default tolerance
// of 40 is looser than near's 6.
int countNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 40) {
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (near(image.pixelColor(x, y), colour, tolerance)) ++n;
    return n;
}

// The longest horizontal run of `colour` in any line of `rect`.
int longestRun(const QImage& image, const QRect& rect, const QColor& colour) {
    int best = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        int run = 0;
        for (int x = r.left(); x <= r.right(); ++x) {
            run = near(image.pixelColor(x, y), colour, 40) ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

// A solid red square: whatever colour its icon shows was given by the icon's
// preparation or by the cell.
QImage redSquare(const QString&) {
    // The name argument is ignored, so every catalogue entry gets the same pure red picture, and
    // any red left in a grab means the picture was drawn untinted.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(255, 0, 0));
    return image;
}

struct Sidebar {
    BLTableView table;
    ClickRecorder recorder;

    // The palette and delegate are set before show, so the first paint already uses the test
    // colours and reports clicks to recorder.
    Sidebar() {
        table.setPalette(testPalette());
        table.resize(tableWidth, tableHeight);
        table.setBlDelegete(&recorder);
        table.show();
    }
    // doItemsLayout lays the rows out at once, so rowRect returns real geometry before any event
    // processing.
    void show(BLModule module, BLModuleToolList tools) {
        table.setTools(module, std::move(tools));
        table.doItemsLayout();
    }
    // Returns coordinates in the viewport, the same space used by click and grab, so a rect from
    // here can be clicked or sampled directly.
    QRect rowRect(int row) const { return table.visualRect(table.model()->index(row, 0)); }
    void click(QPoint at) { QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, at); }
    // Only the viewport is grabbed, so image pixel (x, y) is viewport point (x, y).
    QImage grab() const { return table.viewport()->grab().toImage(); }
};

// Each tool has the same red picture, the title "Tool" and the given tint, so icon colour shows
// tinting and title width is fixed.
BLModuleToolList toolsWithTint(int count, const QColor& tint) {
    BLModuleToolList tools;
    for (int i = 0; i < count; ++i)
        tools.push_back(
            std::make_shared<BLModuleTool>(redSquare({}), QStringLiteral("Tool"), tint));
    return tools;
}

// rows is the expected catalogue size for the module, and pitch is the expected row height in
// pixels.
struct ModuleCase {
    BLModule module;
    int rows;
    int pitch;
};

const ModuleCase moduleCases[] = {
    {BLModule::video, 6, 58},
    {BLModule::audio, 6, 58},
    {BLModule::help, 13, 34},
};

TEST(SidebarTable, EveryClickOnARowReportsItsRowInEveryModule) {
    for (Presentation presentation : {Presentation::Classic, Presentation::Navigation}) {
        PresentationScope scope(presentation);
        for (const ModuleCase& c : moduleCases) {
            SCOPED_TRACE(rawValue(c.module));
            Sidebar sidebar;
            sidebar.show(c.module, BLToolCatalogue::tools(c.module, redSquare));
            // ASSERT_EQ returns from the whole test, so a wrong row count ends every remaining
            // presentation and module case.
            ASSERT_EQ(sidebar.table.model()->rowCount(), c.rows);
            std::vector<int> expected;
            // Each row in turn, one row twice: the row shown still reports.
            for (int row : {0, c.rows - 1, 2, 2, 1}) {
                // The row is made the shown row before the click, so clicking an already shown row
                // must still report it.
                sidebar.table.setShownRow(row);
                sidebar.click(sidebar.rowRect(row).center());
                expected.push_back(row);
            }
            // Near the top and the bottom edge of a row, in the spacing.
            sidebar.click(QPoint(20, sidebar.rowRect(3).top() + 1));
            sidebar.click(QPoint(20, sidebar.rowRect(3).bottom()));
            expected.insert(expected.end(), {3, 3});
            // Below the last row: nothing.
            sidebar.click(QPoint(20, c.rows * c.pitch + 10));
            EXPECT_EQ(sidebar.recorder.rows, expected);
        }
    }
}

TEST(SidebarTable, RowsHaveTheirModulesPitch) {
    for (const ModuleCase& c : moduleCases) {
        SCOPED_TRACE(rawValue(c.module));
        Sidebar sidebar;
        sidebar.show(c.module, BLToolCatalogue::tools(c.module, redSquare));
        EXPECT_EQ(BLTableView::rowPitch(c.module), c.pitch);
        for (int row = 0; row < c.rows; ++row) {
            // Rows stack from y = 0 with no gap. For example, help row 3 starts at 3×34 = 102 and
            // is 34 high.
            EXPECT_EQ(sidebar.rowRect(row).top(), row * c.pitch);
            EXPECT_EQ(sidebar.rowRect(row).height(), c.pitch);
        }
    }
}

TEST(SidebarTable, ReloadingWithAnotherModuleKeepsNoStaleRows) {
    Sidebar sidebar;
    sidebar.show(BLModule::help, BLToolCatalogue::tools(BLModule::help, redSquare));
    sidebar.show(BLModule::video, BLToolCatalogue::tools(BLModule::video, redSquare));
    EXPECT_EQ(sidebar.table.model()->rowCount(), 6);
    // 378 falls in help row 11 (374–407), but with six video rows of 58 pixels it is below the
    // last row.
    sidebar.click(QPoint(20, 6 * 58 + 30));  // was a help row
    EXPECT_TRUE(sidebar.recorder.rows.empty());
    // After a help module was shown, the item delegate must again be the table's cellView.
    EXPECT_EQ(sidebar.table.itemDelegate(), sidebar.table.cellView());
}

// A point of a tool cell that neither icon nor title covers.
QPoint cellFillPoint(const QRect& row) {
    // x is 8 pixels inside the row's right edge. y is the centre of cellRect, not of the row,
    // because the cell is inset inside the row and leaves spacing above and below it.
    return QPoint(row.right() - 8, BLTableCellView::cellRect(row).center().y());
}

TEST(SidebarClassicCells, OnlyTheShownRowIsFilledTheOthersAreWhite) {
    PresentationScope scope(Presentation::Classic);
    Sidebar sidebar;
    sidebar.show(BLModule::video, toolsWithTint(6, QColor(0, 160, 0)));
    // -1 leaves no row shown, so every row must be white.
    for (int shown : {-1, 0, 4}) {
        SCOPED_TRACE(shown);
        sidebar.table.setShownRow(shown);
        const QImage image = sidebar.grab();
        for (int row = 0; row < 6; ++row) {
            const QColor want = row == shown ? QColor(210, 230, 245) : QColor(Qt::white);
            EXPECT_TRUE(near(image.pixelColor(cellFillPoint(sidebar.rowRect(row))), want))
                << "row " << row;
            // The spacing between cells shows the table's background.
            EXPECT_TRUE(
                near(image.pixelColor(20, sidebar.rowRect(row).top() + 1), QColor(40, 40, 40)));
            // The outline, at the cell's left edge (inset by 2).
            const QRect cell = BLTableCellView::cellRect(sidebar.rowRect(row));
            // The outline colour is expected on every row, shown or not, with a looser tolerance
            // of 30.
            EXPECT_TRUE(near(image.pixelColor(cell.left() + 2, cell.center().y()),
                             QColor(210, 230, 245), 30))
                << "row " << row;
        }
    }
}

TEST(SidebarClassicCells, WithoutBackgroundOnlyTheShownRowIsFilled) {
    PresentationScope scope(Presentation::Classic);
    Sidebar sidebar;
    // Background drawing is turned off before tools load. Rows that are not shown then reveal Base
    // (40,40,40) at the fill point, while the shown row keeps its fill.
    sidebar.table.cellView()->setDrawBg(false);
    sidebar.show(BLModule::video, toolsWithTint(6, QColor(0, 160, 0)));
    sidebar.table.setShownRow(2);
    const QImage image = sidebar.grab();
    EXPECT_TRUE(near(image.pixelColor(cellFillPoint(sidebar.rowRect(2))), QColor(210, 230, 245)));
    EXPECT_TRUE(near(image.pixelColor(cellFillPoint(sidebar.rowRect(1))), QColor(40, 40, 40)));
}

TEST(SidebarCells, IconsAreTintedClassicAndTakeTheRowColourInNavigation) {
    const QColor tint(0, 160, 0);
    struct Case {
        Presentation presentation;
        QColor shownIcon;
        QColor otherIcon;
        QColor shownTitle;
        QColor otherTitle;
    };
    // In Classic, both icons take the tool tint and both titles are grey 102. In Navigation, the
    // shown row uses Highlight (220,0,0) for icon and title, and other rows use WindowText
    // (200,0,200).
    const Case cases[] = {
        {Presentation::Classic, tint, tint, QColor(102, 102, 102), QColor(102, 102, 102)},
        {Presentation::Navigation, QColor(220, 0, 0), QColor(200, 0, 200), QColor(220, 0, 0),
         QColor(200, 0, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presentation == Presentation::Classic ? "classic" : "navigation");
        PresentationScope scope(c.presentation);
        Sidebar sidebar;
        sidebar.show(BLModule::video, toolsWithTint(6, tint));
        sidebar.table.setShownRow(1);
        const QImage image = sidebar.grab();
        const QRect shown = sidebar.rowRect(1);
        const QRect other = sidebar.rowRect(3);
        EXPECT_TRUE(near(image.pixelColor(BLTableCellView::iconRect(shown).center()), c.shownIcon));
        EXPECT_TRUE(near(image.pixelColor(BLTableCellView::iconRect(other).center()), c.otherIcon));
        EXPECT_GT(countNear(image, BLTableCellView::titleRect(shown), c.shownTitle, 30), 10);
        EXPECT_GT(countNear(image, BLTableCellView::titleRect(other), c.otherTitle, 30), 10);
        // Never the picture's own colour.
        EXPECT_EQ(countNear(image, image.rect(), QColor(255, 0, 0), 30), 0);
    }
}

TEST(SidebarNavigationCells, OnlyTheShownRowHasTheGreyFillStrongerOnDarkWindows) {
    PresentationScope scope(Presentation::Navigation);
    struct Case {
        QColor window;
        double alpha;
    };
    // The light window gets alpha 0.12 and the dark window (31,32,32) gets 0.24.
    for (const Case& c : {Case{Qt::white, 0.12}, Case{QColor(31, 32, 32), 0.24}}) {
        SCOPED_TRACE(c.alpha);
        Sidebar sidebar;
        QPalette palette = testPalette();
        palette.setColor(QPalette::Window, c.window);
        palette.setColor(QPalette::Base, Qt::white);
        sidebar.table.setPalette(palette);
        sidebar.show(BLModule::audio, toolsWithTint(6, QColor(0, 160, 0)));
        sidebar.table.setShownRow(5);
        const QImage image = sidebar.grab();
        // Grey 118 at the alpha over the white base.
        const int level = qRound(118 * c.alpha + 255 * (1 - c.alpha));
        EXPECT_TRUE(near(image.pixelColor(cellFillPoint(sidebar.rowRect(5))),
                         QColor(level, level, level), 3));
        // Base is white here, so a row that is not shown must show plain white within a tolerance
        // of 1.
        EXPECT_TRUE(near(image.pixelColor(cellFillPoint(sidebar.rowRect(4))), Qt::white, 1));
    }
}

TEST(SidebarCells, AnEntryWithoutIconStillShowsItsTitle) {
    PresentationScope scope(Presentation::Classic);
    Sidebar sidebar;
    BLModuleToolList tools{
        std::make_shared<BLModuleTool>(QImage(), QStringLiteral("Tool"), QColor(0, 160, 0))};
    sidebar.show(BLModule::video, tools);
    const QImage image = sidebar.grab();
    const QRect row = sidebar.rowRect(0);
    // With no icon, the icon area shows the cell's white fill, and the title is still drawn in
    // grey 102.
    EXPECT_TRUE(near(image.pixelColor(BLTableCellView::iconRect(row).center()), Qt::white));
    EXPECT_GT(countNear(image, BLTableCellView::titleRect(row), QColor(102, 102, 102), 30), 10);
}

struct SteppedTime {
    SteppedTimerSource source;
    // Tests declare this before Sidebar, so it is destroyed after the table and clears the current
    // source only once the table is gone.
    SteppedTime() { TimerSource::setCurrent(&source); }
    ~SteppedTime() { TimerSource::setCurrent(nullptr); }
};

TEST(SidebarHelpCells, AClickedTitleFlashesInTheLinkColourFor150Ms) {
    PresentationScope scope(Presentation::Classic);
    SteppedTime time;
    Sidebar sidebar;
    sidebar.show(BLModule::help, toolsWithTint(13, QColor(0, 160, 0)));
    const QColor link(0, 0, 255);
    const QColor secondary(0, 160, 0);
    const QRect title = BLHelperCellView::titleRect(sidebar.rowRect(7));
    const QRect otherTitle = BLHelperCellView::titleRect(sidebar.rowRect(8));

    QImage image = sidebar.grab();
    EXPECT_EQ(countNear(image, title, link), 0);
    EXPECT_GT(countNear(image, title, secondary), 10);
    // Underlined: a line under the text, as wide as the text.
    const int textWidth = QFontMetrics(partFont(13)).horizontalAdvance(QStringLiteral("Tool"));
    EXPECT_GE(longestRun(image, title, secondary), textWidth - 2);

    sidebar.click(sidebar.rowRect(7).center());
    image = sidebar.grab();
    // Right after the click, row 7's title is entirely in the link colour and still underlined,
    // and row 8 is untouched.
    EXPECT_GT(countNear(image, title, link), 10);
    EXPECT_EQ(countNear(image, title, secondary), 0);
    EXPECT_GE(longestRun(image, title, link), textWidth - 2);
    EXPECT_EQ(countNear(image, otherTitle, link), 0);

    // At 149 ms the flash is still on. One more millisecond reaches 150, and the title returns to
    // its secondary colour.
    time.source.advance(149);
    EXPECT_GT(countNear(sidebar.grab(), title, link), 10);
    time.source.advance(1);
    image = sidebar.grab();
    EXPECT_EQ(countNear(image, title, link), 0);
    EXPECT_GT(countNear(image, title, secondary), 10);
    // The click reports once, and the flash timeout adds no report.
    EXPECT_EQ(sidebar.recorder.rows, std::vector<int>{7});
}

TEST(SidebarHelpCells, HelpRowsAreNeverHighlighted) {
    PresentationScope scope(Presentation::Classic);
    Sidebar sidebar;
    sidebar.show(BLModule::help, toolsWithTint(13, QColor(0, 160, 0)));
    const QImage before = sidebar.grab();
    sidebar.table.setShownRow(3);
    // QImage comparison is pixel-wise, so setting a shown row on help must change no pixel at all.
    EXPECT_EQ(sidebar.grab(), before);
}

TEST(SidebarHelpCells, NavigationTitleIsPlainAndFlashesInTheAccentFor200Ms) {
    PresentationScope scope(Presentation::Navigation);
    SteppedTime time;
    Sidebar sidebar;
    sidebar.show(BLModule::help, toolsWithTint(13, QColor(0, 160, 0)));
    const QColor accent(220, 0, 0);
    const QColor primary(200, 0, 200);
    // Row 12 is the last help row, spanning 408–441.
    const QRect row = sidebar.rowRect(12);
    const QRect title = BLHelperCellView::titleRect(row);
    const int textWidth = QFontMetrics(partFont(13)).horizontalAdvance(QStringLiteral("Tool"));

    QImage image = sidebar.grab();
    EXPECT_GT(countNear(image, title, primary), 10);
    // In Navigation, no run of the primary colour reaches the text width, so the title has no
    // underline.
    EXPECT_LT(longestRun(image, title, primary), textWidth - 2);  // no underline
    EXPECT_TRUE(near(image.pixelColor(BLHelperCellView::iconRect(row).center()), primary));

    sidebar.click(row.center());
    image = sidebar.grab();
    EXPECT_GT(countNear(image, title, accent), 10);
    // The icon flashes together with the title, taking the accent colour.
    EXPECT_TRUE(near(image.pixelColor(BLHelperCellView::iconRect(row).center()), accent));
    time.source.advance(199);
    EXPECT_GT(countNear(sidebar.grab(), title, accent), 10);
    // The Navigation flash lasts 200 ms: still on at 199 ms, gone at 200 ms.
    time.source.advance(1);
    EXPECT_EQ(countNear(sidebar.grab(), title, accent), 0);
}

}  // namespace
}  // namespace brindle
