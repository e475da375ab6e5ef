// The webcam's worker thread: opens one camera by name through FFmpeg's
// device input, reads its stream information under a deadline, decodes the
// pictures, converts each to RGBA and hands it out. A stop request only
// raises a flag; FFmpeg's interrupt check then ends whatever call is
// blocking, and the worker closes the device whenever the driver lets it.
//
// A process-wide registry of workers lets a new worker of a device wait
// until every stopped worker of that device has finished closing, and lets
// the exit routine wait a bounded time for workers that are still closing.
#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>
#include <QThread>
#include <QVideoFrame>

#include <atomic>

struct AVFormatContext;
class DasminCameraInput;

Q_DECLARE_LOGGING_CATEGORY(dasminCamCategory)

// The webcam's logging category, "dasmin.camera", every level enabled.
QLoggingCategory const& dasminCam();

class DasminCameraWorker : public QThread {
    Q_OBJECT

public:
    explicit DasminCameraWorker(QString deviceName);
    ~DasminCameraWorker() override;

    QString const& deviceName() const { return m_deviceName; }

    // Callable from any thread.
    void requestStop();
    // The same for a caller that holds the registry's mutex; wakes nobody.
    void requestStopLocked();
    // FFmpeg's interrupt check: 1 aborts the blocking call, 0 lets it go on.
    int interruptNow();
    // Opens the device (with the 1280x720 at 30 fps request when `hint`):
    // 0 and the context in `*ctx`, or FFmpeg's negative error code with
    // `*ctx` null and the detail in `*error`.
    int openInput(AVFormatContext** ctx, bool hint, QString* error);

    // Asks every live worker to stop and waits up to `ms` for all of them
    // to leave; true when none is left.
    static bool stopAllAndWait(int ms);

signals:
    void opened(int width, int height, QString codec);
    void frameCaptured(QVideoFrame frame);
    void failed(QString user_msg, QString detail);
    void closed();

protected:
    void run() override;

private:
    friend struct CamRegistry;

    // Opens, probes, decodes and reads until stopped or failed; the cleanup
    // and closed() are the caller's.
    void capture();
    void leaveRegistry();

    QString const m_deviceName;
    std::atomic<int> m_stopRequested {0};
    std::atomic<qint64> m_deadlineMs {-1};
    std::atomic<int> m_probing {0};
    QElapsedTimer m_clock;
    // Guarded by the registry's mutex.
    bool m_countedClosing = false;
    bool m_leftRegistry = false;
    DasminCameraInput& m_input;
};

// The exit routine: waits up to 4000 ms for the workers still live.
void dasminCamPostRoutine();

// FFmpeg's interrupt callback; `opaque` is the worker.
int dasmin_interrupt_cb(void* opaque);
