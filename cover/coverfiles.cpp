#include "cover/coverfiles.h"

#include <QDir>
#include <QFile>

namespace coverfiles {

QString reserveFreshName(QString const& dir, std::function<QString(int)> const& nameOf, int last, bool* full,
                         QString* error)
{
    if (full)
        *full = false;
    QDir const folder(dir);
    for (int n = 1; n <= last; ++n) {
        QString const path = folder.filePath(nameOf(n));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (file.exists())
            continue;
        if (error)
            *error = file.errorString();
        return {};
    }
    if (full)
        *full = true;
    return {};
}

QString writeFreshPng(QImage const& img, QString const& dir, QString const& stem)
{
    if (img.isNull() || dir.isEmpty() || !QDir().mkpath(dir))
        return {};
    QString const path = reserveFreshName(
        dir, [&](int n) { return n == 1 ? stem + QStringLiteral(".png") : QStringLiteral("%1-%2.png").arg(stem).arg(n); },
        999, nullptr, nullptr);
    if (path.isEmpty())
        return {};
    if (!img.save(path, "PNG")) {
        QFile::remove(path);
        return {};
    }
    return path;
}

} // namespace coverfiles
