#include "cover/coverfiles.h"

#include <QDir>
#include <QFile>

namespace coverfiles {

QString writeFreshPng(QImage const& img, QString const& dir, QString const& stem)
{
    if (img.isNull() || dir.isEmpty() || !QDir().mkpath(dir))
        return {};
    QDir const folder(dir);
    for (int n = 1; n < 1000; ++n) {
        QString const path = folder.filePath(n == 1 ? stem + QStringLiteral(".png")
                                                    : QStringLiteral("%1-%2.png").arg(stem).arg(n));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue;
            return {};
        }
        if (!img.save(&file, "PNG") || !file.flush()) {
            file.close();
            file.remove();
            return {};
        }
        return path;
    }
    return {};
}

} // namespace coverfiles
