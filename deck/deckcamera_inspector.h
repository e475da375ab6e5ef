// The tests' way into a DeckCamera: its session, the tick, the clock and the
// receive handlers fed directly; the pacer driven step by step on its own
// thread.
#pragma once

#include "deck/deckcamera.h"

#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <vector>

class DeckCameraInspector {
public:
    explicit DeckCameraInspector(DeckCamera& cam) : m_cam(cam) {}

    std::shared_ptr<DeckCamera::Peer> peer() const { return m_cam.m_peer; }
    void tick() { m_cam.tick(); }
    // The one-second tick stopped (it takes the counters).
    void stopTick() { m_cam.m_tick.stop(); }
    // Moves the sessions' clock (every DeckCamera's) by `ms`.
    static void moveClock(qint64 ms) { DeckCamera::s_clockOffsetMs += ms; }
    static void setDumpDir(QString const& dir) { DeckCamera::dumpDir() = dir; }
    // Stops the sessions' clock at `ms` since the epoch (0: the wall clock
    // again); moveClock still moves it.
    static void fixClock(qint64 ms) { DeckCamera::s_fixedNowMs = ms; }
    static qint64 now() { return DeckCamera::nowMs(); }
    // KORVEL_DECK_NOPACE and KORVEL_DECK_SCREEN_PACE read again.
    static void readPaceSettings() { DeckCamera::readPaceSettings(); }

    // On the pacer thread, waiting for it: one decoded picture placed, the
    // timer's step, a generated picture, nothing (what was queued to the
    // pacer before has run then).
    void enqueue(QVideoFrame const& frame, unsigned rtp)
    {
        m_cam.onPacer([&] {
            if (m_cam.m_pacerPeer)
                m_cam.enqueueFrame(*m_cam.m_pacerPeer, frame, frame.size(), rtp);
        });
    }
    void presentDue()
    {
        m_cam.onPacer([&] { m_cam.presentDue(); });
    }
    void midFrame(quint64 token, QVideoFrame const& frame)
    {
        m_cam.onPacer([&] { m_cam.onMidFrame(token, frame); });
    }
    void syncPacer()
    {
        m_cam.onPacer([] {});
    }
    // The waiting pictures: their due times, and the pictures themselves.
    std::vector<qint64> pendingDue()
    {
        std::vector<qint64> due;
        m_cam.onPacer([&] {
            if (m_cam.m_pacerPeer)
                for (auto const& p : m_cam.m_pacerPeer->pending)
                    due.push_back(p.due);
        });
        return due;
    }
    std::vector<QVideoFrame> pendingFrames()
    {
        std::vector<QVideoFrame> frames;
        m_cam.onPacer([&] {
            if (m_cam.m_pacerPeer)
                for (auto const& p : m_cam.m_pacerPeer->pending)
                    frames.push_back(p.frame);
        });
        return frames;
    }
    // The pacer timer's wait in ms, -1 while it is stopped.
    int pacerTimerMs()
    {
        int ms = -1;
        m_cam.onPacer([&] {
            if (m_cam.m_pacerTimer->isActive())
                ms = m_cam.m_pacerTimer->interval();
        });
        return ms;
    }
    bool pacerHasSession()
    {
        bool has = false;
        m_cam.onPacer([&] { has = bool(m_cam.m_pacerPeer); });
        return has;
    }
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
    // The level meter's two peaks since the last spectrum step, as parts
    // of full scale.
    std::pair<float, float> levelPeaks()
    {
        std::lock_guard lock(m_cam.m_levelLock);
        return {m_cam.m_levelPeakL / 32767.0f, m_cam.m_levelPeakR / 32767.0f};
    }
    // One block of decoded stereo sound into the level meter, as the sound
    // handler puts it there.
    void feedLevel(std::vector<short> const& stereo)
    {
        int peakL = 0;
        int peakR = 0;
        for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
            peakL = std::max(peakL, std::abs(int(stereo[i])));
            peakR = std::max(peakR, std::abs(int(stereo[i + 1])));
        }
        m_cam.feedLevel(stereo.data(), int(stereo.size() / 2), peakL, peakR);
    }
    // Pictures handed to the sinks, counted as the pacer counts them.
    void addPresented(quint64 n) { m_cam.m_presentedFrames += n; }
    static std::pair<int, int> bandBins(int b) { return DeckCamera::bandBins(b); }
    bool monitorTimersActive() const { return m_cam.m_monitorTimer.isActive() || m_cam.m_specTimer.isActive(); }
    int monitorInterval() const { return m_cam.m_monitorTimer.interval(); }
    int specInterval() const { return m_cam.m_specTimer.interval(); }

private:
    DeckCamera& m_cam;
};
