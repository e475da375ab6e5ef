// The program's "clipframe" image provider, counting the pictures it is
// asked for (they are asked for on the image loader's threads).
#pragma once

#include "studio/clipframeprovider.h"

#include <atomic>

namespace korvel::test {

class CountingFrameProvider : public ClipFrameProvider {
public:
    QQuickImageResponse* requestImageResponse(QString const& id, QSize const& requestedSize) override
    {
        ++s_requests;
        return ClipFrameProvider::requestImageResponse(id, requestedSize);
    }
    static int requests() { return s_requests; }

private:
    static inline std::atomic<int> s_requests {0};
};

} // namespace korvel::test
