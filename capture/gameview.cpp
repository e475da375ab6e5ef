#include "capture/gameview.h"

#include "capture/dasminrecorder.h"
#include "capture/exportcapture_logic.h"
#include "capture/gameview_slots.h"

#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"

#include <QQuickWindow>
#include <QRunnable>
#include <QSGRendererInterface>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QtDebug>

#ifdef Q_OS_WIN
// Qt 6.4's public QSGD3D11Texture::fromNative takes no format: it builds an
// RGBA8 texture, and Direct3D refuses an R8G8B8A8 view of a B8G8R8A8 (or
// FP16) texture. The private import below takes the native format.
#include <QtQuick/private/qquickwindow_p.h>

#include <d3d11.h>
#else
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#endif

#include <cmath>
#include <cstring>

korvel::BackendRegistry const* GameView::registry_ = nullptr;

namespace {

#ifndef Q_OS_WIN
int bytesPerPixel(bool hdr) { return hdr ? 8 : 4; }

// Texture swizzles (OpenGL ES 3.0, OpenGL 3.3).
constexpr GLenum kTextureSwizzleR = 0x8E42;
constexpr GLenum kTextureSwizzleB = 0x8E44;

// The upload format of BGRA pictures. Desktop OpenGL takes GL_BGRA into an
// RGBA8 texture; OpenGL ES does not (its BGRA extension wants a BGRA texture,
// which is not renderable everywhere), so there the bytes are uploaded as
// RGBA into a texture whose red and blue are swizzled.
GLenum bgraUploadFormat(QOpenGLContext* gl)
{
    return gl->isOpenGLES() ? GL_RGBA : GL_BGRA;
}
#endif

// Render-thread job: drops a view's scene-graph textures; it keeps the Gpu
// alive while it runs.
class Cleanup : public QRunnable {
public:
    explicit Cleanup(std::shared_ptr<GameView::Gpu> gpu) : gpu_(std::move(gpu)) {}
    void run() override
    {
        std::lock_guard lock(gpu_->mutex);
        gpu_->dropTextures();
    }

private:
    std::shared_ptr<GameView::Gpu> gpu_;
};

} // namespace

// --- Gpu -------------------------------------------------------------------

GameView::Gpu::~Gpu()
{
    // The source first: after its stop no callback touches the slots.
    std::lock_guard lock(sourceMutex);
    source.reset();
}

void GameView::Gpu::stopSource()
{
    std::lock_guard lock(sourceMutex);
    if (source)
        source->stop();
}

void GameView::Gpu::replaceSource(std::unique_ptr<korvel::CaptureSource> next)
{
    std::unique_ptr<korvel::CaptureSource> old;
    {
        std::lock_guard lock(sourceMutex);
        old = std::move(source);
        source = std::move(next);
        if (old)
            old->stop();
        // Deleted under the lock as well, so a stop from the render thread
        // never reaches a source being deleted.
        old.reset();
    }
}

void GameView::Gpu::frameRendered()
{
    std::lock_guard lock(mutex);
    renderedArrivalUs = drawnArrivalUs;
}

void GameView::Gpu::frameSwapped()
{
    std::shared_ptr<gameview::ShownPictures> follower;
    std::int64_t picture = 0;
    {
        std::lock_guard lock(mutex);
        follower = shown.lock();
        picture = renderedArrivalUs;
    }
    // Only while someone follows the frames.
    if (!follower || picture <= 0)
        return;
    follower->drawn(DasminRecorder::nowUs(), picture);
}

void GameView::Gpu::pictureArrived(std::int64_t arrival)
{
    std::shared_ptr<gameview::ShownPictures> follower;
    {
        std::lock_guard lock(mutex);
        follower = shown.lock();
    }
    if (follower)
        follower->arrived(arrival);
}

#ifdef Q_OS_WIN

bool GameView::Gpu::take(korvel::VideoFrame const& frame, std::int64_t arrival, bool* sizeChanged)
{
    std::lock_guard lock(mutex);
    gameview::Handed handed;
    if (!d3d.take(frame, &handed))
        return false;
    arrivalUs[handed.slot] = arrival;
    *sizeChanged = handed.sizeChanged;
    return true;
}

bool GameView::Gpu::hasDevice() const { return d3d.device() != nullptr; }

QSGTexture* GameView::Gpu::drawTexture(QQuickWindow* window, QSize* size)
{
    int const index = d3d.beginDraw();
    if (index < 0)
        return nullptr;
    gameview::D3d11Slot const& slot = d3d.slot(index);
    drawnArrivalUs = arrivalUs[index];
    Adopted& adoptedSlot = adopted[index];
    if (slot.generation != adoptedSlot.boundGeneration) {
        // The texture this one was built over may be gone from the slot
        // already (the capture thread remakes only slots not being drawn);
        // the scene-graph texture's own view keeps it alive until here.
        delete adoptedSlot.sgTexture;
        adoptedSlot.sgTexture = nullptr;
        if (slot.texture && window) {
            DXGI_FORMAT const format = slot.hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
            adoptedSlot.sgTexture = QQuickWindowPrivate::get(window)->createTextureFromNativeTexture(
                quint64(quintptr(slot.texture)), 0, uint(format), QSize(slot.width, slot.height),
                QQuickWindow::TextureIsOpaque);
        }
        // Also after a failure, so it is not tried again for this texture.
        adoptedSlot.boundGeneration = slot.generation;
    }
    *size = QSize(slot.width, slot.height);
    return adoptedSlot.sgTexture;
}

void GameView::Gpu::dropTextures()
{
    for (Adopted& adoptedSlot : adopted) {
        delete adoptedSlot.sgTexture;
        adoptedSlot.sgTexture = nullptr;
        adoptedSlot.boundGeneration = kUnbound;
    }
}

void GameView::Gpu::invalidate()
{
    // The scene-graph textures first: they are views of the slot textures.
    dropTextures();
    d3d.detach();
}

void GameView::takeDevice(QQuickWindow* win)
{
    QSGRendererInterface* rif = win->rendererInterface();
    if (!rif)
        return;
    if (rif->graphicsApi() == QSGRendererInterface::Direct3D11) {
        auto* device = static_cast<ID3D11Device*>(rif->getResource(win, QSGRendererInterface::DeviceResource));
        if (device && gpu_->d3d.attach(device))
            QMetaObject::invokeMethod(this, &GameView::restart, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            this, [this] { setStatus(tr("Needs Direct3D 11 rendering.")); }, Qt::QueuedConnection);
    }
}

#else

bool GameView::Gpu::take(korvel::VideoFrame const& frame, std::int64_t arrival, bool* sizeChanged)
{
    if (frame.storage != korvel::kFrameStorageMemory || !korvel::frame_usable(frame))
        return false;
    std::lock_guard lock(mutex);
    if (!device)
        return false;
    int const index = gameview::freeSlot(latest, rendering);
    Slot& slot = frameSlots[index];
    int const w = frame.width;
    int const h = frame.height;
    bool const hdr = frame.format == korvel::kFrameFormatRgba16f;
    int const rowBytes = w * bytesPerPixel(hdr);
    if (slot.pixels.empty() || slot.width != w || slot.height != h || slot.hdr != hdr) {
        slot.pixels.assign(std::size_t(rowBytes) * std::size_t(h), 0);
        slot.width = w;
        slot.height = h;
        slot.hdr = hdr;
        ++slot.generation;
    }
    // The picture is only lent for the callback: one copy of the content
    // rectangle's rows.
    unsigned char const* src = frame.data + std::size_t(frame.y) * std::size_t(frame.stride)
        + std::size_t(frame.x) * std::size_t(bytesPerPixel(hdr));
    for (int row = 0; row < h; ++row)
        std::memcpy(slot.pixels.data() + std::size_t(row) * std::size_t(rowBytes),
                    src + std::size_t(row) * std::size_t(frame.stride), std::size_t(rowBytes));
    slot.picture = ++pictures;
    slot.arrivalUs = arrival;
    *sizeChanged = latest == -1 || frameSlots[latest].width != w || frameSlots[latest].height != h;
    latest = index;
    return true;
}

bool GameView::Gpu::hasDevice() const { return device; }

void GameView::Gpu::dropTextures()
{
    QOpenGLContext* gl = QOpenGLContext::currentContext();
    for (Slot& slot : frameSlots) {
        delete slot.sgTexture;
        slot.sgTexture = nullptr;
        if (slot.texture && gl)
            gl->functions()->glDeleteTextures(1, &slot.texture);
        slot.texture = 0;
        slot.boundGeneration = kUnbound;
        slot.uploaded = 0;
    }
}

void GameView::Gpu::invalidate()
{
    dropTextures();
    for (Slot& slot : frameSlots) {
        slot.pixels.clear();
        slot.pixels.shrink_to_fit();
        slot.width = slot.height = 0;
    }
    latest = rendering = -1;
    drawnArrivalUs = renderedArrivalUs = 0;
    device = false;
}

QSGTexture* GameView::Gpu::drawTexture(QQuickWindow* window, QSize* size)
{
    if (latest == -1)
        return nullptr;
    rendering = latest;
    Slot& slot = frameSlots[rendering];
    drawnArrivalUs = slot.arrivalUs;
    QOpenGLContext* gl = QOpenGLContext::currentContext();

    if (slot.generation != slot.boundGeneration) {
        delete slot.sgTexture;
        slot.sgTexture = nullptr;
        if (gl) {
            QOpenGLFunctions* f = gl->functions();
            if (slot.texture)
                f->glDeleteTextures(1, &slot.texture);
            slot.texture = 0;
            slot.uploaded = 0;
            f->glGenTextures(1, &slot.texture);
            if (slot.texture) {
                f->glBindTexture(GL_TEXTURE_2D, slot.texture);
                f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                while (f->glGetError() != GL_NO_ERROR) {
                }
                slot.uploadFormat = slot.hdr ? GL_RGBA : bgraUploadFormat(gl);
                if (slot.hdr) {
                    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, slot.width, slot.height, 0, GL_RGBA,
                                    GL_HALF_FLOAT, nullptr);
                } else if (slot.uploadFormat == GL_RGBA) {
                    // The BGRA bytes go in as they are; sampling swaps red and blue back.
                    f->glTexParameteri(GL_TEXTURE_2D, kTextureSwizzleR, GL_BLUE);
                    f->glTexParameteri(GL_TEXTURE_2D, kTextureSwizzleB, GL_RED);
                    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, slot.width, slot.height, 0, GL_RGBA,
                                    GL_UNSIGNED_BYTE, nullptr);
                } else {
                    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, slot.width, slot.height, 0, GL_BGRA,
                                    GL_UNSIGNED_BYTE, nullptr);
                }
                bool const made = f->glGetError() == GL_NO_ERROR;
                f->glBindTexture(GL_TEXTURE_2D, 0);
                if (made && window)
                    slot.sgTexture = QNativeInterface::QSGOpenGLTexture::fromNative(
                        slot.texture, window, QSize(slot.width, slot.height), QQuickWindow::TextureIsOpaque);
                if (!slot.sgTexture) {
                    f->glDeleteTextures(1, &slot.texture);
                    slot.texture = 0;
                }
            }
        }
        // Also after a failure, so it is not tried again for this picture size.
        slot.boundGeneration = slot.generation;
    }

    if (!slot.sgTexture)
        return nullptr;

    if (slot.uploaded != slot.picture && gl) {
        QOpenGLFunctions* f = gl->functions();
        f->glBindTexture(GL_TEXTURE_2D, slot.texture);
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, slot.width, slot.height, slot.uploadFormat,
                           slot.hdr ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE, slot.pixels.data());
        f->glBindTexture(GL_TEXTURE_2D, 0);
        slot.uploaded = slot.picture;
    }
    *size = QSize(slot.width, slot.height);
    return slot.sgTexture;
}

void GameView::takeDevice(QQuickWindow* win)
{
    QSGRendererInterface* rif = win->rendererInterface();
    if (!rif)
        return;
    if (rif->graphicsApi() == QSGRendererInterface::OpenGL && QOpenGLContext::currentContext()) {
        gpu_->device = true;
        QMetaObject::invokeMethod(this, &GameView::restart, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            this, [this] { setStatus(tr("Needs Direct3D 11 rendering.")); }, Qt::QueuedConnection);
    }
}
#endif

// --- GameView --------------------------------------------------------------

GameView::GameView(QQuickItem* parent) : QQuickItem(parent), gpu_(std::make_shared<Gpu>())
{
    setFlag(ItemHasContents, true);
    fpsTimer_.setInterval(1000);
    connect(&fpsTimer_, &QTimer::timeout, this, &GameView::updateFps);
    // A parent given here puts the item in its window before this class's
    // itemChange can see it.
    if (QQuickWindow* win = window())
        onWindowChanged(win);
}

GameView::~GameView()
{
    stopCapture();
    // The base class drops the item from its window after this destructor,
    // when this class's releaseResources no longer runs.
    scheduleCleanup();
}

void GameView::setRegistry(korvel::BackendRegistry const* registry) { registry_ = registry; }

std::shared_ptr<gameview::ShownPictures> GameView::shownPictures(QQuickWindow* window)
{
    if (!window || !window->contentItem())
        return nullptr;
    GameView* largest = nullptr;
    double largestArea = -1;
    std::vector<QQuickItem*> items {window->contentItem()};
    while (!items.empty()) {
        QQuickItem* item = items.back();
        items.pop_back();
        if (auto* view = qobject_cast<GameView*>(item)) {
            QRectF const r = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
            if (r.width() * r.height() > largestArea) {
                largest = view;
                largestArea = r.width() * r.height();
            }
        }
        QList<QQuickItem*> const children = item->childItems();
        // In the order they are drawn, so that of two views of one size the
        // one below wins.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            items.push_back(*it);
    }
    if (!largest)
        return nullptr;
    std::shared_ptr<Gpu> const& gpu = largest->gpu_;
    std::lock_guard lock(gpu->mutex);
    std::shared_ptr<gameview::ShownPictures> shown = gpu->shown.lock();
    if (!shown) {
        shown = std::make_shared<gameview::ShownPictures>();
        gpu->shown = shown;
    }
    return shown;
}

void GameView::setTargetId(QString const& id)
{
    if (id == targetId_)
        return;
    targetId_ = id;
    emit targetIdChanged();
    restart();
}

void GameView::setActive(bool on)
{
    if (on == active_)
        return;
    active_ = on;
    emit activeChanged();
    restart();
}

void GameView::setCaptureCursor(bool on)
{
    if (on == captureCursor_)
        return;
    captureCursor_ = on;
    emit captureCursorChanged();
    qInfo("capture game: cursor %s", on ? "on" : "off");
    restart();
}

void GameView::setSourceRect(QRectF const& rect)
{
    QRectF r = rect.normalized().intersected(QRectF(0, 0, 1, 1));
    if (r.width() < 0.001 || r.height() < 0.001)
        r = QRectF(0, 0, 1, 1);
    if (r == sourceRect_) // fuzzy for QRectF
        return;
    sourceRect_ = r;
    emit sourceRectChanged();
    updateContentRect();
    update();
}

void GameView::setStatus(QString const& text)
{
    if (text == status_)
        return;
    status_ = text;
    emit statusChanged();
}

void GameView::setSourceSize(QSize const& size)
{
    if (size == sourceSize_)
        return;
    sourceSize_ = size;
    emit sourceSizeChanged();
    updateContentRect();
}

void GameView::updateContentRect()
{
    QRectF r;
    if (sourceSize_.width() > 0 && sourceSize_.height() > 0 && width() > 0 && height() > 0) {
        double const cw = sourceSize_.width() * sourceRect_.width();
        double const ch = sourceSize_.height() * sourceRect_.height();
        double const s = std::min(height() / ch, width() / cw);
        r = QRectF((width() - s * cw) / 2, (height() - s * ch) / 2, s * cw, s * ch);
    }
    if (r == contentRect_) // fuzzy for QRectF
        return;
    contentRect_ = r;
    emit contentRectChanged();
    update();
}

void GameView::stopCapture()
{
    gpu_->replaceSource(nullptr);
    fpsTimer_.stop();
    frameCount_.store(0);
    if (fps_ != 0) {
        fps_ = 0;
        emit fpsChanged();
    }
}

void GameView::restart()
{
    stopCapture();
    if (!active_ || targetId_.isEmpty())
        return;
    ID3D11Device* device = nullptr; // the scene graph's, on Windows
    {
        std::lock_guard lock(gpu_->mutex);
        if (!gpu_->hasDevice()) {
            setStatus(tr("Starting…"));
            update();
            return;
        }
#ifdef Q_OS_WIN
        device = gpu_->d3d.device();
#endif
    }
    std::unique_ptr<korvel::CaptureSource> source = registry_ ? registry_->make_capture("wgc") : nullptr;
    if (!source) {
        setStatus(tr("Window capture isn't available on this PC (needs %1).")
                      .arg(QString::fromUtf8(korvel::platform::platform_texts().window_capture_requirement)));
        return;
    }
    korvel::CaptureSource* raw = source.get();
    gpu_->replaceSource(std::move(source));

    korvel::CaptureTarget target;
    target.kind = 0;
    target.id = targetId_.toStdString();

    korvel::CaptureCallbacks callbacks;
    std::weak_ptr<Gpu> weak = gpu_;
    GameView* view = this;
    callbacks.frame = [view, weak](korvel::VideoFrame const& frame) {
        // When the game showed the picture (its arrival, for a source that
        // does not say): the time the capture of the view's window gives the
        // pictures that show it, as the screen path would.
        std::int64_t const pictureUs = exportcap::pictureTime(frame.time_us, DasminRecorder::nowUs());
        std::shared_ptr<Gpu> gpu = weak.lock();
        if (!gpu)
            return;
        bool sizeChanged = false;
        if (!gpu->take(frame, pictureUs, &sizeChanged))
            return;
        gpu->pictureArrived(pictureUs);
        view->frameCount_.fetch_add(1);
        QSize const size(frame.width, frame.height);
        bool const hdr = frame.format == korvel::kFrameFormatRgba16f;
        double const white = frame.sdr_white_nits;
        QMetaObject::invokeMethod(
            view, [view, size, sizeChanged, hdr, white] { view->onFrame(size, sizeChanged, hdr, white); },
            Qt::QueuedConnection);
    };
    callbacks.closed = [view](std::string const&) {
        QMetaObject::invokeMethod(
            view, [view] { view->setStatus(tr("The game window was closed.")); }, Qt::QueuedConnection);
    };

    korvel::CaptureOptions options;
    // Windows: the frames are textures on the scene graph's device. Linux:
    // pictures in memory, no device.
    options.device = device;
    options.capture_cursor = captureCursor_;
    options.client_only = true;
    options.allow_hdr = true;
    options.repeat_us = 0;

    bool started = false;
    {
        std::lock_guard lock(gpu_->sourceMutex);
        started = gpu_->source.get() == raw && raw->start(target, std::move(callbacks), options);
    }
    if (started) {
        setStatus(tr("Waiting for the game…"));
        fpsTimer_.start();
        fpsClock_.start();
    } else {
        gpu_->replaceSource(nullptr);
        setStatus(tr("Couldn't capture the game window."));
    }
}

void GameView::onFrame(QSize size, bool sizeChanged, bool hdr, double white)
{
    if (sizeChanged && size != sourceSize_)
        setSourceSize(size);
    if (hdr != hdr_) {
        hdr_ = hdr;
        sdrWhite_ = hdr ? white : 0.0;
        qInfo("game view: %s (SDR white %.0f nits)", hdr ? "HDR scRGB FP16 — tone-mapping" : "SDR BGRA8", white);
        emit hdrChanged();
    } else if (hdr && (white != sdrWhite_ || std::isnan(white))) {
        sdrWhite_ = white;
        qInfo("game view: %s (SDR white %.0f nits)", "HDR scRGB FP16 — tone-mapping", white);
        emit hdrChanged();
    }
    setStatus(QString());
    update();
}

void GameView::updateFps()
{
    // Frames per second of the time since the last count, which is longer
    // than the timer's second when the GUI thread was busy.
    int const counted = frameCount_.exchange(0);
    qint64 const ms = fpsClock_.isValid() ? fpsClock_.restart() : 1000;
    int const taken = ms > 1000 ? int(std::lround(double(counted) * 1000.0 / double(ms))) : counted;
    if (taken == fps_)
        return;
    fps_ = taken;
    emit fpsChanged();
}

QSGNode* GameView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGSimpleTextureNode*>(old);
    QQuickWindow* win = window();
    std::lock_guard lock(gpu_->mutex);
    if (!gpu_->hasDevice() && win)
        takeDevice(win);

    QSGTexture* texture = nullptr;
    QSize size;
    if (contentRect_.width() > 0 && contentRect_.height() > 0)
        texture = gpu_->drawTexture(win, &size);
    if (!texture) {
        gpu_->drawnArrivalUs = 0;
        gpu_->renderedArrivalUs = 0;
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(false);
        node->setFiltering(QSGTexture::Linear);
    }
    node->setTexture(texture);
    node->setSourceRect(QRectF(sourceRect_.x() * size.width(), sourceRect_.y() * size.height(),
                               sourceRect_.width() * size.width(), sourceRect_.height() * size.height()));
    node->setRect(contentRect_);
    node->markDirty(QSGNode::DirtyMaterial);
    return node;
}

void GameView::scheduleCleanup()
{
    if (QQuickWindow* win = window())
        win->scheduleRenderJob(new Cleanup(gpu_), QQuickWindow::BeforeSynchronizingStage);
}

void GameView::releaseResources() { scheduleCleanup(); }

void GameView::itemChange(ItemChange change, ItemChangeData const& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        onWindowChanged(value.window);
}

void GameView::geometryChange(QRectF const& newGeometry, QRectF const& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    updateContentRect();
}

void GameView::onWindowChanged(QQuickWindow* win)
{
    stopCapture();
    disconnect(invalidated_);
    disconnect(rendered_);
    disconnect(swapped_);
    if (!win)
        return;
    std::shared_ptr<Gpu> gpu = gpu_;
    // The picture a frame shows is known once the scene graph has recorded
    // it; the frame is on the screen once it has been handed to it (the
    // OpenGL scene graph only draws on its way there, so a software renderer
    // can take most of a frame's time after the recording).
    rendered_ = connect(win, &QQuickWindow::afterRendering, this, [gpu] { gpu->frameRendered(); }, Qt::DirectConnection);
    swapped_ = connect(win, &QQuickWindow::frameSwapped, this, [gpu] { gpu->frameSwapped(); }, Qt::DirectConnection);
    invalidated_ = connect(
        win, &QQuickWindow::sceneGraphInvalidated, this,
        [gpu] {
            gpu->stopSource();
            std::lock_guard lock(gpu->mutex);
            gpu->invalidate();
        },
        Qt::DirectConnection);
    update();
}
