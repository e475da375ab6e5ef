// DasminFaceTracker (QML type FaceTracker of Korvel.Native): finds the face
// in the camera picture for the facecam's face effects. Every valid frame
// written to its input sink (or fed) goes on to the forward sink at once;
// while enabled and ready, the newest frame is also handed to a worker thread
// that finds the face with the face detector beside the program
// ("models/blazeface.onnx"), refines it with the face mesh
// ("models/face_mesh.onnx") when that is there, follows it from frame to
// frame with the mesh alone, smooths the result and posts it back as named
// points, head angles and sizes in frame units (see dasminfacegeometry.h).
// Logging category "dasmin.face".
#pragma once

#include "facecam/dasminfacegeometry.h"
#include "facecam/facecamelement.h"
#include "facecam/facecamworker.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>
#include <vector>

class DasminFaceTrackerWorker;

class DasminFaceTracker : public QObject, public FacecamElement<DasminFaceTracker, DasminFaceTrackerWorker> {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QVideoSink* inputSink READ inputSink CONSTANT)
    Q_PROPERTY(QVideoSink* forwardSink READ forwardSink WRITE setForwardSink NOTIFY forwardSinkChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(bool meshAvailable READ meshAvailable CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(int frameWidth READ frameWidth NOTIFY frameSizeChanged)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY frameSizeChanged)
    Q_PROPERTY(bool faceFound READ faceFound NOTIFY faceChanged)
    Q_PROPERTY(bool meshActive READ meshActive NOTIFY faceChanged)
    Q_PROPERTY(QPointF leftEye READ leftEye NOTIFY faceChanged)
    Q_PROPERTY(QPointF rightEye READ rightEye NOTIFY faceChanged)
    Q_PROPERTY(QPointF eyeOuterL READ eyeOuterL NOTIFY faceChanged)
    Q_PROPERTY(QPointF eyeOuterR READ eyeOuterR NOTIFY faceChanged)
    Q_PROPERTY(QPointF nose READ nose NOTIFY faceChanged)
    Q_PROPERTY(QPointF noseBridge READ noseBridge NOTIFY faceChanged)
    Q_PROPERTY(QPointF mouth READ mouth NOTIFY faceChanged)
    Q_PROPERTY(QPointF mouthBottom READ mouthBottom NOTIFY faceChanged)
    Q_PROPERTY(QPointF mouthL READ mouthL NOTIFY faceChanged)
    Q_PROPERTY(QPointF mouthR READ mouthR NOTIFY faceChanged)
    Q_PROPERTY(QPointF forehead READ forehead NOTIFY faceChanged)
    Q_PROPERTY(QPointF chin READ chin NOTIFY faceChanged)
    Q_PROPERTY(QPointF templeL READ templeL NOTIFY faceChanged)
    Q_PROPERTY(QPointF templeR READ templeR NOTIFY faceChanged)
    Q_PROPERTY(QRectF faceRect READ faceRect NOTIFY faceChanged)
    Q_PROPERTY(double yaw READ yaw NOTIFY faceChanged)
    Q_PROPERTY(double pitch READ pitch NOTIFY faceChanged)
    Q_PROPERTY(double roll READ roll NOTIFY faceChanged)
    Q_PROPERTY(double faceWidth READ faceWidth NOTIFY faceChanged)
    Q_PROPERTY(double faceHeight READ faceHeight NOTIFY faceChanged)
    Q_PROPERTY(int inferenceMs READ inferenceMs NOTIFY inferenceMsChanged)
    Q_PROPERTY(double smoothing READ smoothing WRITE setSmoothing NOTIFY smoothingChanged)

public:
    explicit DasminFaceTracker(QObject* parent = nullptr);
    ~DasminFaceTracker() override;

    // enabled, inputSink, forwardSink, ready, error, frameWidth, frameHeight,
    // inferenceMs and smoothing: see FacecamElement.

    // The runtime library and the detector exist beside the program, and for
    // the mesh also the mesh model (looked up on every call).
    bool available() const;
    bool meshAvailable() const;

    bool faceFound() const { return m_face.faceFound; }
    bool meshActive() const { return m_face.faceFound && m_face.meshActive; }
    QPointF leftEye() const { return m_face.leftEye; }
    QPointF rightEye() const { return m_face.rightEye; }
    QPointF eyeOuterL() const { return m_face.eyeOuterL; }
    QPointF eyeOuterR() const { return m_face.eyeOuterR; }
    QPointF nose() const { return m_face.nose; }
    QPointF noseBridge() const { return m_face.noseBridge; }
    QPointF mouth() const { return m_face.mouth; }
    QPointF mouthBottom() const { return m_face.mouthBottom; }
    QPointF mouthL() const { return m_face.mouthL; }
    QPointF mouthR() const { return m_face.mouthR; }
    QPointF forehead() const { return m_face.forehead; }
    QPointF chin() const { return m_face.chin; }
    QPointF templeL() const { return m_face.templeL; }
    QPointF templeR() const { return m_face.templeR; }
    QRectF faceRect() const { return m_face.faceRect; }
    double yaw() const { return m_face.yaw; }
    double pitch() const { return m_face.pitch; }
    double roll() const { return m_face.roll; }
    double faceWidth() const { return m_face.faceWidth; }
    double faceHeight() const { return m_face.faceHeight; }

    Q_INVOKABLE void feed(QVideoFrame const& frame);

    // The program's folder joined with "models/blazeface.onnx" and
    // "models/face_mesh.onnx"; the runtime library is the segmenter's.
    static QString modelPath();
    static QString meshModelPath();

signals:
    void enabledChanged();
    void forwardSinkChanged();
    void readyChanged();
    void errorChanged();
    void frameSizeChanged();
    void faceChanged();
    void inferenceMsChanged();
    void smoothingChanged();

private:
    friend class FacecamElement<DasminFaceTracker, DasminFaceTrackerWorker>;
    friend class DasminFaceTrackerWorker;
    friend class DasminFaceTrackerInspector;

    static QLoggingCategory const& logCategory();
    QString unavailableError() const;
    std::unique_ptr<DasminFaceTrackerWorker> makeWorker(quint64 generation);
    char const* stopTimeoutMessage() const { return "face worker did not stop, leaving it to finish"; }
    // The face cleared, with its signal (after ready on a stop).
    void dropResults();
    // Called on the worker's thread, like reportReady().
    void deliverFace(quint64 generation, DasminFaceResult const& face);
    void applyFace(quint64 generation, DasminFaceResult const& face);

    DasminFaceResult m_face;
    // Where the runtime and the models are looked for.
    QString m_runtimePath;
    QString m_modelPath;
    QString m_meshModelPath;
};

// The tracker's worker thread: loads the runtime, the detector and the
// optional mesh, then analyses the newest frame handed to it until it is
// asked to stop.
class DasminFaceTrackerWorker : public FacecamWorker {
    Q_OBJECT

public:
    DasminFaceTrackerWorker(DasminFaceTracker* owner, quint64 generation, QString runtimePath, QString modelPath,
                            QString meshModelPath);

    bool loadRuntime(QString& error) override;
    // The first detection of the detector in `image` (16 values: ymin, xmin,
    // ymax, xmax, six key points (x, y), in units of the picture). False when
    // the run failed; `found` says whether it holds a face.
    bool detectBlaze(QImage const& image, bool& found, float* detection);
    // The mesh's 478 points (x, y, z, frame units) in `region` of `image`
    // (frame units) and its face-presence score; false when the region is
    // under 8 pixels, lies wholly outside the picture or the run failed.
    bool runMesh(QImage const& image, QRectF const& region, std::vector<float>& points, float& score);
    void applyFilters(DasminFaceResult& face, double dt);
    // The record of one image, or false when nothing is to be delivered (a
    // face missed for a few frames). `startNs` is when the frame was taken.
    bool analyse(QImage const& image, double dt, qint64 startNs, DasminFaceResult& face);

private:
    void reportReady(bool ok, QString const& text) override;
    void runStarted() override;
    void analyseFrame(QVideoFrame frame) override;
    void deliverFace(DasminFaceResult const& face);

    // The element; reached only through report().
    DasminFaceTracker* const m_owner;
    QString const m_runtimePath;
    QString const m_modelPath;
    QString const m_meshModelPath;

    // The worker thread's own.
    std::vector<float> m_detectorInput;
    std::vector<float> m_meshInput;
    bool m_meshLoaded = false;
    bool m_tracking = false;
    QRectF m_region;
    int m_missed = 0;
    QElapsedTimer m_clock;
    qint64 m_previousNs = 0;
    faceGeometry::FilterBank m_filters;
};
