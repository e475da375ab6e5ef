// A look inside the cover renderer for tests and benchmarks: how often a
// background source was loaded and the caches answered, and emptying them.
#pragma once

#include "cover/clipcover_detail.h"

#include <QMutexLocker>

class ClipCoverInspector {
public:
    static int sourceLoads() { return clipcover::detail::caches().sourceLoads; }
    static int backgroundHits() { return clipcover::detail::caches().backgroundHits; }
    static int frameHits() { return clipcover::detail::caches().frameHits; }
    static int fileLoads() { return clipcover::detail::caches().fileLoads; }
    static int filesCached()
    {
        QMutexLocker lock(&clipcover::detail::caches().mutex);
        return int(clipcover::detail::caches().files.size());
    }
    static void clear()
    {
        auto& c = clipcover::detail::caches();
        QMutexLocker lock(&c.mutex);
        c.bgKey.clear();
        c.bgImg = QImage();
        c.frameKey.clear();
        c.frameImg = QImage();
        c.files.clear();
        c.sourceLoads = 0;
        c.backgroundHits = 0;
        c.frameHits = 0;
        c.fileLoads = 0;
    }
};
