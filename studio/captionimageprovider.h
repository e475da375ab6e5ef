// The image provider "caption": a caption layer's picture, addressed as
// "image://caption/" + the URL-safe Base64 of its JSON (text, font, size,
// style, color and h, the picture height it is drawn for). Drawn within the
// request; the picture's own size is reported whatever size was asked for.
#pragma once

#include <QQuickImageProvider>

class CaptionImageProvider : public QQuickImageProvider {
public:
    CaptionImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(QString const& id, QSize* size, QSize const& requestedSize) override;
};
