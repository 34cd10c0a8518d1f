// The window's start-up: from the process start to the first tool's view placed
// and on screen, in the look given, and the first jump of the help page.
// --shown exits as soon as the first view is on screen.
#include <QApplication>
#include <QElapsedTimer>
#include <QPdfPageNavigator>
#include <QWindow>

#include <cstdio>
#include <cstring>

#include "AppDelegate.h"
#include "BLHelperVC.h"
#include "GuidePlaces.h"
#include "GuideView.h"
#include "Translations.h"

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    bool classic = false, shownOnly = false;
    for (int i = 1; i < argc; ++i) {
        classic = classic || std::strcmp(argv[i], "--classic") == 0;
        // Exit once the first view is on screen, as the Qt peer does.
        shownOnly = shownOnly || std::strcmp(argv[i], "--shown") == 0;
    }
    QApplication app(argc, argv);
    const double appMs = clock.nsecsElapsed() / 1e6;
    brindle::installTranslations();
    brindle::AppDelegate delegate(classic ? brindle::Presentation::Classic
                                          : brindle::Presentation::Navigation);
    delegate.launch();
    const double launchedMs = clock.nsecsElapsed() / 1e6;
    QWidget* view = delegate.currentView();
    while (!(view && view->isVisible() && delegate.window()->windowHandle() &&
             delegate.window()->windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    const double shownMs = clock.nsecsElapsed() / 1e6;
    if (shownOnly) return 0;

    // The first help jump: the help page made, its guide opened, the page reached.
    QElapsedTimer jump;
    jump.start();
    delegate.go_help();
    delegate.showHelpPage(7);
    const int page = brindle::help::guidePlace(7).page;
    auto* pdf = delegate.helperVC()->pdfView();
    while (!(pdf && pdf->isLaidOut() && pdf->pageNavigator()->currentPage() == page))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double jumpMs = jump.nsecsElapsed() / 1e6;

    std::printf(
        "%-10s application %6.1f ms  launched %6.1f ms  first view on screen %6.1f ms"
        "  first help jump %6.1f ms\n",
        classic ? "classic" : "navigation", appMs, launchedMs, shownMs, jumpMs);
    return 0;
}
