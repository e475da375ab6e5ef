#include "gallery_test_util.h"

#include "private_home.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/time.h>

namespace gallerytest {

QString writeFile(QString const& path, qint64 bytes, qint64 ageMs)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    file.write(QByteArray(int(bytes), 'x'));
    file.close();
    dateFile(path, ageMs);
    return path;
}

QString sparseFile(QString const& path, qint64 bytes, qint64 ageMs)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(bytes))
        ADD_FAILURE() << "cannot make " << path.toStdString();
    file.close();
    dateFile(path, ageMs);
    return path;
}

void dateFile(QString const& path, qint64 ageMs) { dateFileAt(path, QDateTime::currentMSecsSinceEpoch() - ageMs); }

void dateFileAt(QString const& path, qint64 when)
{
    timeval times[2];
    for (timeval& t : times) {
        t.tv_sec = time_t(when / 1000);
        t.tv_usec = suseconds_t((when % 1000) * 1000);
    }
    if (::utimes(QFile::encodeName(path).constData(), times) != 0)
        ADD_FAILURE() << "utimes failed on " << path.toStdString();
}

QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }

void clearData()
{
    QDir(dataFolder() + QStringLiteral("/thumbs")).removeRecursively();
    QFile::remove(dataFolder() + QStringLiteral("/gallery.json"));
    QFile::remove(dataFolder() + QStringLiteral("/drafts.json"));
}

} // namespace gallerytest

int main(int argc, char** argv)
{
    // Private data, no windows on screen.
    korvel::test::PrivateHome const home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-gallery-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
