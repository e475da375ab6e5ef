// The program's "clipframe" image provider, counting the pictures it is
// asked for (they are asked for on the image loader's threads).
#pragma once

#include "studio/clipframeprovider.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace korvel::test {

class CountingFrameProvider : public ClipFrameProvider {
public:
    QQuickImageResponse* requestImageResponse(QString const& id, QSize const& requestedSize) override
    {
        ++s_requests;
        {
            QMutexLocker lock(&s_mutex);
            s_ids.append(id);
        }
        return ClipFrameProvider::requestImageResponse(id, requestedSize);
    }
    static int requests() { return s_requests; }
    // The pictures asked for whose id, percent-decoded, holds `needle`.
    static int requestsWith(QString const& needle)
    {
        QMutexLocker lock(&s_mutex);
        return int(std::count_if(s_ids.cbegin(), s_ids.cend(), [&](QString const& id) { return QUrl::fromPercentEncoding(id.toUtf8()).contains(needle); }));
    }

private:
    static inline std::atomic<int> s_requests {0};
    static inline QMutex s_mutex;
    static inline QStringList s_ids;
};

} // namespace korvel::test
