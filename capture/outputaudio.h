// OutputAudio: plays a copy of a sound on an output device of the user's
// choice from inside our own process: the attached game's process sound
// (per-process loopback) while the Output window is shown, or sound pushed in
// from outside (the phone's shared screen). Each instance has its own
// settings, worker thread "output-audio", sink and 500 ms queue; a precise
// 10 ms pump on the worker thread feeds the sink and keeps the latency low by
// giving up old sound.
#pragma once

#include "capture/outputaudio_backend.h"
#include "capture/outputaudio_convert.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QMediaDevices;
class QThread;
class QTimer;

class OutputAudioInspector;

class OutputAudio : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY changed)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY changed)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    explicit OutputAudio(QObject* parent = nullptr, QString const& settingsName = QStringLiteral("output"),
                         bool defaultOn = false, char const* logName = "output audio");
    ~OutputAudio() override;

    bool enabled() const { return m_enabled; }
    QString deviceId() const { return m_deviceId; }
    double volume() const { return m_volume; }
    QVariantList devices() const { return m_devices; }
    bool active() const { return m_running.load(); }
    bool available() const { return m_available; }

    void setEnabled(bool on);
    void setDeviceId(QString const& id);
    void setVolume(double volume);

    // Controller inputs (GUI thread).
    void setOutputVisible(bool visible);
    void setGame(std::uint32_t pid);
    void setExternalSource(bool on);
    // One block of interleaved 16-bit stereo 48 kHz sound (2 x frames
    // samples), from the one thread that delivers pushed sound.
    void pushExternal(std::int16_t const* samples, int frames);

signals:
    void changed();
    void devicesChanged();

private:
    friend class OutputAudioInspector;

    static constexpr std::uint64_t kRingFrames = 24000;

    void apply();
    void start();
    void stop();
    void pump();
    void pushFrames(float const* samples, std::uint64_t frames);
    void refreshDevices();
    // The device list as the device layer has it now.
    QVariantList listDevices();
    // Looks at the device list once a second where changes are not announced.
    void watchDevices();
    void pollDevices();
    // Runs `call` on the worker thread and waits for it.
    template <typename Call>
    void onWorker(Call&& call);

    char const* m_logName;
    QString m_onKey;
    QString m_deviceKey;
    QString m_volumeKey;
    bool m_enabled = false;
    bool m_external = false;
    std::atomic<bool> m_accepting{false};
    std::vector<float> m_convert;
    QString m_deviceId;
    double m_volume = 1.0;
    bool m_available = false;
    std::uint32_t m_pid = 0;
    bool m_outputVisible = false;
    QVariantList m_devices;
    QMediaDevices* m_watcher = nullptr;
    QTimer* m_devicePoll = nullptr;
    std::unique_ptr<korvel::platform::AppAudioCapture> m_loopback;
    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr;
    // Worker thread only.
    std::unique_ptr<korvel::outputaudio::OutputSink> m_sink;
    std::unique_ptr<korvel::outputaudio::FormatConverter> m_converter;
    int m_sinkBytesPerFrame = 8;
    QTimer* m_pumpTimer = nullptr;
    std::atomic<bool> m_running{false};

    std::mutex m_queueLock;
    std::vector<float> m_ring;
    std::uint64_t m_readPos = 0;
    std::uint64_t m_queued = 0;
    std::int32_t m_dropped = 0;
    std::int32_t m_dropTick = 0;

    std::shared_ptr<korvel::outputaudio::OutputAudioBackend> m_backend;
};
