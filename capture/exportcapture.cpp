// ExportCapture: construction, the size plan and the choice of capture path,
// holds and release, recording and Instant Replay control, the capture
// settings and the folders. The frame path is in exportcapture_frames.cpp,
// stills in exportcapture_stills.cpp, the sound feed and the configurations
// for other users in exportcapture_sound.cpp, the crop in
// exportcapture_crop.cpp.
#include "capture/exportcapture.h"

#include "capture/dasminrecorder.h"
#include "capture/exportcapture_convert.h"
#include "capture/gameview.h"
#include "capture/gpuconvert.h"
#include "capture/handoff.h"
#include "capture/nativewindow.h"
#include "capture/stored_setting.h"
#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

char const* onOff(bool on) { return on ? "on" : "off"; }

QString native(QString const& path) { return QDir::toNativeSeparators(path); }

} // namespace

ExportCapture::GameInfo ExportCapture::askGame() const
{
    GameInfo g;
    if (m_attachedGame)
        g.ok = m_attachedGame(&g.pid, &g.width, &g.height, &g.id);
    return g;
}

// ---------------------------------------------------------------------------
// Construction and shutdown

ExportCapture::ExportCapture(korvel::BackendRegistry const* registry, korvel::WindowSystem* windowSystem,
                             MicCapture* mic, AttachedGame attachedGame, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_windowSystem(windowSystem)
    , m_mic(mic)
    , m_attachedGame(std::move(attachedGame))
    , m_scaler(std::make_unique<exportcap::Nv12Scaler>())
{
    m_recorder = std::make_unique<DasminRecorder>(nullptr, true);

    QSettings s;
    m_folder = s.value(QStringLiteral("capture/folder"), QString()).toString();
    m_gameAudio = s.value(QStringLiteral("capture/game_audio"), true).toBool();
    m_micAudio = s.value(QStringLiteral("capture/mic_audio"), true).toBool();
    m_quality = exportcap::clampQuality(s.value(QStringLiteral("capture/quality"), 0).toInt());
    m_upscale = s.value(QStringLiteral("capture/upscale"), true).toBool();
    m_fps = exportcap::snapFps(s.value(QStringLiteral("capture/fps"), 60).toInt());
    m_replayEnabled = s.value(QStringLiteral("capture/replay_on"), false).toBool();
    m_replaySeconds = exportcap::clampReplaySeconds(s.value(QStringLiteral("capture/replay_seconds"), 60).toInt());
    m_recorder->setReplaySeconds(m_replaySeconds);

    m_replayTimer.setInterval(1000);
    connect(&m_replayTimer, &QTimer::timeout, this, &ExportCapture::syncReplay);
    m_replayTimer.start();

    connect(m_recorder.get(), &DasminRecorder::replayActiveChanged, this, [this] {
        emit replayChanged();
        if (!m_recorder->isReplayActive()) {
            stopAudioIfIdle();
            releaseCaptureIfIdle();
        }
    });
    connect(m_recorder.get(), &DasminRecorder::replaySaved, this, &ExportCapture::replaySaved);
    connect(m_recorder.get(), &DasminRecorder::markerAdded, this, &ExportCapture::markerAdded);

    m_startTimer.setInterval(100);
    connect(&m_startTimer, &QTimer::timeout, this, &ExportCapture::measureTick);

    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(6000);
    connect(&m_idleTimer, &QTimer::timeout, this, &ExportCapture::releaseCaptureIfIdle);

    m_redrawTimer.setTimerType(Qt::PreciseTimer);
    m_redrawTimer.setInterval(20);
    connect(&m_redrawTimer, &QTimer::timeout, this, &ExportCapture::redrawTick);

    connect(m_recorder.get(), &DasminRecorder::recordingChanged, this, &ExportCapture::recordingChanged);
    connect(m_recorder.get(), &DasminRecorder::secondsChanged, this, &ExportCapture::secondsChanged);
    connect(m_recorder.get(), &DasminRecorder::saved, this, &ExportCapture::recordingSaved);
    connect(m_recorder.get(), &DasminRecorder::failed, this, [this](QString const& message) {
        stopAudioIfIdle();
        releaseCaptureIfIdle();
        emit failed(message);
    });
    connect(m_recorder.get(), &DasminRecorder::notice, this,
            [this](QString const& message, QString const&) { emit notice(message); });

    // A save or a remux that a crash or a kill cut short left its temporary.
    for (QString const& folder : {outputFolder(), fallbackFolder()})
        removeLeftoverCaptureTemps(folder);
}

ExportCapture::~ExportCapture()
{
    shutdown();
    // The recorder goes while this object is still whole, and reports
    // nothing back on its way out.
    disconnect(m_recorder.get(), nullptr, this, nullptr);
    m_recorder.reset();
    m_gameLoopback.reset();
    m_gameBuffer.reset();
    m_gpu.reset();
}

void ExportCapture::shutdown()
{
    m_shuttingDown = true;
    m_replayTimer.stop();
    m_startTimer.stop();
    m_idleTimer.stop();
    m_redrawTimer.stop();
    stopAudio();
    if (m_recorder)
        m_recorder->shutdown();
    if (m_source) {
        m_source->stop();
        m_source.reset();
    }
    if (m_scaler)
        m_scaler->reset();
}

void ExportCapture::setWindow(QQuickWindow* window) { m_captureWindow = window; }

bool ExportCapture::pipelineRunning() const { return m_recorder->videoSpec(nullptr, nullptr, nullptr); }

// ---------------------------------------------------------------------------
// The size plan

QSize ExportCapture::targetSize(int width, int height, bool useQuality, bool* upscaled) const
{
    return exportcap::targetSize(width, height, useQuality, m_quality, m_upscale, upscaled);
}

QSize ExportCapture::cropPixels(int width, int height, crop::Rect const& c) const
{
    return exportcap::cropPixels(width, height, c);
}

QSize ExportCapture::captureSize() const
{
    std::lock_guard<std::mutex> lock(m_cropMutex);
    return m_captureSize;
}

void ExportCapture::refreshPlan()
{
    GameInfo const g = askGame();
    QSize plan(-1, -1);
    bool up = false;
    if (g.ok && g.width > 15 && g.height >= 16) {
        QSize const base = cropPixels(g.width, g.height, m_cropRequest);
        plan = targetSize(base.width(), base.height(), true, &up);
    }
    if (plan != m_plannedSize || up != m_plannedUpscale) {
        m_plannedSize = plan;
        m_plannedUpscale = up;
        emit planChanged();
    }
}

// ---------------------------------------------------------------------------
// Starting and releasing the capture

void ExportCapture::hideCaptureWindow()
{
    if (m_captureWindow)
        m_captureWindow->hide();
}

void ExportCapture::dropSource()
{
    m_redrawTimer.stop();
    if (m_source) {
        m_source->stop();
        m_source.reset();
    }
    m_shownPictures.reset();
    m_direct = false;
    hideCaptureWindow();
}

bool ExportCapture::ensureCapture(QString* error, bool useQuality, bool windowOnly)
{
    QString dummy;
    if (!error)
        error = &dummy;
    GameInfo const g = askGame();
    if (!g.ok || g.width < 16 || g.height < 16) {
        *error = tr("Attach to a game first.");
        return false;
    }
    // The capture window is needed by the window path only (checked there),
    // so the screen path works before the capture window exists.
    if (!m_windowSystem || !m_registry) {
        *error = tr("Capture isn't ready yet.");
        return false;
    }
    if (windowOnly && g.pid == 0) {
        qInfo("capture: own window as the game \u2014 screen path despite window-only (nothing over it to hide)");
        windowOnly = false;
    }
    bool const running = pipelineRunning();
    if (!running)
        syncCrop();
    crop::Rect applied;
    {
        std::lock_guard<std::mutex> lock(m_cropMutex);
        applied = m_cropApplied;
    }
    QSize const base = cropPixels(g.width, g.height, applied);
    QSize const size = targetSize(base.width(), base.height(), useQuality, nullptr);

    if (m_source) {
        bool keep = false;
        bool const direct = m_direct.load();
        if (windowOnly && running && direct) {
            qWarning("capture: Link started while the recorder runs from the screen \u2014 other windows over the game "
                     "stay visible to friends until it stops");
            keep = true;
        } else if (windowOnly && !running && direct) {
            keep = false;
        } else {
            keep = !useQuality || size == captureSize() || running;
        }
        if (keep)
            return true;
        dropSource();
    }

    {
        std::lock_guard<std::mutex> lock(m_cropMutex);
        m_captureSize = size;
    }
    emit planChanged();
    m_stats.lastArrival = 0;
    m_direct = false;

    QString suffix;
    if (!windowOnly) {
        QString dupError;
        if (startDirect(g.id, &dupError))
            return true;
        if (!dupError.isEmpty())
            qWarning("capture: desktop duplication unavailable (%s) \u2014 using the capture window",
                     qUtf8Printable(dupError));
    } else {
        suffix = QStringLiteral(" \u2014 game window only (Link: other windows over the game are not sent to friends)");
    }

    // The window path needs the capture window, which the QML registers.
    if (!m_captureWindow) {
        qWarning("capture: no capture window registered \u2014 window capture unavailable");
        *error = tr("Capture isn't ready yet.");
        return false;
    }
    qInfo("capture: capture window (%s) %dx%d%s", korvel::platform::platform_texts().window_capture, size.width(),
          size.height(), qUtf8Printable(suffix));
    // The native window gets its size and its place beyond the desktop's
    // edge before it is mapped, so it never appears on the desktop, not even
    // for its first frame.
    void* const handle = korvel::capture::readyNativeWindow(m_captureWindow);
    m_windowSystem->place_offscreen(handle, size.width(), size.height());
    m_captureWindow->show();
    // The window is mapped before the source (on a connection of its own)
    // looks at it.
    korvel::capture::syncWithWindowServer();

    m_source = m_registry->make_capture("wgc");
    if (!m_source) {
        *error = tr("Window capture isn't available on this PC (needs %1).")
                     .arg(QString::fromUtf8(korvel::platform::platform_texts().window_capture_requirement));
        hideCaptureWindow();
        return false;
    }
    korvel::CaptureTarget target;
    target.kind = 0;
    target.id = QString::number(quintptr(m_captureWindow->winId()), 16).toStdString();
    m_warmupUntil.store(DasminRecorder::nowUs() + exportcap::kWindowSettleUs);
    m_windowFrameUs.store(0);
    // The capture window shows the game through its game view: its pictures
    // take the times of the game's pictures they show.
    m_shownPictures = GameView::shownPictures(m_captureWindow);
    m_windowTimes.reset();
    korvel::CaptureCallbacks callbacks;
    callbacks.frame = [this](korvel::VideoFrame const& frame) { onFrame(frame); };
    korvel::CaptureOptions options;
    options.capture_cursor = false;
    options.client_only = true;
    options.allow_hdr = false;
    options.repeat_us = 0;
    if (m_source->start(target, std::move(callbacks), options)) {
        m_redrawTimer.start();
        return true;
    }

    QString const reason = QString::fromStdString(m_source->last_error());
    qWarning("capture: window capture (%s) failed: %s", korvel::platform::platform_texts().window_capture,
             reason.isEmpty() ? "unknown" : qUtf8Printable(reason));
    m_source.reset();
    hideCaptureWindow();
    QString const failure =
        reason.isEmpty() ? tr("Couldn't start capturing.") : tr("Couldn't start capturing (%1).").arg(reason);
    if (windowOnly) {
        // The game window alone was asked for: the screen would show friends
        // whatever lies over the game, private cards included. Fail closed.
        qWarning("capture: no screen fallback for a game-window-only capture");
        *error = failure;
        return false;
    }
    QString dupError;
    if (!startDirect(g.id, &dupError)) {
        if (!dupError.isEmpty())
            qWarning("capture: screen capture also failed (%s)", qUtf8Printable(dupError));
        *error = failure;
        return false;
    }
    qWarning("capture: fell back to screen capture%s", "");
    return true;
}

bool ExportCapture::startDirect(std::string const& id, QString* error)
{
    if (qEnvironmentVariableIsSet("KORVEL_CAPTURE_WINDOW"))
        return false;
    if (!m_registry)
        return false;
    std::unique_ptr<korvel::CaptureSource> source = m_registry->make_capture("dxgidup");
    if (!source)
        return false;
    korvel::CaptureTarget target;
    target.kind = 0;
    target.id = id;
    korvel::CaptureCallbacks callbacks;
    callbacks.frame = [this](korvel::VideoFrame const& frame) { onFrame(frame); };
    callbacks.closed = [this](std::string const&) {
        korvel::postQueued(this, [this] { emit notice(tr("Screen capture was interrupted (display mode changed?).")); });
    };
    korvel::CaptureOptions options;
    options.capture_cursor = m_screenCursor;
    options.client_only = true;
    options.allow_hdr = false;
    options.repeat_us = exportcap::screenRepeatUs(m_fps);

    // The converter and the path flag must be in place before the first
    // frame can arrive.
    if (!m_gpu)
        m_gpu = std::make_unique<GpuConvert>();
    m_direct = true;
    if (source->start(target, std::move(callbacks), options)) {
        m_source = std::move(source);
        bool cropped = false;
        {
            std::lock_guard<std::mutex> lock(m_cropMutex);
            cropped = !crop::isWhole(m_cropApplied);
        }
        QSize const size = captureSize();
        qInfo("capture: desktop duplication (game area) %dx%d \u00b7 cursor %s%s", size.width(), size.height(),
              onOff(m_screenCursor), cropped ? " \u00b7 cropped" : "");
        return true;
    }
    m_direct = false;
    std::string const reason = source->last_error();
    if (!reason.empty())
        qInfo("capture: desktop duplication start: %s", reason.c_str());
    if (error)
        *error = tr("Couldn't capture the screen.");
    return false;
}

// The capture window is captured only when it draws, and it draws only when
// its picture changes. A game that stands still (paused, in a menu) gives it
// one picture, drawn while the capture's first frames are still being let go
// by: without more, a screenshot would wait in vain and a recording would
// hold no picture. So the window is asked for a frame whenever none has come
// for 40 ms (a moving game's frames keep that from happening).
void ExportCapture::redrawTick()
{
    if (m_direct.load() || !m_source || !m_captureWindow)
        return;
    if (exportcap::windowRedrawDue(DasminRecorder::nowUs(), m_warmupUntil.load(), m_windowFrameUs.load()))
        m_captureWindow->update();
}

void ExportCapture::askWindowRedraw()
{
    // One request on its way at a time: a moving game redraws the window
    // anyway, and requests of one frame are one frame.
    if (m_redrawAsked.exchange(true))
        return;
    korvel::postQueued(this, [this] {
        m_redrawAsked = false;
        if (!m_direct.load() && m_source && m_captureWindow)
            m_captureWindow->update();
    });
}

void ExportCapture::releaseCaptureIfIdle()
{
    // A pending recording start keeps its capture: the start needs it when
    // the measurement ends.
    if (m_recorder->isRecording() || m_recorder->isReplayActive() || stillPending() || m_linkHold || m_liveHold
        || m_deckHold || m_startTimer.isActive())
        return;
    if (m_source)
        dropSource();
}

// ---------------------------------------------------------------------------
// Holds

void ExportCapture::setLinkHold(bool on)
{
    if (on == m_linkHold)
        return;
    m_linkHold = on;
    m_cropRestartBlocked = false;
    if (!on) {
        stopAudioIfIdle();
        releaseCaptureIfIdle();
    }
}

void ExportCapture::setLiveHold(bool on)
{
    if (on == m_liveHold)
        return;
    m_liveHold = on;
    m_cropRestartBlocked = false;
    if (!on) {
        stopAudioIfIdle();
        releaseCaptureIfIdle();
    }
}

void ExportCapture::setDeckHold(bool on)
{
    if (on == m_deckHold)
        return;
    m_deckHold = on;
    m_cropRestartBlocked = false;
    // The sound feed is not touched: the Deck preview has no sound.
    if (!on)
        releaseCaptureIfIdle();
}

void ExportCapture::setVerticalHold(bool on)
{
    if (on == m_verticalHold)
        return;
    m_verticalHold = on;
    if (on)
        startAudio();
    else
        stopAudioIfIdle();
}

void ExportCapture::setScreenCursor(bool on)
{
    if (on == m_screenCursor)
        return;
    m_screenCursor = on;
    if (m_source && m_direct.load()) {
        m_source->set_capture_cursor(on);
        qInfo("capture: cursor %s (desktop duplication)", onOff(on));
    }
}

void ExportCapture::resumeDeck()
{
    if (!m_deckYielded)
        return;
    m_deckYielded = false;
    QTimer::singleShot(0, this, [this] {
        if (deckYield)
            deckYield(false);
    });
}

// ---------------------------------------------------------------------------
// Settings

void ExportCapture::setFolder(QString const& text)
{
    QUrl const url(text);
    QString const path = url.isLocalFile() ? url.toLocalFile() : text;
    if (korvel::storeChanged(m_folder, path, QStringLiteral("capture/folder")))
        emit folderChanged();
}

void ExportCapture::setGameAudio(bool on)
{
    if (korvel::storeChanged(m_gameAudio, on, QStringLiteral("capture/game_audio")))
        emit optionsChanged();
}

void ExportCapture::setMicAudio(bool on)
{
    if (korvel::storeChanged(m_micAudio, on, QStringLiteral("capture/mic_audio")))
        emit optionsChanged();
}

void ExportCapture::setQuality(int quality)
{
    quality = exportcap::clampQuality(quality);
    if (!korvel::storeChanged(m_quality, quality, QStringLiteral("capture/quality")))
        return;
    emit optionsChanged();
    refreshPlan();
}

void ExportCapture::setUpscale(bool on)
{
    if (!korvel::storeChanged(m_upscale, on, QStringLiteral("capture/upscale")))
        return;
    emit optionsChanged();
    refreshPlan();
}

void ExportCapture::setFps(int fps)
{
    fps = exportcap::snapFps(fps);
    if (korvel::storeChanged(m_fps, fps, QStringLiteral("capture/fps")))
        emit optionsChanged();
}

void ExportCapture::setReplayEnabled(bool on)
{
    if (!korvel::storeChanged(m_replayEnabled, on, QStringLiteral("capture/replay_on")))
        return;
    m_recorder->replayBlocked = false;
    m_replayTries = 0;
    emit optionsChanged();
    syncReplay();
}

void ExportCapture::setReplaySeconds(int seconds)
{
    seconds = exportcap::clampReplaySeconds(seconds);
    if (!korvel::storeChanged(m_replaySeconds, seconds, QStringLiteral("capture/replay_seconds")))
        return;
    m_recorder->setReplaySeconds(seconds);
    emit optionsChanged();
}

// ---------------------------------------------------------------------------
// Recording and Instant Replay

bool ExportCapture::recording() const { return m_recorder->isRecording() || m_startTimer.isActive(); }
bool ExportCapture::busy() const { return m_recorder->isBusy(); }
int ExportCapture::seconds() const { return m_recorder->seconds(); }
bool ExportCapture::replayActive() const { return m_recorder->isReplayActive(); }

DasminRecConfig ExportCapture::startConfig(int rate) const
{
    DasminRecConfig config;
    QSize const size = captureSize();
    config.width = size.width();
    config.height = size.height();
    config.fps = rate;
    return config;
}

void ExportCapture::toggleRecording()
{
    if (m_startTimer.isActive()) {
        m_startTimer.stop();
        emit recordingChanged();
        resumeDeck();
        releaseCaptureIfIdle();
        return;
    }
    if (m_recorder->isRecording()) {
        m_recorder->stop();
        stopAudioIfIdle();
        releaseCaptureIfIdle();
        return;
    }
    if (m_recorder->isBusy())
        return;

    if (deckYield && m_deckHold && pipelineRunning() && !m_linkHold && !m_liveHold && !m_verticalHold
        && !m_recorder->isReplayActive()) {
        int const pf = m_recorder->pipelineFps();
        bool const direct = m_direct.load();
        if (!(direct && (m_fps == 0 || m_fps == pf))) {
            qInfo("record: restarting capture for the clip (phone preview had it at %d fps, %s)", pf,
                  direct ? "screen" : "game window");
            m_deckYielded = true;
            deckYield(true);
            if (m_source && !pipelineRunning())
                dropSource();
        }
    }

    QString error;
    if (!ensureCapture(&error, true, false)) {
        resumeDeck();
        emit failed(error);
        return;
    }
    if (m_fps == 0 && !pipelineRunning()) {
        m_measureFrom = m_frameCount.load();
        m_measureTicks = 0;
        m_recorder->clearSeconds();
        m_startTimer.start();
        emit recordingChanged();
        return;
    }
    startRecordingNow();
}

void ExportCapture::measureTick()
{
    if (m_frameCount.load() - m_measureFrom > 24 || ++m_measureTicks > 14) {
        m_startTimer.stop();
        startRecordingNow();
        if (!m_recorder->isRecording())
            emit recordingChanged();
    }
}

void ExportCapture::startRecordingNow()
{
    if (m_recorder->isRecording() || m_recorder->isBusy() || !m_source)
        return;
    int const measured = exportcap::measuredRate(m_stats.arrivalEma.load(std::memory_order_relaxed));
    int const rate = exportcap::startRate(m_fps, measured);
    DasminRecConfig config = startConfig(rate);
    if (measured != m_measuredFps) {
        m_measuredFps = measured;
        emit planChanged();
    }
    qInfo("record: %dx%d %d fps (%s \u00b7 capture ~%d fps \u00b7 quality %d, upscale %s)", config.width,
          config.height, rate, m_fps > 0 ? "fixed" : "auto", measured, m_quality, onOff(m_upscale));

    QString const name = exportcap::recordingName(QDateTime::currentDateTime());
    QString const folder = outputFolder();
    QDir().mkpath(folder);
    config.path = QDir(folder).filePath(name);
    config.fallbackFolder = fallbackFolder();
    QString error;
    bool ok = m_recorder->start(config, &error);
    if (!ok && m_recorder->folderBlocked) {
        QString const fallback = fallbackFolder();
        QDir().mkpath(fallback);
        config.path = QDir(fallback).filePath(name);
        QString ignored;
        if (m_recorder->start(config, &ignored)) {
            emit notice(tr("Couldn't write to %1, so this recording goes to %2.").arg(native(folder), native(fallback)));
            ok = true;
        }
    }
    if (ok) {
        startAudio();
        resumeDeck();
        return;
    }
    resumeDeck();
    releaseCaptureIfIdle();
    emit failed(error);
}

void ExportCapture::syncReplay()
{
    if (m_shuttingDown)
        return;
    syncCrop();
    syncGameAudio();
    GameInfo const g = askGame();
    bool const game = g.ok && g.width >= 16 && g.height >= 16;
    if (game) {
        if (!m_gameSeen) {
            m_recorder->replayBlocked = false;
            m_gameSeen = true;
        }
        if (m_replayEnabled) {
            if (m_recorder->isReplayActive() || m_recorder->replayBlocked || m_recorder->isBusy())
                return;
            QString error;
            bool const ok = ensureCapture(&error, true, false);
            ++m_replayTries;
            if (!ok) {
                if (m_replayTries % 15 == 1)
                    qWarning("replay: waiting \u2014 %s", qUtf8Printable(error));
                return;
            }
            if (m_replayTries > 2) {
                int const rate =
                    exportcap::startRate(m_fps, exportcap::measuredRate(m_stats.arrivalEma.load(std::memory_order_relaxed)));
                DasminRecConfig const config = startConfig(rate);
                if (m_recorder->startReplay(config, m_replaySeconds, &error)) {
                    qInfo("replay: on (%d s \u00b7 %dx%d %d fps)", m_replaySeconds, config.width, config.height, rate);
                    startAudio();
                } else {
                    emit failed(tr("Instant Replay couldn't start: %1").arg(error));
                    releaseCaptureIfIdle();
                }
            }
            return;
        }
    } else {
        m_gameSeen = false;
    }
    m_replayTries = 0;
    if (m_recorder->isReplayActive()) {
        m_recorder->stopReplay();
        qInfo("replay: off (%s)", m_replayEnabled ? "no game" : "disabled");
    }
}

void ExportCapture::saveReplay()
{
    if (!m_recorder->isReplayActive()) {
        emit failed(tr("Instant Replay is off \u2014 turn it on in Settings \u203a Share & record."));
        return;
    }
    QString const name = exportcap::replayName(QDateTime::currentDateTime());
    QString const folder = outputFolder();
    QDir().mkpath(folder);
    m_recorder->saveReplay(QDir(folder).filePath(name), QDir(fallbackFolder()).filePath(name));
}

bool ExportCapture::addMarker() { return m_recorder->addMarker(); }

// ---------------------------------------------------------------------------
// Folders

QString ExportCapture::outputFolder() const
{
    if (!m_folder.isEmpty())
        return m_folder;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)).filePath(QStringLiteral("KORVEL"));
}

QString ExportCapture::folderShown() const { return native(outputFolder()); }

QString ExportCapture::fallbackFolder() { return QDir(QDir::homePath()).filePath(QStringLiteral("KORVEL Recordings")); }

void ExportCapture::openFolder()
{
    QString const folder = outputFolder();
    QDir().mkpath(folder);
    QFileInfo const info(folder);
    // Only a folder is handed to the desktop: a setting naming a file would
    // otherwise open (or run) that file.
    if (!info.exists() || !info.isDir()) {
        qWarning("capture: output folder %s is not a folder \u2014 not opened", qUtf8Printable(native(folder)));
        emit failed(tr("Couldn't open %1: it isn't a folder.").arg(native(folder)));
        return;
    }
    QString const shown = native(info.absoluteFilePath());
    QPointer<ExportCapture> const self(this);
    auto const fail = [self, shown] {
        if (!self)
            return;
        qWarning("capture: no file manager opened %s", qUtf8Printable(shown));
        emit self->failed(tr("Couldn't open the recordings folder. You'll find it at %1").arg(shown));
    };
#ifdef Q_OS_WIN
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
        fail();
#else
    // The desktop's opener, watched to its end: it fails when it isn't there
    // or finds no file manager, which the desktop services would not report.
    // It has no parent: a file manager it runs in the foreground may outlive
    // the capture path and is never ended by it.
    auto* const opener = new QProcess;
#ifdef Q_OS_LINUX
    // Nor does it keep any of this program's descriptors: what it starts may
    // live on and would hold them open (a pipe another part of the program
    // waits to see closed, the Deck's listening socket after the program has
    // quit).
    opener->setChildProcessModifier([] { ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); });
#endif
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({info.absoluteFilePath()});
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, fail](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        fail();
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::finished, opener, [opener, fail, shown](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            fail();
        else
            qInfo("capture: opened %s", qUtf8Printable(shown));
        opener->deleteLater();
    });
    opener->start();
#endif
}
