// MicCapture: the one voice source of the program. It takes sound from the
// microphone (source 0, through Qt Multimedia), from one running
// application (source 1, the platform's per-process loopback) or from the
// phone's microphone (source 2, pushed in by the phone session), turns it
// into 48 kHz interleaved stereo 16-bit samples, cuts it into 10 ms blocks of
// 480 frames, runs each block through DasminMicDynamics (gain, limiter,
// noise gate) and hands it, in this order, to the microphone test, the meter,
// the recorder tap and the Clip Studio tap. Its settings live under "mic/".
//
// The blocks are handed on no faster than the sound itself runs
// (MicBlockPacer): what a source delivers in large pieces is passed on one
// block every 10 ms, by a thread of the microphone's own; a source that
// delivers a few blocks at a time goes straight through on its own thread.
//
// The source runs only while someone needs it (see update()); nothing is
// opened at construction. The object belongs to the GUI thread; the block
// path runs on the thread that produced the sound.
#pragma once

#include "inputs/dasminvoiceproc.h"
#include "inputs/micblockpacer.h"
#include "inputs/micrateconvert.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DasminMicMeter;
class MicCaptureInspector;
class QAudioSink;
class QAudioSource;
class QBuffer;
class QIODevice;
class QMediaDevices;

namespace korvel::platform {
class AppAudioCapture;
}

class MicCapture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(int source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString device READ device WRITE setDevice NOTIFY deviceChanged)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QString app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QVariantList apps READ apps NOTIFY appsChanged)
    Q_PROPERTY(double gainDb READ gainDb WRITE setGainDb NOTIFY dynamicsChanged)
    Q_PROPERTY(bool gateEnabled READ gateEnabled WRITE setGateEnabled NOTIFY dynamicsChanged)
    Q_PROPERTY(double gateThresholdDb READ gateThresholdDb WRITE setGateThresholdDb NOTIFY dynamicsChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(int testState READ testState NOTIFY testChanged)
    Q_PROPERTY(double testProgress READ testProgress NOTIFY testProgressChanged)
    Q_PROPERTY(bool hasTest READ hasTest NOTIFY testChanged)
    Q_PROPERTY(double testPeakDb READ testPeakDb NOTIFY testChanged)

public:
    using Tap = std::function<void(short const*, int)>;

    // Frames per processed block (10 ms at 48 kHz) and of the test recording
    // (10 s).
    static constexpr int kBlockFrames = 480;
    static constexpr int kTestFrames = 480000;

    MicCapture(DasminMicMeter* meter, QObject* parent = nullptr);
    ~MicCapture() override;

    // The recorder tap and the Clip Studio tap: each receives every processed
    // block (interleaved stereo int16, 480 frames) on the producing thread,
    // valid during the call only. Replaced under the tap mutex; an empty
    // function removes it. The recorder tap does not change whether the
    // source runs; a studio tap keeps it running. Sound held up so long that
    // the others lose it (see MicBlockPacer) still reaches the studio tap,
    // whose takes keep every block.
    void setTap(Tap tap);
    void setStudioTap(Tap tap);
    // A recorder needs the microphone (it then runs unless muted).
    void setNeededByRecorder(bool needed);
    // Phone microphone sound (interleaved stereo int16 at 48 kHz), from any
    // thread; dropped unless source 2 runs.
    void pushExternal(short const* samples, int frames);

    bool muted() const { return m_muted; }
    int source() const { return m_source; }
    QString device() const { return m_device; }
    QVariantList devices() const;
    QString app() const { return m_app; }
    QVariantList apps() const { return m_apps; }
    double gainDb() const { return m_gainDb; }
    bool gateEnabled() const { return m_gateEnabled; }
    double gateThresholdDb() const { return m_gateThresholdDb; }
    bool running() const;
    QString error() const { return m_error; }
    int testState() const { return m_testState; }
    double testProgress() const { return m_testProgress; }
    bool hasTest() const { return m_testFrames > 0; }
    double testPeakDb() const { return m_testPeakDb; }

    void setMuted(bool muted);
    void setSource(int source);
    void setDevice(QString const& device);
    void setApp(QString const& app);
    void setGainDb(double db);
    void setGateEnabled(bool on);
    void setGateThresholdDb(double db);

    Q_INVOKABLE void refreshApps();
    Q_INVOKABLE void startTest();
    Q_INVOKABLE void playTest();
    Q_INVOKABLE void stopTest();

signals:
    void mutedChanged();
    void sourceChanged();
    void deviceChanged();
    void devicesChanged();
    void appChanged();
    void appsChanged();
    void dynamicsChanged();
    void runningChanged();
    void errorChanged();
    void testChanged();
    void testProgressChanged();

private:
    friend class MicCaptureInspector;
    struct AppStart;

    // The run rule: starts the source when it should run and nothing runs,
    // stops it when it should not and something runs.
    void update();
    bool shouldRun() const;
    // A source open, or an application capture being started.
    bool sourceActive() const;
    void start();
    void stop();
    void startMic();
    void startApp();
    void finishAppStart(std::shared_ptr<AppStart> const& started);
    void onReadyRead();
    void onAppSound(float const* samples, int frames);
    // The block path: interleaved stereo int16 frames at 48 kHz.
    void pushStereo(short const* samples, int frames);
    // Hands every block that may go now on to the test, the meter and the
    // taps, in order; any thread.
    void deliverDue();
    void deliver(short const* block);
    // Forgets the blocks not handed on yet; no block is being handed on
    // when it returns.
    void clearDelivery();
    // The delivery thread: hands blocks on as they fall due.
    void paceLoop();
    void setError(QString const& text);
    // The audio inputs changed (or the poll saw them change).
    void onDevicesChanged();
    void pollDevices();
    static QStringList inputIds();

    // Microphone test.
    void tickTest();
    void finishTestRecording();
    void stopPlayback();
    void onSinkState();

    DasminMicMeter* m_meter = nullptr;
    QMediaDevices* m_mediaDevices = nullptr;

    // Source 0.
    std::unique_ptr<QAudioSource> m_stream;
    QPointer<QIODevice> m_io;
    QAudioFormat m_format;
    QByteArray m_readBuffer;
    std::vector<float> m_monoIn;
    std::vector<float> m_mono48;
    MicRateConverter m_rate;
    // The input ids while the stream runs, compared every second.
    QTimer m_devicePoll;
    // Reads the stream every 20 ms: Qt looks at it only once per fragment
    // of the device, which a source with a long fixed latency makes
    // seconds long.
    QTimer m_readPoll;
    QStringList m_knownInputs;

    // Source 1. A start runs on a worker thread; its result is taken on the
    // GUI thread when its generation is still the wanted one.
    std::unique_ptr<korvel::platform::AppAudioCapture> m_appCapture;
    quint64 m_appGeneration = 0;
    quint64 m_appPending = 0; // generation of the start in flight that is wanted, 0 none
    std::atomic<quint64> m_appAccepted {0}; // generation whose sound may enter the block path
    std::vector<std::shared_ptr<AppStart>> m_appStarts; // in flight
    std::vector<short> m_appScratch;

    // Source 2.
    std::atomic<bool> m_phoneOn {false};
    std::mutex m_phoneMutex;

    // The block path (producing thread).
    std::vector<short> m_pending; // stereo frames not yet cut into blocks
    std::vector<short> m_stereoScratch;
    DasminMicDynamics m_dynamics;

    // Processed blocks on their way to the listeners. The queue is guarded
    // by m_paceMutex; m_deliverMutex is held while blocks are taken from it
    // and handed on, so they go in order whichever thread hands them on
    // (the source's or the delivery thread). m_deliverMutex is taken
    // first, m_paceMutex inside it.
    MicBlockPacer m_pacer;
    std::mutex m_paceMutex;
    std::mutex m_deliverMutex;
    std::condition_variable m_paceWake;
    bool m_paceQuit = false; // under m_paceMutex
    std::int64_t m_dropsUnlogged = 0; // under m_paceMutex
    std::int64_t m_dropLoggedUs = 0;  // under m_paceMutex
    std::thread m_paceThread;

    std::mutex m_tapMutex;
    Tap m_tap;
    Tap m_studioTap;
    bool m_hasStudioTap = false;

    bool m_muted = false;
    bool m_neededByRecorder = false;
    int m_source = 0;
    QString m_device;
    QString m_app;
    QVariantList m_apps;
    double m_gainDb = 0.0;
    bool m_gateEnabled = false;
    double m_gateThresholdDb = -50.0;
    QString m_error;

    // Read by the block path without a lock.
    std::atomic<float> m_gainCopy {0.0f};
    std::atomic<bool> m_gateCopy {false};
    std::atomic<float> m_thresholdCopy {-50.0f};
    std::atomic<bool> m_mutedCopy {false};
    std::atomic<int> m_sourceCopy {0};

    // Microphone test. The buffer and the write position are shared with
    // the block path under the tap mutex.
    std::vector<short> m_testBuffer;
    std::atomic<int> m_testPos {0};
    std::atomic<bool> m_testRecording {false};
    bool m_testNeedsSource = false;
    int m_testState = 0;
    int m_testFrames = 0;
    double m_testProgress = 0.0;
    double m_testPeakDb = -120.0;
    QByteArray m_playBytes;
    QBuffer* m_playBuffer = nullptr;
    std::unique_ptr<QAudioSink> m_sink;
    QTimer m_testTimer;
};
