// brindle: the window with every tool.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

#include "AppDelegate.h"
#include "BLAudioKit.h"
#include "Diagnostics.h"
#include "JobPriority.h"
#include "Translations.h"

namespace {

// Qt's own options, which QApplication takes out of the arguments itself.
bool isQtOption(const QString& arg, bool* takesValue) {
    static const QStringList withValue = {
        "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",   "-qwindowgeometry",
        "-qwindowicon", "-qwindowtitle",       "-display",       "-geometry", "-title",
        "-style",       "-stylesheet",         "-session",       "-name",     "-font"};
    static const QStringList flags = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    QString name = arg;
    if (name.startsWith(QLatin1String("--"))) name.remove(0, 1);
    const QString bare = name.section(u'=', 0, 0);
    *takesValue = withValue.contains(bare) && !name.contains(u'=');
    return withValue.contains(bare) || flags.contains(bare);
}

// Without an application object Qt cannot name the program in its help text.
QString usage(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    text.replace(QLatin1String("<executable_name>"), QLatin1String("brindle"));
    return text;
}

// SIGTERM (a logout), SIGHUP and SIGINT end the program the way closing the
// window does: the handler only writes the signal's number into a pipe that
// the GUI thread watches, and the quit happens there.
int quitPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int signal) {
    const unsigned char number = static_cast<unsigned char>(signal);
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &number, 1);
    errno = saved;
}

bool catchQuitSignals() {
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("brindle"));
    // Names the settings file (~/.config/brindle/brindle.conf); without it Qt
    // files the settings under "Unknown Organization". The work files live in
    // ~/.local/share/brindle (BLAudioKit::dataFolder).
    QCoreApplication::setOrganizationName(QStringLiteral("brindle"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRINDLE_VERSION));

    // Read before the application object exists: --help and --version need no display.
    QStringList ours{QString::fromLocal8Bit(argv[0])};
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        bool takesValue = false;
        if (isQtOption(arg, &takesValue)) {
            if (takesValue) ++i;
            continue;
        }
        ours << arg;
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Brindle: video and audio tools in one window."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption classicOption(
        QStringLiteral("classic"),
        QStringLiteral("Show the classic window: module buttons over the list."));
    parser.addOption(classicOption);
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"),
        QStringLiteral("Print the engine's notes on standard error, not only its warnings."));
    parser.addOption(verboseOption);
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("Opens the first file: a movie in the Video Trimmer, a sound in the "
                       "Audio Trimmer."),
        QStringLiteral("[FILE...]"));
    if (!parser.parse(ours)) {
        std::fprintf(stderr, "brindle: %s\n\n%s", qPrintable(parser.errorText()),
                     qPrintable(usage(parser)));
        return 1;
    }
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(usage(parser)), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("brindle %s\n", BRINDLE_VERSION);
        return 0;
    }

    brindle::diagnostics::setVerbose(parser.isSet(verboseOption));
    QApplication app(argc, argv);
    // Saves run below the preview, which keeps playing smoothly beside them.
    brindle::job_priority::setNiceness(10);
    QGuiApplication::setDesktopFileName(QStringLiteral("brindle"));
    brindle::installTranslations();
    brindle::initCatalogueResources();
    QApplication::setApplicationDisplayName(brindle::AppDelegate::appName());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/brindle.svg")));

    // What a crash or a kill left behind goes before anything new is made.
    brindle::BLAudioKit::clearAbandonedWorkFolders();
    int quitSignal = 0;
    int status = 0;
    {
        brindle::AppDelegate delegate(parser.isSet(classicOption)
                                          ? brindle::Presentation::Classic
                                          : brindle::Presentation::Navigation);
        std::unique_ptr<QSocketNotifier> quitWatch;
        if (catchQuitSignals()) {
            quitWatch = std::make_unique<QSocketNotifier>(quitPipe[0], QSocketNotifier::Read);
            QObject::connect(quitWatch.get(), &QSocketNotifier::activated, &delegate, [&] {
                unsigned char number = 0;
                while (::read(quitPipe[0], &number, 1) == 1) quitSignal = number;
                // The same path as Ctrl+Q: running jobs stop and clean up first.
                if (QWidget* window = delegate.window(); window && window->isVisible())
                    window->close();
                else
                    delegate.windowWillClose();
            });
        } else {
            std::perror("brindle: cannot watch for quit signals");
        }
        delegate.launch();
        delegate.openFiles(parser.positionalArguments());
        status = app.exec();
    }
    // After the tools have gone, so that nothing writes into it again.
    brindle::BLAudioKit::removeWorkFolder();
    // As a shell reports a program a signal ended.
    return quitSignal ? 128 + quitSignal : status;
}
