#include "localfile.h"

#include <QUrl>

QString LocalFile::localPath(QString const& url) const
{
    if (!url.startsWith(QLatin1String("file:")))
        return url;
    return QUrl(url).toLocalFile();
}
