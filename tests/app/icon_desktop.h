// A desktop of the test's own for program icons: XDG_DATA_DIRS points at a
// folder with applications and an icon theme; the programs are executable
// files in it.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

namespace icontest {

inline void writeFile(QString const& path, QByteArray const& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

inline void writePicture(QString const& path, int side, QColor const& color)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage picture(side, side, QImage::Format_ARGB32);
    picture.fill(color);
    ASSERT_TRUE(picture.save(path));
}

} // namespace icontest

struct IconDesktop {
    QTemporaryDir dir;
    QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
    QString share = dir.filePath(QStringLiteral("share"));
    IconDesktop()
    {
        qputenv("XDG_DATA_DIRS", share.toUtf8());
        icontest::writeFile(share + QStringLiteral("/icons/hicolor/index.theme"),
                            "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                            "[48x48/apps]\nSize=48\nType=Threshold\n");
    }
    ~IconDesktop() { qputenv("XDG_DATA_DIRS", savedDirs); }
    QString program(QString const& name)
    {
        QString const path = dir.filePath(name);
        icontest::writeFile(path, "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    void entry(QString const& file, QString const& exec, QString const& icon)
    {
        icontest::writeFile(share + QStringLiteral("/applications/") + file,
                            QStringLiteral("[Desktop Entry]\nType=Application\nName=X\nExec=%1 %U\nIcon=%2\n")
                                .arg(exec, icon)
                                .toUtf8());
    }
    void icon(QString const& name, QColor const& color)
    {
        icontest::writePicture(share + QStringLiteral("/icons/hicolor/48x48/apps/") + name + QStringLiteral(".png"), 48,
                               color);
    }
};

