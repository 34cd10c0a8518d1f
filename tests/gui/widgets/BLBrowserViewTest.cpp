/*
 * Tests BLBrowserView, a horizontal row of fixed-size tiles fed by a delegate, by driving it with
 * synthetic mouse, drag and key events and checking what it asks of and tells the delegate, what
 * it paints and how it sizes itself. FakeDelegate serves a list of models and logs each callback
 * with the item's current index, so expectations are plain strings. The Browser and
 * ScrolledBrowser fixtures build a view around that delegate. The helpers send Qt events straight
 * to the widget, and sendDrag replays the enter-then-move-or-drop sequence a window delivers. The
 * geometry puts 120 x 96 tiles at x = 8 + 150 i, y = 8, and the last tests replace the play panel
 * through a factory or use the real one under a stepped timer source.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "BLBrowserView.h"
#include "BLModel.h"
#include "BLPlayPanel.h"
#include "EventWait.h"
#include "Fixtures.h"
#include "NullSoundOutput.h"
#include "PlayPanelAdapter.h"
#include "ScriptedDialogs.h"
#include "TimerSource.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// Records every message, by the index the item had when it was sent.
class FakeDelegate : public BLBrowserViewDelegete {
  public:
    int numberOfItemsOf(BLBrowserView*) override { return static_cast<int>(list.size()); }
    std::vector<std::shared_ptr<BLModel>> itemsOf(BLBrowserView*) override { return list; }
    // Records each requested index in `asked`, so a partial repaint can be checked for which tiles
    // it fetched; at() throws on an out-of-range index instead of reading past the list.
    std::shared_ptr<BLModel> itemOf(int index, BLBrowserView*) override {
        asked.push_back(index);
        return list.at(static_cast<size_t>(index));
    }
    // Logs the move, then really reorders the list, so later calls report the new indexes. Both
    // indexes must be in range, because [] and insert are not bounds-checked. Always answers true.
    bool moveAt(int from, int to, BLBrowserView*) override {
        calls.push_back("moveAt " + std::to_string(from) + " " + std::to_string(to));
        auto item = list[static_cast<size_t>(from)];
        list.erase(list.begin() + from);
        list.insert(list.begin() + to, item);
        return true;
    }
    // Looks the index up before erasing, so the log shows where the item was. An item that is not
    // in the list is logged as "remove -1" and leaves the list unchanged.
    void removeWithItem(const std::shared_ptr<BLModel>& item, BLBrowserView*) override {
        const int index = indexOf(item);
        calls.push_back("remove " + std::to_string(index));
        if (index >= 0) list.erase(list.begin() + index);
    }
    // This and the next three callbacks only log, and they report -1 for an item that is no longer
    // in the list.
    void changeSelectedPartOf(const std::shared_ptr<BLModel>& item, BLBrowserView*) override {
        calls.push_back("changeSelectedPart " + std::to_string(indexOf(item)));
    }
    void begin_adjust_cut_rangeOf(const std::shared_ptr<BLModel>& item, BLBrowserView*) override {
        calls.push_back("beginAdjust " + std::to_string(indexOf(item)));
    }
    void beginDragingWithItem(const std::shared_ptr<BLModel>& item, BLBrowserView*) override {
        calls.push_back("beginDraging " + std::to_string(indexOf(item)));
    }
    void finishedDragingWithItem(const std::shared_ptr<BLModel>& item, BLBrowserView*) override {
        calls.push_back("finishedDraging " + std::to_string(indexOf(item)));
    }

    // Linear search by pointer identity, not by content; if two entries share one model, the first
    // index is returned.
    int indexOf(const std::shared_ptr<BLModel>& item) const {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == item) return static_cast<int>(i);
        return -1;
    }

    // The items the view sees, in order. Tests edit these items directly to set images, types and
    // focus.
    std::vector<std::shared_ptr<BLModel>> list;
    // Each callback as "name index", in call order.
    std::vector<std::string> calls;
    // Indexes passed to itemOf, in order. A test clears this before a render to see only that
    // render's requests.
    std::vector<int> asked;
};

// A failed create is recorded as a test failure with the error summary, but the possibly null
// model is still returned to the caller.
std::shared_ptr<BLModel> makeItem(Fixture fixture, BLModelType type) {
    BLError error;
    auto model = BLModel::create(QUrl::fromLocalFile(QString::fromStdString(fixturePath(fixture))),
                                 type, false, &error);
    EXPECT_TRUE(model) << error.summary();
    return model;
}

// n audio items, all from the one MP3 fixture; n of 0 gives an empty list.
std::vector<std::shared_ptr<BLModel>> makeItems(int n) {
    std::vector<std::shared_ptr<BLModel>> items;
    for (int i = 0; i < n; ++i) items.push_back(makeItem(Fixture::Mp3, BLModelType::audio));
    return items;
}

// An opaque one-colour picture, so a single probed pixel tells which picture was painted where.
QImage solid(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Compares per channel and ignores alpha; the default tolerance of 40 absorbs antialiasing and
// scaling blur. For example, (0,200,0) matches (20,180,30) but not (0,150,0), which differs by 50
// in green.
bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Sends the event synchronously, with no event loop involved; the global position is mapped from
// the widget so the local and global points agree.
void sendMouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// A press reports the pressed button both as the cause and as held.
void press(QWidget& widget, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(widget, QEvent::MouseButtonPress, at, button, button);
}
// A release reports no buttons held afterwards.
void release(QWidget& widget, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}
// A move with no causing button and the left button held, which is how Qt describes a move during
// a press.
void dragTo(QWidget& widget, QPointF at) {
    sendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}

// Marks the data with the bl.drag format and an empty payload; data whose text merely reads
// "bl.drag" is expected to be refused. The caller owns the returned object.
QMimeData* browserData() {
    auto* data = new QMimeData;
    data->setData(QStringLiteral("bl.drag"), QByteArray());
    return data;
}

// A leave closes the drag for both the view and the application's drag target, so the next enter
// starts fresh.
void endDrag(QWidget& widget) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(&widget, &leave);
}

// A drag arriving at `at` as the window delivers it: an enter, then the move
// or drop of `type`. Answers whether the view accepted that last event. After
// a refused enter the application has no target to deliver the rest to, so
// the view is asked directly: it must refuse them too. A drag ends with a drop
// or a leave (`endDrag`), which clears the application's drag target.
bool sendDrag(QWidget& widget, QEvent::Type type, QPointF at, const QMimeData* data) {
    // Acceptance is cleared before sending, so the result reflects only what the view decided.
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(&widget, &enter);
    // An enter-only check leaves no drag open: an accepted enter is followed at once by a leave.
    if (type == QEvent::DragEnter) {
        if (enter.isAccepted()) endDrag(widget);
        return enter.isAccepted();
    }
    // Each later event starts unaccepted. After a refused enter it bypasses the application and
    // goes to the widget's event() directly, so the test still sees whether the view refuses it.
    auto deliver = [&](QEvent& event) {
        event.setAccepted(false);
        if (enter.isAccepted())
            QApplication::sendEvent(&widget, &event);
        else
            static_cast<QObject&>(widget).event(&event);
        return event.isAccepted();
    };
    // The drop takes the exact point, while the enter and move events use it rounded to whole
    // pixels.
    if (type == QEvent::Drop) {
        QDropEvent event(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        return deliver(event);
    }
    QDragMoveEvent event(at.toPoint(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    return deliver(event);
}

// Snapshot of every item's focus flag, in list order, for comparing against the expected outline.
std::vector<bool> focusOf(const FakeDelegate& delegate) {
    std::vector<bool> focus;
    for (const auto& item : delegate.list) focus.push_back(item->focus);
    return focus;
}

// Tiles start at x 8 and repeat every 150 (120 wide plus a 30 gap); they start at y 8 and are 96
// high. Tile 2's centre is therefore (368, 56).
QPointF tileCentre(int index) {
    return {8.0 + index * 150 + 60, 8.0 + 48};
}

// A browser of `n` audio items, 1000 x 140, with a plain palette.
struct Browser {
    // White background and blue text let the text pixels be found by colour. The delegate is set
    // before reload, so the view lays out the n items at once.
    explicit Browser(int n) {
        delegate.list = makeItems(n);
        QPalette palette = view.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::blue);
        view.setPalette(palette);
        view.setAutoFillBackground(true);
        view.resize(1000, 140);
        view.setDelegete(&delegate);
        view.reload();
    }
    // Renders the view off-screen. Painting also fills each item's drawRect, which several tests
    // read back.
    QImage grab() { return view.grab().toImage(); }
    // Reads one pixel, with the point rounded to whole pixels.
    QColor at(const QImage& image, QPointF point) { return image.pixelColor(point.toPoint()); }

    // Declared before view, so it is destroyed after the view that was given its address.
    FakeDelegate delegate;
    BLBrowserView view;
};

TEST(BLBrowserView, WidthFitsEveryTileAndTheEnclosingWidget) {
    struct Case {
        std::optional<int> enclosing;  // none: no parent
        int count;
        int width;
    };
    // The expected width is the largest of 150 per item, 1000, and the parent's width when there
    // is a parent. For example, 3 items under a 1000 parent give 1000, 10 items with no parent
    // give 1500, 10 under 1600 give 1600, and none under 1200 give 1200.
    const Case cases[] = {
        {1000, 10, 1500},         {1000, 3, 1000}, {std::nullopt, 3, 1000},
        {std::nullopt, 10, 1500}, {1200, 0, 1200}, {1600, 10, 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "enclosing " << c.enclosing.value_or(-1) << ", " << c.count << " items");
        QWidget parent;
        // In the no-parent cases the parent widget still exists but is not passed to the view.
        parent.resize(c.enclosing.value_or(1), 200);
        FakeDelegate delegate;
        delegate.list = makeItems(c.count);
        BLBrowserView view(c.enclosing ? &parent : nullptr);
        // Starts deliberately narrow, so the width check shows that reload set the width.
        view.resize(10, 140);
        view.setDelegete(&delegate);
        view.reload();
        EXPECT_EQ(view.width(), c.width);
        EXPECT_EQ(view.height(), 140);
    }
    // With no delegate at all, reload still applies the 1000 minimum.
    BLBrowserView alone;
    alone.reload();
    EXPECT_EQ(alone.width(), 1000) << "no delegate";
}

// Ten items in a browser inside a scroll area `width` wide, laid out.
struct ScrolledBrowser {
    QScrollArea area;
    // Owned by the scroll area once it is set as the area's widget.
    BLBrowserView* view = new BLBrowserView;
    FakeDelegate delegate;
    explicit ScrolledBrowser(int width) {
        delegate.list = makeItems(10);
        view->setDelegete(&delegate);
        view->resize(100, 140);
        area.setWidget(view);
        area.resize(width, 200);
        // Showing the area lays it out and sizes its viewport, which is what the view reacts to;
        // tests therefore wait for the result instead of asserting at once.
        area.show();
    }
};

TEST(BLBrowserView, ReloadsWhenTheScrollAreaIsResized) {
    ScrolledBrowser scrolled(800);
    QScrollArea& area = scrolled.area;
    BLBrowserView* view = scrolled.view;
    // Ten tiles exceed an 800-wide viewport, so the view settles at its 1500 content width.
    ASSERT_TRUE(waitFor([&] { return view->width() == 1500; }, 5));
    area.resize(2000, 200);
    // Once the viewport grows past 1500 it becomes the larger measure. processEvents lets the
    // view's reaction to the resize run before the comparison.
    ASSERT_TRUE(waitFor([&] { return area.viewport()->width() > 1500; }, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->width(), area.viewport()->width());
    // Destroys the view while the delegate still exists. If the scroll area deleted it instead,
    // that would happen after delegate, which is declared later and therefore destroyed first.
    delete area.takeWidget();
}

TEST(BLBrowserView, HitsOnlyTiles) {
    Browser b(3);
    struct Case {
        QPointF point;
        int index;
        const char* where;
    };
    // Tile i covers x from 8 + 150 i up to but not including 128 + 150 i, and y from 8 up to 104.
    // The cases probe both sides of each edge: 127.5 is in tile 0, 128 is in the gap, 157.9 is
    // still in the gap, and 158 is in tile 1. Points past the last item or outside the view hit
    // nothing, and itemAt must agree with indexAt.
    const Case cases[] = {
        {{8, 8}, 0, "tile 0's top-left corner"},
        {{127.5, 103.5}, 0, "tile 0's bottom-right corner"},
        {{68, 56}, 0, "tile 0"},
        {{128, 56}, -1, "gap right of tile 0"},
        {{143, 56}, -1, "middle of the gap"},
        {{157.9, 56}, -1, "gap left of tile 1"},
        {{158, 56}, 1, "tile 1's left edge"},
        {{368, 56}, 2, "tile 2"},
        {{518, 56}, -1, "where a fourth tile would be"},
        {{4, 56}, -1, "left margin"},
        {{68, 4}, -1, "top margin"},
        {{68, 104}, -1, "under tile 0"},
        {{-20, 56}, -1, "outside the view"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(b.view.indexAt(c.point), c.index);
        const auto item = b.view.itemAt(c.point);
        EXPECT_EQ(item, c.index < 0 ? nullptr : b.delegate.list[static_cast<size_t>(c.index)]);
    }
}

TEST(BLBrowserView, DrawsTilesJointsBadgesTextAndFocus) {
    Browser b(3);
    const QColor green(0, 200, 0), yellow(230, 230, 0);
    const QColor joint(0xf2, 0xa3, 0x3a), audioBadge(0xe0, 0x45, 0x7b),
        videoBadge(0x2f, 0x80, 0xed);
    auto& items = b.delegate.list;
    items[0]->image = solid(200, 100, green);   // wide: black bands above and below
    items[1]->image = solid(100, 100, yellow);  // square: black bands left and right
    items[1]->type = BLModelType::video;
    items[1]->focus = true;
    items[2]->type = BLModelType::picture;      // no picture, no badge
    items[2]->cutRange = TimeRange::invalid();  // a length that is not a number: no text

    const QImage image = b.grab();
    // A 200 x 100 picture fitted into the 120 x 96 tile keeps its 2:1 shape at 120 x 60, centred
    // with 18 above, so y is 26. The square picture becomes 96 x 96 at x = 158 + 12 = 170.
    EXPECT_EQ(items[0]->drawRect, QRectF(8, 26, 120, 60));
    EXPECT_EQ(items[1]->drawRect, QRectF(170, 8, 96, 96));
    // With no picture the draw rect is empty but still centred on the tile.
    EXPECT_TRUE(items[2]->drawRect.isEmpty());
    EXPECT_EQ(items[2]->drawRect.center(), b.view.tileRect(2).center());

    struct Probe {
        QPointF point;
        QColor color;
        const char* what;
    };
    // x 143 is mid-gap between tiles 0 and 1: the joint is expected at y 44, with background below
    // it at y 90. The focus outline is probed on tile 1's left edge (x 158) and top edge (y 8).
    const Probe probes[] = {
        {{68, 14}, Qt::black, "band above the wide picture"},
        {{68, 56}, green, "wide picture"},
        {{164, 56}, Qt::black, "band left of the square picture"},
        {{218, 56}, yellow, "square picture"},
        {{368, 56}, Qt::black, "tile without a picture"},
        {{143, 44}, joint, "joint after tile 0"},
        {{293, 44}, joint, "joint after tile 1"},
        {{443, 44}, Qt::white, "no joint after the last tile"},
        {{114, 13}, audioBadge, "audio badge, top-right"},
        {{264, 13}, videoBadge, "video badge, top-right"},
        {{414, 13}, Qt::black, "no badge for a picture"},
        {{158, 80}, Qt::red, "outline of the focused tile"},
        {{217, 8}, Qt::red, "outline of the focused tile, top"},
        {{8, 20}, Qt::black, "no outline on other tiles"},
        {{4, 56}, Qt::white, "margin"},
        {{143, 90}, Qt::white, "gap under the joint"},
    };
    // On failure, each probe prints the colour it found, as #rrggbb.
    for (const Probe& p : probes)
        EXPECT_TRUE(near(b.at(image, p.point), p.color))
            << p.what << ": " << b.at(image, p.point).name().toStdString();

    // The length in the text colour, centred under its tile.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Scans the text area under tile i for blue-dominant pixels, the text colour set in
        // Browser, and records the leftmost and rightmost such columns.
        const QRect area = b.view.textRect(i).toRect();
        int left = 100000, right = -1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > 150 && c.red() < 100 && c.green() < 100) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        if (i == 2) {
            EXPECT_EQ(right, -1) << "no text for an unknown length";
            continue;
        }
        ASSERT_GE(right, 0) << "no text";
        EXPECT_GT(right - left, 30) << "\"00:00:03.000\" is wider than that";
        // The text counts as centred if the midpoint of its inked span lies within 4 pixels of the
        // tile centre, for example 68 for tile 0.
        EXPECT_NEAR((left + right) / 2.0, b.view.tileRect(i).center().x(), 4);
    }
}

TEST(BLBrowserView, PaintsOnlyExposedTiles) {
    Browser b(20);
    b.view.reload();
    // Sentinel: an item whose drawRect still equals this rect was not painted.
    const QRectF untouched(-1, -1, 1, 1);
    for (auto& item : b.delegate.list) item->drawRect = untouched;
    // Tile 4's column only.
    QImage image(b.view.size(), QImage::Format_ARGB32_Premultiplied);
    b.delegate.asked.clear();
    // The exposed strip runs from 618 to 718, inside tile 4, which spans 608 to 728. Only item 4
    // may be fetched and drawn, so painting work follows the exposed region.
    b.view.render(&image, QPoint(), QRegion(QRect(8 + 4 * 150 + 10, 0, 100, 140)));
    EXPECT_EQ(b.delegate.asked, std::vector<int>{4});
    for (size_t i = 0; i < b.delegate.list.size(); ++i)
        EXPECT_EQ(b.delegate.list[i]->drawRect == untouched, i != 4) << i;
}

TEST(BLBrowserView, PicturesFitTheirTileWithFiniteGeometry) {
    const QRectF tile(8, 8, 120, 96);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QSizeF size;
        QRectF fitted;
    };
    // Aspect fit, centred in the tile: 100 x 200 becomes 48 x 96 at x = 8 + (120 - 48) / 2 = 44.
    // Any size with a zero, negative, NaN or infinite side fits to an empty rect at the tile
    // centre (68, 56), so no non-finite geometry reaches painting.
    const Case cases[] = {
        {{200, 100}, {8, 26, 120, 60}}, {{100, 200}, {44, 8, 48, 96}}, {{120, 96}, tile},
        {{0, 0}, {68, 56, 0, 0}},       {{0, 100}, {68, 56, 0, 0}},    {{100, 0}, {68, 56, 0, 0}},
        {{-5, 100}, {68, 56, 0, 0}},    {{nan, 100}, {68, 56, 0, 0}},  {{100, inf}, {68, 56, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << " x " << c.size.height());
        EXPECT_EQ(BLBrowserView::fitRect(c.size, tile), c.fitted);
    }
}

TEST(BLBrowserView, DraggingATileSendsBeginAndFinishedOnce) {
    Browser b(3);
    b.delegate.list[0]->image = solid(200, 100, Qt::green);
    // Paints once so that item 0 has a drawRect before the drag starts.
    b.grab();
    b.delegate.list[1]->focus = true;  // left from an earlier gesture
    const int distance = QApplication::startDragDistance();

    // The press alone records the item under the pointer and keeps the press event, but tells the
    // delegate nothing.
    press(b.view, tileCentre(0));
    EXPECT_EQ(b.view.dragingModel(), b.delegate.list[0]);
    ASSERT_NE(b.view.mouseDownEvent(), nullptr);
    EXPECT_EQ(b.view.mouseDownEvent()->position(), tileCentre(0));
    // A move one pixel short of Qt's start distance must not begin a drag.
    dragTo(b.view, tileCentre(0) + QPointF(distance - 1, 0));
    EXPECT_TRUE(b.delegate.calls.empty()) << "moved less than the drag distance";
    // Offscreen, the drag ends at once.
    dragTo(b.view, tileCentre(0) + QPointF(distance + 1, 0));
    // Begin and finished both arrive during this single move. Afterwards the held item is cleared
    // and every focus flag is false, including item 1's leftover flag.
    EXPECT_EQ(b.delegate.calls, (std::vector<std::string>{"beginDraging 0", "finishedDraging 0"}));
    EXPECT_EQ(b.view.dragingModel(), nullptr);
    EXPECT_EQ(focusOf(b.delegate), (std::vector<bool>{false, false, false}));
    // Further moves without a new press start nothing.
    dragTo(b.view, tileCentre(0) + QPointF(3 * distance, 0));
    EXPECT_EQ(b.delegate.calls.size(), 2u) << "one drag per press";
}

TEST(BLBrowserView, DragShowsThePictureWhereItWasDrawn) {
    Browser b(3);
    auto& items = b.delegate.list;
    items[0]->image = solid(200, 100, Qt::green);
    items[1]->image = solid(100, 100, Qt::yellow);
    // Not drawn yet: the size it would take; drawn: the size it took.
    EXPECT_EQ(b.view.dragPixmap(*items[0]).size(), QSize(120, 60));
    b.grab();
    // Setting drawRect by hand after the grab shows that the pixmap follows drawRect rather than
    // refitting the picture.
    items[1]->drawRect = QRectF(0, 0, 50, 40);
    struct Case {
        int item;
        QSize size;
        QColor centre;
    };
    // Item 2 has no picture, so its pixmap is null and 0 x 0, and its centre colour is not
    // checked.
    const Case cases[] = {{0, {120, 60}, Qt::green}, {1, {50, 40}, Qt::yellow}, {2, {0, 0}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const QPixmap pixmap = b.view.dragPixmap(*items[static_cast<size_t>(c.item)]);
        EXPECT_EQ(pixmap.size(), c.size);
        if (!pixmap.isNull()) {
            EXPECT_TRUE(near(pixmap.toImage().pixelColor(c.size.width() / 2, c.size.height() / 2),
                             c.centre));
        }
    }
}

TEST(BLBrowserView, GesturesThatStartNoDrag) {
    struct Case {
        const char* what;
        QPointF from;
        bool releaseFirst;
        Qt::MouseButton button;
    };
    // A release before moving drops the held item, and a press off every tile holds nothing. In
    // each case the later 40-pixel move must reach no delegate callback.
    const Case cases[] = {
        {"a click", tileCentre(1), true, Qt::LeftButton},
        {"a press in the gap", {143, 56}, false, Qt::LeftButton},
        {"a press in the margin", {68, 2}, false, Qt::LeftButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Browser b(3);
        press(b.view, c.from, c.button);
        if (c.releaseFirst) {
            release(b.view, c.from, c.button);
            EXPECT_EQ(b.view.dragingModel(), nullptr);
            // Moves with no button held, like a hover after the release.
            sendMouse(b.view, QEvent::MouseMove, c.from + QPointF(40, 0), Qt::NoButton,
                      Qt::NoButton);
        } else {
            EXPECT_EQ(b.view.dragingModel(), nullptr);
            dragTo(b.view, c.from + QPointF(40, 0));
        }
        EXPECT_TRUE(b.delegate.calls.empty());
    }
}

TEST(BLBrowserView, DragMovesFocusTheTileUnderThePointer) {
    Browser b(3);
    std::unique_ptr<QMimeData> ours(browserData());
    QMimeData other;
    // Text that reads "bl.drag" but lacks the format must be refused.
    other.setText(QStringLiteral("bl.drag"));
    EXPECT_TRUE(b.view.acceptDrops());

    EXPECT_TRUE(sendDrag(b.view, QEvent::DragEnter, tileCentre(0), ours.get()));
    EXPECT_FALSE(sendDrag(b.view, QEvent::DragEnter, tileCentre(0), &other));

    struct Step {
        QPointF point;
        bool accepted;
        std::vector<bool> focus;
    };
    // Focus follows the tile under the pointer. Over a gap the move is refused and no tile keeps
    // focus.
    const Step steps[] = {
        {tileCentre(1), true, {false, true, false}},
        {tileCentre(2), true, {false, false, true}},
        {{293, 56}, false, {false, false, false}},  // gap
        {tileCentre(0), true, {true, false, false}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.point.x());
        EXPECT_EQ(sendDrag(b.view, QEvent::DragMove, s.point, ours.get()), s.accepted);
        EXPECT_EQ(focusOf(b.delegate), s.focus);
    }
    // A move carrying foreign data is refused and leaves focus as it was.
    EXPECT_FALSE(sendDrag(b.view, QEvent::DragMove, tileCentre(2), &other));
    EXPECT_EQ(focusOf(b.delegate), (std::vector<bool>{true, false, false})) << "other data";
    // Leaving clears the outline.
    endDrag(b.view);
    EXPECT_EQ(focusOf(b.delegate), (std::vector<bool>{false, false, false}));
}

TEST(BLBrowserView, DragMoveScrollsThePointerIntoView) {
    ScrolledBrowser scrolled(400);
    QScrollArea& area = scrolled.area;
    BLBrowserView* view = scrolled.view;
    ASSERT_TRUE(waitFor([&] { return view->width() == 1500; }, 5));
    std::unique_ptr<QMimeData> ours(browserData());
    // Tile 9's centre is at x 1418, far beyond a 400-wide viewport. The move must scroll so that
    // this point and at least 10 pixels to its right are visible.
    const QPointF far = tileCentre(9);
    sendDrag(*view, QEvent::DragMove, far, ours.get());
    const int left = area.horizontalScrollBar()->value();
    EXPECT_GT(left, 0);
    EXPECT_LE(left, far.x());
    EXPECT_GE(left + area.viewport()->width(), far.x() + 10);
    endDrag(*view);
    delete area.takeWidget();
}

TEST(BLBrowserView, DropsMoveTheDraggedItemOntoTheTarget) {
    std::unique_ptr<QMimeData> ours(browserData());
    QMimeData other;
    // Plain text whose content is the name, without the bl.drag format.
    other.setData(QStringLiteral("text/plain"), "bl.drag");
    struct Case {
        const char* what;
        std::optional<int> dragged;  // the tile pressed first, if any
        QPointF at;
        const QMimeData* data;
        std::vector<std::string> calls;
    };
    // Only a drop on a tile after a press on a tile moves anything: the press supplies the dragged
    // item and the drop tile gives the target index. Acceptance is expected exactly when a move is
    // made.
    const Case cases[] = {
        {"item 0 onto tile 2", 0, tileCentre(2), ours.get(), {"moveAt 0 2"}},
        {"item 2 onto tile 0", 2, tileCentre(0), ours.get(), {"moveAt 2 0"}},
        {"onto a gap", 0, {293, 56}, ours.get(), {}},
        {"onto the margin", 0, {300, 130}, ours.get(), {}},
        {"other data", 0, tileCentre(2), &other, {}},
        {"nothing dragged from here", std::nullopt, tileCentre(2), ours.get(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Browser b(3);
        const auto before = b.delegate.list;
        // The press is what sets the dragged item; without a press the drop has no source.
        if (c.dragged) press(b.view, tileCentre(*c.dragged));
        const bool accepted = !c.calls.empty();
        EXPECT_EQ(sendDrag(b.view, QEvent::Drop, c.at, c.data), accepted);
        EXPECT_EQ(b.delegate.calls, c.calls);
        // After a move, the dragged model sits at the drop tile's index: item 0 dropped on tile 2
        // ends up third.
        if (accepted && c.dragged) {
            EXPECT_EQ(b.delegate.list[static_cast<size_t>(b.view.indexAt(c.at))],
                      before[static_cast<size_t>(*c.dragged)]);
        }
    }
}

TEST(BLBrowserView, RightClickMenuDeletesTheItem) {
    Browser b(3);
    // Held weakly, so the test can tell whether anything still owns item 1 after the delete.
    std::weak_ptr<BLModel> second = b.delegate.list[1];
    press(b.view, tileCentre(1));  // a left press holds the item too
    release(b.view, tileCentre(1));
    // A right press on a tile opens a menu that is a child of the view, records the item and
    // outlines it.
    press(b.view, tileCentre(1), Qt::RightButton);
    QMenu* menu = b.view.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(b.view.rightOnModel(), b.delegate.list[1]);
    EXPECT_EQ(focusOf(b.delegate), (std::vector<bool>{false, true, false}));
    release(b.view, tileCentre(1), Qt::RightButton);
    EXPECT_EQ(focusOf(b.delegate), (std::vector<bool>{false, true, false}))
        << "the outline stays while the menu is up";

    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Adjust selection area", "Delete"}));
    EXPECT_EQ(menu->title(), "right click");
    // Hiding the menu drops the outline but keeps the recorded item, so an action can still run
    // afterwards.
    menu->hide();
    EXPECT_EQ(focusOf(b.delegate), (std::vector<bool>{false, false, false}));

    // Delete goes to the delegate with the recorded item, and then the view forgets that item.
    // Nothing then keeps the model alive, and a second trigger has nothing to delete.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(b.delegate.calls, std::vector<std::string>{"remove 1"});
    EXPECT_EQ(b.delegate.list.size(), 2u);
    EXPECT_EQ(b.view.rightOnModel(), nullptr);
    EXPECT_TRUE(second.expired()) << "the browser still holds the removed item";
    menu->actions().at(1)->trigger();
    EXPECT_EQ(b.delegate.calls.size(), 1u) << "deleted twice";
}

TEST(BLBrowserView, RightClickOnEmptySpaceShowsNoMenu) {
    Browser b(3);
    // The points are a gap, the top-left margin, and the space past the last tile; none may show a
    // menu, record an item or set focus.
    for (QPointF point : {QPointF(143, 56), QPointF(4, 4), QPointF(600, 56)}) {
        press(b.view, point, Qt::RightButton);
        release(b.view, point, Qt::RightButton);
        const QMenu* menu = b.view.findChild<QMenu*>();
        EXPECT_TRUE(!menu || !menu->isVisible()) << point.x();
        EXPECT_EQ(b.view.rightOnModel(), nullptr);
        EXPECT_EQ(focusOf(b.delegate), (std::vector<bool>{false, false, false}));
    }
}

TEST(BLBrowserView, WithoutDelegateOrItemsNothingIsDrawnOrHit) {
    // Covers both an empty delegate and no delegate: only background is painted where tile 0 and
    // its joint would be, nothing is hit, every drag event is refused, and no gesture or menu
    // action reaches the delegate.
    for (bool withDelegate : {false, true}) {
        SCOPED_TRACE(withDelegate ? "no items" : "no delegate");
        Browser b(0);
        if (!withDelegate) b.view.setDelegete(nullptr);
        const QImage image = b.grab();
        EXPECT_EQ(image.pixelColor(68, 56), QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(143, 44), QColor(Qt::white));
        EXPECT_EQ(b.view.indexAt(tileCentre(0)), -1);
        EXPECT_EQ(b.view.itemAt(tileCentre(0)), nullptr);
        std::unique_ptr<QMimeData> ours(browserData());
        EXPECT_FALSE(sendDrag(b.view, QEvent::DragEnter, tileCentre(0), ours.get()));
        EXPECT_FALSE(sendDrag(b.view, QEvent::DragMove, tileCentre(0), ours.get()));
        EXPECT_FALSE(sendDrag(b.view, QEvent::Drop, tileCentre(0), ours.get()));
        press(b.view, tileCentre(0));
        dragTo(b.view, tileCentre(0) + QPointF(40, 0));
        press(b.view, tileCentre(0), Qt::RightButton);
        const QMenu* menu = b.view.findChild<QMenu*>();
        EXPECT_TRUE(!menu || !menu->isVisible());
        // Called directly with nothing recorded, both menu actions must do nothing.
        b.view.delete_item();
        b.view.adjust_selection_area();
        EXPECT_TRUE(b.delegate.calls.empty());
    }
}

// The play panel's side as the browser sees it, recording each stage.
class FakePanel : public BrowserPlayPanel {
  public:
    // audio is what isPlayAudio reports; the test expects resumeBars and parkBars only when it is
    // true. The log is shared with the test and must outlive the panel.
    FakePanel(bool audio, std::vector<std::string>* log) : audio_(audio), log_(log) {}
    // The dialog is a member, so it is the same object every time the panel is reused.
    QDialog* dialog() override { return &dialog_; }
    bool isPlayAudio() const override { return audio_; }
    void resumeBarsAnimation() override { log_->push_back("resumeBars"); }
    void parkBarsAnimation() override { log_->push_back("parkBars"); }
    // Logs only the file name, and keeps the model so the test can check what was loaded.
    void loadItem(const QUrl& url, const std::shared_ptr<BLModel>& model) override {
        log_->push_back("load " + url.fileName().toStdString());
        loaded = model;
    }
    void sheetEnded() override { log_->push_back("sheetEnded"); }

    // The last model handed to loadItem.
    std::shared_ptr<BLModel> loaded;

  private:
    QDialog dialog_;
    bool audio_;
    std::vector<std::string>* log_;
};

TEST(BLBrowserView, AdjustSelectionAreaShowsThePanelUntilItEnds) {
    // Only the file name is compared, matching what FakePanel logs.
    const std::string movie =
        QUrl::fromLocalFile(QString::fromStdString(fixturePath(Fixture::Movie)))
            .fileName()
            .toStdString();
    struct Case {
        const char* how;
        bool audio;
        std::function<void(QDialog*)> end;
    };
    // Three ways to end the sheet: accept, Escape and close. Each must produce the same end
    // sequence.
    const Case cases[] = {
        {"Close", false, [](QDialog* d) { d->accept(); }},
        {"Escape", true,
         [](QDialog* d) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(d, &escape);
         }},
        {"title-bar close", false, [](QDialog* d) { d->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ScriptedDialogs dialogs;
        Browser b(2);
        // Item 1 becomes a video whose picture starts empty, so a non-null picture later shows the
        // cover was remade.
        b.delegate.list[1] = makeItem(Fixture::Movie, BLModelType::video);
        ASSERT_TRUE(b.delegate.list[1]->image.isNull());
        std::vector<std::string> log;
        int made = 0;
        // Counts factory calls to show the panel is made once and then reused.
        b.view.setPlayPanelFactory([&]() -> std::unique_ptr<BrowserPlayPanel> {
            ++made;
            return std::make_unique<FakePanel>(c.audio, &log);
        });
        // Shown so that the view has a window the sheet can attach to.
        b.view.show();

        // Two rounds show that the same panel opens again cleanly after the sheet has ended.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            b.delegate.calls.clear();
            log.clear();
            press(b.view, tileCentre(1), Qt::RightButton);
            QMenu* menu = b.view.findChild<QMenu*>();
            ASSERT_NE(menu, nullptr);
            // Action 0 is "Adjust selection area".
            menu->actions().at(0)->trigger();
            menu->hide();

            EXPECT_EQ(b.delegate.calls, std::vector<std::string>{"beginAdjust 1"});
            std::vector<std::string> opened = {"load " + movie};
            // Before the sheet ends, the expected log has the load, preceded by resumeBars for an
            // audio panel.
            if (c.audio) opened.insert(opened.begin(), "resumeBars");
            EXPECT_EQ(log, opened);
            auto* panel = static_cast<FakePanel*>(b.view.playPanel());
            EXPECT_EQ(panel->loaded, b.delegate.list[1]);
            ASSERT_EQ(dialogs.sheets.size(), static_cast<size_t>(round + 1));
            EXPECT_EQ(dialogs.sheets.back().dialog, panel->dialog());
            EXPECT_EQ(dialogs.sheets.back().window, b.view.window());
            EXPECT_TRUE(panel->dialog()->isVisible());

            // Ending the sheet must hide the dialog, send changeSelectedPart, and log parkBars
            // (audio only) and then sheetEnded.
            c.end(panel->dialog());
            EXPECT_FALSE(panel->dialog()->isVisible());
            EXPECT_EQ(b.delegate.calls,
                      (std::vector<std::string>{"beginAdjust 1", "changeSelectedPart 1"}));
            if (c.audio) opened.push_back("parkBars");
            opened.push_back("sheetEnded");
            EXPECT_EQ(log, opened);
            // The new start's picture is made off the GUI thread.
            waitFor([&] { return !b.delegate.list[1]->image.isNull(); }, 10);
            EXPECT_FALSE(b.delegate.list[1]->image.isNull()) << "cover not refreshed";
        }
        EXPECT_EQ(made, 1) << "one panel, made on first use";
    }
}

TEST(BLBrowserView, AdjustSelectionAreaWithoutPanelOrFileShowsNothing) {
    ScriptedDialogs dialogs;
    Browser b(1);
    press(b.view, tileCentre(0), Qt::RightButton);
    // The earlier right press recorded item 0 for the action. A factory returning no panel still
    // lets the delegate hear beginAdjust, but no sheet opens.
    b.view.setPlayPanelFactory([] { return std::unique_ptr<BrowserPlayPanel>(); });
    b.view.adjust_selection_area();
    EXPECT_EQ(b.delegate.calls, std::vector<std::string>{"beginAdjust 0"});
    EXPECT_TRUE(dialogs.sheets.empty()) << "no panel";

    Browser other(1);
    press(other.view, tileCentre(0), Qt::RightButton);
    std::vector<std::string> log;
    other.view.setPlayPanelFactory([&] { return std::make_unique<FakePanel>(true, &log); });
    // With an empty URL there is no file to load, so no sheet opens and the bars never start.
    other.delegate.list[0]->url = QUrl();
    other.view.adjust_selection_area();
    EXPECT_EQ(other.delegate.calls, std::vector<std::string>{"beginAdjust 0"});
    EXPECT_TRUE(dialogs.sheets.empty()) << "no file";
    EXPECT_TRUE(log.empty()) << "the bars run only while the panel is up";
}

// Without a factory the browser opens the real play panel.
TEST(BLBrowserView, TheRealPlayPanelAdjustsThePart) {
    // Installs a stepped timer source for the whole test and removes it on exit, so timers fire
    // only when the test advances them.
    struct SteppedTime {
        SteppedTime() { TimerSource::setCurrent(&timers); }
        ~SteppedTime() { TimerSource::setCurrent(nullptr); }
        SteppedTimerSource timers;
    } time;
    ScriptedDialogs dialogs;
    Browser b(2);
    auto item = makeItem(Fixture::Movie, BLModelType::video);
    b.delegate.list[1] = item;
    b.view.show();

    // The owner configures the panel before use: here, a sound output the
    // test steps, so nothing plays on its own.
    auto* adapter = dynamic_cast<PlayPanelAdapter*>(b.view.playPanel());
    ASSERT_NE(adapter, nullptr);
    BLPlayPanel* panel = adapter->panel();
    panel->player()->setSoundOutput(
        std::make_unique<NullSoundOutput>(NullSoundOutput::Pace::Stepped));

    press(b.view, tileCentre(1), Qt::RightButton);
    b.view.findChild<QMenu*>()->actions().at(0)->trigger();
    ASSERT_EQ(dialogs.sheets.size(), 1u);
    EXPECT_EQ(dialogs.sheets.back().dialog, panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->model(), item);
    EXPECT_EQ(panel->playRange(), item->cutRange);
    EXPECT_NE(panel->player()->rate(), 0) << "loading plays";

    // The user moves the start handle to 1 s: the item's part follows at once.
    const TimeRange part = TimeRange::fromStartEnd(MediaTime::fromSeconds(1), item->cutRange.end());
    // Simulates the slider reporting a new range: the item's cutRange changes during this call,
    // before the sheet ends, with no extra delegate call.
    panel->sliderViewRangeChanged(part, 16);
    EXPECT_EQ(item->cutRange, part);
    EXPECT_EQ(b.delegate.calls, std::vector<std::string>{"beginAdjust 1"});

    // Escape ends the sheet: the delegate hears changeSelectedPart, playback stops, and a new
    // cover is made off the GUI thread.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel, &escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(b.delegate.calls,
              (std::vector<std::string>{"beginAdjust 1", "changeSelectedPart 1"}));
    EXPECT_EQ(panel->player()->rate(), 0);
    waitFor([&] { return !item->image.isNull(); }, 10);
    EXPECT_FALSE(item->image.isNull()) << "the cover follows the new part";

    // Something plays the closed panel again: a second after the end it stops.
    panel->player()->play();
    // Ten milliseconds short of kPauseDelayMs the player keeps playing, and the last 10 ms reach
    // the delay and pause it. Only the stepped source drives this, so real elapsed time does not
    // matter.
    time.timers.advance(PlayPanelAdapter::kPauseDelayMs - 10);
    EXPECT_NE(panel->player()->rate(), 0);
    time.timers.advance(10);
    EXPECT_EQ(panel->player()->rate(), 0);
}

}  // namespace
