// MicCapture's microphone test: 10 seconds of the processed sound are
// recorded (the block path copies every block while the test records), then
// played back on the default output.
#include "inputs/miccapture.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <cstdlib>

void MicCapture::startTest()
{
    stopPlayback();
    bool const hadTest = hasTest();
    {
        std::lock_guard lock(m_tapMutex);
        m_testRecording.store(false);
        m_testBuffer.assign(std::size_t(kTestFrames) * 2, 0);
        m_testPos.store(0);
        m_testFrames = 0;
        m_testProgress = 0.0;
        m_testRecording.store(true, std::memory_order_release);
    }
    m_testNeedsSource = true;
    update();
    if (m_testState != 1 || hadTest) {
        m_testState = 1;
        emit testChanged();
    }
    emit testProgressChanged();
    m_testTimer.start();
    qInfo("mic test: recording %d s (source %d)", 10, m_source);
}

void MicCapture::tickTest()
{
    if (m_testState == 1) {
        int const at = m_testPos.load(std::memory_order_acquire);
        m_testProgress = double(at) / kTestFrames;
        emit testProgressChanged();
        if (at >= kTestFrames)
            finishTestRecording();
    } else if (m_testState == 2 && m_sink) {
        double const total = double(m_testFrames) / 48000.0 * 1000000.0;
        m_testProgress = total > 0 ? std::min(1.0, double(m_sink->processedUSecs()) / total) : 1.0;
        emit testProgressChanged();
    } else {
        m_testTimer.stop();
    }
}

void MicCapture::finishTestRecording()
{
    int frames = 0;
    int peak = 0;
    {
        std::lock_guard lock(m_tapMutex);
        m_testRecording.store(false);
        frames = m_testPos.load();
        for (std::size_t i = 0; i < std::size_t(frames) * 2; ++i)
            peak = std::max(peak, std::abs(int(m_testBuffer[i])));
    }
    m_testNeedsSource = false;
    update();
    m_testFrames = frames;
    m_testPeakDb = (frames > 0 && peak > 0) ? 20.0 * std::log10(peak / 32768.0) : -120.0;
    qInfo("mic test: recorded %d frames, peak %.1f dBFS", frames, m_testPeakDb);
    m_testState = 0;
    emit testChanged();
    if (frames > 0)
        playTest();
}

void MicCapture::playTest()
{
    if (m_testFrames <= 0 || m_testState == 1)
        return;
    stopPlayback();
    QAudioDevice const output = QMediaDevices::defaultAudioOutput();
    if (output.isNull()) {
        setError(tr("No speakers or headphones found"));
        return;
    }
    m_playBytes = QByteArray(reinterpret_cast<char const*>(m_testBuffer.data()), qsizetype(m_testFrames) * 4);
    if (!m_playBuffer)
        m_playBuffer = new QBuffer(this);
    m_playBuffer->close();
    m_playBuffer->setData(m_playBytes);
    m_playBuffer->open(QIODevice::ReadOnly);

    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(2);
    format.setSampleRate(48000);
    m_sink = std::make_unique<QAudioSink>(output, format);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &MicCapture::onSinkState);
    m_sink->start(m_playBuffer);
    m_testProgress = 0.0;
    if (m_testState != 2) {
        m_testState = 2;
        emit testChanged();
    }
    emit testProgressChanged();
    m_testTimer.start();
    qInfo("mic test: playing %d frames on \"%s\"", m_testFrames, qUtf8Printable(output.description()));
}

void MicCapture::onSinkState()
{
    if (!m_sink || m_testState != 2 || m_sink->state() != QAudio::IdleState)
        return;
    // The recording has played out. The sink goes later: this runs inside
    // its own signal.
    QAudioSink* const done = m_sink.release();
    done->stop();
    done->deleteLater();
    m_testTimer.stop();
    m_testProgress = 0.0;
    emit testProgressChanged();
    m_testState = 0;
    emit testChanged();
}

void MicCapture::stopPlayback()
{
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
        m_sink.reset();
    }
}

void MicCapture::stopTest()
{
    if (m_testState == 1) {
        finishTestRecording();
        return;
    }
    stopPlayback();
    m_testTimer.stop();
    m_testProgress = 0.0;
    emit testProgressChanged();
    if (m_testState != 0) {
        m_testState = 0;
        emit testChanged();
    }
}
