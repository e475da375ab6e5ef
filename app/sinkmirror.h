// SinkMirror (QML type of Korvel.Native): forwards every frame that one video
// sink receives to a second sink, so a second view shows the same pictures
// without opening the camera, player or stream again. Frames are handed over
// as shared handles; pixels are not copied. Both sinks are held weakly.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVideoSink>

class SinkMirror : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVideoSink* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QVideoSink* target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit SinkMirror(QObject* parent = nullptr);
    ~SinkMirror() override;

    QVideoSink* source() const { return m_source.data(); }
    QVideoSink* target() const { return m_target.data(); }
    void setSource(QVideoSink* source);
    void setTarget(QVideoSink* target);

signals:
    void sourceChanged();
    void targetChanged();

private:
    void forward(QVideoFrame const& frame);
    void showCurrent();

    QPointer<QVideoSink> m_source;
    QPointer<QVideoSink> m_target;
    QMetaObject::Connection m_frames;
    bool m_forwarding = false;
};
