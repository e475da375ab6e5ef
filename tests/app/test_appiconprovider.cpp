#include "app/appiconprovider.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

namespace {

QString ownPath() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

QString encoded(QString const& path) { return QString::fromUtf8(QUrl::toPercentEncoding(path)); }

QImage square(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgba(x * 255 / side, y * 255 / side, (x * y) % 255, 255));
    return image;
}

} // namespace

TEST(AppIconProvider, KeysResolveToProgramPaths)
{
    QString const self = ownPath();
    ASSERT_FALSE(self.isEmpty());
    QTemporaryDir dir;
    QString const plain = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QString const exeName = QFileInfo(self).fileName();

    struct Case {
        QString key;
        QString path;
    };
    Case const cases[] = {
        {QStringLiteral("path/") + encoded(self), self},
        {QStringLiteral("path/") + encoded(plain), QString()}, // not a program
        {QStringLiteral("path/") + encoded(dir.filePath(QStringLiteral("gone"))), QString()},
        {QStringLiteral("pid/") + QString::number(QCoreApplication::applicationPid()), self},
        {QStringLiteral("pid/0"), QString()},
        {QStringLiteral("pid/abc"), QString()},
        {QStringLiteral("pid/4294967296"), QString()},
        {QStringLiteral("exe/") + exeName.toUpper(), self},
        {QStringLiteral("exe/no-such-program-here"), QString()},
        {QStringLiteral("nokind"), QString()},
        {QStringLiteral("/x"), QString()},
        {QStringLiteral("icon/x"), QString()},
    };
    for (auto const& c : cases)
        EXPECT_EQ(AppIconProvider::resolvePath(c.key), c.path) << qPrintable(c.key);
}

TEST(AppIconProvider, OneFetchPerProgramWhateverTheKey)
{
    QString const self = ownPath();
    int const before = AppIconProvider::fetchCount();
    AppIconProvider::load(QStringLiteral("path/") + encoded(self));
    AppIconProvider::load(QStringLiteral("pid/") + QString::number(QCoreApplication::applicationPid()));
    AppIconProvider::load(QStringLiteral("exe/") + QFileInfo(self).fileName());
    EXPECT_EQ(AppIconProvider::fetchCount(), before + 1);
}

TEST(AppIconProvider, UnknownKeysGiveATransparentPixel)
{
    AppIconProvider provider;
    QSize size;
    QImage const image = provider.requestImage(QStringLiteral("pid/0"), &size, QSize(44, 44));
    EXPECT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(size, QSize(1, 1));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST(AppIconProvider, PhonePngFallsBackToSmallerSides)
{
    QImage const icon = square(32);
    int width = 0;
    QByteArray const big = AppIconProvider::deckPng(icon, 1 << 20, &width);
    EXPECT_FALSE(big.isEmpty());
    EXPECT_EQ(width, 64); // scaled up for the first try

    QByteArray const png64 = AppIconProvider::deckPng(icon, 1 << 20);
    QByteArray const png32 = AppIconProvider::deckPng(square(32).scaled(32, 32), int(png64.size()) - 1, &width);
    if (!png32.isEmpty())
        EXPECT_LT(width, 64);
    EXPECT_TRUE(AppIconProvider::deckPng(icon, 10).isEmpty());
    EXPECT_TRUE(AppIconProvider::deckPng(QImage(), 6144).isEmpty());

    QImage const wide(QSize(40, 20), QImage::Format_ARGB32);
    QByteArray const widePng = AppIconProvider::deckPng(wide, 1 << 20, &width);
    EXPECT_FALSE(widePng.isEmpty());
    EXPECT_EQ(width, 64);
}
