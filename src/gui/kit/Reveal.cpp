/*
 * Sends an asynchronous ShowItems call on the session bus and watches for its answer, or opens the
 * containing folder through QDesktopServices when the call fails or there is no bus. Both paths
 * run after this function returns, because the no-bus fallback is queued too.
 */
#include "Reveal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace brindle {

namespace {

void openFolderOf(const QUrl& file) {
    // The absolute path of the file's parent gives its folder, so /home/u/a.wav opens /home/u.
    const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace

void revealInFileManager(const QUrl& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Later, like an answer from the bus would come.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [file] { openFolderOf(file); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URI strings and a startup id, and this call sends an empty id. The
    // fully encoded URL is plain ASCII, so reading it as Latin-1 keeps it intact.
    call << QStringList{QString::fromLatin1(file.toEncoded(QUrl::FullyEncoded))} << QString();
    // The watcher is parented to the application so it outlives this call, and the finished
    // handler deletes it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [file](QDBusPendingCallWatcher* answered) {
                         // Any error reply, including one saying no service owns the name, falls
                         // back to opening the folder.
                         if (answered->isError()) openFolderOf(file);
                         answered->deleteLater();
                     });
}

}  // namespace brindle
