// The tests' way into a DeckCamera: its session, the tick, the clock and the
// receive handlers fed directly.
#pragma once

#include "deck/deckcamera.h"

class DeckCameraInspector {
public:
    explicit DeckCameraInspector(DeckCamera& cam) : m_cam(cam) {}

    std::shared_ptr<DeckCamera::Peer> peer() const { return m_cam.m_peer; }
    void tick() { m_cam.tick(); }
    // Moves the sessions' clock (every DeckCamera's) by `ms`.
    static void moveClock(qint64 ms) { DeckCamera::s_clockOffsetMs += ms; }
    static void setDumpDir(QString const& dir) { DeckCamera::dumpDir() = dir; }
    QThread* pacerThread() const { return m_cam.m_pacerThread; }
    quint64 presentedFrames() const { return m_cam.m_presentedFrames.load(); }
    // One access unit or Opus packet, as the tracks hand them over.
    void video(std::uint8_t const* data, std::size_t size, std::uint32_t rtp)
    {
        DeckCamera::handleVideo(m_cam.m_peer, &m_cam, data, size, rtp);
    }
    void audio(std::uint8_t const* data, std::size_t size)
    {
        DeckCamera::handleAudio(m_cam.m_peer, &m_cam, m_cam.m_micSource, m_cam.m_mode,
                                m_cam.m_screen ? m_cam.screenAudio : nullptr, data, size);
    }
    // The video track's payload-type report, and its GUI step alone for
    // any session number.
    void payloadType(int pt) { DeckCamera::reportCodec(m_cam.m_peer, &m_cam, m_cam.m_peer->session, pt); }
    void codecStep(quint64 session, int pt) { m_cam.onCodec(session, pt); }
    // The level meter's two peaks since the start.
    std::pair<float, float> levelPeaks()
    {
        std::lock_guard lock(m_cam.m_levelLock);
        return {m_cam.m_levelPeakL, m_cam.m_levelPeakR};
    }

private:
    DeckCamera& m_cam;
};
