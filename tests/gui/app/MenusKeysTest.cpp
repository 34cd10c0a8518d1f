// The window's menus and the player's keys, offscreen over tools that record
// what reaches them: every menu entry with its shortcut, the keys handed to
// the shown tool from wherever the focus is (but a text field), Space never
// pressing the focused button, the guide opened at the tool in use.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "AppDelegate.h"
#include "Appearance.h"
#include "BLHelper.h"
#include "BLRootView.h"
#include "BLToolCatalogue.h"
#include "GuidePlaces.h"
#include "GuideView.h"

namespace {

using namespace brindle;

// Tool that records what the window routes to it (saves, import-panel requests, player keys, zoom
// requests and source checks), so a test can tell which tool a key or menu entry reached; it
// reports the identifier it was built with.
class KeyTool : public BLCommonRootViewController {
  public:
    explicit KeyTool(ToolIdentifier id) : id_(id) {}
    ToolIdentifier toolIdentifier() const override { return id_; }
    void command_SAVE() override { ++saves; }
    void openImportPanel() override { ++opens; }
    // Each key is recorded with its modifiers before the answer is given, and the answer is
    // takesKeys, so a test can make the tool decline a key and watch it go on to the focused
    // widget.
    bool playerKey(int key, Qt::KeyboardModifiers modifiers) override {
        keys.emplace_back(key, modifiers);
        return takesKeys;
    }
    // Every zoom request is kept in order and always reported as handled.
    bool zoomView(ViewZoom zoom) override {
        zooms.push_back(zoom);
        return true;
    }
    std::vector<ViewZoom> zooms;
    // Counts each check and always answers that the source is there.
    bool sourceStillThere() override {
        ++sourceChecks;
        return true;
    }
    int saves = 0;
    int opens = 0;
    int sourceChecks = 0;
    // True by default, so every player key is taken unless a test turns this off.
    bool takesKeys = true;
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;

  private:
    ToolIdentifier id_;
};

// Builds an AppDelegate whose tool factory wraps each identifier in a KeyTool and files a
// non-owning pointer to it in tools; the delegate keeps the tool, so those pointers are good only
// while app lives.
struct Window {
    explicit Window(Presentation presentation = Presentation::Navigation) {
        // The factory captures this, so the tools map it fills belongs to this Window object.
        app = std::make_unique<AppDelegate>(presentation, [this](ToolIdentifier tool) {
            auto made = std::make_unique<KeyTool>(tool);
            tools[tool] = made.get();
            return made;
        });
        // Quitting only bumps a counter, so Ctrl+Q can be checked without ending the test process.
        app->setQuitAction([this] { ++quits; });
        app->launch();
        // The window is made active and pending events are run before any key is sent, so
        // window-wide shortcuts can fire on the test's key clicks.
        QApplication::setActiveWindow(app->window());
        QCoreApplication::processEvents();
    }
    // Scans the recorded tools for the one whose view is the delegate's current view; null when
    // none of them owns it.
    KeyTool* shown() {
        for (auto& [id, t] : tools)
            if (t->view() == app->currentView()) return t;
        return nullptr;
    }
    // Looks an action up by object name anywhere under the menu bar; null when no action has that
    // name, which the callers assert against.
    QAction* action(const char* name) {
        return app->window()->menuBar()->findChild<QAction*>(QLatin1String(name));
    }
    std::map<ToolIdentifier, KeyTool*> tools;
    std::unique_ptr<AppDelegate> app;
    int quits = 0;
};

// Texts of the bar's top-level menus in order, mnemonic ampersands included, so "&File" is
// compared as written.
QStringList menuTitles(QMenuBar* bar) {
    QStringList titles;
    for (QAction* a : bar->actions()) titles << a->text();
    return titles;
}

}  // namespace

TEST(Menus, FileViewHelpEachEntryWithItsShortcut) {
    // Each look gets a fresh Window, so nothing set up for one look carries over to the other.
    for (Presentation look : {Presentation::Navigation, Presentation::Classic}) {
        Window w(look);
        QMenuBar* bar = w.app->window()->menuBar();
        EXPECT_EQ(menuTitles(bar), (QStringList{"&File", "&View", "&Help"}));
        // Object name paired with the exact shortcut that action must carry.
        const std::pair<const char*, QKeySequence> entries[] = {
            {"openAction", QKeySequence(Qt::CTRL | Qt::Key_O)},
            {"saveAction", QKeySequence(Qt::CTRL | Qt::Key_S)},
            {"quitAction", QKeySequence(Qt::CTRL | Qt::Key_Q)},
            {"appearanceAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)},
            {"guideAction", QKeySequence(Qt::Key_F1)},
            {"aboutAction", QKeySequence(Qt::Key_F12)},
        };
        // A missing action stops this look's checks at once, since the lines after it dereference
        // the action.
        for (const auto& [name, keys] : entries) {
            QAction* a = w.action(name);
            ASSERT_TRUE(a) << name;
            EXPECT_EQ(a->shortcut(), keys) << name;
            EXPECT_FALSE(a->text().isEmpty()) << name;
        }
        // The twelve tools, each with its key and title.
        int tools = 0;
        // findChildren searches recursively, so tool actions inside submenus are counted too; only
        // names beginning with "toolAction" count.
        for (QAction* a : bar->findChildren<QAction*>())
            if (a->objectName().startsWith("toolAction")) {
                ++tools;
                EXPECT_FALSE(a->shortcut().isEmpty()) << a->text().toStdString();
            }
        EXPECT_EQ(tools, 12);
        // The appearance entry is enabled only in the navigation look and disabled in the classic
        // one.
        EXPECT_EQ(w.action("appearanceAction")->isEnabled(), look == Presentation::Navigation);
    }
}

TEST(Menus, ShortcutsReachTheToolShown) {
    Window w;
    QWidget* window = w.app->window();
    w.app->showTool(ToolIdentifier::AudioJoiner);
    // Ctrl+O and Ctrl+S must land on the shown Audio Joiner alone: it ends with one open and one
    // save, every other tool with zero.
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    for (auto& [id, t] : w.tools) {
        const bool shown = id == ToolIdentifier::AudioJoiner;
        EXPECT_EQ(t->opens, shown ? 1 : 0) << static_cast<int>(id);
        EXPECT_EQ(t->saves, shown ? 1 : 0) << static_cast<int>(id);
    }
    // The View menu's keys: movie tools on Ctrl+1..6, sound tools on Ctrl+Alt+1..6.
    const std::pair<QKeyCombination, ToolIdentifier> views[] = {
        {QKeyCombination(Qt::CTRL, Qt::Key_3), ToolIdentifier::VideoJoiner},
        {QKeyCombination(Qt::CTRL | Qt::ALT, Qt::Key_1), ToolIdentifier::AudioTrimmer},
        {QKeyCombination(Qt::CTRL | Qt::ALT, Qt::Key_6), ToolIdentifier::AudioGovernor},
        {QKeyCombination(Qt::CTRL, Qt::Key_1), ToolIdentifier::VideoTrimmer},
    };
    // Each combination must switch the shown tool; the table starts from the Audio Joiner shown
    // above and ends on the Video Trimmer.
    for (const auto& [keys, tool] : views) {
        // QTest takes key and modifiers separately, so the stored combination is split here.
        QTest::keyClick(window, keys.key(), keys.keyboardModifiers());
        ASSERT_TRUE(w.shown()) << keys.toCombined();
        EXPECT_EQ(w.shown()->toolIdentifier(), tool) << keys.toCombined();
        // The sidebar follows: its module and row are the tool's.
        EXPECT_EQ(w.app->currentModule(), *BLToolCatalogue::moduleOf(tool));
    }
    // Ctrl+Shift+A switches the look's appearance, and back.
    const bool dark = appearance::isDark(QApplication::palette());
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(appearance::isDark(QApplication::palette()), dark);
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(appearance::isDark(QApplication::palette()), dark);
    // Not while the tool shown writes a file.
    w.shown()->setRunningJob(true);
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(w.shown()->opens, 0);
    w.shown()->setRunningJob(false);
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(w.shown()->opens, 1);
    // Ctrl+Q quits.
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    // The quit action installed by Window only counts, so exactly one call is expected.
    EXPECT_EQ(w.quits, 1);
}

// aboutText is static, so no window is built; most names are matched with a trailing space, so
// each must be followed by a space in the text.
TEST(Menus, AboutNamesTheVersionAndTheLibraries) {
    const QString text = AppDelegate::aboutText();
    for (const char* part : {"Brindle", "Qt ", "FFmpeg ", "libavformat ", "libavcodec ",
                             "libswscale ", "SoundTouch ", "libsndfile"})
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part << " in " << text.toStdString();
    // The running application's version string must appear somewhere in the text.
    EXPECT_TRUE(text.contains(QCoreApplication::applicationVersion()));
}

// F1 opens the guide where the tool in use is described.
TEST(Menus, GuideOpensAtTheToolInUse) {
    // Each tool gets its own Window, so the guide starts unopened every time.
    for (ToolIdentifier tool : {ToolIdentifier::VoiceChanger, ToolIdentifier::RegionClipper}) {
        Window w;
        w.app->showTool(tool);
        QTest::keyClick(w.app->window(), Qt::Key_F1);
        help::BLHelper* guide = w.app->helper();
        ASSERT_TRUE(guide->isVisible());
        help::GuideView* view = guide->pdfView();
        ASSERT_TRUE(view->hasGuide());
        // Pending events are run so the guide can lay itself out and scroll before positions are
        // read.
        QApplication::processEvents();
        const help::GuidePlace place = help::guidePlace(static_cast<int>(tool));
        ASSERT_TRUE(view->isLaidOut());
        const int pageTop = view->pageTop(place.page);
        // Expected scroll is the top of the place's page plus the place's offset from that page's
        // top, in the helper's language, times the page scale; a page top of 1200 with an offset
        // of 100 at scale 1.5 gives 1350.
        const int expected = pageTop + static_cast<int>(place.jump(guide->language()).yFromTop() *
                                                        view->pageScale(place.page));
        // Two pixels of slack cover the rounding of the scaled offset.
        EXPECT_NEAR(view->verticalScrollBar()->value(), expected, 2) << static_cast<int>(tool);
        // A positive value proves the view actually moved away from the start of the guide.
        EXPECT_GT(view->verticalScrollBar()->value(), 0);
    }
}

// Space, the arrows, Home, End, I and O go to the shown tool wherever the
// focus is, except into a text field; a focused button is never pressed by
// Space; sliders keep their own arrows; Up and Down still step the tools.
TEST(Keys, PlayerKeysReachTheToolFromAnyFocus) {
    // Starts on the tool shown at launch; every key below is judged by what that tool records.
    Window w;
    KeyTool* tool = w.shown();
    ASSERT_TRUE(tool);
    // The tool is given content and shows it before any key is sent.
    tool->setHasContent(true);
    tool->showContent();
    QWidget* view = tool->view();
    // The test widgets are children of the tool's view, so the view deletes them; each is shown so
    // it can take focus.
    auto* button = new QPushButton(QStringLiteral("Import…"), view);
    auto* field = new QLineEdit(view);
    auto* slider = new QSlider(Qt::Horizontal, view);
    for (QWidget* widget : {static_cast<QWidget*>(button), static_cast<QWidget*>(field),
                            static_cast<QWidget*>(slider)})
        widget->show();
    // Counts clicks of the button, which must stay at zero through the whole table.
    QSignalSpy pressed(button, &QAbstractButton::clicked);

    // One row: where the focus is, the key and modifiers sent, and whether the tool must receive
    // exactly that key.
    struct Case {
        QWidget* focus;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool toTool;
    };
    const Case cases[] = {
        {button, Qt::Key_Space, Qt::NoModifier, true},
        {button, Qt::Key_Left, Qt::NoModifier, true},
        {button, Qt::Key_Right, Qt::ShiftModifier, true},
        {button, Qt::Key_Home, Qt::NoModifier, true},
        {button, Qt::Key_End, Qt::NoModifier, true},
        {button, Qt::Key_I, Qt::NoModifier, true},
        {button, Qt::Key_O, Qt::NoModifier, true},
        {view, Qt::Key_Space, Qt::NoModifier, true},
        {field, Qt::Key_Space, Qt::NoModifier, false},
        {field, Qt::Key_I, Qt::NoModifier, false},
        {field, Qt::Key_Left, Qt::NoModifier, false},
        {slider, Qt::Key_Left, Qt::NoModifier, false},
        {slider, Qt::Key_Space, Qt::NoModifier, true},
        {button, Qt::Key_A, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        // Cleared per case, so each count reflects only that case's key.
        tool->keys.clear();
        c.focus->setFocus();
        QTest::keyClick(c.focus, Qt::Key(c.key), c.modifiers);
        // An assertion rather than an expectation, so keys[0] below is read only when exactly one
        // key arrived.
        ASSERT_EQ(tool->keys.size(), c.toTool ? 1u : 0u)
            << c.focus->metaObject()->className() << " " << c.key;
        if (c.toTool) {
            EXPECT_EQ(tool->keys[0].first, c.key);
            EXPECT_EQ(tool->keys[0].second, c.modifiers);
        }
    }
    EXPECT_EQ(pressed.count(), 0) << "Space pressed the focused button";
    EXPECT_EQ(field->text(), QStringLiteral(" i"));
    // A key the tool does not take goes on to the focused widget as before.
    tool->takesKeys = false;
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(pressed.count(), 1);
    // Up and Down still step the tools.
    button->setFocus();
    // Down from a focused button still steps the tool list, here from the launch tool to the Audio
    // Extractor.
    QTest::keyClick(button, Qt::Key_Down);
    EXPECT_EQ(w.shown()->toolIdentifier(), ToolIdentifier::AudioExtractor);
}

// Back in the window, the shown tool checks that its file is still there.
TEST(Keys, ShowingAToolAgainChecksItsFile) {
    Window w;
    w.app->showTool(ToolIdentifier::AudioTrimmer);
    KeyTool* trimmer = w.tools[ToolIdentifier::AudioTrimmer];
    // Showing the tool already checked its source at least once, so the count from here is the
    // baseline.
    const int before = trimmer->sourceChecks;
    EXPECT_GE(before, 1);
    // A WindowActivate event sent straight to the window, as when the user comes back to it, must
    // trigger exactly one more check of the shown tool's source.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(w.app->window(), &activate);
    QCoreApplication::processEvents();
    EXPECT_EQ(trimmer->sourceChecks, before + 1);
}

// The zoom's keys: + (or =) in, - out, Z to the selection, Shift+Z the whole;
// a text field keeps them for typing.
TEST(Keys, ZoomKeysReachTheToolShown) {
    Window w;
    KeyTool* tool = w.shown();
    ASSERT_TRUE(tool);
    using Z = BLCommonRootViewController::ViewZoom;
    QWidget* window = w.app->window();
    // The five keys must arrive as In, In, Out, Selection and Whole in that order; + and = both
    // mean In.
    QTest::keyClick(window, Qt::Key_Plus);
    QTest::keyClick(window, Qt::Key_Equal);
    QTest::keyClick(window, Qt::Key_Minus);
    QTest::keyClick(window, Qt::Key_Z);
    QTest::keyClick(window, Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_EQ(tool->zooms, (std::vector<Z>{Z::In, Z::In, Z::Out, Z::Selection, Z::Whole}));
    auto* field = new QLineEdit(tool->view());
    field->show();
    field->setFocus();
    tool->zooms.clear();
    // Typed one character at a time into the focused field, none of the three reaches the zoom and
    // all land as text.
    QTest::keyClicks(field, "+-z");
    EXPECT_TRUE(tool->zooms.empty());
    EXPECT_EQ(field->text(), QStringLiteral("+-z"));
}
