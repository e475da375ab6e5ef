#include "facecam/dasmincamera.h"

#include "capture/handoff.h"
#include "facecam/dasmincameraworker.h"
#include "platform/camera_devices.h"

#include <QCoreApplication>
#include <QDir>

#include <mutex>

namespace {

constexpr int kWatchdogMs = 500;
constexpr qint64 kNoVideoMs = 3000;

bool post_routine_added = false;

QString reason(char const* text) { return QCoreApplication::translate("DasminCamera", text); }

} // namespace

using namespace dasmin_camera_state;

struct DasminCamera::Link {
    std::mutex lock;
    DasminCamera* camera = nullptr;

    // Runs `call` on the element's thread, unless the element has let the
    // worker go.
    template <typename Call>
    void post(Call&& call)
    {
        std::lock_guard<std::mutex> const locker(lock);
        if (camera) {
            DasminCamera* const target = camera;
            korvel::postQueued(target, [target, call = std::forward<Call>(call)] { call(target); });
        }
    }
    void cut()
    {
        std::lock_guard<std::mutex> const locker(lock);
        camera = nullptr;
    }
};

DasminCamera::DasminCamera(QObject* parent) : QObject(parent)
{
    if (!post_routine_added && QCoreApplication::instance()) {
        qAddPostRoutine(dasminCamPostRoutine);
        post_routine_added = true;
    }
    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(kWatchdogMs);
    connect(m_watchdog, &QTimer::timeout, this, &DasminCamera::onWatchdog);
    m_devices = enumerateDirectShowDevices();
}

DasminCamera::~DasminCamera()
{
    ++m_generation;
    releaseWorker();
}

void DasminCamera::setDeviceName(QString const& name)
{
    if (name == m_deviceName)
        return;
    m_deviceName = name;
    emit deviceNameChanged();
    restart();
}

void DasminCamera::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    emit activeChanged();
    restart();
}

void DasminCamera::setVideoSink(QVideoSink* sink)
{
    if (m_videoSink == sink)
        return;
    m_videoSink = sink;
    emit videoSinkChanged();
}

QString DasminCamera::fakeSource() const { return qEnvironmentVariable("DASMIN_FAKE_CAM"); }

QUrl DasminCamera::fakeSourceUrl() const
{
    QString const path = fakeSource();
    if (path.isEmpty())
        return {};
    return QUrl::fromLocalFile(QDir::fromNativeSeparators(path));
}

QString DasminCamera::appDir() const { return QCoreApplication::applicationDirPath(); }

bool DasminCamera::forceQtBackend() const
{
    return qEnvironmentVariable("DASMIN_CAM_BACKEND").compare(QLatin1String("qt"), Qt::CaseInsensitive) == 0;
}

void DasminCamera::restart()
{
    stopWorker();
    if (m_framesReceived != 0 || m_framesReported != 0) {
        m_framesReceived = 0;
        m_framesReported = 0;
        emit framesReceivedChanged();
    }
    if (!m_active || m_deviceName.isEmpty()) {
        setState(QLatin1String(kIdle), QString());
        return;
    }
    if (!m_error.isEmpty()) {
        m_error.clear();
        emit errorChanged();
    }
    setState(QLatin1String(kOpening), QString());
    quint64 const g = ++m_generation;

    auto* const worker = new DasminCameraWorker(m_deviceName);
    auto link = std::make_shared<Link>();
    link->camera = this;
    m_link = link;
    qRegisterMetaType<QVideoFrame>();
    // The reports are posted from the worker's thread as it emits them.
    connect(
        worker, &DasminCameraWorker::opened, worker,
        [link, g](int, int, QString const&) { link->post([g](DasminCamera* c) { c->onOpened(g); }); },
        Qt::DirectConnection);
    connect(
        worker, &DasminCameraWorker::frameCaptured, worker,
        [link, g](QVideoFrame const& frame) {
            link->post([g, frame](DasminCamera* c) { c->onFrame(g, frame); });
        },
        Qt::DirectConnection);
    connect(
        worker, &DasminCameraWorker::failed, worker,
        [link, g](QString const& user, QString const& detail) {
            link->post([g, user, detail](DasminCamera* c) { c->onFailed(g, user, detail); });
        },
        Qt::DirectConnection);
    connect(
        worker, &DasminCameraWorker::closed, worker,
        [link, g] { link->post([g](DasminCamera* c) { c->onClosed(g); }); }, Qt::DirectConnection);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);

    m_currentWorker = worker;
    m_openClock.start();
    m_lastFrameClock.invalidate();
    m_watchdog->start();
    worker->start(QThread::InheritPriority);
}

void DasminCamera::releaseWorker()
{
    if (m_link) {
        m_link->cut();
        m_link.reset();
    }
    if (DasminCameraWorker* const worker = m_currentWorker.data()) {
        disconnect(worker, &DasminCameraWorker::opened, nullptr, nullptr);
        disconnect(worker, &DasminCameraWorker::frameCaptured, nullptr, nullptr);
        disconnect(worker, &DasminCameraWorker::failed, nullptr, nullptr);
        disconnect(worker, &DasminCameraWorker::closed, nullptr, nullptr);
        worker->requestStop();
    }
    m_currentWorker.clear();
}

void DasminCamera::stopWorker()
{
    ++m_generation;
    m_watchdog->stop();
    releaseWorker();
    setRunning(false);
}

void DasminCamera::setState(QString const& state, QString const& errorString)
{
    if (state == m_state && errorString == m_errorString)
        return;
    m_state = state;
    m_errorString = errorString;
    emit stateChanged();
}

void DasminCamera::setRunning(bool on)
{
    if (on == m_running)
        return;
    m_running = on;
    emit runningChanged();
}

void DasminCamera::onOpened(quint64 generation)
{
    if (generation != m_generation)
        return;
    setRunning(true);
}

void DasminCamera::onFrame(quint64 generation, QVideoFrame const& frame)
{
    if (generation != m_generation)
        return;
    ++m_framesReceived;
    m_lastFrameClock.restart();
    if (m_state != QLatin1String(kLive))
        setState(QLatin1String(kLive), QString());
    if (m_framesReceived == 1) {
        m_framesReported = 1;
        emit framesReceivedChanged();
    }
    if (QVideoSink* const sink = m_videoSink.data())
        sink->setVideoFrame(frame);
    emit frameReady(frame);
}

void DasminCamera::onFailed(quint64 generation, QString const& userMessage, QString const& detail)
{
    if (generation != m_generation)
        return;
    m_error = detail;
    emit errorChanged();
    setState(QLatin1String(kError), userMessage);
}

void DasminCamera::onClosed(quint64 generation)
{
    if (generation != m_generation)
        return;
    if (m_link) {
        m_link->cut();
        m_link.reset();
    }
    m_currentWorker.clear();
    m_watchdog->stop();
    setRunning(false);
    if (m_state != QLatin1String(kError))
        setState(QLatin1String(kError), reason("The camera closed unexpectedly — try replugging it"));
}

void DasminCamera::onWatchdog()
{
    if (!m_currentWorker) {
        m_watchdog->stop();
        return;
    }
    if (m_framesReceived != m_framesReported) {
        m_framesReported = m_framesReceived;
        emit framesReceivedChanged();
    }
    if (m_state == QLatin1String(kError))
        return;
    if (m_framesReceived > 0) {
        if (m_lastFrameClock.isValid() && m_lastFrameClock.elapsed() >= kNoVideoMs) {
            qCWarning(dasminCam()) << "camera" << m_deviceName << "stopped sending frames for"
                                   << m_lastFrameClock.elapsed() << "ms";
            setState(QLatin1String(kError), reason("The camera stopped sending video — try replugging it"));
        }
    } else if (m_openClock.elapsed() >= kNoVideoMs) {
        qCWarning(dasminCam()) << "no video from camera" << m_deviceName << "after"
                                         << m_openClock.elapsed() << "ms"
                                         << (m_running ? "(device opened, no frames)"
                                                       : "(still opening / waiting for the device)");
        setState(QLatin1String(kError), reason("Camera is busy or not responding — try replugging it"));
    }
}

QStringList DasminCamera::enumerateDirectShowDevices() const
{
    QStringList names;
    for (std::string const& name : korvel::platform::camera::listDevices())
        names.append(QString::fromStdString(name));
    return names;
}

void DasminCamera::refreshDevices()
{
    QStringList const names = enumerateDirectShowDevices();
    if (names == m_devices)
        return;
    m_devices = names;
    emit devicesChanged();
}
