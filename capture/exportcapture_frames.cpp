// ExportCapture's frame path: every frame of the capture source arrives here
// on the source's own thread. It keeps the arrival statistics, asks the
// recorder's pacing how many slots the frame fills, converts it (NV12 for the
// recorder, 32-bit RGB for a wanted still) and pushes it.
#include "capture/dasminrecorder.h"
#include "capture/exportcapture.h"
#include "capture/exportcapture_convert.h"
#include "capture/gameview_shown.h"
#include "capture/gpuconvert.h"
#include "capture/handoff.h"

#include "platform/platform.h"

#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Process-wide: the last logged frame format of the desktop path and whether
// a conversion failure has been logged.
std::atomic<int> g_lastFormat {-1};
std::atomic<bool> g_convertFailureLogged {false};

} // namespace

void ExportCapture::onFrame(korvel::VideoFrame const& frame)
{
    qint64 const now = DasminRecorder::nowUs();
    // Pictures in memory here; the Windows sources lend textures.
    if (!korvel::frame_usable(frame) || !gpuconv::FrameReadback::readable(frame))
        return;
    bool const direct = m_direct.load();
    if (!direct && now < m_warmupUntil.load())
        return;
    if (!direct)
        m_windowFrameUs.store(now);
    int const still = m_stillWanted.load();

    m_stats.arrive(now);
    m_frameCount.fetch_add(1);
    // The screen path's picture shows the screen as it was at the source's
    // time of it (a redraw can wait up to a refresh before it is read); the
    // capture window's shows the game as it was a while before.
    qint64 before = 0;
    qint64 const captured =
        direct ? exportcap::pictureTime(frame.time_us, now) : windowFrameTime(frame, now, &before);
    if (captured > 0)
        m_frameArrivalUs = captured;

    int count = 0;
    qint64 slotUs = captured;
    bool skip = true;
    bool const running = m_recorder->videoSpec(nullptr, nullptr, nullptr);
    if (running) {
        qint64 const span = qint64(m_stats.arrivalEma.load(std::memory_order_relaxed));
        // A capture-window picture without a time of its own is not recorded.
        count = captured > 0 ? m_recorder->wantsVideoFramesNear(captured, span, &slotUs, 3, before) : 0;
        if (count > 0) {
            m_stats.pick(count, double(std::llabs(captured - slotUs)) / 1000.0);
            skip = false;
        } else if (captured > 0 && !direct) {
            askWindowRedraw();
        }
        if (direct) {
            qint64 const from = m_screenTimes.shownFrom(captured, count > 0);
            if (count > 0)
                m_frameArrivalUs = from;
        }
        if (m_stats.statsFrom == 0) {
            m_stats.statsFrom = now;
        } else if (now - m_stats.statsFrom > 999999) {
            qInfo("capture frames: arrived %d \u00b7 used %d \u00b7 gaps>30ms %d \u00b7 max gap %.0f ms \u00b7 arrival "
                  "~%.1f ms \u00b7 pick \u00b1%.1f ms (max %.1f) (%s)",
                  m_stats.arrived, m_stats.used, m_stats.gaps, m_stats.maxGap,
                  m_stats.arrivalEma.load(std::memory_order_relaxed) / 1000.0,
                  m_stats.picks > 0 ? m_stats.pickSum / m_stats.picks : 0.0, m_stats.maxPick,
                  direct ? "desktop" : "window");
            m_stats.resetWindow();
            m_stats.statsFrom = now;
        }
    } else {
        m_stats.statsFrom = 0;
        m_slots.reset();
        m_screenTimes.reset();
    }

    if (still == 0 && skip)
        return;
    if (direct)
        convertDirectFrame(frame, still, count, slotUs);
    else
        convertWindowFrame(frame, still, count, slotUs);
}

qint64 ExportCapture::windowFrameTime(korvel::VideoFrame const& frame, qint64 now, qint64* before)
{
    // The game picture on the capture window when its picture was taken
    // (the source's time of it; the arrival for a source without one). A
    // source that takes the window's picture when it sees the window redrawn
    // can see that before the window has noted the frame: a frame noted
    // within moments after still counts.
    constexpr qint64 kNotedWithinUs = 2000;
    qint64 const taken = frame.time_us > 0 && frame.time_us <= now ? frame.time_us : now;
    if (!m_shownPictures)
        return m_windowTimes.time(now, 0, false);
    qint64 const game = m_shownPictures->pictureAt(std::min(taken + kNotedWithinUs, now));
    // Until the window has shown a game picture it shows none (black, as a
    // window not yet drawn is): such a picture is not recorded.
    if (game == 0 && m_shownPictures->pictureAt(now) == 0)
        return 0;
    bool const superseded = game > 0 && m_shownPictures->supersededBy(game, taken);
    qint64 const time = m_windowTimes.time(now, game, superseded);
    // The window shows the game a while after its picture, often one picture
    // behind: the game's next picture is known by now, and the slots nearer
    // to it are left for the window's picture of it (a flash shown in the
    // slot after its own otherwise).
    if (time > 0 && game > 0) {
        qint64 const next = m_shownPictures->successor(game);
        if (next > time)
            *before = time + (next - time + 1) / 2;
    }
    return time;
}

int ExportCapture::takeStill(int still)
{
    if (still == 0)
        return 0;
    // Exactly one frame serves a request, even when two race for it.
    return m_stillWanted.exchange(0);
}

void ExportCapture::postStill(QImage const& image, int serial)
{
    korvel::postQueued(this, [this, image, serial] { saveShot(image, serial); });
}

void ExportCapture::pushCopies(AVFrame* frame, int count, qint64 slotUs)
{
    // Repeated slots share the converted pictures (clones made before the
    // frame itself is handed over).
    for (auto const& [picture, slot] : m_slots.fill(frame, count, slotUs, m_recorder->videoIntervalUs(), m_frameArrivalUs))
        m_recorder->pushVideoFrame(picture, slot);
}

void ExportCapture::convertWindowFrame(korvel::VideoFrame const& frame, int still, int count, qint64 slotUs)
{
    // The capture window asks for SDR pictures.
    if (frame.format != korvel::kFrameFormatBgra8)
        return;
    gpuconv::FrameReadback::Pixels pixels;
    if (!m_windowReadback.read(frame, &pixels))
        return;
    // Released however this returns: the read-back stays mapped until then.
    struct Release {
        gpuconv::FrameReadback& reader;
        ~Release() { reader.release(); }
    } const release {m_windowReadback};
    QRect const area(0, 0, pixels.width, pixels.height);
    if (int const serial = takeStill(still)) {
        QImage const image = exportcap::copyArea(pixels.data, pixels.stride, area);
        if (image.isNull()) {
            // The request stays for the next frame.
            int expected = 0;
            m_stillWanted.compare_exchange_strong(expected, serial);
        } else {
            postStill(image, serial);
        }
    }
    if (count <= 0)
        return;
    int width = 0;
    int height = 0;
    if (!m_recorder->videoSpec(&width, &height, nullptr))
        return;
    AVFrame* out = exportcap::allocNv12Frame(width, height);
    if (!out)
        return;
    if (!m_scaler->convert(pixels.data, pixels.stride, area.width(), area.height(), out)) {
        av_frame_free(&out);
        return;
    }
    pushCopies(out, count, slotUs);
}

void ExportCapture::convertDirectFrame(korvel::VideoFrame const& frame, int still, int count, qint64 slotUs)
{
    if (g_lastFormat.exchange(frame.format) != frame.format) {
        qInfo("capture frame: format %s (memory) %dx%d at (%d,%d) \u00b7 SDR white %.0f nits",
              frame.format == korvel::kFrameFormatRgba16f ? "RGBA16F" : "BGRA8", frame.width, frame.height, frame.x,
              frame.y, double(frame.sdr_white_nits));
    }
    QSize out;
    crop::Rect cropRect;
    {
        std::lock_guard<std::mutex> lock(m_cropMutex);
        out = m_captureSize;
        cropRect = m_cropApplied;
    }
    int width = 0;
    int height = 0;
    bool const forRecorder = count >= 1 && m_recorder->videoSpec(&width, &height, nullptr);
    if (forRecorder)
        out = QSize(width, height);
    if (!forRecorder && still == 0)
        return;

    QRect area(frame.x, frame.y, frame.width, frame.height);
    bool const cropped = !crop::isWhole(cropRect);
    if (cropped)
        area = exportcap::cropArea(area, cropRect);
    QSize const size = forRecorder || !cropped ? QSize(out.width() - out.width() % 2, out.height() - out.height() % 2)
                                               : exportcap::stillSizeForArea(area.width(), area.height());
    GpuConvert::Params params;
    params.x = area.x();
    params.y = area.y();
    params.width = area.width();
    params.height = area.height();
    params.hdr = frame.format == korvel::kFrameFormatRgba16f;
    params.sdrWhite = frame.sdr_white_nits;
    params.outWidth = size.width();
    params.outHeight = size.height();
    params.sharpness = 0.5f;

    AVFrame* avFrame = forRecorder ? exportcap::allocNv12Frame(size.width(), size.height()) : nullptr;
    int const serial = takeStill(still);
    if (!avFrame && serial == 0)
        return;
    QImage image;
    bool const ok = m_gpu && m_gpu->convert(frame, params, avFrame, serial ? &image : nullptr);
    if (!ok) {
        if (!g_convertFailureLogged.exchange(true))
            qWarning("capture: GPU convert failed: %s", m_gpu ? qUtf8Printable(m_gpu->lastError()) : "no converter");
        av_frame_free(&avFrame);
        if (serial) {
            korvel::postQueued(this, [this, serial] { stillFailed(serial); });
        }
        return;
    }
    if (serial)
        postStill(image, serial);
    if (avFrame)
        pushCopies(avFrame, count, slotUs);
}
