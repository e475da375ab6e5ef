// DasminMicMeter: what the microphone card draws, from the processed
// microphone sound: 32 spectrum bands from 60 Hz to 12 kHz on a logarithmic
// scale, a smoothed level with a falling peak, a 64-point waveform of the
// last 1024 samples, and whether sound is arriving.
//
// One meter per process (instance()). MicCapture feeds it through tap() with
// every processed block that is not muted, on whichever thread produced the
// block; the analysis (an FFT every 512 frames) runs there under the mutex.
// While enabled it publishes on the GUI thread every 16 ms; while disabled it
// does nothing at all and ignores what is pushed.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QVariantList>

#include <array>
#include <atomic>
#include <complex>
#include <mutex>

class DasminMicMeterInspector;

class DasminMicMeter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList bands READ bands NOTIFY updated)
    Q_PROPERTY(QVariantList wave READ wave NOTIFY updated)
    Q_PROPERTY(double level READ level NOTIFY updated)
    Q_PROPERTY(double peak READ peak NOTIFY updated)
    Q_PROPERTY(bool live READ live NOTIFY liveChanged)
    Q_PROPERTY(bool gateOpen READ gateOpen NOTIFY updated)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    static constexpr int kBands = 32;
    static constexpr int kWavePoints = 64;
    static constexpr int kRing = 1024;

    explicit DasminMicMeter(QObject* parent = nullptr);
    ~DasminMicMeter() override;

    // The meter of the process (the one created last that still exists), or
    // null; callable from any thread.
    static DasminMicMeter* instance();
    // Hands a block to the instance's push(); nothing without an instance.
    static void tap(short const* samples, unsigned long long frames, unsigned channels);
    // Interleaved signed 16-bit samples at 48 kHz, from any thread.
    void push(short const* samples, unsigned long long frames, unsigned channels);

    QVariantList bands() const { return m_bands; }
    QVariantList wave() const { return m_wave; }
    double level() const { return m_level; }
    double peak() const { return m_peak; }
    bool live() const { return m_live; }
    bool gateOpen() const { return m_gateOpen; }
    bool enabled() const;
    void setEnabled(bool on);

signals:
    void updated();
    void liveChanged();
    void enabledChanged();

private:
    friend class DasminMicMeterInspector;

    void analyzeLocked();
    void onTick();

    // Shared with the feeding thread, under m_mutex.
    mutable std::mutex m_mutex;
    std::array<float, kRing> m_ring {};
    int m_writeIndex = 0; // the oldest sample
    unsigned long long m_pushed = 0;
    QElapsedTimer m_lastBlock;
    std::array<float, kBands> m_bandTargets {};
    float m_levelTarget = 0.0f;
    bool m_enabled = false;

    // Fixed tables and the analysis scratch (used under m_mutex).
    std::array<float, kRing> m_window {};
    std::array<int, kBands> m_firstBin {};
    std::array<int, kBands> m_lastBin {};
    std::array<float, kBands> m_bandBoost {};
    std::array<std::complex<float>, kRing> m_fft {};

    // GUI thread only.
    std::array<float, kBands> m_bandValues {};
    float m_smoothLevel = 0.0f;
    float m_smoothPeak = 0.0f;
    QVariantList m_bands;
    QVariantList m_wave;
    double m_level = 0.0;
    double m_peak = 0.0;
    bool m_live = false;
    bool m_gateOpen = false;
    QTimer m_timer;
};
