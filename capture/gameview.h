// GameView: the Qt Quick item that shows a game window live inside the QML
// scenes (Korvel.Native 1.0). Each view runs its own "wgc" capture source and
// hands the frames to the scene graph through three picture slots, so the
// capture thread never writes the slot the render thread draws
// (capture/gameview_slots.h).
//
// On Linux the scene graph is OpenGL (Mesa llvmpipe) and the frames are
// pictures in memory: the capture thread copies the frame's content rectangle
// into a slot buffer, and the render thread keeps one GL texture per slot
// (made again only when the slot's generation changes) that it updates when
// the slot holds a newer picture.
//
// On Windows the scene graph is Direct3D 11 and the frames are textures on
// its own device: the capture thread copies the content rectangle on the GPU
// into a slot texture of the frame's format (gameview::D3d11Slots, plain C++
// in capture/gameview_d3d11.*), and the render thread adopts each slot texture
// once per generation. Only that plain C++ part is built by the Windows cross
// build (which has no Qt) and runs under Wine there; the Qt side of it, under
// Q_OS_WIN in these two files, is compiled by a Windows build with Qt only.
#pragma once

#include <QElapsedTimer>
#include <QQuickItem>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTimer>

#include "capture/gameview_shown.h"
#include "capture/gameview_slots.h"
#ifdef Q_OS_WIN
#include "capture/gameview_d3d11.h"
#endif

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QQuickWindow;
class QSGTexture;

namespace korvel {
class BackendRegistry;
class CaptureSource;
struct VideoFrame;
} // namespace korvel

class GameView : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString targetId READ targetId WRITE setTargetId NOTIFY targetIdChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool captureCursor READ captureCursor WRITE setCaptureCursor NOTIFY captureCursorChanged)
    Q_PROPERTY(QRectF sourceRect READ sourceRect WRITE setSourceRect NOTIFY sourceRectChanged)
    Q_PROPERTY(QSize sourceSize READ sourceSize NOTIFY sourceSizeChanged)
    Q_PROPERTY(QRectF contentRect READ contentRect NOTIFY contentRectChanged)
    Q_PROPERTY(int fps READ fps NOTIFY fpsChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool hdr READ hdr NOTIFY hdrChanged)
    Q_PROPERTY(double sdrWhite READ sdrWhite NOTIFY hdrChanged)

public:
    explicit GameView(QQuickItem* parent = nullptr);
    ~GameView() override;

    // The registry every view asks for its "wgc" source; set once at
    // start-up, before any QML is loaded. It outlives every view.
    static void setRegistry(korvel::BackendRegistry const* registry);

    QString targetId() const { return targetId_; }
    bool active() const { return active_; }
    bool captureCursor() const { return captureCursor_; }
    QRectF sourceRect() const { return sourceRect_; }
    QSize sourceSize() const { return sourceSize_; }
    QRectF contentRect() const { return contentRect_; }
    int fps() const { return fps_; }
    QString status() const { return status_; }
    bool hdr() const { return hdr_; }
    double sdrWhite() const { return sdrWhite_; }

    void setTargetId(QString const& id);
    void setActive(bool on);
    void setCaptureCursor(bool on);
    void setSourceRect(QRectF const& rect);

    Q_INVOKABLE void restart();
    void stopCapture();

    // The game pictures `window` showed, frame by frame: those of its
    // largest game view (the whole game; a zoom card's view shows a part of
    // it), noted from now on while the result is held. Null when the window
    // holds no game view. After the view is gone it learns no more frames.
    static std::shared_ptr<gameview::ShownPictures> shownPictures(QQuickWindow* window);

    struct Gpu;

signals:
    void targetIdChanged();
    void activeChanged();
    void captureCursorChanged();
    void sourceRectChanged();
    void sourceSizeChanged();
    void contentRectChanged();
    void fpsChanged();
    void statusChanged();
    void hdrChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void releaseResources() override;
    void itemChange(ItemChange change, ItemChangeData const& value) override;
    void geometryChange(QRectF const& newGeometry, QRectF const& oldGeometry) override;

private:
    friend class GameViewInspector;

    void setStatus(QString const& text);
    void setSourceSize(QSize const& size);
    void updateContentRect();
    void onWindowChanged(QQuickWindow* window);
    void onFrame(QSize size, bool sizeChanged, bool hdr, double white);
    void updateFps();
    void scheduleCleanup();
    // Render thread, under the Gpu's mutex: takes the scene graph's device
    // (then a queued restart) or reports a scene graph the view cannot use.
    void takeDevice(QQuickWindow* window);

    QString targetId_;
    bool active_ = false;
    bool captureCursor_ = true;
    QRectF sourceRect_{0, 0, 1, 1};
    QSize sourceSize_{-1, -1};
    QRectF contentRect_;
    int fps_ = 0;
    QString status_;
    bool hdr_ = false;
    double sdrWhite_ = 0.0;

    QTimer fpsTimer_;
    // Time since the last count: a late tick counts more than a second.
    QElapsedTimer fpsClock_;
    std::atomic<std::int32_t> frameCount_{0};
    std::shared_ptr<Gpu> gpu_;
    QMetaObject::Connection invalidated_;
    QMetaObject::Connection rendered_;
    QMetaObject::Connection swapped_;

    static korvel::BackendRegistry const* registry_;
};

// The state shared by the capture thread, the GUI thread and the render thread.
struct GameView::Gpu {
    static constexpr std::uint32_t kUnbound = ~std::uint32_t(0);

#ifdef Q_OS_WIN
    // Render thread only: the scene-graph texture over a slot texture.
    struct Adopted {
        QSGTexture* sgTexture = nullptr; // owns its QRhi texture, not the slot texture
        std::uint32_t boundGeneration = kUnbound;
    };
#else
    struct Slot {
        // Picture (capture thread writes, render thread reads; under mutex).
        std::vector<unsigned char> pixels; // tightly packed rows
        int width = 0;
        int height = 0;
        bool hdr = false;                // RGBA half floats, else BGRA bytes
        std::uint32_t generation = 0;    // made anew (size or format)
        std::uint64_t picture = 0;       // serial of the picture it holds
        std::int64_t arrivalUs = 0;      // when that picture arrived
        // Render thread only.
        unsigned texture = 0;            // GL texture over the picture
        QSGTexture* sgTexture = nullptr; // adopts texture, does not own it
        std::uint32_t boundGeneration = kUnbound;
        std::uint64_t uploaded = 0;      // serial of the picture in texture
        unsigned uploadFormat = 0;       // GL format the pixels go in with
    };
#endif

    ~Gpu();

    // Takes a frame that arrived at `arrivalUs` into a free slot; false when
    // it was dropped. Sets *sizeChanged when the picture size differs from
    // the latest one.
    bool take(korvel::VideoFrame const& frame, std::int64_t arrivalUs, bool* sizeChanged);
    // Under mutex: the render thread has taken a device.
    bool hasDevice() const;
    // Render thread, under mutex: the texture of the newest picture, which
    // becomes the one drawn, with its size; null when there is none.
    QSGTexture* drawTexture(QQuickWindow* window, QSize* size);
    // Render thread: the window has recorded a frame; keeps the picture the
    // view drew in it for frameSwapped.
    void frameRendered();
    // Render thread: that frame went to the screen; notes when, with its
    // picture, while the frames are followed.
    void frameSwapped();
    // Capture thread: a picture was taken; notes its arrival while the
    // frames are followed.
    void pictureArrived(std::int64_t arrival);
    // Render thread: drops the scene-graph textures of every slot (the
    // pictures stay).
    void dropTextures();
    // Render thread: drops the textures and the pictures; no device after it.
    void invalidate();
    // Stops the source if there is one (any thread).
    void stopSource();
    void replaceSource(std::unique_ptr<korvel::CaptureSource> source);

    std::mutex mutex;
#ifdef Q_OS_WIN
    // The scene graph's device and context, the slot textures, latest and
    // rendering; released after the source when the Gpu dies.
    gameview::D3d11Slots d3d;
    Adopted adopted[gameview::kSlotCount];
    std::int64_t arrivalUs[gameview::kSlotCount] {}; // when each slot's picture arrived
#else
    bool device = false; // the render thread has an OpenGL scene graph
    Slot frameSlots[gameview::kSlotCount]; // "slots" is a Qt keyword
    int latest = -1;
    int rendering = -1;
    std::uint64_t pictures = 0;
#endif
    // Under mutex: the arrival of the picture drawn, 0 while none is; and
    // the frames of the view's window with the pictures they showed, while
    // someone follows them (GameView::shownPictures).
    std::int64_t drawnArrivalUs = 0;
    std::int64_t renderedArrivalUs = 0; // that of the frame recorded last
    std::weak_ptr<gameview::ShownPictures> shown;

    // The source has a lock of its own: it is replaced on the GUI thread and
    // stopped from the render thread when the scene graph is invalidated.
    std::mutex sourceMutex;
    std::unique_ptr<korvel::CaptureSource> source;
};
