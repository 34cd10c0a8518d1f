#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "Reveal.h"

using namespace brindle;

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

// A file manager of our own on the session bus, on a connection apart from the
// one the reveal uses, so the call goes through the bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    QList<QStringList> shown;
    QStringList startupIds;
  public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        shown << uris;
        startupIds << startupId;
    }
};

// Takes the file URLs QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened << url; }
};

class RevealTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        ASSERT_TRUE(dir_.isValid());
        file_ = QDir(dir_.path()).filePath(QStringLiteral("my clip \u00fc.mp4"));
        QFile f(file_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher_, "open");
    }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        bus_.unregisterObject(kPath);
        bus_.unregisterService(kService);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    }

    QDBusConnection bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                         QStringLiteral("fake-file-manager"));
    QTemporaryDir dir_;
    QString file_;
    FakeFileManager manager_;
    UrlCatcher catcher_;
};

TEST_F(RevealTest, AsksTheFileManagerWithAnEncodedUri) {
    ASSERT_TRUE(bus_.registerObject(kPath, &manager_, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus_.registerService(kService));

    revealInFileManager(QUrl::fromLocalFile(file_));
    QTRY_COMPARE_WITH_TIMEOUT(manager_.shown.size(), 1, 10000);
    ASSERT_EQ(manager_.shown[0].size(), 1);
    const QString uri = manager_.shown[0][0];
    EXPECT_TRUE(uri.startsWith(QStringLiteral("file:///"))) << uri.toStdString();
    EXPECT_TRUE(uri.endsWith(QStringLiteral("/my%20clip%20%C3%BC.mp4"))) << uri.toStdString();
    EXPECT_EQ(QUrl(uri).toLocalFile(), file_);
    EXPECT_EQ(manager_.startupIds, QStringList{QString()});
    // The file manager answered, so the folder is not opened as well. A later
    // call's answer comes after that one, and the event loop then hands it on.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(kService);
    QCoreApplication::processEvents();
    EXPECT_TRUE(catcher_.opened.isEmpty());
}

TEST_F(RevealTest, OpensTheFolderWhenNoFileManagerAnswers) {
    // There was one, and it went.
    ASSERT_TRUE(bus_.registerObject(kPath, &manager_, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus_.registerService(kService));
    ASSERT_TRUE(bus_.unregisterService(kService));
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
    ASSERT_FALSE(
        QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
            kService))
        << "this bus would start a real file manager";

    revealInFileManager(QUrl::fromLocalFile(file_));
    QTRY_COMPARE_WITH_TIMEOUT(catcher_.opened.size(), 1, 10000);
    EXPECT_EQ(catcher_.opened[0], QUrl::fromLocalFile(dir_.path()));
    EXPECT_TRUE(manager_.shown.isEmpty());
}

}  // namespace

#include "RevealTest.moc"
