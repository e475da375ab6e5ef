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

#include "facecam/facecamelement.h"
#include "facecam/facecamworker.h"

#include <QObject>
#include <QString>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>
#include <vector>

class DasminSegmenterWorker;

class DasminSegmenter : public QObject, public FacecamElement<DasminSegmenter, DasminSegmenterWorker> {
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

    // enabled, inputSink, forwardSink, ready, error, frameWidth, frameHeight,
    // inferenceMs and smoothing: see FacecamElement.
    QVideoSink* maskSink() const { return m_maskSink.data(); }
    void setMaskSink(QVideoSink* sink);
    // The runtime library and the model exist beside the program (looked up
    // on every call).
    bool available() const;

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
    friend class FacecamElement<DasminSegmenter, DasminSegmenterWorker>;
    friend class DasminSegmenterWorker;
    friend class DasminSegmenterInspector;

    static QLoggingCategory const& logCategory();
    QString unavailableError() const;
    std::unique_ptr<DasminSegmenterWorker> makeWorker(quint64 generation);
    char const* stopTimeoutMessage() const { return "segmenter worker did not stop in time, leaving it to finish"; }
    // Called on the worker's thread, like reportReady().
    void deliverMask(quint64 generation, QVideoFrame const& mask, int ms);
    void applyMask(quint64 generation, QVideoFrame const& mask, int ms);

    QPointer<QVideoSink> m_maskSink;
    // Where the runtime and the model are looked for.
    QString m_runtimePath;
    QString m_modelPath;
};

// The segmenter's worker thread: loads the runtime and the model, then
// analyses the newest frame handed to it until it is asked to stop.
class DasminSegmenterWorker : public FacecamWorker {
    Q_OBJECT

public:
    DasminSegmenterWorker(DasminSegmenter* owner, quint64 generation, QString runtimePath, QString modelPath);

    bool loadRuntime(QString& error) override;
    // Makes the mask of `frame`; false (no mask) when the frame cannot be
    // converted, the run fails, the output is not 256 x 256 32-bit floats or
    // the mask cannot be written.
    bool runInference(QVideoFrame const& frame, QVideoFrame& mask);

private:
    void reportReady(bool ok, QString const& text) override;
    void runStarted() override;
    void analyseFrame(QVideoFrame frame) override;
    void deliverMask(QVideoFrame const& mask, int ms);

    // The element; reached only through report().
    DasminSegmenter* const m_owner;
    QString const m_runtimePath;
    QString const m_modelPath;

    // The worker thread's own.
    std::vector<float> m_input;
    std::vector<float> m_previousMask;
};
