// The plumbing a facecam element shares with the others that analyse the
// camera picture on a worker thread (the segmenter, the face tracker): the
// frame intake and the forward sink, the smoothing, and the worker's start,
// stop and generation-tagged reports. Every valid frame written to the input
// sink (or fed) goes on to the forward sink at once; while enabled and ready,
// the newest frame is also handed to the worker.
//
// `Element` (a QObject that derives from this class as well) declares the
// properties and their signals and provides, for this class:
//   static QLoggingCategory const& logCategory();
//   bool available() const;
//   QString unavailableError() const;  // the error when it is not
//   std::unique_ptr<Worker> makeWorker(quint64 generation);
//   char const* stopTimeoutMessage() const;  // the warning of a stop not in time
// and may hide dropResults() (called after ready has gone off on a stop).
// `Worker` derives from FacecamWorker.
#pragma once

#include "capture/handoff.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <cmath>
#include <memory>

template <typename Element, typename Worker>
class FacecamElement {
public:
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on)
    {
        if (on == m_enabled)
            return;
        m_enabled = on;
        emit self().enabledChanged();
        if (on)
            startWorker();
        else
            stopWorker();
    }
    QVideoSink* inputSink() const { return m_inputSink; }
    QVideoSink* forwardSink() const { return m_forwardSink.data(); }
    void setForwardSink(QVideoSink* sink)
    {
        if (m_forwardSink == sink || (!m_forwardSink && !sink))
            return;
        m_forwardSink = sink;
        emit self().forwardSinkChanged();
    }
    bool ready() const { return m_ready; }
    QString error() const { return m_error; }
    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }
    int inferenceMs() const { return m_inferenceMs; }
    double smoothing() const { return m_smoothing; }
    void setSmoothing(double value)
    {
        if (std::isnan(value))
            value = 0.0;
        value = qBound(0.0, value, 0.95);
        if (qFuzzyCompare(value, m_smoothing))
            return;
        m_smoothing = value;
        if (m_worker)
            m_worker->setSmoothing(int(value * 1000));
        emit self().smoothingChanged();
    }

protected:
    // `self` is the element (its QObject part already built); `smoothing` is
    // the element's first smoothing.
    FacecamElement(QObject* self, double smoothing) : m_smoothing(smoothing), m_inputSink(new QVideoSink(self))
    {
        QObject::connect(m_inputSink, &QVideoSink::videoFrameChanged, self,
                         [this](QVideoFrame const& frame) { takeFrame(frame); });
    }
    ~FacecamElement() = default;

    void takeFrame(QVideoFrame const& frame)
    {
        if (!frame.isValid())
            return;
        if (m_forwardSink)
            m_forwardSink->setVideoFrame(frame);
        if (frame.width() != m_frameWidth || frame.height() != m_frameHeight) {
            m_frameWidth = frame.width();
            m_frameHeight = frame.height();
            emit self().frameSizeChanged();
        }
        if (m_enabled && m_worker && m_ready)
            m_worker->submit(frame);
    }

    void startWorker()
    {
        if (m_worker)
            return;
        if (!self().available()) {
            m_error = self().unavailableError();
            emit self().errorChanged();
            qCWarning(Element::logCategory).noquote() << m_error;
            return;
        }
        m_worker = self().makeWorker(++m_generation);
        m_worker->setSmoothing(int(m_smoothing * 1000));
        m_worker->start(QThread::InheritPriority);
    }

    void stopWorker()
    {
        if (m_worker) {
            m_worker->requestStop();
            if (m_worker->wait(m_stopWaitMs)) {
                m_worker.reset();
            } else {
                // Ending the thread forcibly could leave the runtime's locks
                // held and its memory half freed: the worker finishes its run
                // on its own and then goes, with everything it created.
                qCWarning(Element::logCategory, "%s", self().stopTimeoutMessage());
                Worker* const worker = m_worker.release();
                if (worker->abandon()) {
                    worker->wait();
                    delete worker;
                }
            }
        }
        if (m_ready) {
            m_ready = false;
            emit self().readyChanged();
        }
        self().dropResults();
    }
    void dropResults() {}

    bool isCurrent(quint64 generation) const { return m_worker && m_worker->generation() == generation; }

    // Called on the worker's thread: posts the report to the element's
    // thread, where reports of any worker but the current one are dropped.
    void reportReady(quint64 generation, bool ok, QString const& text)
    {
        korvel::postQueued(&self(), [this, generation, ok, text] { applyReady(generation, ok, text); });
    }
    void applyReady(quint64 generation, bool ok, QString const& text)
    {
        if (!isCurrent(generation))
            return;
        if (m_ready != ok) {
            m_ready = ok;
            emit self().readyChanged();
        }
        if (m_error != text) {
            m_error = text;
            emit self().errorChanged();
        }
        if (!ok && !text.isEmpty())
            qCWarning(Element::logCategory).noquote() << text;
    }

    bool m_enabled = false;
    bool m_ready = false;
    QString m_error;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_inferenceMs = 0;
    double m_smoothing;
    QVideoSink* m_inputSink = nullptr;
    QPointer<QVideoSink> m_forwardSink;
    std::unique_ptr<Worker> m_worker;
    // Generation of the newest worker; reports carry their worker's.
    quint64 m_generation = 0;
    // How long disabling waits for the worker to end its run.
    int m_stopWaitMs = 4000;

private:
    Element& self() { return static_cast<Element&>(*this); }
    Element const& self() const { return static_cast<Element const&>(*this); }
};
