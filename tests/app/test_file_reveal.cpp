// Showing a saved file in the file manager: through the desktop's
// file-manager service on the session bus, else by opening its folder.
#include "app/filereveal.h"

#include "qt_print.h"

#include "wait.h"

#include "fake_file_manager.h"
#include "url_catcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

bool waitFor(std::function<bool()> const& condition, int ms = 20000)
{
    return korvel::test::waitFor(condition, ms);
}

using korvel::test::FakeFileManager;
using korvel::test::UrlCatcher;

QString const kService = QStringLiteral("org.freedesktop.FileManager1");

} // namespace

TEST(FileReveal, AsksTheFileManagerElseOpensTheFolder)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        FAIL() << "needs a session bus (the test session starts one)";
    if (bus.interface()->isServiceRegistered(kService))
        GTEST_SKIP() << "a real file manager owns the service here";

    QTemporaryDir dir;
    QString const path = dir.filePath(QStringLiteral("KORVEL 2026-01-02 10-11-12 #1 & co.mp4"));
    QFile(path).open(QIODevice::WriteOnly);

    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(kService));
    UrlCatcher urls;
    korvel::shell::revealFile(path);
    ASSERT_TRUE(waitFor([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown[0], QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    EXPECT_EQ(QUrl(manager.shown[0][0]).toLocalFile(), path) << "the name survives the trip as an address";
    QCoreApplication::processEvents();
    EXPECT_TRUE(urls.urls.isEmpty());

    // No file manager on the bus: the folder opens instead.
    bus.unregisterService(kService);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    korvel::shell::revealFile(path);
    ASSERT_TRUE(waitFor([&] { return !urls.urls.isEmpty(); }));
    EXPECT_EQ(urls.urls[0], QUrl::fromLocalFile(dir.path()));
    EXPECT_EQ(manager.shown.size(), 1);

    // An empty path does nothing.
    korvel::shell::revealFile(QString());
    QCoreApplication::processEvents();
    EXPECT_EQ(urls.urls.size(), 1);
}

