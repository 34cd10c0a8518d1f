/*
 * Builds and runs the main window: module buttons, tool list, menus, toolbar and the content area
 * that holds the shown tool's view. The selection of module and row drives showTool, which stops
 * other tools' previews and swaps views through showView, parking the old view hidden on the
 * shelf; refreshTable then highlights the row only while its tool is shown. Files opened from
 * outside are probed on a background thread and handed to a trimmer on the GUI thread. An
 * application-wide event filter sends player and arrow keys to the shown tool or the list and lets
 * Ctrl+Q close the window under a modal dialog.
 */
#include "AppDelegate.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include "Appearance.h"
#include "Asset.h"
#include "BLColorView.h"
#include "BLError.h"
#include "BLHelper.h"
#include "BLHelperVC.h"
#include "BLModel.h"
#include "BLRootView.h"
#include "BLSecondbarView.h"
#include "BLSpecificButton.h"
#include "BLTableView.h"
#include "BMNewUIObservableObject.h"
#include "BMNewUIView.h"
#include "Background.h"
#include "GuideResources.h"
#include "GuideView.h"
#include "LibraryVersions.h"
#include "ui_BLMainContent.h"

namespace brindle {

namespace {

// Widgets that use the arrow keys themselves keep them.
bool usesArrowKeys(const QWidget* widget) {
    // Walks from the widget up through its parents, stopping at its window, so an arrow key is
    // kept when any enclosing slider, spin box, text field or combo box, or any widget with the
    // usesArrowKeys property set, would use it.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
            qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
            qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QComboBox*>(w))
            return true;
        if (w->property("usesArrowKeys").toBool()) return true;
        if (w->isWindow()) break;
    }
    return false;
}

// Fields the user types into keep every key but the window's shortcuts.
bool takesText(const QWidget* widget) {
    // Unlike usesArrowKeys, only the widget itself is checked; read-only text fields and
    // non-editable combo boxes do not count, spin boxes always do.
    if (!widget) return false;
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (qobject_cast<const QAbstractSpinBox*>(widget)) return true;
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    return false;
}

bool isPlayerKey(int key) {
    switch (key) {
        case Qt::Key_Space:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_I:
        case Qt::Key_O:
            return true;
        default:
            return false;
    }
}

}  // namespace

void BLMainWindow::closeEvent(QCloseEvent* event) {
    // closing_ keeps a closeRequested handler that closes the window again from coming back here
    // and emitting a second time.
    if (!closing_) {
        closing_ = true;
        emit closeRequested();
        closing_ = false;
    }
    // The close is always accepted; quitting is left to the closeRequested handler.
    event->accept();
}

void BLMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Full screen is undone by a queued call, after this state change has been delivered, not from
    // inside the notification.
    if (event->type() == QEvent::WindowStateChange && !fullScreenAllowed_ &&
        (windowState() & Qt::WindowFullScreen)) {
        // Asked for by the window manager or a key: the look has no full screen.
        QMetaObject::invokeMethod(
            this, [this] { setWindowState(windowState() & ~Qt::WindowFullScreen); },
            Qt::QueuedConnection);
    }
}

AppDelegate::AppDelegate(Presentation presentation, ToolControllerFactory factory, QObject* parent)
    : QObject(parent),
      presentation_(presentation),
      host_(std::move(factory)),
      newUImodel_(new BMNewUIObservableObject(this)),
      quit_([] { QCoreApplication::quit(); }) {
    // Resources are set up before buildWindow, which asks BLToolCatalogue for the module icons.
    initCatalogueResources();
    help::initGuideResources();
    setPresentation(presentation_);
    buildWindow();
}

AppDelegate::~AppDelegate() {
    // The filter is removed first so no key or activation event reaches this object while its
    // members are torn down.
    qApp->removeEventFilter(this);
    // Tools first: a job still running ends (and cleans up) while its views exist.
    host_.clear();
    helperVC_.reset();
    // The window has no parent, so it is deleted here, after the tools and help views.
    delete window_.data();
}

void AppDelegate::buildWindow() {
    window_ = new BLMainWindow;
    window_->setObjectName(QStringLiteral("mainWindow"));
    auto* content = new QWidget;
    ui_ = std::make_unique<Ui::BLMainContent>();
    ui_->setupUi(content);
    window_->setCentralWidget(content);
    // The shelf is a hidden child of the window where showView parks views taken out of the
    // content area.
    shelf_ = new QWidget(window_);
    shelf_->setObjectName(QStringLiteral("shelf"));
    shelf_->hide();
    host_.setShelf(shelf_);
    window_->setWindowTitle(appName());
    window_->resize(820, 520);

    ui_->moduleStrip->setColor(QColor::fromRgbF(0.25f, 0.25f, 0.25f));
    ui_->sidebar->setColor(Qt::white);
    ui_->sidebar->setHasLine(true);
    const QColor moduleTint = QColor::fromRgbF(0.98f, 0.98f, 0.98f);
    ui_->videoButton->setIcon(BLToolCatalogue::icon(QStringLiteral("f_video"), moduleTint));
    ui_->audioButton->setIcon(BLToolCatalogue::icon(QStringLiteral("f_audio"), moduleTint));
    ui_->helpButton->setIcon(BLToolCatalogue::icon(QStringLiteral("f_help"), moduleTint));
    for (QLabel* caption : {ui_->videoCaption, ui_->audioCaption}) {
        QPalette palette = caption->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        caption->setPalette(palette);
    }
    connect(ui_->videoButton, &QAbstractButton::clicked, this,
            [this] { go_video(ui_->videoButton); });
    connect(ui_->audioButton, &QAbstractButton::clicked, this,
            [this] { go_audio(ui_->audioButton); });
    connect(ui_->helpButton, &QAbstractButton::clicked, this, [this] { go_help(ui_->helpButton); });
    connect(ui_->left_side_help_button, &QAbstractButton::clicked, this,
            [this] { open_help_doc(); });

    // showView adds and removes tool views on this layout; zero margins let a view fill the
    // content area.
    auto* contentLayout = new QVBoxLayout(ui_->contentView);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);

    // moveSecondBar drives this animation, which slides the second bar's geometry over 250 ms.
    secondBarAnimator_ = new QPropertyAnimation(ui_->secondToolBar, "geometry", this);
    secondBarAnimator_->setDuration(250);
    secondBarAnimator_->setEasingCurve(QEasingCurve::InOutQuad);

    buildMenus();
}

void AppDelegate::buildMenus() {
    QMenuBar* bar = window_->menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    // Every menu action gets an object name, a shortcut that works while this window is active,
    // and its slot.
    const auto add = [this](QMenu* menu, const QString& text, const char* name,
                            const QKeySequence& keys, auto&& slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    QMenu* file = bar->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    // Ctrl+O opens in the tool shown, as its Open… or Import… button does.
    add(file, tr("&Open…"), "openAction", QKeySequence(Qt::CTRL | Qt::Key_O), [this] {
        BLCommonRootViewController* shown = shownController();
        // Not while the tool writes: as a drop then, the file would not be taken.
        if (shown && !shown->isRunningJob()) shown->openImportPanel();
    });
    // Ctrl+S saves in the tool shown, as its Save button does.
    add(file, tr("&Save…"), "saveAction", QKeySequence(Qt::CTRL | Qt::Key_S), [this] {
        if (BLCommonRootViewController* shown = shownController()) shown->command_SAVE();
    });
    file->addSeparator();
    // Quit only closes the window; closeEvent then emits closeRequested, which windowWillClose
    // answers by stopping jobs and quitting.
    QAction* quit = add(file, tr("&Quit"), "quitAction", QKeySequence(Qt::CTRL | Qt::Key_Q),
                        [this] { window_->close(); });
    quit->setMenuRole(QAction::QuitRole);

    QMenu* view = bar->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    // Movie tools on Ctrl+1..6, sound tools on Ctrl+Alt+1..6, in the lists' order.
    for (const BLModule module : {BLModule::video, BLModule::audio}) {
        // Rows without a tool get no entry; row 0 takes Ctrl+1 (Ctrl+Alt+1 for sound tools), row 1
        // Ctrl+2, and so on.
        for (int row = 0; row < BLToolCatalogue::rowsPerToolList; ++row) {
            const auto tool = BLToolCatalogue::toolOfRow(module, row);
            if (!tool) continue;
            const QString title = BLToolCatalogue::title(*tool).value_or(QString());
            const int digit = Qt::Key_1 + row;
            const QKeySequence keys(module == BLModule::video
                                        ? QKeyCombination(Qt::CTRL, Qt::Key(digit))
                                        : QKeyCombination(Qt::CTRL | Qt::ALT, Qt::Key(digit)));
            QAction* action = add(view, title, "toolAction", keys,
                                  [this, tool = *tool] { showToolFromMenu(tool); });
            // The name set by add is replaced with one holding the tool's number, so each entry
            // has its own name.
            action->setObjectName(QStringLiteral("toolAction%1").arg(static_cast<int>(*tool)));
        }
        if (module == BLModule::video) view->addSeparator();
    }
    view->addSeparator();
    // The range slider's zoom (and the waveform's with it), on plain keys as
    // in editors; text fields keep these keys for typing.
    using Zoom = BLCommonRootViewController::ViewZoom;
    // Each zoom action asks whichever tool is shown when it fires, not the one shown when the menu
    // was built.
    const auto zoom = [this](Zoom z) {
        return [this, z] {
            if (BLCommonRootViewController* shown = shownController()) shown->zoomView(z);
        };
    };
    // setShortcuts replaces the single key given to add; Zoom In answers to + and = with and
    // without Ctrl.
    add(view, tr("Zoom &In"), "zoomInAction", QKeySequence(Qt::Key_Plus), zoom(Zoom::In))
        ->setShortcuts({QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal),
                        QKeySequence(Qt::CTRL | Qt::Key_Plus),
                        QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    add(view, tr("Zoom &Out"), "zoomOutAction", QKeySequence(Qt::Key_Minus), zoom(Zoom::Out))
        ->setShortcuts({QKeySequence(Qt::Key_Minus), QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    add(view, tr("Zoom to &Selection"), "zoomSelectionAction", QKeySequence(Qt::Key_Z),
        zoom(Zoom::Selection));
    add(view, tr("Show the &Whole File"), "zoomWholeAction", QKeySequence(Qt::SHIFT | Qt::Key_Z),
        zoom(Zoom::Whole));
    view->addSeparator();
    // The classic look is light whatever the system says; only the navigation
    // look switches.
    add(view, tr("Switch &Appearance"), "appearanceAction",
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
        [this] {
            // navigationView_ stays null in the classic look, where this action is disabled.
            if (navigationView_) navigationView_->toggleAppearance();
        })
        ->setEnabled(presentation_ == Presentation::Navigation);

    QMenu* help = bar->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    add(help, tr("&User Guide"), "guideAction", QKeySequence(Qt::Key_F1), [this] { open_help(); });
    help->addSeparator();
    QAction* about = add(help, tr("&About Brindle"), "aboutAction", QKeySequence(Qt::Key_F12),
                         [this] { showAbout(); });
    about->setMenuRole(QAction::AboutRole);
}

void AppDelegate::showToolFromMenu(ToolIdentifier tool) {
    const std::optional<BLModule> module = BLToolCatalogue::moduleOf(tool);
    // -1 stands for a tool with no row; such a tool, like one without a module, is ignored.
    const int row = BLToolCatalogue::rowOf(tool).value_or(-1);
    if (!module || row < 0) return;
    const bool movie = *module == BLModule::video;
    // The same steps as clicking a module button and then a row: buttons, module, row (which shows
    // the tool), then the navigation model is told.
    switchModuleButtons(movie ? ui_->videoButton : ui_->audioButton);
    setCurrentModule(*module);
    if (movie)
        setVideo_tools_select_index(row);
    else
        setAudio_tools_select_index(row);
    newUImodel_->announceChange();
}

QString AppDelegate::aboutText() {
    QStringList libraries;
    // The text is rich text, so each library line and the version are HTML-escaped; Qt's own
    // version comes first.
    libraries << QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion()));
    for (const std::string& line : libraryVersions())
        libraries << QString::fromStdString(line).toHtmlEscaped();
    return tr("<h3>Brindle %1</h3><p>Video and sound tools for the desktop.</p>"
              "<p>Built with:<br>%2</p>")
        .arg(QCoreApplication::applicationVersion().toHtmlEscaped(),
             libraries.join(QStringLiteral("<br>")));
}

void AppDelegate::showAbout() {
    QMessageBox::about(window_, tr("About Brindle"), aboutText());
}

QWidget* AppDelegate::contentView() const {
    return ui_->contentView;
}
BLSecondbarView* AppDelegate::secondToolBar() const {
    return ui_->secondToolBar;
}
QWidget* AppDelegate::mudulesControls() const {
    return ui_->mudulesControls;
}
QAbstractButton* AppDelegate::left_side_help_button() const {
    return ui_->left_side_help_button;
}
BLTableView* AppDelegate::tableView() const {
    return ui_->tableView;
}
BLColorView* AppDelegate::sidebarView() const {
    return ui_->sidebar;
}

QString AppDelegate::appName() {
    const QString name = tr("Brindle");
    // An empty translation falls back to the untranslated name.
    return name.isEmpty() ? QStringLiteral("Brindle") : name;
}

void AppDelegate::launch() {
    // The two launch phases always run in this order.
    applicationWillFinishLaunching();
    applicationDidFinishLaunching();
}

void AppDelegate::applicationWillFinishLaunching() {
    if (presentation_ == Presentation::Classic) {
        appearance::startClassic();
    } else {
        appearance::startNavigation();
        newUImodel_->announceChange();
    }
}

void AppDelegate::applicationDidFinishLaunching() {
    // While isLoadedNeedUI_ is false showController does nothing, so the showTool below only stops
    // previews; the first view appears through setVideo_tools_select_index(0) once the flag is
    // set.
    isLoadedNeedUI_ = false;
    if (presentation_ == Presentation::Navigation) {
        installNavigationView();
    } else {
        ui_->sidebar->setCanMoveWindow(true);
        ui_->moduleStrip->setCanMoveWindow(true);
        buildClassicToolBar();
        // Room for the six rows of either list under the module buttons.
        const int menu = window_->menuBar()->sizeHint().height();
        window_->setMinimumSize(760, 560 + menu);
        window_->resize(900, 620 + menu);
    }
    // The Video button starts checked; it is found by its translated caption.
    for (auto* button : ui_->mudulesControls->findChildren<BLSpecificButton*>())
        if (button->text() == tr("Video")) button->setChecked(true);

    selection_.setRow(BLModule::video, 0);
    showTool(ToolIdentifier::VideoTrimmer);

    BLTableView* table = ui_->tableView;
    table->setBlDelegete(this);
    connect(table, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { tableViewSelectionDidChange(index.row()); });
    refreshTable();

    // Connected only now: a close before launching has finished neither stops jobs nor quits.
    connect(window_, &BLMainWindow::closeRequested, this, &AppDelegate::windowWillClose);
    // The filter watches the whole application, so it sees key events for every widget and at each
    // step of their propagation.
    qApp->installEventFilter(this);

    isLoadedNeedUI_ = true;
    setVideo_tools_select_index(0);

    window_->show();
    window_->raise();
    window_->activateWindow();
}

void AppDelegate::buildClassicToolBar() {
    toolBar_ = new QToolBar(window_);
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar_->setIconSize(QSize(32, 32));
    // The toolbar's show/hide action is disabled and the window offers no context menu, where
    // QMainWindow lists its toolbars, so the toolbar cannot be hidden.
    toolBar_->toggleViewAction()->setEnabled(false);
    for (const QString& id : toolbarItemIdentifiers()) toolBar_->addAction(toolbarItem(id));
    window_->addToolBar(Qt::TopToolBarArea, toolBar_);
    window_->setContextMenuPolicy(Qt::NoContextMenu);
}

void AppDelegate::installNavigationView() {
    newUImodel_->setDelegete(this);
    // takeCentralWidget gives up ownership of the classic content; oldContenView_ keeps a pointer
    // to it.
    QWidget* old = window_->takeCentralWidget();
    oldContenView_ = old;
    navigationView_ = new BMNewUIView(this, newUImodel_);
    // Kept, hidden, under the new content: never a window of its own.
    old->setParent(navigationView_);
    old->hide();
    // The classic content area becomes the navigation view's detail, so showView keeps working on
    // the same widget.
    navigationView_->setDetail(ui_->contentView);
    window_->setCentralWidget(navigationView_);
    toolBar_ = navigationView_->toolBar();
    window_->addToolBar(Qt::TopToolBarArea, toolBar_);
    window_->setContextMenuPolicy(Qt::NoContextMenu);

    navigationView_->setMinimumSize(800, 500);
    navigationView_->setMaximumSize(1000, 600);
    // The look's own size lies under the menu bar and the toolbar.
    const int bar = toolBar_->sizeHint().height() + window_->menuBar()->sizeHint().height();
    window_->setMinimumSize(800, 500 + bar);
    window_->setMaximumSize(1000, 600 + bar);
    window_->resize(820, 520 + bar);
    window_->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    // With full screen refused, BLMainWindow::changeEvent undoes any full-screen state the system
    // sets.
    window_->setFullScreenAllowed(false);
}

QStringList AppDelegate::toolbarItemIdentifiers() {
    // The toolbar's items, left to right; each must be known to toolbarItem.
    return {QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("chelp")};
}

QAction* AppDelegate::toolbarItem(const QString& identifier) {
    // Each identifier's action is built once and then reused from toolbarItems_.
    auto found = toolbarItems_.find(identifier);
    if (found != toolbarItems_.end() && found->second) return found->second;
    QString label, image;
    void (AppDelegate::*action)(QObject*) = nullptr;
    if (identifier == QLatin1String("video")) {
        label = tr("Video"), image = QStringLiteral("f_video"),
        action = &AppDelegate::goVideoWithSender;
    } else if (identifier == QLatin1String("audio")) {
        label = tr("Audio"), image = QStringLiteral("f_audio"),
        action = &AppDelegate::goAudioWithSender;
    } else if (identifier == QLatin1String("chelp")) {
        label = tr("Help"), image = QStringLiteral("f_help"),
        action = &AppDelegate::goHelpWithSender;
    } else {
        // An unknown identifier yields no action.
        return nullptr;
    }
    auto* item =
        new QAction(BLToolCatalogue::icon(image, window_->palette().color(QPalette::WindowText)),
                    label, window_);
    item->setObjectName(identifier);
    // The handlers get the action as sender but ignore it: goToModule then gets null, and the
    // module buttons keep their checked state.
    connect(item, &QAction::triggered, this, [this, item, action] { (this->*action)(item); });
    toolbarItems_[identifier] = item;
    return item;
}

void AppDelegate::setVideo_tools_select_index(int index) {
    // selectionChanged is emitted either way; the tool is shown only when the row maps to one.
    selection_.setRow(BLModule::video, index);
    emit selectionChanged();
    if (auto tool = selection_.tool(BLModule::video)) showTool(*tool);
}

void AppDelegate::setAudio_tools_select_index(int index) {
    selection_.setRow(BLModule::audio, index);
    emit selectionChanged();
    if (auto tool = selection_.tool(BLModule::audio)) showTool(*tool);
}

void AppDelegate::selectRow(int row) {
    // Rows go to the current module's list; in the help module nothing happens.
    if (selection_.module() == BLModule::video) setVideo_tools_select_index(row);
    if (selection_.module() == BLModule::audio) setAudio_tools_select_index(row);
}

void AppDelegate::setCurrentModule(BLModule module) {
    // The rest runs only when setModule returns true; needUpdate is flipped rather than set, so
    // the model always sees a new value.
    if (!selection_.setModule(module)) return;
    newUImodel_->setNeedUpdate(!newUImodel_->isNeedUpdate());
    if (presentation_ == Presentation::Classic) {
        // The bar under the module buttons names the list shown.
        if (module == BLModule::video) moveSecondBar(0);
        // The help module leaves the bar where it is.
        if (module == BLModule::audio) moveSecondBar(-40);
    }
    refreshTable();
    emit currentModuleChanged();
}

bool AppDelegate::hasController(ToolIdentifier tool) const {
    return host_.has(tool);
}

BLCommonRootViewController* AppDelegate::controller(ToolIdentifier tool) {
    return host_.controller(tool);
}

std::vector<BLCommonRootViewController*> AppDelegate::allToolControllers() {
    return host_.all();
}

help::BLHelperVC* AppDelegate::helperVC() {
    // Both help objects are made on first use; the guide window is parented to the main window.
    if (!helperVC_) helperVC_ = std::make_unique<help::BLHelperVC>();
    return helperVC_.get();
}

help::BLHelper* AppDelegate::helper() {
    if (!helper_) helper_ = new help::BLHelper(window_);
    return helper_;
}

const BLModuleToolList& AppDelegate::tools(BLModule module) {
    auto found = lists_.find(module);
    // Each module's list is fetched from the catalogue once and kept in lists_.
    if (found == lists_.end()) found = lists_.emplace(module, BLToolCatalogue::tools(module)).first;
    return found->second;
}
const BLModuleToolList& AppDelegate::videoTools() {
    return tools(BLModule::video);
}
const BLModuleToolList& AppDelegate::audioTools() {
    return tools(BLModule::audio);
}
const BLModuleToolList& AppDelegate::helperTools() {
    return tools(BLModule::help);
}

void AppDelegate::showTool(ToolIdentifier tool) {
    // Every other tool's preview stops first, also when `tool` is None, so at most the shown tool
    // keeps playing.
    for (BLCommonRootViewController* c : allToolControllers())
        if (c->toolIdentifier() != tool) c->stopPreview();
    if (tool == ToolIdentifier::None) return;
    if (tool == ToolIdentifier::Help) {
        showController(helperVC());
        return;
    }
    if (BLCommonRootViewController* c = controller(tool)) showController(c);
}

void AppDelegate::showController(BLCommonRootViewController* c) {
    // Does nothing until applicationDidFinishLaunching sets isLoadedNeedUI_.
    if (!isLoadedNeedUI_ || !c) return;
    showView(c->view());
    // A tool shown again must not stay on a file that has gone meanwhile.
    c->sourceStillThere();
}

BLCommonRootViewController* AppDelegate::shownController() const {
    return host_.owning(currentView_);
}

void AppDelegate::showController(help::BLHelperVC* c) {
    if (!isLoadedNeedUI_ || !c) return;
    showView(c->view());
}

void AppDelegate::showView(QWidget* view) {
    // Showing the view already shown does nothing, not even a table refresh.
    if (!view || currentView_ == view) return;
    QWidget* area = ui_->contentView;
    if (currentView_) {
        // Out of the content area, but still ours: hidden, never a window.
        area->layout()->removeWidget(currentView_);
        currentView_->hide();
        currentView_->setParent(shelf_);
    }
    currentView_ = view;
    // A view coming off the shelf is moved back into the content area before the layout takes it.
    if (view->parentWidget() != area) view->setParent(area);
    area->layout()->addWidget(view);
    view->show();
    refreshTable();
    newUImodel_->announceChange();
}

void AppDelegate::refreshTable() {
    BLTableView* table = ui_->tableView;
    const BLModule module = selection_.module();
    // The list is reloaded only when the module changed or the table is empty; otherwise only the
    // highlight is updated.
    if (table->module() != module || table->tools().empty()) table->setTools(module, tools(module));
    // The row is highlighted only while its tool is the one shown.
    int shown = -1;
    if (module != BLModule::help) {
        const int row = selection_.row();
        const auto tool = BLToolCatalogue::toolOfRow(module, row);
        // owning() maps the shown view back to its controller; the help page or another tool's
        // view leaves shown at -1.
        if (tool && hasController(*tool) && currentView_ &&
            host_.owning(currentView_) == host_.controller(*tool))
            shown = row;
    }
    table->setShownRow(shown);
}

void AppDelegate::switchModuleButtons(QObject* sender) {
    if (!sender) return;
    // Only the sender stays checked; a sender that is not a module button leaves none checked, and
    // a null sender changes nothing.
    for (auto* button : ui_->mudulesControls->findChildren<BLSpecificButton*>())
        button->setChecked(button == sender);
}

// The three modules' buttons, menu entries and toolbar items all come here.
void AppDelegate::goToModule(BLModule module, QObject* sender) {
    switchModuleButtons(sender);
    setCurrentModule(module);
    // Help shows the guide page; in the navigation look the module's selected tool is shown at
    // once, while the classic look only switches the list and keeps the shown tool.
    if (module == BLModule::help) return showTool(ToolIdentifier::Help);
    if (presentation_ == Presentation::Navigation)
        if (auto tool = selection_.tool(module)) showTool(*tool);
}

void AppDelegate::go_video(QObject* sender) {
    goToModule(BLModule::video, sender);
}

void AppDelegate::go_audio(QObject* sender) {
    goToModule(BLModule::audio, sender);
}

void AppDelegate::go_help(QObject* sender) {
    goToModule(BLModule::help, sender);
}

void AppDelegate::goVideoWithSender(QObject*) {
    goToModule(BLModule::video, nullptr);
}

void AppDelegate::goAudioWithSender(QObject*) {
    goToModule(BLModule::audio, nullptr);
}

void AppDelegate::goHelpWithSender(QObject*) {
    goToModule(BLModule::help, nullptr);
}

void AppDelegate::open_help_doc(QObject*) {
    // Acts as the help module's button, with the side button passed as sender.
    go_help(ui_->left_side_help_button);
}

void AppDelegate::open_help(QObject*) {
    help::BLHelper* window = helper();
    // The guide opens at the section of the tool in use.
    const BLCommonRootViewController* shown = shownController();
    // With no tool shown the guide opens at its more-tools section; the section is set even when
    // the window is already open.
    window->showToolSection(shown ? static_cast<int>(shown->toolIdentifier()) : help::kMoreToolsId);
    if (window->isVisible()) return;
    window->beginSheet(window_);
}

void AppDelegate::moveSecondBar(int bottomLeftY) {
    QWidget* bar = ui_->secondToolBar;
    // Before the holder is laid out its height is 0, so its minimum height is used.
    const int holderHeight = ui_->secondBarHolder->height() > 0
                                 ? ui_->secondBarHolder->height()
                                 : ui_->secondBarHolder->minimumHeight();
    QRect target = bar->geometry();
    // bottomLeftY counts up from the holder's bottom: with a holder 80 high and a bar 40 high, 0
    // puts the bar's top at 40 and -40 puts it at 80.
    target.moveTop(holderHeight - (bottomLeftY + target.height()));
    secondBarAnimator_->stop();
    // A slide in progress is stopped and the new one starts from where the bar is now, so a quick
    // switch back reverses from there.
    secondBarAnimator_->setStartValue(bar->geometry());
    secondBarAnimator_->setEndValue(target);
    secondBarAnimator_->start();
}

// The classic look's second bar slides to the module's tools.
void AppDelegate::toolBarTo(BLModule module) {
    // Unlike setCurrentModule, this also shows the module's selected tool.
    moveSecondBar(module == BLModule::video ? 0 : -40);
    if (auto tool = selection_.tool(module)) showTool(*tool);
}

void AppDelegate::toolBar_to_video(QObject*) {
    toolBarTo(BLModule::video);
}

void AppDelegate::toolBar_to_audio(QObject*) {
    toolBarTo(BLModule::audio);
}

void AppDelegate::selectTool(const std::shared_ptr<BLModuleTool>& entry) {
    if (selection_.module() == BLModule::help) return;
    const BLModuleToolList& list = tools(selection_.module());
    int row = 0;
    // Entries are matched by pointer; the last match wins, and with none the first row is chosen.
    for (int i = 0; i < static_cast<int>(list.size()); ++i)
        if (list[i] == entry) row = i;
    selectRow(row);
}

bool AppDelegate::selectPreviousTool() {
    if (selection_.module() == BLModule::help) return false;
    const int old = selection_.row();
    // Clamped: Up on row 0 stays on row 0 and returns false, so the caller announces no change.
    const int now = std::max(0, old - 1);
    selectRow(now);
    return now != old;
}

bool AppDelegate::selectNextTool() {
    if (selection_.module() == BLModule::help) return false;
    const int last = static_cast<int>(tools(selection_.module()).size()) - 1;
    const int old = selection_.row();
    // Clamped at the last row: with six tools, Down on row 5 stays on 5 and returns false.
    const int now = std::min(last, old + 1);
    selectRow(now);
    return now != old;
}

std::shared_ptr<BLModuleTool> AppDelegate::selectedModuleTool() {
    if (selection_.module() == BLModule::help) return nullptr;
    const BLModuleToolList& list = tools(selection_.module());
    const int row = selection_.row();
    // Out-of-range rows give null rather than an entry.
    if (row < 0 || row >= static_cast<int>(list.size())) return nullptr;
    return list[row];
}

void AppDelegate::showHelpPage(int row) {
    helperVC()->showHelp(static_cast<int>(BLToolCatalogue::helpPageTool(row)));
}

void AppDelegate::tableViewSelectionDidChange(int row) {
    // Clicks outside the current module's list are ignored.
    if (row < 0 || row >= static_cast<int>(tools(selection_.module()).size())) return;
    selectRow(row);
}

void AppDelegate::openFiles(const QStringList& paths) {
    // Only the first path is opened; the rest are ignored.
    if (paths.isEmpty()) return;
    // A launcher may pass a file URL where it was asked for a path.
    const QUrl url(paths.first());
    const QString path =
        QFileInfo(url.isLocalFile() ? url.toLocalFile() : paths.first()).absoluteFilePath();
    // The guard drops the result if the delegate is destroyed while the probe runs.
    QPointer<AppDelegate> self(this);
    // The probe runs off the GUI thread; encodeName gives the engine the path in the file system's
    // encoding.
    runInBackground([self, path] {
        // The engine decides, not the name: a movie is a file with a picture
        // track (cover art is not one), a sound one with sound only.
        std::shared_ptr<const Asset> asset = FileAsset::open(QFile::encodeName(path).toStdString());
        ToolIdentifier tool = ToolIdentifier::None;
        if (asset->isReadable()) {
            if (!asset->tracksWithMediaType(MediaType::Video).empty())
                tool = ToolIdentifier::VideoTrimmer;
            else if (!asset->tracksWithMediaType(MediaType::Audio).empty())
                tool = ToolIdentifier::AudioTrimmer;
        }
        // The result is posted to qApp, which lives on the GUI thread, so openInTool runs there.
        QMetaObject::invokeMethod(
            qApp,
            [self, path, tool, asset] {
                if (self) self->openInTool(path, tool, asset);
            },
            Qt::QueuedConnection);
    });
}

void AppDelegate::openInTool(const QString& path, ToolIdentifier tool,
                             std::shared_ptr<const Asset> asset) {
    // A file whose probe finishes after closing began is dropped.
    if (quitting_) return;
    BLCommonRootViewController* c = tool == ToolIdentifier::None ? nullptr : controller(tool);
    // A file with neither kind of track, or a tool without a controller, gets an alert and
    // fileOpened with None.
    if (!c) {
        BLError error =
            BLError::make(BLError::kDomain, BLModel::kLoadErrorCode, BLModel::kLoadErrorReason);
        error.description = tr("Brindle cannot open “%1”: it is neither a movie nor a sound.")
                                .arg(QFileInfo(path).fileName())
                                .toStdString();
        Dialogs::current().alert(window_, error, AlertStyle::ApplicationModal);
        emit fileOpened(path, static_cast<int>(ToolIdentifier::None));
        return;
    }
    const bool movie = tool == ToolIdentifier::VideoTrimmer;
    const BLModule module = movie ? BLModule::video : BLModule::audio;
    switchModuleButtons(movie ? ui_->videoButton : ui_->audioButton);
    // The module and its row 0 are selected before the import, as if the user had picked them.
    setCurrentModule(module);
    if (movie)
        setVideo_tools_select_index(0);
    else
        setAudio_tools_select_index(0);
    // The probe's asset serves the tool: the file is opened once.
    c->importOpened(std::move(asset), QUrl::fromLocalFile(path));
    emit fileOpened(path, static_cast<int>(tool));
}

void AppDelegate::windowWillClose() {
    // Only the first close request stops jobs and quits.
    if (quitting_) return;
    quitting_ = true;
    // Every job is told to stop first, so they wind down together.
    host_.stopAllJobs();
    // quit_, set to QCoreApplication::quit in the constructor, runs after every job was told to
    // stop.
    if (quit_) quit_();
}

bool AppDelegate::handleArrowKey(QObject* watched, int key) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys for other windows, or while a modal dialog is open, are left alone.
    if (!widget || widget->window() != window_ || QApplication::activeModalWidget()) return false;
    QWidget* focus = QApplication::focusWidget();
    if (presentation_ == Presentation::Classic) {
        // The classic list steps only while it has the focus, as a list does.
        if (focus != ui_->tableView) return false;
    } else if (focus && usesArrowKeys(focus)) {
        return false;
    }
    // Up steps back, Down forward; the key is consumed even when the list is already at its end.
    const bool changed = key == Qt::Key_Up ? selectPreviousTool() : selectNextTool();
    if (changed) newUImodel_->announceChange();
    return true;
}

bool AppDelegate::handlePlayerKey(QObject* watched, const QKeyEvent* key) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window_ || QApplication::activeModalWidget()) return false;
    if (!isPlayerKey(key->key())) return false;
    // An application filter sees a key again at each parent it propagates to; without the test
    // below one press would act several times.
    QWidget* focus = QApplication::focusWidget();
    // Only the first delivery counts: the focus widget, or the window when none has it.
    if (focus ? watched != focus : watched != window_) return false;
    if (takesText(focus)) return false;
    // Held down, Space would toggle on every repeat.
    if (key->isAutoRepeat() && key->key() == Qt::Key_Space) return true;
    // Left, Right, Home and End count as arrows here.
    const bool arrow =
        key->key() != Qt::Key_Space && key->key() != Qt::Key_I && key->key() != Qt::Key_O;
    // A slider or list the user is working keeps its own arrows.
    if (arrow && focus && usesArrowKeys(focus)) return false;
    BLCommonRootViewController* shown = shownController();
    // The key is consumed only when the shown tool's playerKey takes it.
    return shown && shown->playerKey(key->key(), key->modifiers());
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // Back in the window after other programs: is the shown tool's file still there?
    if (event->type() == QEvent::WindowActivate && watched == window_ && !quitting_) {
        // Queued so the check runs after activation has finished.
        if (BLCommonRootViewController* shown = shownController())
            QMetaObject::invokeMethod(
                shown, [shown] { shown->sourceStillThere(); }, Qt::QueuedConnection);
    }
    // Ctrl+Q quits also while a sheet or dialog holds the window (a save's
    // progress sheet): the window's own shortcut is blocked then. Qt asks the
    // focus object first (ShortcutOverride), even for a window the sheet blocks.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only plain Ctrl+Q counts; the override and the press are both consumed, and the queued
        // close is skipped if the window is gone by then.
        if (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier &&
            QApplication::activeModalWidget() && !quitting_) {
            event->accept();
            QMetaObject::invokeMethod(
                this,
                [w = window_] {
                    if (w) w->close();
                },
                Qt::QueuedConnection);
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Player keys are tried before Up and Down, which step through the tool list only without
        // modifiers.
        if (handlePlayerKey(watched, key)) return true;
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
            key->modifiers() == Qt::NoModifier && handleArrowKey(watched, key->key()))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace brindle
