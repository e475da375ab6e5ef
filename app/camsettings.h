// The persisted settings of the facecam card (settings group "cam"): which
// camera, its framing, the background treatment, the face effect and the
// picture shown instead of a camera. One instance, made by the controller and
// handed to the QML as app.cam.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class CamSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString device READ device WRITE setDevice NOTIFY changed)
    Q_PROPERTY(bool mirror READ mirror WRITE setMirror NOTIFY changed)
    Q_PROPERTY(bool circle READ circle WRITE setCircle NOTIFY changed)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY changed)
    Q_PROPERTY(double panX READ panX WRITE setPanX NOTIFY changed)
    Q_PROPERTY(double panY READ panY WRITE setPanY NOTIFY changed)
    Q_PROPERTY(double keyTolerance READ keyTolerance WRITE setKeyTolerance NOTIFY changed)
    Q_PROPERTY(int fx READ fx WRITE setFx NOTIFY changed)
    Q_PROPERTY(int background READ background WRITE setBackground NOTIFY changed)
    Q_PROPERTY(int source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(QString imagePath READ imagePath WRITE setImagePath NOTIFY changed)
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(bool imageAnimated READ imageAnimated NOTIFY changed)

public:
    // Reads every cam/ key as stored (no clamping at load).
    explicit CamSettings(QObject* parent = nullptr);

    QString device() const { return m_device; }
    bool mirror() const { return m_mirror; }
    bool circle() const { return m_circle; }
    double zoom() const { return m_zoom; }
    double panX() const { return m_panX; }
    double panY() const { return m_panY; }
    double keyTolerance() const { return m_keyTolerance; }
    int fx() const { return m_fx; }
    int background() const { return m_background; }
    int source() const { return m_source; }
    QString imagePath() const { return m_imagePath; }
    QUrl imageUrl() const;
    bool imageAnimated() const;

    // Each setter clamps to its range (a double that is not a number becomes
    // the lower bound), does nothing when the value is unchanged, and
    // otherwise stores, writes its key and emits changed().
    void setDevice(QString const& device);
    void setMirror(bool on);
    void setCircle(bool on);
    void setZoom(double zoom);     // 1 .. 3
    void setPanX(double pan);      // -1 .. 1
    void setPanY(double pan);      // -1 .. 1
    void setKeyTolerance(double t); // 0.05 .. 0.6
    void setFx(int fx);            // 0 .. 11
    void setBackground(int mode);  // 0 .. 3
    void setSource(int source);    // 0 .. 2
    // A local-file URL ("file:///...") is stored as its local path; any other
    // text unchanged.
    void setImagePath(QString const& path);

signals:
    void changed();

private:
    template <typename T>
    void store(T& field, T const& value, char const* key);

    QString m_device;
    bool m_mirror = true;
    bool m_circle = false;
    double m_zoom = 1.0;
    double m_panX = 0.0;
    double m_panY = 0.0;
    double m_keyTolerance = 0.25;
    int m_fx = 0;
    int m_background = 0;
    int m_source = 0;
    QString m_imagePath;
};
