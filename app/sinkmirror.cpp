#include "app/sinkmirror.h"

#include <QVideoFrame>

SinkMirror::SinkMirror(QObject* parent)
    : QObject(parent)
{
}

SinkMirror::~SinkMirror() { disconnect(m_frames); }

void SinkMirror::setSource(QVideoSink* source)
{
    if (m_source && m_source == source)
        return;
    if (!m_source && !source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    disconnect(m_frames);
    m_source = source;
    if (source) {
        // Automatic connection with the mirror as context: frames announced
        // on a decoder or camera thread are queued to this thread.
        m_frames = connect(source, &QVideoSink::videoFrameChanged, this, &SinkMirror::forward);
    }
    showCurrent();
    emit sourceChanged();
}

void SinkMirror::setTarget(QVideoSink* target)
{
    if (m_target && m_target == target)
        return;
    if (!m_target && !target)
        return;
    m_target = target;
    showCurrent();
    emit targetChanged();
}

void SinkMirror::forward(QVideoFrame const& frame)
{
    // A sink mirrored onto itself, or two mirrors feeding each other, would
    // hand the same frame around forever.
    if (!m_target || m_target == m_source || m_forwarding)
        return;
    m_forwarding = true;
    m_target->setVideoFrame(frame);
    m_forwarding = false;
}

void SinkMirror::showCurrent()
{
    if (!m_source || !m_target)
        return;
    QVideoFrame const frame = m_source->videoFrame();
    if (frame.isValid())
        forward(frame);
}
