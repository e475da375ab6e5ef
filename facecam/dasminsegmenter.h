// DasminSegmenter (QML type Segmenter of Korvel.Native): separates the person
// in the camera picture from the background. Every valid frame written to its
// input sink (or fed) goes on to the forward sink at once; while enabled and
// ready, the newest frame is also handed to a worker thread that runs the
// person-segmentation model beside the program ("models/
// selfie_segmentation.onnx") through ONNX Runtime, smooths the result over
// time and sends back a 256 x 256 mask (RGBA, the person value in every colour
// channel, row 0 at the top, not mirrored), which the element writes to its
// mask sink. Logging category "dasmin.segmenter".
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class DasminSegmenterWorker;
class InferenceRuntime;

class DasminSegmenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QVideoSink* inputSink READ inputSink CONSTANT)
    Q_PROPERTY(QVideoSink* forwardSink READ forwardSink WRITE setForwardSink NOTIFY forwardSinkChanged)
    Q_PROPERTY(QVideoSink* maskSink READ maskSink WRITE setMaskSink NOTIFY maskSinkChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(int frameWidth READ frameWidth NOTIFY frameSizeChanged)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY frameSizeChanged)
    Q_PROPERTY(int inferenceMs READ inferenceMs NOTIFY inferenceMsChanged)
    Q_PROPERTY(double smoothing READ smoothing WRITE setSmoothing NOTIFY smoothingChanged)

public:
    explicit DasminSegmenter(QObject* parent = nullptr);
    ~DasminSegmenter() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    QVideoSink* inputSink() const { return m_inputSink; }
    QVideoSink* forwardSink() const { return m_forwardSink.data(); }
    void setForwardSink(QVideoSink* sink);
    QVideoSink* maskSink() const { return m_maskSink.data(); }
    void setMaskSink(QVideoSink* sink);
    bool ready() const { return m_ready; }
    // The runtime library and the model exist beside the program (looked up
    // on every call).
    bool available() const;
    QString error() const { return m_error; }
    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }
    int inferenceMs() const { return m_inferenceMs; }
    double smoothing() const { return m_smoothing; }
    void setSmoothing(double value);

    Q_INVOKABLE void feed(QVideoFrame const& frame);

    // The program's folder joined with the runtime library's file name, and
    // with "models/selfie_segmentation.onnx".
    static QString runtimePath();
    static QString modelPath();

signals:
    void enabledChanged();
    void forwardSinkChanged();
    void maskSinkChanged();
    void readyChanged();
    void errorChanged();
    void frameSizeChanged();
    void inferenceMsChanged();
    void smoothingChanged();

private:
    friend class DasminSegmenterWorker;
    friend class DasminSegmenterInspector;

    void onInputFrame(QVideoFrame const& frame);
    void startWorker();
    void stopWorker();
    // Called on the worker's thread: each posts its report to this thread,
    // where reports of any worker but the current one are dropped.
    void reportReady(quint64 generation, bool ok, QString const& text);
    void deliverMask(quint64 generation, QVideoFrame const& mask, int ms);
    void applyReady(quint64 generation, bool ok, QString const& text);
    void applyMask(quint64 generation, QVideoFrame const& mask, int ms);
    bool isCurrent(quint64 generation) const;

    bool m_enabled = false;
    bool m_ready = false;
    QString m_error;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_inferenceMs = 0;
    double m_smoothing = 0.6;
    QVideoSink* m_inputSink = nullptr;
    QPointer<QVideoSink> m_forwardSink;
    QPointer<QVideoSink> m_maskSink;
    std::unique_ptr<DasminSegmenterWorker> m_worker;
    // Generation of the newest worker; reports carry their worker's.
    quint64 m_generation = 0;
    // Where the runtime and the model are looked for.
    QString m_runtimePath;
    QString m_modelPath;
};

// The segmenter's worker thread: loads the runtime and the model, then
// analyses the newest frame handed to it until it is asked to stop.
class DasminSegmenterWorker : public QThread {
    Q_OBJECT

public:
    DasminSegmenterWorker(DasminSegmenter* owner, quint64 generation, QString runtimePath, QString modelPath);
    ~DasminSegmenterWorker() override; // releases the runtime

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

    bool loadRuntime(QString& error);
    // Makes the mask of `frame`; false (no mask) when the frame cannot be
    // converted, the run fails, the output is not 256 x 256 32-bit floats or
    // the mask cannot be written.
    bool runInference(QVideoFrame const& frame, QVideoFrame& mask);

protected:
    void run() override;

private:
    void reportReady(bool ok, QString const& text);
    void deliverMask(QVideoFrame const& mask, int ms);

    // The element, until it gives the worker up; guarded by m_ownerLock, as
    // are the two flags.
    DasminSegmenter* m_owner;
    std::mutex m_ownerLock;
    bool m_runEnded = false;
    bool m_abandoned = false;
    quint64 const m_generation;
    QString const m_runtimePath;
    QString const m_modelPath;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    QVideoFrame m_pending;
    bool m_hasPending = false;
    std::atomic<int> m_stop {0};
    std::atomic<int> m_smoothing {600};
    // The worker thread's own.
    std::vector<float> m_input;
    std::vector<float> m_previousMask;
    std::unique_ptr<InferenceRuntime> m_runtime;
};
