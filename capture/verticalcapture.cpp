#include "capture/verticalcapture.h"

#include "capture/dasminrecorder.h"
#include "capture/exportcapture.h"
#include "capture/exportcapture_convert.h"
#include "capture/nativewindow.h"

#include "capture/stored_setting.h"
#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#endif

extern "C" {
#include <libavutil/frame.h>
}

namespace {

char const* onOff(bool on) { return on ? "on" : "off"; }

QString native(QString const& path) { return QDir::toNativeSeparators(path); }

// A placement text: the numbers separated by commas, each with exactly four
// decimals (QString::number never uses the C locale's separator).
QString placementText(std::initializer_list<double> values)
{
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'f', 4);
    return parts.join(QLatin1Char(','));
}

// The first `count` numbers of a placement text; false when it has fewer
// parts or one of them is no number.
bool parsePlacement(QString const& text, int count, double* out)
{
    QStringList const parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() < count)
        return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

VerticalCapture::VerticalCapture(korvel::BackendRegistry const* registry, korvel::WindowSystem* windowSystem,
                                 ExportCapture* capture, AttachedGame attachedGame, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_windowSystem(windowSystem)
    , m_capture(capture)
    , m_attachedGame(std::move(attachedGame))
    , m_recorder(std::make_unique<DasminRecorder>(nullptr, false))
    , m_scaler(std::make_unique<exportcap::Nv12Scaler>())
{
    QSettings s;
    m_layout = std::clamp(s.value(QStringLiteral("vertical/layout"), 1).toInt(), 0, kLayoutCount - 1);
    m_cropX = std::clamp(s.value(QStringLiteral("vertical/crop_x"), 0.5).toDouble(), 0.0, 1.0);
    m_chat = s.value(QStringLiteral("vertical/chat"), false).toBool();
    m_showCam = s.value(QStringLiteral("vertical/show_cam"), true).toBool();
    loadPlacement();

    // The window draws fewer pictures than the file has slots where the
    // machine can't keep up, and the file takes each picture once: its key
    // frames go by time, 2 s apart.
    m_recorder->setKeyFramesByTime(true);

    m_pollTimer.setInterval(250);
    connect(&m_pollTimer, &QTimer::timeout, this, &VerticalCapture::poll);
    m_pollTimer.start();
    m_repeatTimer.setInterval(20);
    m_repeatTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_repeatTimer, &QTimer::timeout, this, &VerticalCapture::repeatIdle);

    connect(m_recorder.get(), &DasminRecorder::recordingChanged, this, &VerticalCapture::recordingChanged);
    connect(m_recorder.get(), &DasminRecorder::secondsChanged, this, &VerticalCapture::secondsChanged);
    connect(m_recorder.get(), &DasminRecorder::saved, this, &VerticalCapture::recordingSaved);
    connect(m_recorder.get(), &DasminRecorder::notice, this,
            [this](QString const& message, QString const&) { emit notice(message); });
    connect(m_recorder.get(), &DasminRecorder::failed, this, [this](QString const& message) {
        // The capture and the hold follow the pipeline's new state first.
        poll();
        emit failed(message);
    });
}

VerticalCapture::~VerticalCapture()
{
    shutdown();
    {
        std::lock_guard<std::mutex> pushing(m_pushMutex);
        av_frame_free(&m_held);
    }
    disconnect(m_recorder.get(), nullptr, this, nullptr);
    m_source.reset();
    m_recorder.reset();
}

bool VerticalCapture::recording() const { return m_recorder->isRecording(); }
bool VerticalCapture::busy() const { return m_recorder->isBusy(); }
int VerticalCapture::seconds() const { return m_recorder->seconds(); }
bool VerticalCapture::pipelineRunning() const { return m_recorder->videoSpec(nullptr, nullptr, nullptr); }

void VerticalCapture::setWindow(QQuickWindow* window) { m_window = window; }

// ---------------------------------------------------------------------------
// Settings and placements

QString VerticalCapture::key(char const* name, int layout)
{
    return QStringLiteral("vertical/%1_%2").arg(QLatin1String(name)).arg(layout);
}

void VerticalCapture::loadPlacement()
{
    QSettings s;
    double v[4] = {0, 0, 0, 0};
    if (parsePlacement(s.value(key("cam", m_layout)).toString(), 3, v) && v[2] > 0)
        m_cam = QRectF(v[0], v[1], v[2], 0);
    else
        m_cam = QRectF(0, 0, 0, 0);
    if (parsePlacement(s.value(key("chat", m_layout)).toString(), 4, v) && v[2] > 0)
        m_chatArea = QRectF(v[0], v[1], v[2], v[3]);
    else
        m_chatArea = QRectF(0, 0, 0, 0);
}

void VerticalCapture::setLayout(int layout)
{
    layout = std::clamp(layout, 0, kLayoutCount - 1);
    if (!korvel::storeChanged(m_layout, layout, QStringLiteral("vertical/layout")))
        return;
    loadPlacement();
    emit optionsChanged();
}

void VerticalCapture::setCropX(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    if (std::abs(x - m_cropX) < 1e-4)
        return;
    m_cropX = x;
    QSettings().setValue(QStringLiteral("vertical/crop_x"), m_cropX);
    emit optionsChanged();
}

void VerticalCapture::setChat(bool on)
{
    if (korvel::storeChanged(m_chat, on, QStringLiteral("vertical/chat")))
        emit optionsChanged();
}

void VerticalCapture::setShowCam(bool on)
{
    if (korvel::storeChanged(m_showCam, on, QStringLiteral("vertical/show_cam")))
        emit optionsChanged();
}

void VerticalCapture::setCam(double x, double y, double w)
{
    QSettings s;
    if (w <= 0) {
        m_cam = QRectF(0, 0, 0, 0);
        s.remove(key("cam", m_layout));
    } else {
        w = std::clamp(w, 0.08, 1.0);
        y = std::clamp(y, -0.2, 0.95);
        // At least half of the facecam stays inside the picture.
        x = std::min(std::max(x, -w / 2), 1 - w / 2);
        m_cam = QRectF(x, y, w, 0);
        s.setValue(key("cam", m_layout), placementText({x, y, w}));
    }
    emit optionsChanged();
}

void VerticalCapture::setChatArea(double x, double y, double w, double h)
{
    QSettings s;
    if (w <= 0 || h <= 0) {
        m_chatArea = QRectF(0, 0, 0, 0);
        s.remove(key("chat", m_layout));
    } else {
        w = std::clamp(w, 0.15, 1.0);
        h = std::clamp(h, 0.1, 0.9);
        x = std::clamp(x, 0.0, 1 - w);
        y = std::clamp(y, 0.0, 1 - h);
        m_chatArea = QRectF(x, y, w, h);
        s.setValue(key("chat", m_layout), placementText({x, y, w, h}));
    }
    emit optionsChanged();
}

// ---------------------------------------------------------------------------
// The capture

bool VerticalCapture::ensureCapture(QString* error)
{
    unsigned pid = 0;
    int width = 0;
    int height = 0;
    std::string id;
    if (!m_attachedGame || !m_attachedGame(&pid, &width, &height, &id) || width < 16 || height < 16) {
        *error = tr("Attach to a game first.");
        return false;
    }
    if (!m_window || !m_windowSystem || !m_registry) {
        *error = tr("The vertical view isn't ready yet.");
        return false;
    }
    if (m_source)
        return true;

    if (qEnvironmentVariableIsSet("KORVEL_VERTICAL_ONSCREEN")) {
        qreal r = m_window->devicePixelRatio();
        if (r <= 0)
            r = 1;
        m_window->setGeometry(40, 40, int(kWidth / r), int(kHeight / r));
        m_window->show();
    } else {
        // The native window gets its size and its place beyond the desktop's
        // edge before it is mapped, so it never appears on the desktop.
        void* const handle = korvel::capture::readyNativeWindow(m_window);
        m_windowSystem->place_offscreen(handle, kWidth, kHeight);
        m_window->show();
    }
    // The window is mapped before the source (on a connection of its own)
    // looks at it.
    korvel::capture::syncWithWindowServer();

    std::unique_ptr<korvel::CaptureSource> source = m_registry->make_capture("wgc");
    if (!source) {
        m_window->hide();
        *error = tr("Window capture isn't available on this PC (needs %1).")
                     .arg(QString::fromUtf8(korvel::platform::platform_texts().window_capture_requirement));
        return false;
    }
    korvel::CaptureTarget target;
    target.kind = 0;
    target.id = QString::number(quintptr(m_window->winId()), 16).toStdString();
    korvel::CaptureCallbacks callbacks;
    callbacks.frame = [this](korvel::VideoFrame const& frame) { onFrame(frame); };
    korvel::CaptureOptions options;
    options.capture_cursor = false;
    options.client_only = true;
    options.allow_hdr = false;
    options.repeat_us = 0;

    m_arrival.lastArrival = 0;
    m_framesSinceStart = 0;
    m_lastPushUs.store(0);
    m_settleUntil.store(DasminRecorder::nowUs() + exportcap::kWindowSettleUs);
    if (!source->start(target, std::move(callbacks), options)) {
        m_window->hide();
        *error = tr("Couldn't start capturing the vertical view.");
        return false;
    }
    m_source = std::move(source);
    m_repeatTimer.start();
    startSlotClock();
    m_loggedFailure.clear();
    qInfo("vertical: capture window (%s) %dx%d \u00b7 layout %d \u00b7 crop %.2f \u00b7 chat %s \u00b7 cam %s \u00b7 "
          "window %s %dx%d logical",
          korvel::platform::platform_texts().window_capture, kWidth, kHeight, m_layout, m_cropX, onOff(m_chat), onOff(m_showCam),
          m_window->isExposed() ? "exposed" : "not exposed", m_window->width(), m_window->height());
    emit activeChanged();
    return true;
}

void VerticalCapture::releaseCapture()
{
    if (!m_source)
        return;
    m_repeatTimer.stop();
    stopSlotClock();
    // No frame callback runs once the source has stopped.
    m_source->stop();
    m_source.reset();
    {
        std::lock_guard<std::mutex> pushing(m_pushMutex);
        av_frame_free(&m_held);
        // The next capture's slots are counted from its own first.
        m_lastSlot = 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_feedMutex);
        av_frame_free(&m_lastFrame);
    }
    if (m_window)
        m_window->hide();
    qInfo("vertical: capture released");
    emit activeChanged();
}

void VerticalCapture::poll()
{
    bool wanted = false;
    if (pipelineRunning()) {
        if (!m_source) {
            QString error;
            if (!ensureCapture(&error)) {
                // Tried again on every tick; the same reason is told once.
                if (error != m_loggedFailure) {
                    m_loggedFailure = error;
                    qWarning("vertical: %s", qUtf8Printable(error));
                }
            }
        }
        wanted = true;
    } else {
        m_loggedFailure.clear();
        releaseCapture();
    }
    if (wanted != m_verticalHold) {
        m_verticalHold = wanted;
        if (m_capture)
            m_capture->setVerticalHold(wanted);
    }
}

void VerticalCapture::toggleRecording()
{
    if (m_recorder->isRecording()) {
        m_recorder->stop();
        return;
    }
    if (m_recorder->isBusy())
        return;
    QString error;
    if (!ensureCapture(&error)) {
        emit failed(error);
        return;
    }
    DasminRecConfig config;
    config.width = kWidth;
    config.height = kHeight;
    config.fps = m_capture && m_capture->fps() > 0 ? m_capture->fps() : 60;
    config.hdr = false;

    QString const name = exportcap::verticalRecordingName(QDateTime::currentDateTime());
    QString const folder = m_capture ? m_capture->outputFolder() : QDir::homePath();
    QDir().mkpath(folder);
    config.path = QDir(folder).filePath(name);
    config.fallbackFolder = m_capture ? ExportCapture::fallbackFolder() : QString();
    qInfo("vertical record: %dx%d %d fps \u2192 %s", config.width, config.height, config.fps,
          qUtf8Printable(native(config.path)));
    if (m_recorder->start(config, &error)) {
        poll();
        return;
    }
    if (m_recorder->folderBlocked && m_capture) {
        QString const fallback = ExportCapture::fallbackFolder();
        QDir().mkpath(fallback);
        config.path = QDir(fallback).filePath(name);
        QString ignored;
        if (m_recorder->start(config, &ignored)) {
            emit notice(tr("Couldn't write to %1, so this recording goes to %2.").arg(native(folder), native(fallback)));
            poll();
            return;
        }
    }
    poll();
    emit failed(error);
}

void VerticalCapture::shutdown()
{
    m_pollTimer.stop();
    if (m_recorder)
        m_recorder->shutdown();
    releaseCapture();
    if (m_scaler)
        m_scaler->reset();
}

// ---------------------------------------------------------------------------
// The frame feed

void VerticalCapture::onFrame(korvel::VideoFrame const& frame) { onFrameAt(frame, DasminRecorder::nowUs()); }

void VerticalCapture::onFrameAt(korvel::VideoFrame const& frame, std::int64_t now)
{
    ++m_framesSinceStart;
    if (m_framesSinceStart <= 3) {
        qInfo("vertical frame #%d: api %d size %dx%d at %d,%d \u00b7 settle %s \u00b7 capturing %s", m_framesSinceStart,
              int(frame.storage), frame.width, frame.height, frame.x, frame.y,
              now < m_settleUntil.load() ? "waiting" : "ready", pipelineRunning() ? "yes" : "no");
    }
    // The window capture lends its pictures for the call only: in memory
    // here, as textures on Windows (read back before the conversion).
    if (!korvel::frame_usable(frame) || !gpuconv::FrameReadback::readable(frame)
        || frame.format != korvel::kFrameFormatBgra8)
        return;
    if (now < m_settleUntil.load())
        return;

    // The arrival average (an interval of 500 µs or less, or of 200 ms or
    // more, leaves it as it is).
    m_arrival.arrive(now);
    m_arrived.fetch_add(1);

    // Slots are claimed and filled one claim at a time, so the pipeline gets
    // them in order: an idle repeat of the last picture never takes a later
    // slot while this frame is still being converted for an earlier one.
    std::lock_guard<std::mutex> pushing(m_pushMutex);

    // The picture takes the slots of when it was taken (its arrival for a
    // source that gives no time): a frame held up on its way, on a busy
    // machine, keeps its place in the file.
    qint64 const taken = frame.time_us > 0 && frame.time_us <= now ? frame.time_us : now;
    int count = 0;
    qint64 firstSlot = taken;
    if (pipelineRunning()) {
        // A slot is open to a picture up to half the arrival interval before
        // it, and at least half the file's: the slot clock closes the one
        // before half an interval past its time, and a picture taken after
        // that must still reach the next.
        qint64 const span = std::max(qint64(m_arrival.arrivalEma.load(std::memory_order_relaxed)),
                                     m_recorder->videoIntervalUs());
        count = m_recorder->wantsVideoFramesNear(taken, span, &firstSlot, 3);
        m_used.fetch_add(count);
        if (m_statsFrom == 0) {
            m_statsFrom = now;
        } else if (now - m_statsFrom > 999999) {
            // What became of the slots of the last second: the window's new
            // pictures, the slots repeated for the raw taps on time (the slot
            // clock) or on the GUI thread's tick, the copies pushed just before
            // a picture for slots gone by, those let go, and the slots that
            // nothing filled.
            qInfo("vertical frames: arrived %d \u00b7 used %d \u00b7 held for the next slot %d \u00b7 repeated %d + %d "
                  "\u00b7 before a picture %d \u00b7 let go %d \u00b7 unfilled %d \u00b7 arrival ~%.1f ms",
                  m_arrived.load(), m_used.load(), m_heldPushed.exchange(0), m_clockRepeats.exchange(0),
                  m_tickRepeats.exchange(0), m_backfilled.exchange(0), m_letGo.exchange(0), m_missed.exchange(0),
                  m_arrival.arrivalEma.load(std::memory_order_relaxed) / 1000.0);
            m_statsFrom = now;
            m_arrived.store(0);
            m_used.store(0);
        }
    } else {
        m_statsFrom = 0;
    }
    if (count <= 0) {
        // Its slot is taken (or not yet near): kept for the next one, in
        // place of an older picture kept so. Nothing is kept while no
        // pipeline runs.
        if (AVFrame* out = pipelineRunning() ? convertFrame(frame) : nullptr) {
            av_frame_free(&m_held);
            m_held = out;
        }
        return;
    }
    // A newer picture than the one kept takes the slot.
    av_frame_free(&m_held);
    convertAndPush(frame, count, firstSlot, now);
}

void VerticalCapture::notePushedSlot(std::int64_t slot, std::int64_t interval)
{
    if (m_lastSlot > 0 && interval > 0 && slot > m_lastSlot + interval + interval / 2)
        m_missed.fetch_add(int((slot - m_lastSlot + interval / 2) / interval) - 1);
    m_lastSlot = slot;
}

AVFrame* VerticalCapture::convertFrame(korvel::VideoFrame const& frame)
{
    int width = 0;
    int height = 0;
    if (!m_recorder->videoSpec(&width, &height, nullptr))
        return nullptr;
    AVFrame* out = exportcap::allocNv12Frame(width, height);
    if (!out)
        return nullptr;
    // The window draws the crop and the layout itself: the whole picture is
    // stretched to the pipeline's size.
    gpuconv::FrameReadback::Pixels pixels;
    bool const converted = m_readback.read(frame, &pixels)
        && m_scaler->convert(pixels.data, pixels.stride, pixels.width, pixels.height, out);
    m_readback.release();
    if (!converted)
        av_frame_free(&out);
    return out;
}

void VerticalCapture::convertAndPush(korvel::VideoFrame const& frame, int count, std::int64_t firstSlot,
                                     std::int64_t now)
{
    if (AVFrame* out = convertFrame(frame))
        pushPicture(out, count, firstSlot, now);
}

void VerticalCapture::pushPicture(AVFrame* out, int count, std::int64_t firstSlot, std::int64_t now)
{
    qint64 const interval = m_recorder->videoIntervalUs();
    std::vector<AVFrame*> copies;
    for (int k = 1; k < count; ++k) {
        if (AVFrame* copy = av_frame_clone(out))
            copies.push_back(copy);
        else
            copies.push_back(nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(m_feedMutex);
        av_frame_free(&m_lastFrame);
        m_lastFrame = av_frame_clone(out);
    }
    m_lastPushUs.store(now);
    // The picture's own slot is the last, the one nearest to it; the slots
    // before it, which the window drew nothing new for, get copies for the
    // raw taps only. The file keeps the picture before until this one: its
    // frames follow what the window drew, each on the file's constant-rate
    // grid, instead of encoding a repeat (and showing this picture early)
    // wherever the machine draws fewer pictures than the file has slots.
    // At most four copies go before it: the recorder's queue holds six, and
    // the picture, pushed last, must still find room after a long gap.
    // (The slot clock fills such slots on time; copies go here only when
    // it was held up.)
    int const skipped = std::max(0, count - 1 - 4);
    for (int k = 0; k < skipped; ++k)
        av_frame_free(&copies[std::size_t(k)]);
    m_letGo.fetch_add(skipped);
    for (int k = skipped; k + 1 < count; ++k) {
        if (AVFrame* copy = copies[std::size_t(k)]) {
            notePushedSlot(firstSlot + k * interval, interval);
            m_recorder->pushVideoFrame(copy, firstSlot + k * interval, true);
            m_backfilled.fetch_add(1);
        }
    }
    notePushedSlot(firstSlot + (count - 1) * interval, interval);
    m_recorder->pushVideoFrame(out, firstSlot + (count - 1) * interval);
}

bool VerticalCapture::pushHeld(int count, std::int64_t firstSlot, std::int64_t now)
{
    if (!m_held)
        return false;
    m_used.fetch_add(count);
    m_heldPushed.fetch_add(1);
    pushPicture(std::exchange(m_held, nullptr), count, firstSlot, now);
    return true;
}

bool VerticalCapture::pushRepeats(int count, std::int64_t firstSlot, std::int64_t now)
{
    qint64 const interval = m_recorder->videoIntervalUs();
    std::lock_guard<std::mutex> lock(m_feedMutex);
    if (!m_lastFrame)
        return false;
    // For the raw taps only: the file shows the last picture until a new one.
    for (int k = 0; k < count; ++k) {
        if (AVFrame* copy = av_frame_clone(m_lastFrame)) {
            notePushedSlot(firstSlot + k * interval, interval);
            m_recorder->pushVideoFrame(copy, firstSlot + k * interval, true);
        }
    }
    m_used.fetch_add(count);
    m_lastPushUs.store(now);
    return true;
}

void VerticalCapture::repeatIdle() { repeatIdleAt(DasminRecorder::nowUs()); }

void VerticalCapture::repeatIdleAt(std::int64_t now)
{
    if (!m_source || !pipelineRunning())
        return;
    std::int64_t const last = m_lastPushUs.load();
    if (!exportcap::windowRedrawDue(now, m_settleUntil.load(), last))
        return;
    // update() rather than requestUpdate(): it makes the scene draw even
    // when nothing in it changed.
    if (m_window)
        m_window->update();
    if (last == 0)
        return;
    // A frame being converted now fills the due slots itself.
    std::unique_lock<std::mutex> pushing(m_pushMutex, std::try_to_lock);
    if (!pushing.owns_lock())
        return;
    qint64 firstSlot = now;
    int const count = m_recorder->wantsVideoFramesNear(now, 16667, &firstSlot, 3);
    if (count <= 0)
        return;
    if (!pushHeld(count, firstSlot, now) && pushRepeats(count, firstSlot, now))
        m_tickRepeats.fetch_add(count);
}

// ---------------------------------------------------------------------------
// The slot clock

void VerticalCapture::startSlotClock()
{
    if (m_slotClock.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_clockMutex);
        m_clockStop = false;
    }
    m_slotClock = std::thread([this] {
#ifdef __linux__
        pthread_setname_np(pthread_self(), "vertical-slots");
#endif
        slotClockRun();
    });
}

void VerticalCapture::stopSlotClock()
{
    if (!m_slotClock.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_clockMutex);
        m_clockStop = true;
    }
    m_clockWake.notify_all();
    m_slotClock.join();
}

void VerticalCapture::slotClockRun()
{
    using namespace std::chrono;
    std::unique_lock<std::mutex> lock(m_clockMutex);
    while (!m_clockStop) {
        lock.unlock();
        std::int64_t const next = slotClockAt(DasminRecorder::nowUs());
        lock.lock();
        if (m_clockStop)
            break;
        // nowUs() reads the steady clock.
        m_clockWake.wait_until(lock, steady_clock::time_point(microseconds(next)), [this] { return m_clockStop; });
    }
}

std::int64_t VerticalCapture::slotClockAt(std::int64_t now)
{
    qint64 due = 0;
    qint64 interval = 0;
    if (!m_recorder->nextVideoSlot(&due, &interval) || interval <= 0)
        return now + 20000;
    // Half an interval after its time the slot is the window's no longer: a
    // picture arriving later is nearer to the next one, and takes it (see
    // onFrameAt). Closed any sooner, the slots were lost to a window that
    // draws on a clock of its own at the file's rate: its pictures came a
    // little after the slot had been repeated and too long before the next
    // one, and all of them went unused while the two clocks stayed so (a
    // 9:16 file of a 60 fps game then had 16 to 33 distinct pictures a
    // second, by how the clocks happened to lie).
    qint64 const grace = interval / 2;
    if (now < due + grace)
        return due + grace;
    if (now >= m_settleUntil.load()) {
        // Waits for a picture being converted, which then takes the slot.
        std::lock_guard<std::mutex> pushing(m_pushMutex);
        qint64 firstSlot = 0;
        // Nothing to push before the first picture.
        int const count = m_held || m_lastPushUs.load() != 0
            ? m_recorder->wantsVideoFramesNear(now - grace, 0, &firstSlot, 3)
            : 0;
        if (count > 0 && !pushHeld(count, firstSlot, now) && pushRepeats(count, firstSlot, now))
            m_clockRepeats.fetch_add(count);
    }
    if (!m_recorder->nextVideoSlot(&due, &interval) || interval <= 0)
        return now + 20000;
    // Slots still due (no picture yet to repeat, or the settle time) are
    // looked at again an interval on, not at once.
    return std::max(due + grace, now + interval / 2);
}
