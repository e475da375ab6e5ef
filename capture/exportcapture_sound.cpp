// ExportCapture's sound feed (the game's own sound and the microphone, pushed
// into every running recorder) and the configuration
// callbacks through which Go Live, the Link and the Deck preview start their
// use of the main recorder.
#include "capture/exportcapture.h"

#include "capture/dasminrecorder.h"
#include "inputs/miccapture.h"
#include "platform/audio_logic.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"

#include <QSettings>

// ---------------------------------------------------------------------------
// Sound feed

void ExportCapture::startGameLoopback(unsigned pid)
{
    stopGameLoopback();
    m_loopbackPid = pid;
    m_gameLoopback = korvel::platform::make_app_audio_capture();
    m_gameBuffer = std::make_unique<std::vector<std::int16_t>>();
    bool ok = false;
    if (m_gameLoopback) {
        m_gameLoopback->set_channels(2);
        std::vector<std::int16_t>* const buffer = m_gameBuffer.get();
        ok = m_gameLoopback->start(pid, true, [buffer](float const* samples, int frames) {
            if (!samples || frames <= 0)
                return;
            buffer->resize(std::size_t(frames) * 2);
            korvel::platform::float_to_s16(samples, buffer->size(), buffer->data());
            DasminRecorder::tapGameAudio(buffer->data(), quint64(frames), 2, 48000);
        });
    }
    if (!ok) {
        if (m_gameLoopback)
            qWarning("capture: game sound of pid %u unavailable: %s", pid, m_gameLoopback->last_error().c_str());
        m_gameLoopback.reset();
        m_gameBuffer.reset();
        emit notice(tr("Recording without game sound (needs %1).")
                        .arg(QString::fromUtf8(korvel::platform::platform_texts().game_sound_requirement)));
    }
}

void ExportCapture::stopGameLoopback()
{
    if (m_gameLoopback) {
        m_gameLoopback->stop();
        m_gameLoopback.reset();
    }
    m_gameBuffer.reset();
    m_loopbackPid = 0;
}

void ExportCapture::startAudio()
{
    if (m_audioOn)
        return;
    m_audioOn = true;
    if (m_gameAudio && m_attachedGame) {
        GameInfo const g = askGame();
        if (g.ok && g.pid != 0)
            startGameLoopback(g.pid);
    }
    // The microphone's processed blocks; it runs while a recorder needs it
    // and it is not muted.
    if (m_micAudio && m_mic) {
        m_mic->setTap([](short const* samples, int frames) {
            DasminRecorder::tapMicAudio(samples, quint64(frames), 2, 48000);
        });
        m_mic->setNeededByRecorder(true);
    }
}

void ExportCapture::stopAudio()
{
    m_audioOn = false;
    stopGameLoopback();
    if (m_mic) {
        m_mic->setTap({});
        m_mic->setNeededByRecorder(false);
    }
}

void ExportCapture::stopAudioIfIdle()
{
    if (m_recorder->isRecording() || m_recorder->isReplayActive() || m_linkHold || m_liveHold || m_verticalHold)
        return;
    stopAudio();
}

void ExportCapture::syncGameAudio()
{
    if (!m_audioOn || !m_gameAudio)
        return;
    // The process id is filled while a game is attached, also while it is
    // minimised (its sound goes on); it stays 0 when none is.
    GameInfo const g = askGame();
    unsigned const pid = g.pid;
    if (pid == m_loopbackPid)
        return;
    if (pid == 0) {
        qInfo("capture: game sound off (no game process attached)");
        stopGameLoopback();
        return;
    }
    qInfo("capture: game sound follows the attached game (pid %u)", pid);
    startGameLoopback(pid);
}

// ---------------------------------------------------------------------------
// Configurations for Go Live, the Link and the Deck preview

namespace {

void logConfig(char const* prefix, DasminRecConfig const* config, bool running, int pipelineFps)
{
    int shown = config->fps;
    char const* suffix = "";
    if (running && pipelineFps > 0) {
        shown = pipelineFps;
        if (pipelineFps != config->fps)
            suffix = " (pipeline already running at this rate)";
    }
    qInfo("%s %dx%d %d fps%s", prefix, config->width, config->height, shown, suffix);
}

} // namespace

bool ExportCapture::liveConfig(DasminRecConfig* config, QString* error)
{
    if (!config)
        return false;
    if (!ensureCapture(error, true, false))
        return false;
    m_liveHold = true;
    m_cropRestartBlocked = false;
    startAudio();
    QSize const size = captureSize();
    config->width = size.width();
    config->height = size.height();
    config->fps = m_fps > 0 ? m_fps : 60;
    logConfig("live: video", config, pipelineRunning(), m_recorder->pipelineFps());
    return true;
}

bool ExportCapture::previewConfig(DasminRecConfig* config, QString* error, bool link)
{
    if (!config)
        return false;
    QSettings s;
    bool const windowOnly =
        s.value(QStringLiteral("link/capture_source"), QStringLiteral("window")).toString() != QLatin1String("screen");
    int const linkFps = s.value(QStringLiteral("link/fps"), 60).toInt();
    if (!ensureCapture(error, true, windowOnly))
        return false;
    m_cropRestartBlocked = false;
    if (link) {
        m_linkHold = true;
        startAudio();
    } else {
        m_deckHold = true;
    }
    QSize const size = captureSize();
    config->width = size.width();
    config->height = size.height();
    config->fps = linkFps < 120 ? 60 : 120;
    logConfig(link ? "link: video" : "deck: preview video", config, pipelineRunning(), m_recorder->pipelineFps());
    return true;
}

bool ExportCapture::linkConfig(DasminRecConfig* config, QString* error) { return previewConfig(config, error, true); }

bool ExportCapture::deckConfig(DasminRecConfig* config, QString* error) { return previewConfig(config, error, false); }
