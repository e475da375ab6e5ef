// The image provider "clipframe": pictures of videos for the user
// interface, addressed as "image://clipframe/" + percent-encoded file path +
// "|" + time in milliseconds. The requested height, when given, is the
// picture's maximum height. Each picture is decoded on the global thread
// pool, so the interface never waits for the decoder.
#pragma once

#include <QQuickAsyncImageProvider>

class ClipFrameProvider : public QQuickAsyncImageProvider {
public:
    QQuickImageResponse* requestImageResponse(QString const& id, QSize const& requestedSize) override;
};
