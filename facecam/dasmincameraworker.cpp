#include "facecam/dasmincameraworker.h"

#include "facecam/dasmincamera_input.h"
#include "facecam/dasmincamera_inspector.h"
#include "platform/camera_devices.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibrary>
#include <QSet>
#include <QVideoFrameFormat>

#include <chrono>
#include <condition_variable>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/version_major.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

Q_LOGGING_CATEGORY(dasminCamCategory, "dasmin.camera", QtDebugMsg)

QLoggingCategory const& dasminCam() { return dasminCamCategory(); }

// The process-wide record of the workers; never destroyed, so that workers
// abandoned at exit still find it. Standard locks, whose waits the thread
// sanitizer follows.
struct CamRegistry {
    std::mutex mutex;
    std::condition_variable workersChanged;
    QSet<DasminCameraWorker*> liveWorkers;
    QHash<QString, int> closingCount;
};

namespace {

CamRegistry& camRegistry()
{
    static CamRegistry* const registry = new CamRegistry;
    return *registry;
}

constexpr int kCloseWaitSliceMs = 50;
constexpr qint64 kProbeDeadlineMs = 10000;
constexpr unsigned long kNoPacketSleepMs = 4;

DasminCameraInput* g_input = nullptr;

QString ffmpegError(int code)
{
    char text[64] = {};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

QString userReason(char const* text) { return QCoreApplication::translate("DasminCamera", text); }

// FFmpeg's device layer, which holds the camera input formats, is loaded
// when the first camera opens rather than with the program: it brings about
// seventy libraries of its own (the filters and the players' outputs) that
// every start would otherwise load and link. Once loaded it stays, with its
// formats registered. A failure is logged once; the input format is then
// missing and the open fails as in a build without it.
void registerDevices()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
#ifdef Q_OS_WIN
        QLibrary library(QStringLiteral("avdevice-%1").arg(LIBAVDEVICE_VERSION_MAJOR));
#else
        QLibrary library(QStringLiteral("avdevice"), LIBAVDEVICE_VERSION_MAJOR);
#endif
        using RegisterAll = void (*)();
        auto const registerAll = reinterpret_cast<RegisterAll>(library.resolve("avdevice_register_all"));
        if (!registerAll) {
            qCWarning(dasminCam()) << "camera input formats not available:" << library.errorString();
            return;
        }
        registerAll();
    });
}

} // namespace

// ---- The device calls ------------------------------------------------------

std::optional<std::string> DasminCameraInput::url(std::string const& name)
{
    return korvel::platform::camera::urlForName(name);
}

int DasminCameraInput::open(AVFormatContext** ctx, char const* url, AVInputFormat const* format, AVDictionary** options)
{
    return avformat_open_input(ctx, url, format, options);
}

int DasminCameraInput::findStreamInfo(AVFormatContext* ctx) { return avformat_find_stream_info(ctx, nullptr); }

int DasminCameraInput::readFrame(AVFormatContext* ctx, AVPacket* packet) { return av_read_frame(ctx, packet); }

void DasminCameraInput::close(AVFormatContext** ctx) { avformat_close_input(ctx); }

DasminCameraInput& DasminCameraInput::system()
{
    static DasminCameraInput input;
    return input;
}

void dasmin_camera_inspector::setInput(DasminCameraInput* input) { g_input = input; }

// ---- The worker ------------------------------------------------------------

int dasmin_interrupt_cb(void* opaque)
{
    if (!opaque)
        return 0;
    return static_cast<DasminCameraWorker*>(opaque)->interruptNow();
}

DasminCameraWorker::DasminCameraWorker(QString deviceName)
    : m_deviceName(std::move(deviceName)), m_input(g_input ? *g_input : DasminCameraInput::system())
{
    CamRegistry& registry = camRegistry();
    std::lock_guard<std::mutex> const locker(registry.mutex);
    registry.liveWorkers.insert(this);
}

DasminCameraWorker::~DasminCameraWorker()
{
    // A worker deleted without having run leaves the registry here, so that
    // nobody waits for it.
    bool left = false;
    {
        std::lock_guard<std::mutex> const locker(camRegistry().mutex);
        left = m_leftRegistry;
    }
    if (!left)
        leaveRegistry();
}

void DasminCameraWorker::requestStop()
{
    CamRegistry& registry = camRegistry();
    std::lock_guard<std::mutex> const locker(registry.mutex);
    requestStopLocked();
    registry.workersChanged.notify_all();
}

void DasminCameraWorker::requestStopLocked()
{
    m_stopRequested.store(1);
    if (!m_leftRegistry && !m_countedClosing) {
        m_countedClosing = true;
        ++camRegistry().closingCount[m_deviceName];
    }
}

int DasminCameraWorker::interruptNow()
{
    if (m_stopRequested.load() != 0)
        return 1;
    qint64 const deadline = m_deadlineMs.load();
    if (deadline >= 0 && m_clock.elapsed() > deadline)
        return 1;
    if (m_probing.load() != 0)
        QThread::msleep(1);
    return 0;
}

int DasminCameraWorker::openInput(AVFormatContext** ctx, bool hint, QString* error)
{
    char const* const formatName = korvel::platform::camera::inputFormat();
    AVInputFormat const* const format = av_find_input_format(formatName);
    if (!format) {
        *error = QStringLiteral("%1 input not available in this ffmpeg build").arg(QLatin1String(formatName));
        return AVERROR_DEMUXER_NOT_FOUND;
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        *error = QStringLiteral("out of memory");
        return AVERROR(ENOMEM);
    }
    context->flags |= AVFMT_FLAG_NONBLOCK;
    context->interrupt_callback.callback = &dasmin_interrupt_cb;
    context->interrupt_callback.opaque = this;

    AVDictionary* options = nullptr;
    for (auto const& [key, value] : korvel::platform::camera::openOptions(hint))
        av_dict_set(&options, key.c_str(), value.c_str(), 0);

    // A name that no device carries now fails like a device that does not
    // open.
    std::optional<std::string> const url = m_input.url(m_deviceName.toStdString());
    int result = AVERROR(ENOENT);
    if (url) {
        result = m_input.open(&context, url->c_str(), format, &options);
    } else {
        avformat_free_context(context);
        context = nullptr;
    }
    av_dict_free(&options);
    if (result < 0) {
        *error = QStringLiteral("cannot open \"%1\"%2: %3")
                     .arg(m_deviceName, hint ? QStringLiteral(" (1280x720@30)") : QString(), ffmpegError(result));
        *ctx = nullptr;
        return result;
    }
    *ctx = context;
    return 0;
}

void DasminCameraWorker::run()
{
    m_clock.start();
    QString const busy = userReason("Camera is busy or not responding — try replugging it");

    // A stopped worker of the same device may still hold it.
    {
        CamRegistry& registry = camRegistry();
        std::unique_lock<std::mutex> locker(registry.mutex);
        bool waited = false;
        while (registry.closingCount.value(m_deviceName) >= 1 && m_stopRequested.load() == 0) {
            if (!waited)
                qCInfo(dasminCam()) << "waiting for the previous close of" << m_deviceName;
            waited = true;
            registry.workersChanged.wait_for(locker, std::chrono::milliseconds(kCloseWaitSliceMs));
        }
        if (waited)
            qCInfo(dasminCam()) << "previous close done after" << m_clock.elapsed() << "ms";
    }
    if (m_stopRequested.load() != 0) {
        emit closed();
        leaveRegistry();
        return;
    }

    registerDevices();

    AVFormatContext* ctx = nullptr;
    QString detail;
    if (openInput(&ctx, true, &detail) < 0 && m_stopRequested.load() == 0) {
        qCInfo(dasminCam()) << "camera open with 720p30 hint failed, retrying with the device default:" << detail;
        openInput(&ctx, false, &detail);
    }
    if (!ctx) {
        if (m_stopRequested.load() == 0) {
            qCWarning(dasminCam()) << "camera open failed:" << detail;
            emit failed(busy, detail);
        }
        emit closed();
        leaveRegistry();
        return;
    }

    AVCodecContext* decoder = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool decoderOpened = false;

    // A failure up to the read loop, while not asked to stop.
    auto fail = [&](QString const& user, QString const& text) {
        if (m_stopRequested.load() != 0)
            return;
        qCWarning(dasminCam()) << "camera open failed:" << text;
        emit failed(user, text);
    };

    [&] {
        m_deadlineMs.store(m_clock.elapsed() + kProbeDeadlineMs);
        m_probing.store(1);
        int const probe = m_input.findStreamInfo(ctx);
        m_probing.store(0);
        m_deadlineMs.store(-1);
        if (probe < 0) {
            fail(busy, QStringLiteral("no stream info for \"%1\": %2").arg(m_deviceName, ffmpegError(probe)));
            return;
        }
        int streamIndex = -1;
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                streamIndex = int(i);
                break;
            }
        }
        if (streamIndex < 0) {
            fail(busy, QStringLiteral("no video stream on \"%1\"").arg(m_deviceName));
            return;
        }
        AVCodecParameters const* const params = ctx->streams[streamIndex]->codecpar;
        QString const unsupported = userReason("This camera's video format is not supported");
        AVCodec const* const codec = avcodec_find_decoder(params->codec_id);
        if (!codec) {
            fail(unsupported, QStringLiteral("no decoder for camera format of \"%1\" (codec id %2)")
                                  .arg(m_deviceName)
                                  .arg(int(params->codec_id)));
            return;
        }
        decoder = avcodec_alloc_context3(codec);
        if (!decoder || avcodec_parameters_to_context(decoder, params) < 0) {
            fail(busy, QStringLiteral("cannot set up decoder for \"%1\"").arg(m_deviceName));
            return;
        }
        decoder->thread_count = 2;
        if (int const rc = avcodec_open2(decoder, codec, nullptr); rc < 0) {
            fail(unsupported, QStringLiteral("cannot open decoder for \"%1\": %2").arg(m_deviceName, ffmpegError(rc)));
            return;
        }
        decoderOpened = true;
        qCInfo(dasminCam()) << "camera opened:" << m_deviceName << params->width << "x" << params->height << "codec"
                            << codec->name << "in" << m_clock.elapsed() << "ms";
        emit opened(params->width, params->height, QString::fromLatin1(codec->name));

        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame) {
            fail(busy, QStringLiteral("out of memory"));
            return;
        }

        while (m_stopRequested.load() == 0) {
            int const rc = m_input.readFrame(ctx, packet);
            if (rc == AVERROR(EAGAIN)) {
                QThread::msleep(kNoPacketSleepMs);
                continue;
            }
            if (rc < 0) {
                if (m_stopRequested.load() == 0) {
                    QString const text = ffmpegError(rc);
                    qCWarning(dasminCam()) << "camera read failed:" << m_deviceName << text;
                    emit failed(userReason("The camera stopped sending video — try replugging it"),
                                QStringLiteral("read error on \"%1\": %2").arg(m_deviceName, text));
                }
                return;
            }
            if (packet->stream_index != streamIndex) {
                av_packet_unref(packet);
                continue;
            }
            int const sent = avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            if (sent < 0)
                continue;
            while (m_stopRequested.load() == 0 && avcodec_receive_frame(decoder, frame) == 0) {
                int const width = frame->width;
                int const height = frame->height;
                if (width > 0 && height > 0) {
                    scaler = sws_getCachedContext(scaler, width, height, AVPixelFormat(frame->format), width, height,
                                                  AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                    if (scaler) {
                        QVideoFrame out(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_RGBA8888));
                        if (out.map(QVideoFrame::WriteOnly)) {
                            uint8_t* const planes[4] = {out.bits(0), nullptr, nullptr, nullptr};
                            int const strides[4] = {out.bytesPerLine(0), 0, 0, 0};
                            sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
                            out.unmap();
                            emit frameCaptured(out);
                        }
                    }
                }
                av_frame_unref(frame);
            }
        }
    }();

    // Cleanup of every way out after the open.
    QElapsedTimer closing;
    closing.start();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    m_input.close(&ctx);
    if (decoderOpened)
        qCInfo(dasminCam()) << "camera closed:" << m_deviceName << "(close took" << closing.elapsed() << "ms)";
    emit closed();
    leaveRegistry();
}

void DasminCameraWorker::leaveRegistry()
{
    CamRegistry& registry = camRegistry();
    std::lock_guard<std::mutex> const locker(registry.mutex);
    m_leftRegistry = true;
    registry.liveWorkers.remove(this);
    if (m_countedClosing) {
        m_countedClosing = false;
        auto it = registry.closingCount.find(m_deviceName);
        if (it != registry.closingCount.end() && --it.value() <= 0)
            registry.closingCount.erase(it);
    }
    registry.workersChanged.notify_all();
}

bool DasminCameraWorker::stopAllAndWait(int ms)
{
    CamRegistry& registry = camRegistry();
    std::unique_lock<std::mutex> locker(registry.mutex);
    for (DasminCameraWorker* const worker : std::as_const(registry.liveWorkers))
        worker->requestStopLocked();
    registry.workersChanged.notify_all();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    registry.workersChanged.wait_until(locker, deadline, [&] { return registry.liveWorkers.isEmpty(); });
    return registry.liveWorkers.isEmpty();
}

void dasminCamPostRoutine()
{
    if (!DasminCameraWorker::stopAllAndWait(4000))
        qCWarning(dasminCam()) << "camera worker still closing at exit after" << 4000
                               << "ms — the device may need replugging";
}

int dasmin_camera_inspector::liveWorkers()
{
    CamRegistry& registry = camRegistry();
    std::lock_guard<std::mutex> const locker(registry.mutex);
    return int(registry.liveWorkers.size());
}
