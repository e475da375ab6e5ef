// Test doubles of the output-audio monitor: a device layer with made-up
// devices, a sink that records what it was given and a loopback capture whose
// callback the test calls; the inspector reaches the queue and the pump.
#pragma once

#include "capture/handoff.h"
#include "capture/outputaudio.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace oatest {

struct FakeWorld {
    std::mutex lock;
    // Device layer (GUI thread).
    bool announcesChanges = true;
    QList<korvel::outputaudio::OutputDevice> outputs;
    korvel::outputaudio::OutputDevice defaultDevice;
    bool refuseMonitorFormat = false;
    bool refuseStereo = false;
    QAudioFormat preferred;
    // When not empty: the only formats the devices take.
    QList<QAudioFormat> accepted;
    bool sinkFails = false;
    bool loopbackFails = false;
    bool noLoopback = false;
    // Sink side (written on the worker thread).
    std::atomic<qint64> freeBytes{0};
    QByteArray written;
    QByteArray sinkDevice;
    QAudioFormat sinkFormat;
    int sinkBuffer = 0;
    double sinkVolume = -1;
    int sinksStarted = 0;
    int sinksAlive = 0;
    // Loopback side.
    std::function<void(float const*, int)> loopbackSink;
    unsigned loopbackPid = 0;
    bool loopbackInclude = false;
    int loopbacksRunning = 0;
};

korvel::outputaudio::OutputDevice device(QByteArray const& id, QString const& description);
std::shared_ptr<korvel::outputaudio::OutputAudioBackend> makeFakeBackend(std::shared_ptr<FakeWorld> world);

// Log lines of the default category written since the last clear.
QStringList logLines();
void clearLog();
void installLogCapture();

} // namespace oatest

class OutputAudioInspector {
public:
    static void setBackend(OutputAudio& oa, std::shared_ptr<korvel::outputaudio::OutputAudioBackend> backend)
    {
        oa.m_backend = std::move(backend);
        oa.watchDevices();
        oa.refreshDevices();
    }
    // One look at the device list, as the poll timer takes it.
    static void pollDevices(OutputAudio& oa) { oa.pollDevices(); }
    static void setAvailable(OutputAudio& oa, bool on) { oa.m_available = on; }
    static void push(OutputAudio& oa, float const* samples, std::uint64_t frames) { oa.pushFrames(samples, frames); }
    static std::uint64_t queued(OutputAudio& oa)
    {
        std::lock_guard<std::mutex> lock(oa.m_queueLock);
        return oa.m_queued;
    }
    static std::int32_t dropped(OutputAudio& oa)
    {
        std::lock_guard<std::mutex> lock(oa.m_queueLock);
        return oa.m_dropped;
    }
    // The queued frames' left samples, oldest first.
    static std::vector<float> queuedLeft(OutputAudio& oa)
    {
        std::lock_guard<std::mutex> lock(oa.m_queueLock);
        std::vector<float> out;
        for (std::uint64_t i = 0; i < oa.m_queued; ++i)
            out.push_back(oa.m_ring[((oa.m_readPos + i) % OutputAudio::kRingFrames) * 2]);
        return out;
    }
    // One pump tick on the worker thread with the fake sink reporting `freeBytes`
    // (0 again afterwards, so the timer's own ticks do nothing at all).
    static void pumpWith(OutputAudio& oa, oatest::FakeWorld& world, qint64 freeBytes)
    {
        korvel::runBlocking(oa.m_worker, [&] {
            world.freeBytes = freeBytes;
            oa.pump();
            world.freeBytes = 0;
        });
    }
    // Runs an empty call on the worker thread: what was posted before has run.
    static void syncWorker(OutputAudio& oa)
    {
        korvel::runBlocking(oa.m_worker, [] {});
    }
};
