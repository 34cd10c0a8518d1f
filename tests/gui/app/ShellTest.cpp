// The main window: launch, the tools it makes and shows, the module actions in both
// looks, the arrow keys, the appearance switch, the help page and quitting mid-job.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPdfPageNavigator>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "AppDelegate.h"
#include "Appearance.h"
#include "BLHelperVC.h"
#include "BLProgressPanel.h"
#include "BLRootView.h"
#include "BLSecondbarView.h"
#include "BLSpecificButton.h"
#include "BLTableCellView.h"
#include "BLTableView.h"
#include "BMFeatureTable.h"
#include "BMNewUIObservableObject.h"
#include "BMNewUIView.h"
#include "EventWait.h"
#include "GuidePlaces.h"
#include "GuideView.h"
#include "PixelCheck.h"
#include "TimerSource.h"
#include "Translations.h"

namespace {

using namespace brindle;

// A tool that counts the pauses asked of it and can run a job of its own that
// ends only when told to stop.
class FakeTool : public BLCommonRootViewController {
  public:
    // Tool that counts pause and save requests and can run a save that lasts until it is stopped.
    explicit FakeTool(ToolIdentifier id) : id_(id) {}
    // The worker thread writes into this tool, so it is joined before the tool goes away.
    ~FakeTool() override {
        if (worker_.joinable()) worker_.join();
    }
    ToolIdentifier toolIdentifier() const override { return id_; }
    void stopPreview() override { ++stops; }
    void command_SAVE() override { ++saves; }

    // A save that ends only when told to stop, run the way every Save runs.
    void startJob() {
        // A job with no sources, an empty destination and no destination error, whose only work is
        // waiting for its stop flag.
        class HeldJob : public Job {
          public:
            explicit HeldJob(FakeTool* tool) : tool_(tool) {}
            std::vector<std::string> sources() const override { return {}; }
            QUrl destination() const override { return {}; }
            std::optional<BLError> checkDestination() const override { return std::nullopt; }
            // The worker polls the stop flag every millisecond, then spends 30 ms cleaning up,
            // sets cleanedUp and reports completion with a stopped error from the worker thread.
            void start(std::shared_ptr<BLBool> stop, Progress, Completion completion) override {
                // Only the flag's address, the stop flag and the completion are captured, so the
                // thread touches nothing else of the tool.
                std::atomic<bool>* cleanedUp = &tool_->cleanedUp;
                tool_->worker_ = std::thread([stop, cleanedUp, completion] {
                    while (!stop->boolValue())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    // The delay makes clean-up observable: anything that does not wait for
                    // completion still sees cleanedUp false.
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // cleaning up
                    *cleanedUp = true;
                    completion({BLError::stopped(), {}});
                });
            }

          private:
            FakeTool* tool_;
        };
        // Goes through the base class's run, the same path every Save takes.
        run(std::make_shared<HeldJob>(this));
    }

    int stops = 0;
    int saves = 0;
    // Atomic because the worker thread writes it while the test thread reads it.
    std::atomic<bool> cleanedUp{false};

  private:
    ToolIdentifier id_;
    std::thread worker_;
};

struct Shell {
    // launchNow false lets a test drive the launch steps itself.
    explicit Shell(Presentation presentation, bool launchNow = true) {
        app = std::make_unique<AppDelegate>(presentation, [this](ToolIdentifier tool) {
            auto made = std::make_unique<FakeTool>(tool);
            tools[tool] = made.get();
            return made;
        });
        // Each quit is counted along with how many tools still had a job running at that moment;
        // -1 means quit never happened.
        app->setQuitAction([this] {
            ++quits;
            jobsRunningAtQuit = 0;
            for (auto& [id, t] : tools) jobsRunningAtQuit += t->isRunningJob() ? 1 : 0;
        });
        if (launchNow) launch();
    }
    void launch() {
        app->launch();
        // The window is made active so window shortcuts can fire on key clicks.
        QApplication::setActiveWindow(app->window());
        QCoreApplication::processEvents();
    }
    // The delegate, which keeps the tools, is destroyed first; the pointers in tools are dangling
    // from then on and are not used.
    ~Shell() { app.reset(); }

    // The identifier whose view is in the content area; 12 for the help page.
    int shown() const {
        // Compared by identity against each recorded tool's view, then against the help page's
        // view.
        QWidget* view = app->currentView();
        for (auto& [id, t] : tools)
            if (t->view() == view) return static_cast<int>(id);
        // hasHelperVC is checked before helperVC is asked for, so a help page that was never made
        // counts as not shown.
        if (app->hasHelperVC() && app->helperVC()->view() == view) return 12;
        return -1;
    }
    // Zeroes every pause count, so a test counts only pauses caused after launch.
    void resetStops() {
        for (auto& [id, t] : tools) t->stops = 0;
    }

    std::map<ToolIdentifier, FakeTool*> tools;
    std::unique_ptr<AppDelegate> app;
    int quits = 0;
    int jobsRunningAtQuit = -1;
};

const std::vector<Presentation> kBothLooks{Presentation::Navigation, Presentation::Classic};

std::string lookName(Presentation p) {
    return p == Presentation::Classic ? "classic" : "navigation";
}

// At launch all twelve tools exist but only the Video Trimmer, identifier 0, sits in the content
// area and is visible; the help page is not made.
TEST(Shell, LaunchPlacesOnlyTheTrimmerAndMakesEveryToolButNotTheHelpPage) {
    for (Presentation look : kBothLooks) {
        SCOPED_TRACE(lookName(look));
        Shell shell(look);
        EXPECT_EQ(shell.tools.size(), 12u);
        EXPECT_FALSE(shell.app->hasHelperVC());
        EXPECT_EQ(shell.shown(), 0);
        QWidget* area = shell.app->contentView();
        // The content area's layout holds exactly one view, the current one.
        EXPECT_EQ(area->layout()->count(), 1);
        EXPECT_EQ(shell.app->currentView()->parentWidget(), area);
        EXPECT_TRUE(shell.app->currentView()->isVisible());
        for (auto& [id, tool] : shell.tools) {
            if (id == ToolIdentifier::VideoTrimmer) continue;
            EXPECT_FALSE(tool->view()->isVisible()) << static_cast<int>(id);
            // Hidden views stay embedded; none becomes a top-level window.
            EXPECT_FALSE(tool->view()->isWindow()) << static_cast<int>(id);
        }
        EXPECT_EQ(shell.app->currentModule(), BLModule::video);
        EXPECT_TRUE(shell.app->isLoadedNeedUI());
    }
}

TEST(Shell, NoViewIsPlacedBeforeLaunchHasConfiguredTheWindow) {
    Shell shell(Presentation::Navigation, false);
    // Between the two launch steps, showTool places no view but the tools already exist.
    shell.app->applicationWillFinishLaunching();
    shell.app->showTool(ToolIdentifier::SpeedChanger);
    EXPECT_EQ(shell.app->currentView(), nullptr);
    EXPECT_EQ(shell.tools.size(), 12u);  // made, and paused
    // Finishing the launch shows the Video Trimmer rather than the Speed Changer asked for
    // earlier.
    shell.app->applicationDidFinishLaunching();
    EXPECT_EQ(shell.shown(), 0);
}

TEST(Shell, ShowingAToolPausesTheOtherElevenOnlyAndReShowingMovesNothing) {
    Shell shell(Presentation::Navigation);
    shell.resetStops();
    shell.app->showTool(ToolIdentifier::SpeedChanger);
    EXPECT_EQ(shell.shown(), 3);
    // Showing the Speed Changer pauses each of the other eleven once and never itself.
    for (auto& [id, tool] : shell.tools)
        EXPECT_EQ(tool->stops, id == ToolIdentifier::SpeedChanger ? 0 : 1) << static_cast<int>(id);

    // The old view is hidden in the content area's keeping, never deleted or a window.
    QPointer<QWidget> trimmer = shell.tools[ToolIdentifier::VideoTrimmer]->view();
    EXPECT_FALSE(trimmer->isVisible());
    EXPECT_FALSE(trimmer->isWindow());

    QWidget* speed = shell.app->currentView();
    int hides = 0, parentChanges = 0;
    // Counts Hide and ParentChange events on the watched view; returning false lets every event
    // through unchanged.
    struct Watch : QObject {
        int* hides;
        int* parents;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Hide) ++*hides;
            if (e->type() == QEvent::ParentChange) ++*parents;
            return false;
        }
    } watch;
    watch.hides = &hides;
    watch.parents = &parentChanges;
    speed->installEventFilter(&watch);
    // Showing the tool already shown must neither hide it nor move it, and the area still holds
    // one view.
    shell.app->showTool(ToolIdentifier::SpeedChanger);
    EXPECT_EQ(hides, 0);
    EXPECT_EQ(parentChanges, 0);
    EXPECT_EQ(shell.app->contentView()->layout()->count(), 1);
    // The filter is removed before the stack-held watcher goes away, since the view outlives it.
    speed->removeEventFilter(&watch);
}

TEST(Shell, HelpPageAndNoToolAlsoPauseEveryTool) {
    Shell shell(Presentation::Classic);
    shell.resetStops();
    // Showing no tool leaves the Video Trimmer shown and pauses every tool, itself included.
    shell.app->showTool(ToolIdentifier::None);
    EXPECT_EQ(shell.shown(), 0);
    for (auto& [id, tool] : shell.tools) EXPECT_EQ(tool->stops, 1);
    shell.app->showTool(ToolIdentifier::Help);
    // 12 is what shown reports for the help page.
    EXPECT_EQ(shell.shown(), 12);
    EXPECT_EQ(shell.app->contentView()->layout()->count(), 1);
    EXPECT_FALSE(shell.tools[ToolIdentifier::VideoTrimmer]->view()->isWindow());
}

// (look, actions run in order) -> (module, shown identifier).
TEST(Shell, ModuleActionsInEachLook) {
    // Look, the actions run in order, then the module and shown identifier expected after them.
    struct Case {
        Presentation look;
        std::vector<std::string> actions;
        BLModule module;
        int shown;
    };
    // In classic, go_audio changes the list but not the tool (0), while navigation shows the first
    // audio tool (6); after two steps, a trip to video and back returns to 8 in both looks;
    // classic go_help then go_video keeps the help page, navigation shows 0.
    const std::vector<Case> cases{
        {Presentation::Classic, {"go_audio"}, BLModule::audio, 0},
        {Presentation::Navigation, {"go_audio"}, BLModule::audio, 6},
        {Presentation::Navigation,
         {"go_audio", "next", "next", "go_video", "go_audio"},
         BLModule::audio,
         8},
        {Presentation::Classic,
         {"go_audio", "next", "next", "go_video", "go_audio"},
         BLModule::audio,
         8},
        {Presentation::Classic, {"toolBar_to_audio"}, BLModule::video, 6},
        {Presentation::Classic,
         {"next", "toolBar_to_audio", "toolBar_to_video"},
         BLModule::video,
         1},
        {Presentation::Navigation, {"go_help"}, BLModule::help, 12},
        {Presentation::Classic, {"go_help", "go_video"}, BLModule::video, 12},
        {Presentation::Navigation, {"go_help", "go_video"}, BLModule::video, 0},
        {Presentation::Navigation, {"toolbar:audio"}, BLModule::audio, 6},
        {Presentation::Classic, {"toolbar:chelp"}, BLModule::help, 12},
        {Presentation::Classic, {"open_help_doc"}, BLModule::help, 12},
    };
    for (const Case& c : cases) {
        std::string trace = lookName(c.look);
        for (const auto& a : c.actions) trace += " " + a;
        SCOPED_TRACE(trace);
        Shell shell(c.look);
        AppDelegate& app = *shell.app;
        // Actions are dispatched by name; a name matching no branch runs nothing.
        for (const std::string& a : c.actions) {
            if (a == "go_audio") app.go_audio();
            if (a == "go_video") app.go_video();
            if (a == "go_help") app.go_help();
            if (a == "next") app.selectNextTool();
            if (a == "toolBar_to_audio") app.toolBar_to_audio();
            if (a == "toolBar_to_video") app.toolBar_to_video();
            if (a == "open_help_doc") app.open_help_doc();
            // The text after the 8-character "toolbar:" prefix is the toolbar item identifier,
            // triggered as a click would.
            if (a.rfind("toolbar:", 0) == 0) {
                QAction* item = app.toolbarItem(QString::fromStdString(a.substr(8)));
                ASSERT_NE(item, nullptr);
                item->trigger();
            }
        }
        EXPECT_EQ(app.currentModule(), c.module);
        EXPECT_EQ(shell.shown(), c.shown);
    }
}

TEST(Shell, ModuleButtonsFollowTheSenderAndNothingElse) {
    Shell shell(Presentation::Classic);
    AppDelegate& app = *shell.app;
    // The test reads the three buttons as video, audio and help, in the order findChildren returns
    // them.
    const auto buttons = app.mudulesControls()->findChildren<BLSpecificButton*>();
    ASSERT_EQ(buttons.size(), 3);
    auto checked = [&] {
        std::vector<bool> on;
        for (auto* b : buttons) on.push_back(b->isChecked());
        return on;
    };
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false}));  // "Video" at launch
    // With the audio button as sender it alone is checked.
    app.go_audio(buttons[1]);
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    app.goVideoWithSender(buttons[0]);  // buttons untouched
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    app.go_help(nullptr);  // no sender: buttons untouched
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    // A real click on the help button checks it alone and shows the help page.
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(shell.shown(), 12);
}

TEST(Shell, ToolbarItemsAreTheThreeModules) {
    Shell shell(Presentation::Classic);
    EXPECT_EQ(AppDelegate::toolbarItemIdentifiers(), (QStringList{"video", "audio", "chelp"}));
    EXPECT_EQ(shell.app->toolbarItem("video")->text(), "Video");
    EXPECT_EQ(shell.app->toolbarItem("audio")->text(), "Audio");
    EXPECT_EQ(shell.app->toolbarItem("chelp")->text(), "Help");
    // Identifiers that are not among the three return null, the empty one included.
    EXPECT_EQ(shell.app->toolbarItem("appearance"), nullptr);
    EXPECT_EQ(shell.app->toolbarItem(""), nullptr);
    for (const QString& id : AppDelegate::toolbarItemIdentifiers()) {
        // Each icon drawn at 32 px must have more than 20 pixels of alpha above 128, so a blank
        // icon fails.
        const QImage picture = shell.app->toolbarItem(id)->icon().pixmap(32).toImage();
        int ink = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) ink += qAlpha(picture.pixel(x, y)) > 128;
        EXPECT_GT(ink, 20) << id.toStdString();
    }
    // The same item each time, and it is on the classic window's toolbar.
    EXPECT_EQ(shell.app->toolbarItem("audio"), shell.app->toolbarItem("audio"));
    // The item returned is the same object every time and is placed on the classic toolbar.
    EXPECT_TRUE(shell.app->toolBar()->actions().contains(shell.app->toolbarItem("audio")));
}

TEST(Shell, ClassicSecondBarSlidesWithBottomLeftOrigin) {
    Shell shell(Presentation::Classic);
    AppDelegate& app = *shell.app;
    BLSecondbarView* bar = app.secondToolBar();
    const int holder = bar->parentWidget()->height();
    // The holder is 40 tall, the basis of the positions checked below.
    ASSERT_EQ(holder, 40);
    app.toolBar_to_audio();
    // y = -40 from the bottom: the bar's top at holder - (-40 + height).
    EXPECT_EQ(app.secondBarAnimator()->endValue().toRect().top(), holder + 40 - bar->height());
    // Setting the animation's time to its duration applies the end geometry without waiting.
    app.secondBarAnimator()->setCurrentTime(app.secondBarAnimator()->duration());
    // With a bar 40 tall, the audio position puts its top at 40 and the video position at 0.
    EXPECT_EQ(bar->y(), holder + 40 - bar->height());
    // The slide keeps the width the animation started with.
    EXPECT_EQ(bar->width(), app.secondBarAnimator()->startValue().toRect().width());
    app.toolBar_to_video();
    EXPECT_EQ(app.secondBarAnimator()->endValue().toRect().top(), holder - bar->height());
}

TEST(Shell, StepsStopAtTheEndsAndStillReShow) {
    Shell shell(Presentation::Navigation);
    AppDelegate& app = *shell.app;
    shell.resetStops();
    // At the first video tool stepping back fails, but the tool is shown again, which pauses the
    // Speed Changer once.
    EXPECT_FALSE(app.selectPreviousTool());
    EXPECT_EQ(shell.shown(), 0);
    EXPECT_EQ(shell.tools[ToolIdentifier::SpeedChanger]->stops, 1);  // re-shown
    // Five steps reach the last video tool, 5; a sixth fails and leaves it shown; the audio list
    // runs from 6 to 11 the same way.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(app.selectNextTool());
    EXPECT_EQ(shell.shown(), 5);
    EXPECT_FALSE(app.selectNextTool());
    EXPECT_EQ(shell.shown(), 5);
    app.go_audio();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(app.selectNextTool());
    EXPECT_EQ(shell.shown(), 11);
    EXPECT_FALSE(app.selectNextTool());
    // The help module has no list to step, so both directions fail and no tool is selected.
    app.go_help();
    EXPECT_FALSE(app.selectNextTool());
    EXPECT_FALSE(app.selectPreviousTool());
    EXPECT_EQ(app.selectedModuleTool(), nullptr);
    EXPECT_EQ(shell.shown(), 12);
}

TEST(Shell, SelectToolFindsTheEntryByIdentity) {
    Shell shell(Presentation::Navigation);
    AppDelegate& app = *shell.app;
    // Entries are matched by identity, so the video list's fifth entry shows tool 4.
    app.selectTool(app.videoTools()[4]);
    EXPECT_EQ(shell.shown(), 4);
    EXPECT_EQ(app.selectedModuleTool(), app.videoTools()[4]);
    // The help list's copy of the same tool is another entry: row 0.
    app.selectTool(app.helperTools()[4]);
    EXPECT_EQ(shell.shown(), 0);
    app.go_audio();
    // Audio rows start at identifier 6, so row 3 shows 9 and the audio index becomes 3.
    app.selectTool(app.audioTools()[3]);
    EXPECT_EQ(shell.shown(), 9);
    EXPECT_EQ(app.audio_tools_select_index(), 3);
}

TEST(Shell, ClassicTableClicksShowTheToolAndHighlightOnlyWhileItIsShown) {
    Shell shell(Presentation::Classic);
    AppDelegate& app = *shell.app;
    // The window is resized and laid out so rows have real geometry before clicks are aimed at
    // them.
    app.window()->resize(820, 560);
    QCoreApplication::processEvents();
    BLTableView* table = app.tableView();
    // Row centre in viewport coordinates, where the mouse clicks are delivered.
    auto rowCentre = [&](int row) {
        return table->visualRect(table->model()->index(row, 0)).center();
    };
    EXPECT_EQ(table->shownRow(), 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(2));
    EXPECT_EQ(shell.shown(), 2);
    EXPECT_EQ(table->shownRow(), 2);
    // Every click also reaches the help page, which follows the tool clicked.
    EXPECT_TRUE(app.hasHelperVC());

    app.go_audio();  // classic: the list changes, the tool does not
    EXPECT_EQ(shell.shown(), 2);
    // The audio list's row 0 is tool 6, which is not shown, so no row is highlighted.
    EXPECT_EQ(table->shownRow(), -1);  // the audio list's row 0 is not what is shown
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(0));
    EXPECT_EQ(shell.shown(), 6);
    EXPECT_EQ(table->shownRow(), 0);
    // A click on the highlighted row still shows its tool (after the help page).
    app.showTool(ToolIdentifier::Help);
    // Clicking the already highlighted row shows its tool again after the help page replaced it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(0));
    EXPECT_EQ(shell.shown(), 6);
    // Below the rows: nothing.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      QPoint(20, table->viewport()->height() - 2));
    // A click 2 px above the viewport's bottom edge hits no row and changes nothing.
    EXPECT_EQ(shell.shown(), 6);
}

TEST(Shell, ClassicWindowIsLightWhateverTheSystemSays) {
    // The application palette is dark before the window is built; the classic window must still be
    // light.
    QApplication::setPalette(appearance::darkPalette());
    Shell shell(Presentation::Classic);
    EXPECT_FALSE(appearance::isDark(QApplication::palette()));
    const QImage image = test::shot(*shell.app->window());
    BLTableView* table = shell.app->tableView();
    // The shown row's cell is filled, the next one white, in the real window.
    const QRect shown = table->visualRect(table->model()->index(0, 0));
    const QRect other = table->visualRect(table->model()->index(1, 0));
    // Samples sit 12 px inside the viewport's right edge at each row's centre, mapped into window
    // coordinates for the whole-window grab.
    const QPoint origin = table->viewport()->mapTo(shell.app->window(), QPoint(0, 0));
    const int x = table->viewport()->width() - 12;
    const QPoint inShown = origin + QPoint(x, shown.center().y());
    const QPoint inOther = origin + QPoint(x, other.center().y());
    // The shown row's fill is compared with a tolerance of 4.
    EXPECT_TRUE(test::near(image.pixelColor(inShown), QColor(210, 230, 245), 4))
        << image.pixelColor(inShown).name().toStdString();
    EXPECT_TRUE(test::near(image.pixelColor(inOther), Qt::white, 4))
        << image.pixelColor(inOther).name().toStdString();
}

TEST(Shell, ClosingDuringAJobStopsItWaitsForItThenQuits) {
    Shell shell(Presentation::Navigation);
    FakeTool* gif = shell.tools[ToolIdentifier::ConvertToGif];
    FakeTool* mixer = shell.tools[ToolIdentifier::AudioMixer];
    gif->startJob();
    mixer->startJob();
    // The checks below follow close() with no wait, so close itself must set both stop flags, wait
    // out both clean-ups and quit once with no job still running.
    shell.app->window()->close();
    EXPECT_TRUE(gif->stopCommand()->boolValue());
    EXPECT_TRUE(mixer->stopCommand()->boolValue());
    EXPECT_TRUE(gif->cleanedUp);
    EXPECT_TRUE(mixer->cleanedUp);
    EXPECT_EQ(shell.quits, 1);
    EXPECT_EQ(shell.jobsRunningAtQuit, 0);
}

// The progress sheet holds the window during a save; Ctrl+Q there still
// stops the save, waits for its clean-up and quits.
TEST(Shell, CtrlQOnTheProgressSheetStopsTheSaveAndQuits) {
    Shell shell(Presentation::Navigation);
    shell.app->showTool(ToolIdentifier::ConvertToGif);
    FakeTool* gif = shell.tools[ToolIdentifier::ConvertToGif];
    gif->startJob();
    // The progress panel of the job just started must be visible and modal.
    BLProgressPanel* sheet = gif->progssPanel();
    ASSERT_TRUE(sheet->isVisible());
    // A modal sheet is active, so the key goes to the sheet rather than the window.
    ASSERT_TRUE(QApplication::activeModalWidget());
    QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
    // The quit is waited for, since it may arrive only after events are processed.
    ASSERT_TRUE(test::waitFor([&] { return shell.quits == 1; }, 10));
    EXPECT_TRUE(gif->stopCommand()->boolValue());
    EXPECT_TRUE(gif->cleanedUp);
    EXPECT_EQ(shell.jobsRunningAtQuit, 0);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(gif->isRunningJob());
}

TEST(Shell, CtrlQClosesTheWindowAndQuits) {
    Shell shell(Presentation::Classic);
    // Ctrl+Q quits once and leaves the window hidden.
    QTest::keyClick(shell.app->window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(shell.quits, 1);
    EXPECT_FALSE(shell.app->window()->isVisible());
}

TEST(Shell, CtrlSSavesInTheToolShownOnly) {
    Shell shell(Presentation::Navigation);
    shell.app->showTool(ToolIdentifier::ConvertToGif);
    QTest::keyClick(shell.app->window(), Qt::Key_S, Qt::ControlModifier);
    for (auto& [id, tool] : shell.tools)
        EXPECT_EQ(tool->saves, id == ToolIdentifier::ConvertToGif ? 1 : 0) << static_cast<int>(id);
    shell.app->showTool(ToolIdentifier::Help);
    QTest::keyClick(shell.app->window(), Qt::Key_S, Qt::ControlModifier);
    // With the help page shown, Ctrl+S saves in no tool, so the count stays at 1.
    EXPECT_EQ(shell.tools[ToolIdentifier::ConvertToGif]->saves, 1);
}

TEST(Shell, F1OpensTheHelpWindowAsASheet) {
    Shell shell(Presentation::Navigation);
    QTest::keyClick(shell.app->window(), Qt::Key_F1);
    QWidget* helper = reinterpret_cast<QWidget*>(shell.app->helper());
    EXPECT_TRUE(helper->isVisible());
    // The helper is a window-modal child of the main window, that is, a sheet over it.
    EXPECT_EQ(helper->windowModality(), Qt::WindowModal);
    EXPECT_EQ(helper->parentWidget(), shell.app->window());
}

TEST(Navigation, TheLookHoldsTheClassicContentAndTheContentArea) {
    Shell shell(Presentation::Navigation);
    AppDelegate& app = *shell.app;
    ASSERT_NE(app.navigationView(), nullptr);
    EXPECT_EQ(app.window()->centralWidget(), app.navigationView());
    ASSERT_NE(app.oldContenView(), nullptr);
    // The classic content is kept inside the navigation look, hidden and not a window.
    EXPECT_FALSE(app.oldContenView()->isVisible());
    EXPECT_FALSE(app.oldContenView()->isWindow());
    EXPECT_TRUE(app.navigationView()->isAncestorOf(app.contentView()));
    EXPECT_EQ(app.newUImodel()->delegete(), &app);
    EXPECT_EQ(app.navigationView()->featureTable()->width(), BMFeatureTable::columnWidth);

    // The navigation view is held between 800x500 and 1000x600, starts at 820x520, and the window
    // has no maximize button.
    EXPECT_EQ(app.navigationView()->minimumSize(), QSize(800, 500));
    EXPECT_EQ(app.navigationView()->maximumSize(), QSize(1000, 600));
    EXPECT_EQ(app.navigationView()->size(), QSize(820, 520));
    EXPECT_FALSE(app.window()->windowFlags() & Qt::WindowMaximizeButtonHint);

    // Toolbar: the four buttons, text under the picture, between two stretches.
    QToolBar* bar = app.toolBar();
    const auto buttons = bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    QStringList titles;
    // Walks the toolbar's actions in order, keeping only those shown as tool buttons, so stretches
    // and other widgets are skipped.
    for (auto* action : bar->actions())
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
            titles << b->text();
            EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        }
    EXPECT_EQ(titles, (QStringList{"Video", "Audio", "Help", "Appearance"}));
    // Midpoint of the button group, from the video button's left edge to the appearance button's
    // right edge; left 300 and right 520 give 410, which must be within 4 px of half the toolbar's
    // width.
    const int centre = app.navigationView()->videoButton()->geometry().left() +
                       (app.navigationView()->appearanceButton()->geometry().right() -
                        app.navigationView()->videoButton()->geometry().left()) /
                           2;
    EXPECT_NEAR(centre, bar->width() / 2, 4);
}

TEST(Navigation, ModuleButtonsAreHighlightedForTheirModule) {
    Shell shell(Presentation::Navigation);
    BMNewUIView* view = shell.app->navigationView();
    // Reads the dynamic "highlighted" property of each module button, in video, audio, help order.
    auto lit = [&] {
        return std::vector<bool>{view->videoButton()->property("highlighted").toBool(),
                                 view->audioButton()->property("highlighted").toBool(),
                                 view->helpButton()->property("highlighted").toBool()};
    };
    EXPECT_EQ(lit(), (std::vector<bool>{true, false, false}));
    QTest::mouseClick(view->audioButton(), Qt::LeftButton);
    EXPECT_EQ(lit(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(shell.shown(), 6);
    // The button's title takes the accent colour.
    EXPECT_EQ(view->audioButton()->palette().color(QPalette::ButtonText),
              view->palette().color(QPalette::Highlight));
    QTest::mouseClick(view->helpButton(), Qt::LeftButton);
    EXPECT_EQ(lit(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(shell.shown(), 12);
}

TEST(Navigation, ArrowKeysStepInEachModuleButNotFromWidgetsThatUseThem) {
    Shell shell(Presentation::Navigation);
    AppDelegate& app = *shell.app;
    // Counts change notices, to prove a step that cannot move sends none.
    QSignalSpy notices(app.newUImodel(), &BMNewUIObservableObject::willChange);
    QWidget* window = app.window();
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(shell.shown(), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(app.navigationView()->featureTable()->table()->shownRow(), 2);
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_EQ(shell.shown(), 1);
    QTest::keyClick(window, Qt::Key_Up);
    const int before = notices.count();
    // At the first tool Up shows nothing new and the notice count stays where it was.
    QTest::keyClick(window, Qt::Key_Up);  // at the first: nothing, no notice
    EXPECT_EQ(shell.shown(), 0);
    EXPECT_EQ(notices.count(), before);
    // With a modifier the keys are not ours.
    QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(shell.shown(), 0);

    // The audio module starts at tool 6, so Down shows 7.
    app.go_audio();
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(shell.shown(), 7);

    // A slider and a text field in the shown tool keep their arrows.
    QWidget* toolView = app.currentView();
    auto* slider = new QSlider(Qt::Horizontal, toolView);
    auto* field = new QLineEdit(toolView);
    slider->show();
    field->show();
    slider->setFocus();
    // A focused slider keeps Down, so the tool stays 7.
    QTest::keyClick(slider, Qt::Key_Down);
    EXPECT_EQ(shell.shown(), 7);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(shell.shown(), 7);
    // A button with the focus does not use them.
    QAbstractButton* import = toolView->findChild<QAbstractButton*>();
    ASSERT_NE(import, nullptr);
    import->setFocus();
    QTest::keyClick(import, Qt::Key_Down);
    EXPECT_EQ(shell.shown(), 8);
    delete slider;
    delete field;
}

TEST(Navigation, TappingARowSelectsAndATappedHelpRowFlashesAndJumps) {
    // Timers advance only when the test moves them, so the flash can be timed exactly; it is
    // installed before the Shell and removed after the inner scope has destroyed it.
    SteppedTimerSource timers;
    TimerSource::setCurrent(&timers);
    {
        Shell shell(Presentation::Navigation);
        AppDelegate& app = *shell.app;
        BLTableView* table = app.navigationView()->featureTable()->table();
        auto centre = [&](int row) {
            return table->visualRect(table->model()->index(row, 0)).center();
        };
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre(3));
        EXPECT_EQ(shell.shown(), 3);
        QCoreApplication::processEvents();
        EXPECT_EQ(table->shownRow(), 3);

        app.goHelpWithSender();
        QCoreApplication::processEvents();
        EXPECT_EQ(table->module(), BLModule::help);
        // In the help module no row is highlighted.
        EXPECT_EQ(table->shownRow(), -1);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre(7));
        // A tapped help row flashes for exactly 200 ticks: still flashing at 199, cleared at 200.
        EXPECT_EQ(table->helperCellView()->flashingRow(), 7);
        timers.advance(199);
        EXPECT_EQ(table->helperCellView()->flashingRow(), 7);
        timers.advance(1);
        EXPECT_EQ(table->helperCellView()->flashingRow(), -1);
        // Row 7 is the audio list's second tool: the audio joiner's page.
        const int page = help::guidePlace(7).page;
        // The guide must reach the page of place 7 while the help page stays shown.
        ASSERT_TRUE(test::waitFor(
            [&] { return app.helperVC()->pdfView()->pageNavigator()->currentPage() == page; }, 10));
        EXPECT_EQ(shell.shown(), 12);
    }
    TimerSource::setCurrent(nullptr);
}

// The window's background and the selected row's fill, grabbed.
void expectLook(AppDelegate& app, bool dark) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QCoreApplication::processEvents();
    BMFeatureTable* list = app.navigationView()->featureTable();
    const QImage image = test::shot(*list);
    // Expected background of each look.
    const QColor background = dark ? QColor(31, 32, 32) : QColor(Qt::white);
    // Point 10 px above the list's bottom, at its middle, where the window background shows.
    const QPoint empty(list->width() / 2, list->height() - 10);
    EXPECT_TRUE(test::near(image.pixelColor(empty), background, 3))
        << image.pixelColor(empty).name().toStdString();
    BLTableView* table = list->table();
    const QRect row = table->visualRect(table->model()->index(table->shownRow(), 0));
    const QPoint inFill =
        table->viewport()->mapTo(list, QPoint(row.right() - 12, row.center().y()));
    // Expected fill is the grey blended over the background at 0.24 in dark and 0.12 in light.
    const QColor fill = test::blend(QColor(118, 118, 118), dark ? 0.24 : 0.12, background);
    EXPECT_TRUE(test::near(image.pixelColor(inFill), fill, 3))
        << image.pixelColor(inFill).name().toStdString() << " wanted " << fill.name().toStdString();
}

TEST(Navigation, AppearanceToggleAlternatesFromEitherStart) {
    for (bool startDark : {false, true}) {
        SCOPED_TRACE(startDark ? "system dark" : "system light");
        // The starting palette is set before the window is built, so the window begins in that
        // look.
        QApplication::setPalette(startDark ? appearance::darkPalette()
                                           : appearance::lightPalette());
        SteppedTimerSource timers;
        TimerSource::setCurrent(&timers);
        {
            Shell shell(Presentation::Navigation);
            AppDelegate& app = *shell.app;
            BMNewUIView* view = app.navigationView();
            expectLook(app, startDark);
            // One click flips the application palette and the look.
            QTest::mouseClick(view->appearanceButton(), Qt::LeftButton);
            EXPECT_EQ(appearance::isDark(QApplication::palette()), !startDark);
            expectLook(app, !startDark);
            EXPECT_TRUE(view->isAppearanceHighlighted());
            // The button stays highlighted for exactly 150 ticks after the click.
            timers.advance(149);
            EXPECT_TRUE(view->isAppearanceHighlighted());
            timers.advance(1);
            EXPECT_FALSE(view->isAppearanceHighlighted());
            // A second click brings back the starting look.
            QTest::mouseClick(view->appearanceButton(), Qt::LeftButton);
            expectLook(app, startDark);
        }
        TimerSource::setCurrent(nullptr);
    }
}

TEST(Appearance, BothPalettesKeepSecondaryTextReadable) {
    struct Case {
        QPalette palette;
        bool dark;
        QColor window;
    };
    for (const Case& c : {Case{appearance::lightPalette(), false, Qt::white},
                          Case{appearance::darkPalette(), true, QColor(31, 32, 32)}}) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        EXPECT_EQ(appearance::isDark(c.palette), c.dark);
        EXPECT_EQ(c.palette.color(QPalette::Window), c.window);
        // Translucent secondary text, as it lands on the window.
        const QColor placeholder = c.palette.color(QPalette::PlaceholderText);
        // Secondary text is blended by its own alpha over the window colour first, then must
        // differ from the window by at least 90 in lightness; main text needs at least 150.
        const QColor seen = test::blend(placeholder, placeholder.alphaF(), c.window);
        EXPECT_GE(std::abs(seen.lightness() - c.window.lightness()), 90)
            << seen.name().toStdString();
        const QColor text = c.palette.color(QPalette::WindowText);
        EXPECT_GE(
            std::abs(test::blend(text, text.alphaF(), c.window).lightness() - c.window.lightness()),
            150);
    }
}

TEST(Navigation, FullScreenIsRefusedButTheClassicWindowMayUseIt) {
    for (Presentation look : kBothLooks) {
        SCOPED_TRACE(lookName(look));
        Shell shell(look);
        QWidget* window = shell.app->window();
        // Only the classic window may stay full screen; the navigation window refuses it.
        window->showFullScreen();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(bool(window->windowState() & Qt::WindowFullScreen),
                  look == Presentation::Classic);
        // Each look gets its own Shell, and the window is put back to normal before the next one.
        window->showNormal();
    }
}

TEST(Shell, UnderChineseTheSidebarToolbarAndTitleAreChinese) {
    // Translations are installed before any window is built and removed at the end, so both looks
    // build their texts in Chinese.
    ASSERT_TRUE(installTranslations(QLocale(QLocale::Chinese, QLocale::China)));
    {
        Shell shell(Presentation::Navigation);
        AppDelegate& app = *shell.app;
        // True when any character lies in the CJK Unified Ideographs block, U+4E00 to U+9FFF.
        auto chinese = [](const QString& text) {
            for (QChar c : text)
                if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
            return false;
        };
        EXPECT_TRUE(chinese(app.window()->windowTitle()))
            << app.window()->windowTitle().toStdString();
        for (QToolButton* b :
             {app.navigationView()->videoButton(), app.navigationView()->audioButton(),
              app.navigationView()->helpButton(), app.navigationView()->appearanceButton()})
            EXPECT_TRUE(chinese(b->text())) << b->text().toStdString();
        BLTableView* table = app.navigationView()->featureTable()->table();
        // Every row of the sidebar list must have a Chinese title.
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QString title = table->model()->index(row, 0).data().toString();
            EXPECT_TRUE(chinese(title)) << title.toStdString();
        }
        EXPECT_TRUE(chinese(app.toolbarItem("chelp")->text()));
    }
    {
        Shell shell(Presentation::Classic);
        // Classic module buttons must have non-empty titles under the translation.
        for (auto* b : shell.app->mudulesControls()->findChildren<BLSpecificButton*>())
            EXPECT_NE(b->text(), QString()) << "module button";
        // The launch still switches on the module button titled "Video", translated.
        EXPECT_TRUE(
            shell.app->mudulesControls()->findChildren<BLSpecificButton*>()[0]->isChecked());
    }
    removeTranslations();
}

}  // namespace
