// The accounts' cover operations for the cover maker: the preview address
// the "cover" provider reads and camera photos in the covers folder, never
// over one another (the layer boxes, which need the cover fonts, are
// checked in the cover maker's tests).
#include "accounts/accounts.h"

#include "log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The local data folder in a temporary folder while it exists.
class DataHome {
public:
    DataHome() : m_previous(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
    }
    ~DataHome() { qputenv("XDG_DATA_HOME", m_previous); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

} // namespace

TEST(AccountsCover, SourceIsTheDocumentInBase64url)
{
    ConnectedAccounts accounts(nullptr, nullptr, {});
    EXPECT_EQ(accounts.coverSource({}), QStringLiteral("image://cover/e30"));
    // Bytes that the plain alphabet writes as "+" and "/", and a length that
    // would be padded.
    QVariantMap const doc { { QStringLiteral("file"), QStringLiteral("/tmp/ü?>>.png") } };
    QString const src = accounts.coverSource(doc);
    ASSERT_TRUE(src.startsWith(QStringLiteral("image://cover/")));
    QString const data = src.mid(14);
    EXPECT_FALSE(data.contains(QLatin1Char('+')) || data.contains(QLatin1Char('/')) || data.contains(QLatin1Char('=')));
    QByteArray const json = QByteArray::fromBase64(data.toLatin1(), QByteArray::Base64UrlEncoding);
    EXPECT_EQ(QJsonDocument::fromJson(json).toVariant().toMap(), doc);
}

TEST(AccountsCover, CameraPhotosInTheCoversFolder)
{
    DataHome home;
    ConnectedAccounts accounts(nullptr, nullptr, {});
    EXPECT_EQ(accounts.saveCoverPhoto(QImage()), QString());

    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(200, 40, 60));
    korvel::test::LogCapture log;
    QStringList paths;
    for (int i = 0; i < 3; ++i)
        paths << accounts.saveCoverPhoto(photo);
    EXPECT_EQ(log.count(QStringLiteral("cover: camera photo 640x480")), 3);
    QString const dir = ConnectedAccounts::coverDir();
    EXPECT_TRUE(dir.startsWith(home.path())) << dir.toStdString();
    for (QString const& path : paths) {
        EXPECT_EQ(QFileInfo(path).absolutePath(), dir);
        EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression(QStringLiteral("^camera-[0-9]+(-[0-9]+)?\\.png$"))))
            << path.toStdString();
        QImage const back(path);
        EXPECT_EQ(back.size(), QSize(640, 480));
        EXPECT_EQ(back.pixelColor(10, 10), QColor(200, 40, 60));
    }
    // Three photos, three files, however fast they come.
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), 3);
}

TEST(AccountsCover, CameraPhotoThatCannotBeWritten)
{
    DataHome home;
    ConnectedAccounts accounts(nullptr, nullptr, {});
    // A regular file where the covers folder would be.
    QString const dir = ConnectedAccounts::coverDir();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(dir).absolutePath()));
    QFile blocker(dir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::white);
    EXPECT_EQ(accounts.saveCoverPhoto(photo), QString());
}
