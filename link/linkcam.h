// The friends' camera pictures: the latest round picture of each friend, the
// one-picture decoder the pictures and the friends' profile pictures go
// through, and the image provider "linkcam" that serves the pictures to QML.
#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/codec_id.h>
}

// Filled by the friends' "input" channels (library threads), pruned and
// emptied on the GUI thread, read by the provider on QML's image threads.
// `mutex` guards `pictures` and is never held while decoding or painting.
class LinkCamStore {
public:
    struct Cam {
        // 176 x 176, premultiplied ARGB, transparent outside the circle.
        QImage image;
        // Pictures stored since the entry was made; the first gives 1.
        int rev = 0;
        // Steady-clock milliseconds of the latest picture.
        qint64 atMs = 0;
    };

    std::mutex mutex;
    std::map<QString, Cam> pictures;
    // The set of pictures changed since the refresh last looked.
    std::atomic<bool> dirty {false};

    // Erases the friend's entry; sets `dirty` when there was one.
    void forget(QString const& peer);
    // Erases every entry and sets `dirty`.
    void forgetAll();
    // A copy of the friend's picture; null when there is none.
    QImage picture(QString const& peer);
};

// The side of the camera pictures, and the circle they are cut to.
inline constexpr int kLinkCamSide = 176;

// One still picture decoded with FFmpeg's decoder for `codec` and scaled
// (bilinear, aspect not kept) to `width` x `height`, 0 meaning the decoded
// size, as ARGB32 (not premultiplied). Null for input of 0 or more than
// 1 MiB, a picture that does not decode, or one over 2048 pixels a side.
QImage ffDecodeImage(AVCodecID codec, char const* data, size_t size, int width, int height);

// A decoded picture drawn onto a transparent square, clipped to its
// inscribed circle (premultiplied ARGB).
QImage linkCamRound(QImage const& picture);

// The provider "linkcam": "<friend id>" or "<friend id>?<anything>" gives
// the friend's round picture, or a 1 x 1 transparent picture when there is
// none. The requested size is ignored.
class LinkCamProvider : public QQuickImageProvider {
public:
    explicit LinkCamProvider(std::shared_ptr<LinkCamStore> store);
    QImage requestImage(QString const& id, QSize* size, QSize const& requestedSize) override;

private:
    std::shared_ptr<LinkCamStore> m_store;
};
