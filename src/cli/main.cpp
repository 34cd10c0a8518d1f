/*
 * Installs the interrupt handler before the Qt application exists, then runs the command named by
 * the arguments after the program name.
 */
#include <QCoreApplication>

#include "CliJob.h"
#include "Commands.h"

int main(int argc, char** argv) {
    brindle::cli::installInterruptHandler();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brindle-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRINDLE_VERSION));
    return brindle::cli::runCommand(app.arguments().mid(1));
}
