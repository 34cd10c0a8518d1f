#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QToolBar>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "BLModule.h"
#include "BLTableViewDelegete.h"
#include "BLToolCatalogue.h"
#include "BMNewUIView.h"
#include "Presentation.h"
#include "ToolControllerTable.h"
#include "ToolHost.h"
#include "ToolNavigation.h"
#include "ToolSelection.h"

class QAbstractButton;
class QKeyEvent;
class QAction;
class QPropertyAnimation;
class QToolBar;

namespace Ui {
class BLMainContent;
}

namespace brindle {

namespace help {
class BLHelper;
class BLHelperVC;
}  // namespace help

class BLColorView;
class BLSecondbarView;
class BLTableView;
class BMNewUIObservableObject;
class BMNewUIView;

// The main window: the sidebar's modules and lists, the tool shown beside
// them, the help page and help window. Closing it quits, after every running
// job has stopped and cleaned up.
class BLMainWindow : public QMainWindow {
    Q_OBJECT
  public:
    using QMainWindow::QMainWindow;
    // The navigation look keeps the window out of full screen.
    void setFullScreenAllowed(bool allowed) { fullScreenAllowed_ = allowed; }
    bool isFullScreenAllowed() const { return fullScreenAllowed_; }

  signals:
    void closeRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bool fullScreenAllowed_ = true;
    bool closing_ = false;
};

class AppDelegate : public QObject, public BLTableViewDelegete, public ToolNavigation {
    Q_OBJECT
    Q_PROPERTY(int currentModule READ currentModuleRaw NOTIFY currentModuleChanged)
    Q_PROPERTY(int video_tools_select_index READ video_tools_select_index WRITE
                   setVideo_tools_select_index NOTIFY selectionChanged)
    Q_PROPERTY(int audio_tools_select_index READ audio_tools_select_index WRITE
                   setAudio_tools_select_index NOTIFY selectionChanged)
    Q_PROPERTY(bool isLoadedNeedUI READ isLoadedNeedUI)

  public:
    explicit AppDelegate(Presentation presentation = currentPresentation(),
                         ToolControllerFactory factory = defaultToolControllerFactory(),
                         QObject* parent = nullptr);
    ~AppDelegate() override;

    Presentation presentation() const { return presentation_; }

    // Launch, in order: the look, then the window's parts, then the first tool.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void launch();

    BLMainWindow* window() const { return window_; }
    BMNewUIObservableObject* newUImodel() const { return newUImodel_; }
    BMNewUIView* navigationView() const { return navigationView_; }
    BLSecondbarView* secondToolBar() const;
    QWidget* contentView() const;
    QWidget* currentView() const { return currentView_; }
    bool isLoadedNeedUI() const { return isLoadedNeedUI_; }
    QWidget* mudulesControls() const;
    QAbstractButton* left_side_help_button() const;
    QWidget* oldContenView() const { return oldContenView_; }
    BLTableView* tableView() const;
    BLColorView* sidebarView() const;
    QToolBar* toolBar() const { return toolBar_; }
    QPropertyAnimation* secondBarAnimator() const { return secondBarAnimator_; }

    int video_tools_select_index() const { return selection_.row(BLModule::video); }
    void setVideo_tools_select_index(int index);
    int audio_tools_select_index() const { return selection_.row(BLModule::audio); }
    void setAudio_tools_select_index(int index);

    BLModule currentModule() const override { return selection_.module(); }
    int currentModuleRaw() const { return rawValue(selection_.module()); }
    void setCurrentModule(BLModule module);

    // The tool's controller, made on first use; none for the help page and no tool.
    BLCommonRootViewController* controller(ToolIdentifier tool);
    // The twelve, made where missing, in the window's fixed order.
    std::vector<BLCommonRootViewController*> allToolControllers();
    // What exists so far, without making anything.
    bool hasController(ToolIdentifier tool) const;
    bool hasHelperVC() const { return helperVC_ != nullptr; }
    help::BLHelperVC* helperVC();
    help::BLHelper* helper();

    const BLModuleToolList& videoTools();
    const BLModuleToolList& audioTools();
    const BLModuleToolList& helperTools();
    const BLModuleToolList& tools(BLModule module) override;

    // The toolbar's items by identifier: "video", "audio", "chelp"; none otherwise.
    static QStringList toolbarItemIdentifiers();
    QAction* toolbarItem(const QString& identifier);

    static QString appName();
    // The About box's text: the version and the libraries it runs on.
    static QString aboutText();

    void showTool(ToolIdentifier tool);
    void showController(BLCommonRootViewController* controller);
    void showController(help::BLHelperVC* controller);
    // The tool whose view is shown; none for the help page.
    BLCommonRootViewController* shownController() const;

    void selectTool(const std::shared_ptr<BLModuleTool>& entry) override;
    bool selectPreviousTool();
    bool selectNextTool();
    std::shared_ptr<BLModuleTool> selectedModuleTool() override;
    void showHelpPage(int row) override;
    // The sidebar's row `row` was chosen (classic).
    void tableViewSelectionDidChange(int row);

    // Opens the first of `paths` in the tool for its kind, judged by probing
    // the file: one with a picture track is a movie (Video Trimmer), one with
    // sound only a sound (Audio Trimmer); anything else is an alert naming the
    // file. The rest of `paths` is ignored. The probe runs off the GUI thread;
    // `fileOpened` tells when the file is placed or refused.
    void openFiles(const QStringList& paths);

    // What finally ends the application; tests put their own here.
    void setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }

  public slots:
    void go_video(QObject* sender = nullptr);
    void go_audio(QObject* sender = nullptr);
    void go_help(QObject* sender = nullptr);
    void goVideoWithSender(QObject* sender = nullptr) override;
    void goAudioWithSender(QObject* sender = nullptr) override;
    void goHelpWithSender(QObject* sender = nullptr) override;
    void open_help_doc(QObject* sender = nullptr);
    void open_help(QObject* sender = nullptr);
    void toolBar_to_video(QObject* sender = nullptr);
    void toolBar_to_audio(QObject* sender = nullptr);
    // Window closed or Ctrl+Q: stop running jobs, let them clean up, then quit.
    void windowWillClose();

  signals:
    void currentModuleChanged();
    void selectionChanged();
    // `tool`: the identifier of the tool the file went to; 13 (no tool) when refused.
    void fileOpened(const QString& path, int tool);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildWindow();
    // File (Open…, Save…, Quit), View (the tools, Appearance), Help (guide, About).
    void buildMenus();
    void showToolFromMenu(ToolIdentifier tool);
    void showAbout();
    void buildClassicToolBar();
    void installNavigationView();
    void switchModuleButtons(QObject* sender);
    void goToModule(BLModule module, QObject* sender);
    void toolBarTo(BLModule module);
    void showView(QWidget* view);
    void moveSecondBar(int bottomLeftY);
    void refreshTable();
    bool handleArrowKey(QObject* watched, int key);
    bool handlePlayerKey(QObject* watched, const QKeyEvent* key);
    // Chooses row `row` of the list shown (video or audio; nothing on the help page).
    void selectRow(int row);
    void openInTool(const QString& path, ToolIdentifier tool, std::shared_ptr<const Asset> asset);

    Presentation presentation_;
    ToolHost host_;
    QPointer<BLMainWindow> window_;
    std::unique_ptr<Ui::BLMainContent> ui_;
    BMNewUIObservableObject* newUImodel_;
    QPointer<BMNewUIView> navigationView_;
    QPointer<QWidget> oldContenView_;
    QPointer<QWidget> currentView_;
    QWidget* shelf_ = nullptr;  // holds the tool views not shown
    QPointer<QToolBar> toolBar_;
    QPropertyAnimation* secondBarAnimator_ = nullptr;
    std::map<QString, QPointer<QAction>> toolbarItems_;
    bool isLoadedNeedUI_ = false;
    ToolSelection selection_;
    std::unique_ptr<help::BLHelperVC> helperVC_;
    QPointer<help::BLHelper> helper_;
    std::map<BLModule, BLModuleToolList> lists_;
    std::function<void()> quit_;
    bool quitting_ = false;
};

}  // namespace brindle
