#include "facecam/facecamworker.h"

#include "capture/handoff.h"
#include "facecam/inferenceruntime.h"

#include <QCoreApplication>

#include <chrono>
#include <utility>

namespace {

// Longest idle wait, so that a stop is seen in that time.
constexpr int kWaitSliceMs = 250;

} // namespace

FacecamWorker::FacecamWorker(quint64 generation) : m_generation(generation) {}

FacecamWorker::~FacecamWorker()
{
    // The run's last step sets m_runEnded under this lock: taking it orders
    // everything the thread did before the release below.
    {
        std::lock_guard<std::mutex> const locker(m_ownerLock);
    }
    m_runtime.reset();
}

void FacecamWorker::submit(QVideoFrame const& frame)
{
    std::lock_guard<std::mutex> const locker(m_mutex);
    m_pending = frame;
    m_hasPending = true;
    m_wake.notify_one();
}

void FacecamWorker::requestStop()
{
    std::lock_guard<std::mutex> const locker(m_mutex);
    m_stop.store(1);
    m_wake.notify_all();
}

bool FacecamWorker::abandon()
{
    std::lock_guard<std::mutex> const locker(m_ownerLock);
    m_abandoned = true;
    return m_runEnded;
}

void FacecamWorker::run()
{
    QString error;
    if (!loadRuntime(error)) {
        reportReady(false, error);
    } else {
        // Its ready line is in the log before anyone hears it is ready.
        runStarted();
        reportReady(true, QString());
        QVideoFrame frame;
        while (takeFrame(frame))
            analyseFrame(std::exchange(frame, QVideoFrame()));
    }
    endRun();
}

bool FacecamWorker::takeFrame(QVideoFrame& frame)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    while (!m_hasPending && m_stop.load() == 0)
        m_wake.wait_for(locker, std::chrono::milliseconds(kWaitSliceMs));
    if (m_stop.load() != 0)
        return false;
    frame = m_pending;
    m_pending = QVideoFrame();
    m_hasPending = false;
    return true;
}

void FacecamWorker::endRun()
{
    // The worker's frame handles go with the run.
    {
        std::lock_guard<std::mutex> const locker(m_mutex);
        m_pending = QVideoFrame();
        m_hasPending = false;
    }
    std::lock_guard<std::mutex> const locker(m_ownerLock);
    m_runEnded = true;
    if (m_abandoned) {
        // Given up by its element: it goes on the element's thread, once this
        // thread has ended, releasing its runtime there.
        if (QCoreApplication* const app = QCoreApplication::instance()) {
            korvel::postQueued(app, [this] {
                wait();
                delete this;
            });
        }
    }
}
