#include "facecam/framegen.h"

#include "capture/handoff.h"
#include "facecam/framegen_blend.h"
#include "facecam/framegen_impl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QVideoFrameFormat>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Pictures below this size (after rounding down to even sizes) are not
// served.
constexpr int kMinSide = 32;

int swsColorSpace(QVideoFrameFormat::ColorSpace space)
{
    switch (space) {
    case QVideoFrameFormat::ColorSpace_BT709:
        return SWS_CS_ITU709;
    case QVideoFrameFormat::ColorSpace_BT2020:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_DEFAULT;
    }
}

// Sets the YUV side of a YUV <-> RGB converter to the frame's colour space
// and range; the RGB side keeps what the converter has.
void setYuvSide(SwsContext* sws, QVideoFrameFormat const& format, bool yuvIsSource)
{
    int* inverse = nullptr;
    int srcRange = 0;
    int* table = nullptr;
    int dstRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(sws, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation)
        < 0)
        return;
    int const* coefficients = sws_getCoefficients(swsColorSpace(format.colorSpace()));
    int const full = format.colorRange() == QVideoFrameFormat::ColorRange_Full ? 1 : 0;
    if (yuvIsSource)
        sws_setColorspaceDetails(sws, coefficients, full, table, dstRange, brightness, contrast, saturation);
    else
        sws_setColorspaceDetails(sws, inverse, srcRange, coefficients, full, brightness, contrast, saturation);
}

} // namespace

// ---------------------------------------------------------------------------

QString modelDir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/models/rife-v4.6"); }

bool frameToRgb(QVideoFrame const& frame, SwsContext*& scaler, std::vector<std::uint8_t>& rgb, int* width,
                int* height)
{
    QVideoFrameFormat::PixelFormat const format = frame.pixelFormat();
    if (!frame.isValid()
        || (format != QVideoFrameFormat::Format_RGBX8888 && format != QVideoFrameFormat::Format_YUV420P))
        return false;
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return false;
    int const w = mapped.width() & ~1;
    int const h = mapped.height() & ~1;
    if (w <= 0 || h <= 0) {
        mapped.unmap();
        return false;
    }
    rgb.resize(std::size_t(w) * std::size_t(h) * 3);
    if (format == QVideoFrameFormat::Format_RGBX8888) {
        uchar const* row = mapped.bits(0);
        int const stride = mapped.bytesPerLine(0);
        std::uint8_t* out = rgb.data();
        for (int y = 0; y < h; ++y, row += stride) {
            uchar const* px = row;
            for (int x = 0; x < w; ++x, px += 4, out += 3) {
                out[0] = px[0];
                out[1] = px[1];
                out[2] = px[2];
            }
        }
    } else {
        scaler = sws_getCachedContext(scaler, w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGB24, SWS_BILINEAR,
                                      nullptr, nullptr, nullptr);
        if (!scaler) {
            mapped.unmap();
            return false;
        }
        setYuvSide(scaler, frame.surfaceFormat(), true);
        uint8_t const* const planes[4] = {mapped.bits(0), mapped.bits(1), mapped.bits(2), nullptr};
        int const strides[4] = {mapped.bytesPerLine(0), mapped.bytesPerLine(1), mapped.bytesPerLine(2), 0};
        uint8_t* const dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
        int const dstStrides[4] = {w * 3, 0, 0, 0};
        sws_scale(scaler, planes, strides, 0, h, dst, dstStrides);
    }
    mapped.unmap();
    *width = w;
    *height = h;
    return true;
}

// ---------------------------------------------------------------------------

FrameGen::FrameGen(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
}

FrameGen::~FrameGen() { stop(); }

bool FrameGen::available() const
{
    QString const folder = d->folder();
    return QFileInfo::exists(folder + QStringLiteral("/flownet.param"))
        && QFileInfo::exists(folder + QStringLiteral("/flownet.bin"));
}

bool FrameGen::running() const { return d->running.load(std::memory_order_acquire); }

bool FrameGen::start()
{
    if (d->running.load(std::memory_order_acquire))
        return true;
    if (!available()) {
        qInfo("framegen: not available (%s)", "model files missing next to the exe");
        return false;
    }
    d->backend->createGpuInstance();
    if (d->backend->gpuCount() <= 0) {
        qWarning("framegen: no Vulkan GPU");
        d->backend->destroyGpuInstance();
        return false;
    }
    d->runner.reset();
    d->runner = d->backend->makeRunner(framegen::RunnerOptions {});
    QString const folder = d->folder();
    if (!d->runner || d->runner->load(folder.toStdWString()) != 0) {
        qWarning("framegen: model load failed (%s)", folder.toLocal8Bit().constData());
        d->runner.reset();
        d->backend->destroyGpuInstance();
        return false;
    }
    {
        std::lock_guard lock(d->mutex);
        d->stop = false;
        d->pending.reset();
    }
    quint64 const run = ++d->run;
    d->thread = std::thread([this, run] { d->work(this, run); });
    d->running.store(true, std::memory_order_release);
    qInfo("framegen: on (%s \u00b7 %s)", qPrintable(d->runner->name()), qPrintable(d->backend->gpuName(0)));
    return true;
}

void FrameGen::stop()
{
    if (!d->running.load(std::memory_order_acquire))
        return;
    {
        std::lock_guard lock(d->mutex);
        d->stop = true;
        d->pending.reset();
    }
    d->wake.notify_all();
    d->thread.join();
    d->running.store(false, std::memory_order_release);
    sws_freeContext(d->inScaler);
    d->inScaler = nullptr;
    sws_freeContext(d->outScaler);
    d->outScaler = nullptr;
    d->runner.reset();
    d->backend->destroyGpuInstance();
    qInfo("framegen: off");
}

void FrameGen::request(quint64 token, QVideoFrame const& a, QVideoFrame const& b)
{
    if (!d->running.load(std::memory_order_acquire))
        return;
    {
        std::lock_guard lock(d->mutex);
        // A stop under way takes nothing more.
        if (d->stop)
            return;
        if (d->pending)
            d->dropped.fetch_add(1);
        d->pending = framegen::Request {token, a, b};
    }
    d->wake.notify_one();
}

void FrameGen::takeStats(quint64* generated, quint64* dropped, double* avgMs)
{
    quint64 const timed = d->timed.exchange(0);
    double const totalMs = d->totalMs.exchange(0.0);
    quint64 const made = d->generated.exchange(0);
    quint64 const lost = d->dropped.exchange(0);
    if (generated)
        *generated = made;
    if (dropped)
        *dropped = lost;
    if (avgMs)
        *avgMs = timed != 0 ? totalMs / double(timed) : 0.0;
}

void FrameGen::deliver(quint64 run, quint64 token, QVideoFrame const& frame)
{
    if (!d->running.load(std::memory_order_acquire) || run != d->run)
        return;
    d->generated.fetch_add(1);
    emit ready(token, frame);
}

// ---------------------------------------------------------------------------
// The worker

void FrameGen::Impl::work(FrameGen* owner, quint64 runNumber)
{
    for (;;) {
        framegen::Request job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stop || pending.has_value(); });
            if (stop)
                return;
            job = std::move(*pending);
            pending.reset();
        }
        QElapsedTimer timer;
        timer.start();

        int widthA = 0;
        int heightA = 0;
        int width = 0;
        int height = 0;
        if (!frameToRgb(job.a, inScaler, rgbA, &widthA, &heightA) || !frameToRgb(job.b, inScaler, rgbB, &width, &height)
            || widthA != width || heightA != height || width < kMinSide || height < kMinSide) {
            dropped.fetch_add(1);
            continue;
        }
        rgbOut.resize(std::size_t(width) * std::size_t(height) * 3);
        if (runner->process({rgbA.data(), width, height}, {rgbB.data(), width, height}, 0.5f,
                            {rgbOut.data(), width, height})
            != 0) {
            dropped.fetch_add(1);
            continue;
        }
        QVideoFrame frame = makeOutput(job.b.surfaceFormat(), width, height);

        totalMs.fetch_add(double(timer.nsecsElapsed()) / 1000000.0);
        timed.fetch_add(1);
        if (!frame.isValid()) {
            dropped.fetch_add(1);
            continue;
        }
        quint64 const token = job.token;
        korvel::postQueued(owner, [owner, runNumber, token, frame = std::move(frame)] {
            owner->deliver(runNumber, token, frame);
        });
    }
}

QVideoFrame FrameGen::Impl::makeOutput(QVideoFrameFormat const& b, int width, int height)
{
    bool const rgbx = b.pixelFormat() == QVideoFrameFormat::Format_RGBX8888;
    QVideoFrameFormat format(QSize(width, height),
                             rgbx ? QVideoFrameFormat::Format_RGBX8888 : QVideoFrameFormat::Format_YUV420P);
    format.setColorSpace(b.colorSpace());
    format.setColorRange(b.colorRange());
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    bool written = true;
    if (rgbx) {
        uchar* row = frame.bits(0);
        int const stride = frame.bytesPerLine(0);
        std::uint8_t const* in = rgbOut.data();
        for (int y = 0; y < height; ++y, row += stride) {
            uchar* px = row;
            for (int x = 0; x < width; ++x, px += 4, in += 3) {
                px[0] = in[0];
                px[1] = in[1];
                px[2] = in[2];
                px[3] = 255;
            }
        }
    } else {
        outScaler = sws_getCachedContext(outScaler, width, height, AV_PIX_FMT_RGB24, width, height,
                                         AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (outScaler) {
            setYuvSide(outScaler, format, false);
            uint8_t const* const src[4] = {rgbOut.data(), nullptr, nullptr, nullptr};
            int const srcStrides[4] = {width * 3, 0, 0, 0};
            uint8_t* const planes[4] = {frame.bits(0), frame.bits(1), frame.bits(2), nullptr};
            int const strides[4] = {frame.bytesPerLine(0), frame.bytesPerLine(1), frame.bytesPerLine(2), 0};
            sws_scale(outScaler, src, srcStrides, 0, height, planes, strides);
        } else {
            written = false;
        }
    }
    frame.unmap();
    return written ? frame : QVideoFrame();
}
