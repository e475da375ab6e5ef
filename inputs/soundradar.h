// SoundRadar: where the attached game's sound comes from and how loud it is.
//
// It records the game's process tree through the platform's per-process
// loopback (8 channels when the system gives them), cuts the sound into
// blocks of 480 frames (10 ms at 48 kHz), turns the channel energies of each
// block into a direction and spreads that over a ring of 24 sectors around
// the player (sector i centred on i x 15 degrees clockwise from the front),
// with a level, an impact value for sudden loud sounds and a surround flag
// (rear sound was heard within the last 8 s). While the phone screen is the
// game it analyses the phone's pushed stereo sound instead. The results are
// published to QML every 33 ms while the radar is enabled; the controller
// enables it while a card shows it.
//
// Threads: the timer, the setters and the properties belong to the GUI
// thread. A loopback start runs on a worker thread of its own (it may wait
// for the system), and at most one is in flight; its capture is taken on the
// GUI thread only when it is still wanted. The block analysis runs on the
// capture's thread or on the thread that calls pushExternal; the block
// accumulators are guarded by one feed lock, which a switch of the phone
// source also takes, so a block that straddles the switch is thrown away.
// The results are handed to the GUI thread under a second lock.
#pragma once

#include "platform/platform.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SoundRadarInspector;

class SoundRadar : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QVariantList sectors READ sectors NOTIFY updated)
    Q_PROPERTY(double angle READ angle NOTIFY updated)
    Q_PROPERTY(double level READ level NOTIFY updated)
    Q_PROPERTY(double impact READ impact NOTIFY updated)
    Q_PROPERTY(bool surround READ surround NOTIFY updated)
    Q_PROPERTY(int channels READ channels NOTIFY updated)
    Q_PROPERTY(bool listening READ listening NOTIFY updated)
    Q_PROPERTY(QString outputName READ outputName NOTIFY outputChanged)
    Q_PROPERTY(int outputChannels READ outputChannels NOTIFY outputChanged)

public:
    static constexpr int kSectors = 24;
    static constexpr int kBlockFrames = 480;
    static constexpr int kMaxChannels = 8;

    // `gamePid` answers the process to listen to, 0 for none (may be empty).
    explicit SoundRadar(std::function<unsigned()> gamePid, QObject* parent = nullptr);
    ~SoundRadar() override;

    bool enabled() const { return m_enabled.load(); }
    void setEnabled(bool on);
    // While on, the game's loopback stays closed and the sound comes from
    // pushExternal.
    void setExternalSource(bool on);
    // Interleaved stereo signed 16-bit frames at 48 kHz, from any thread.
    void pushExternal(short const* samples, int frames);
    // Reads the system's default output device again.
    Q_INVOKABLE void refreshOutput();

    QVariantList sectors() const;
    double angle() const { return m_pubAngle; }
    double level() const { return m_pubLevel; }
    double impact() const { return m_pubImpact; }
    bool surround() const { return m_pubSurround; }
    int channels() const { return m_pubChannels; }
    bool listening() const;
    QString outputName() const { return m_outputName; }
    int outputChannels() const { return m_outputChannels; }

signals:
    void enabledChanged();
    void updated();
    void outputChanged();

private:
    friend class SoundRadarInspector;
    struct Start;

    void tick();
    // Closes the capture (and drops a start in flight) and listens to `pid`
    // from now on; 0 listens to nothing.
    void startCapture(unsigned pid);
    void launchStart(unsigned pid);
    void finishStart(Start* start);
    void closeCapture();
    bool capturing() const { return bool(m_capture); }
    // Adds frames of n interleaved channels to the block accumulators and
    // analyses every whole block (feed lock held).
    void accumulateLocked(float const* samples, int frames, int n);
    void analyseBlockLocked(int n);
    void clearAccumulatorsLocked();
    qint64 now() const { return m_clock(); }

    std::function<unsigned()> m_gamePid;
    QTimer m_timer;
    std::unique_ptr<korvel::platform::AppAudioCapture> m_capture;
    unsigned m_currentPid = 0;
    qint64 m_retryAt = 0;
    std::atomic<bool> m_enabled {false};
    std::atomic<bool> m_phone {false};

    // The start in flight (at most one), the generation of the start that is
    // wanted (0: none) and the generation whose sound may be analysed.
    std::unique_ptr<Start> m_start;
    quint64 m_startGeneration = 0;
    quint64 m_wantedStart = 0;
    bool m_startWhenFree = false;
    std::atomic<quint64> m_acceptedFeed {0};

    // Block accumulators, under the feed lock.
    std::mutex m_feedMutex;
    std::vector<float> m_convert;
    std::array<double, kMaxChannels> m_energy {};
    int m_blockFrames = 0;
    double m_average = 0;

    // Working results, under m_lock.
    mutable std::mutex m_lock;
    std::array<float, kSectors> m_sectors {};
    float m_angle = 0;
    float m_level = 0;
    float m_impact = 0;
    int m_channels = 2;
    qint64 m_surroundUntil = 0;

    // Published copies, GUI thread only.
    std::array<float, kSectors> m_pubSectors {};
    double m_pubAngle = 0;
    double m_pubLevel = 0;
    double m_pubImpact = 0;
    bool m_pubSurround = false;
    int m_pubChannels = 2;

    QString m_outputName;
    int m_outputChannels = 0;
    qint64 m_lastOutputCheck = 0;

    // The platform calls and the clock (tests put their own in).
    std::function<std::unique_ptr<korvel::platform::AppAudioCapture>()> m_makeCapture;
    std::function<korvel::platform::AudioOutputInfo()> m_readOutput;
    std::function<qint64()> m_clock;
};
