// The thread plumbing of a facecam element's worker (the segmenter's and the
// face tracker's): the hand-off of the newest frame, the stop, the element
// giving the worker up while its run goes on, and the end of the run. The
// element never ends the thread forcibly: a worker that does not stop in time
// is abandoned, finishes its run on its own and then deletes itself on the
// application's thread. A subclass loads its runtime, reports to its element
// through report() and analyses each frame it is handed.
#pragma once

#include <QString>
#include <QThread>
#include <QVideoFrame>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class InferenceRuntime;

class FacecamWorker : public QThread {
    Q_OBJECT

public:
    explicit FacecamWorker(quint64 generation);
    ~FacecamWorker() override; // releases the runtime

    quint64 generation() const { return m_generation; }
    // Replaces the pending frame (one not taken yet is dropped) and wakes
    // the thread.
    void submit(QVideoFrame const& frame);
    void requestStop();
    // The element's smoothing, times 1000 and truncated.
    void setSmoothing(int permille) { m_smoothing.store(permille); }
    // The element gives the worker up (its thread is still running): nothing
    // more is reported, and the worker deletes itself on the element's
    // thread once its run has ended. True when the run has ended already, so
    // that the caller deletes it.
    bool abandon();

    virtual bool loadRuntime(QString& error) = 0;

protected:
    // Loads the runtime and reports whether it is ready, then analyses the
    // newest frame until asked to stop.
    void run() final;

    // Runs `call` (a report to the element, which posts it to the element's
    // thread) unless the element has given the worker up; abandon() waits
    // for it, so the element is there while it runs.
    template <typename Call>
    void report(Call&& call)
    {
        std::lock_guard<std::mutex> const locker(m_ownerLock);
        if (!m_abandoned)
            call();
    }
    // The smoothing, times 1000.
    int smoothing() const { return m_smoothing.load(); }

    // The runtime, once loaded; the worker thread's own during the run.
    std::unique_ptr<InferenceRuntime> m_runtime;

private:
    virtual void reportReady(bool ok, QString const& text) = 0;
    // Once the runtime is ready, before the first frame.
    virtual void runStarted() = 0;
    virtual void analyseFrame(QVideoFrame frame) = 0;

    // Waits for the next frame and takes it; false once asked to stop.
    bool takeFrame(QVideoFrame& frame);
    // The run's last step: the frame handles go, and an abandoned worker
    // hands itself to the application's thread for deletion.
    void endRun();

    // Guards the two flags.
    std::mutex m_ownerLock;
    bool m_runEnded = false;
    bool m_abandoned = false;
    quint64 const m_generation;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    QVideoFrame m_pending;
    bool m_hasPending = false;
    std::atomic<int> m_stop {0};
    std::atomic<int> m_smoothing {0};
};
