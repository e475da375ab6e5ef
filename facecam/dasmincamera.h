// DasminCamera (QML type DshowCamera of Korvel.Native): opens one webcam by
// name on a worker thread (DasminCameraWorker, a new one per start), writes
// its RGBA frames into the view's sink and publishes its state ("idle",
// "opening", "live", "error") with a translated reason. A watchdog raises an
// error for a camera that never sends a picture or stops sending them. The
// GUI thread never waits for a camera: stopping only asks the worker to stop
// and forgets it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

class DasminCameraWorker;

namespace dasmin_camera_state {
inline constexpr char kIdle[] = "idle";
inline constexpr char kOpening[] = "opening";
inline constexpr char kLive[] = "live";
inline constexpr char kError[] = "error";
} // namespace dasmin_camera_state

class DasminCamera : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY stateChanged)
    Q_PROPERTY(int framesReceived READ framesReceived NOTIFY framesReceivedChanged)
    Q_PROPERTY(QStringList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QString fakeSource READ fakeSource CONSTANT)
    Q_PROPERTY(QUrl fakeSourceUrl READ fakeSourceUrl CONSTANT)
    Q_PROPERTY(QString appDir READ appDir CONSTANT)
    Q_PROPERTY(bool forceQtBackend READ forceQtBackend CONSTANT)

public:
    explicit DasminCamera(QObject* parent = nullptr);
    ~DasminCamera() override;

    QString deviceName() const { return m_deviceName; }
    void setDeviceName(QString const& name);
    bool active() const { return m_active; }
    void setActive(bool on);
    QVideoSink* videoSink() const { return m_videoSink.data(); }
    void setVideoSink(QVideoSink* sink);
    bool running() const { return m_running; }
    QString error() const { return m_error; }
    QString state() const { return m_state; }
    QString errorString() const { return m_errorString; }
    int framesReceived() const { return m_framesReceived; }
    QStringList devices() const { return m_devices; }
    QString fakeSource() const;
    // The test file as a local-file URL (backslashes read as separators on
    // Windows); empty while there is none.
    QUrl fakeSourceUrl() const;
    QString appDir() const;
    bool forceQtBackend() const;

    Q_INVOKABLE void refreshDevices();

signals:
    void deviceNameChanged();
    void activeChanged();
    void videoSinkChanged();
    void runningChanged();
    void errorChanged();
    void stateChanged();
    void framesReceivedChanged();
    void devicesChanged();
    void frameReady(QVideoFrame frame);

private:
    // Carries a worker's reports to the element's thread until the element
    // lets the worker go.
    struct Link;

    void restart();
    void stopWorker();
    void setState(QString const& state, QString const& errorString);
    void setRunning(bool on);
    void onWatchdog();
    QStringList enumerateDirectShowDevices() const;

    void onOpened(quint64 generation);
    void onFrame(quint64 generation, QVideoFrame const& frame);
    void onFailed(quint64 generation, QString const& userMessage, QString const& detail);
    void onClosed(quint64 generation);
    void releaseWorker();

    QString m_deviceName;
    bool m_active = false;
    bool m_running = false;
    QString m_error;
    QString m_state = QLatin1String(dasmin_camera_state::kIdle);
    QString m_errorString;
    int m_framesReceived = 0;
    int m_framesReported = 0;
    QStringList m_devices;
    QPointer<QVideoSink> m_videoSink;
    QPointer<DasminCameraWorker> m_currentWorker;
    quint64 m_generation = 0;
    QTimer* m_watchdog = nullptr;
    QElapsedTimer m_openClock;
    QElapsedTimer m_lastFrameClock;
    std::shared_ptr<Link> m_link;
};
