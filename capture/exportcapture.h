// ExportCapture: the one shared capture of the attached game for everything
// that leaves the machine as a file or a stream (recordings, Instant Replay,
// screenshots, thumbnails, and the pictures of Go Live, the Link and the Deck
// preview), and the main recorder it feeds.
//
// The picture is taken either from the screen's area of the game (backend
// "dxgidup", preferred: windows over the game and the on-screen cards are in
// it) or from the hidden capture window, which draws the game with its cards
// at exactly the capture size (backend "wgc"; used when the screen path is
// unavailable or switched off with KORVEL_CAPTURE_WINDOW, and whenever the
// Link or the Deck preview wants the game window only). The capture starts
// on the first user that needs it and is released when none is left: a
// recording, Instant Replay, a wanted still and the Link, live and Deck
// holds keep it.
//
// Everything runs on the GUI thread except the frame path, which runs on the
// capture source's thread, and the still-writing jobs, which run on the
// global thread pool.
#pragma once

#include "capture/capturecrop.h"
#include "capture/exportcapture_logic.h"
#include "capture/exportcapture_slots.h"
#include "capture/frame_readback.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DasminRecorder;
class GpuConvert;
struct DasminRecConfig;
class MicCapture;
struct SwsContext;
struct AVFrame;

namespace korvel {
class BackendRegistry;
class CaptureSource;
class WindowSystem;
struct VideoFrame;
namespace platform {
class AppAudioCapture;
}
} // namespace korvel

namespace exportcap {
class Nv12Scaler;
} // namespace exportcap

namespace gameview {
class ShownPictures;
} // namespace gameview

class ExportCapture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY recordingChanged)
    Q_PROPERTY(int seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QString folderShown READ folderShown NOTIFY folderChanged)
    Q_PROPERTY(bool gameAudio READ gameAudio WRITE setGameAudio NOTIFY optionsChanged)
    Q_PROPERTY(bool micAudio READ micAudio WRITE setMicAudio NOTIFY optionsChanged)
    Q_PROPERTY(int quality READ quality WRITE setQuality NOTIFY optionsChanged)
    Q_PROPERTY(bool upscale READ upscale WRITE setUpscale NOTIFY optionsChanged)
    Q_PROPERTY(QSize plannedSize READ plannedSize NOTIFY planChanged)
    Q_PROPERTY(bool plannedUpscale READ plannedUpscale NOTIFY planChanged)
    Q_PROPERTY(QSize captureSize READ captureSize NOTIFY planChanged)
    Q_PROPERTY(int fps READ fps WRITE setFps NOTIFY optionsChanged)
    Q_PROPERTY(int measuredFps READ measuredFps NOTIFY planChanged)
    Q_PROPERTY(bool replayEnabled READ replayEnabled WRITE setReplayEnabled NOTIFY optionsChanged)
    Q_PROPERTY(int replaySeconds READ replaySeconds WRITE setReplaySeconds NOTIFY optionsChanged)
    Q_PROPERTY(bool replayActive READ replayActive NOTIFY replayChanged)
    Q_PROPERTY(QRectF crop READ crop NOTIFY cropChanged)
    Q_PROPERTY(bool cropLocked READ cropLocked NOTIFY cropChanged)
    Q_PROPERTY(bool cropPending READ cropPending NOTIFY cropChanged)

public:
    // The attached game: false when no game is attached, it is minimised or
    // it has no client area; otherwise its process id (0 for one of the
    // program's own windows), client size and window id (lower-case hex).
    using AttachedGame = std::function<bool(unsigned* pid, int* width, int* height, std::string* id)>;

    ExportCapture(korvel::BackendRegistry const* registry, korvel::WindowSystem* windowSystem, MicCapture* mic,
                  AttachedGame attachedGame, QObject* parent = nullptr);
    ~ExportCapture() override;

    // The main recorder, owned by this object.
    DasminRecorder* recorder() const { return m_recorder.get(); }

    // The hidden capture window (export-mode Output window), kept weakly.
    void setWindow(QQuickWindow* window);

    // --- the size plan and the capture
    QSize targetSize(int width, int height, bool useQuality, bool* upscaled) const;
    Q_INVOKABLE void refreshPlan();
    // Makes sure a capture runs at the right size. useQuality: the quality
    // preset applies (everything that feeds the recorder); windowOnly: the
    // game window without what lies over it (the Link, the Deck preview).
    bool ensureCapture(QString* error, bool useQuality, bool windowOnly);
    bool startDirect(std::string const& id, QString* error);
    void releaseCaptureIfIdle();

    // --- holds
    void setLinkHold(bool on);
    void setLiveHold(bool on);
    void setDeckHold(bool on);
    void setVerticalHold(bool on);
    void setScreenCursor(bool on);
    void resumeDeck();
    void shutdown();

    // Asks the Deck preview to give the pipeline up (true) or take it again
    // (false); assigned by the controller.
    std::function<void(bool)> deckYield;

    // --- recording, Instant Replay and settings
    bool recording() const;
    bool busy() const;
    int seconds() const;
    bool replayActive() const;
    QString folder() const { return m_folder; }
    QString folderShown() const;
    bool gameAudio() const { return m_gameAudio; }
    bool micAudio() const { return m_micAudio; }
    int quality() const { return m_quality; }
    bool upscale() const { return m_upscale; }
    QSize plannedSize() const { return m_plannedSize; }
    bool plannedUpscale() const { return m_plannedUpscale; }
    QSize captureSize() const;
    int fps() const { return m_fps; }
    int measuredFps() const { return m_measuredFps; }
    bool replayEnabled() const { return m_replayEnabled; }
    int replaySeconds() const { return m_replaySeconds; }

    void setFolder(QString const& text);
    void setGameAudio(bool on);
    void setMicAudio(bool on);
    void setQuality(int quality);
    void setUpscale(bool on);
    void setFps(int fps);
    void setReplayEnabled(bool on);
    void setReplaySeconds(int seconds);

    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void saveReplay();
    Q_INVOKABLE bool addMarker();
    Q_INVOKABLE void takeScreenshot();
    Q_INVOKABLE void openFolder();
    void grabThumbnail(QString const& path, int width);

    // --- sound feed and the configurations of other users
    void startAudio();
    void stopAudio();
    void stopAudioIfIdle();
    // A running game-sound feed follows the attached game: restarted for a
    // new game's process, ended when no game is attached.
    void syncGameAudio();
    bool liveConfig(DasminRecConfig* config, QString* error);
    bool linkConfig(DasminRecConfig* config, QString* error);
    bool deckConfig(DasminRecConfig* config, QString* error);

    // --- folders
    QString outputFolder() const;
    static QString fallbackFolder();

    // --- crop
    QRectF crop() const;
    bool cropLocked() const { return m_cropLocked; }
    bool cropPending() const;
    QSize cropPixels(int width, int height, crop::Rect const& crop) const;
    bool sizeLocked() const;
    void syncCrop();
    void restartForCrop();

public slots:
    void setCropRequest(QRectF const& rect);

signals:
    void recordingChanged();
    void secondsChanged();
    void folderChanged();
    void optionsChanged();
    void planChanged();
    void screenshotSaved(QString path);
    void thumbnailSaved(QString path);
    void recordingSaved(QString path);
    void failed(QString message);
    void notice(QString message);
    void replayChanged();
    void replaySaved(QString path);
    void markerAdded(int seconds);
    void cropChanged();

private:
    struct GameInfo {
        bool ok = false;
        unsigned pid = 0;
        int width = 0;
        int height = 0;
        std::string id;
    };
    GameInfo askGame() const;

    // GUI thread
    void startRecordingNow();
    void measureTick();
    void syncReplay();
    bool pipelineRunning() const;
    // Stops and deletes the source, drops the window path's buffers and
    // hides the capture window.
    void dropSource();
    void hideCaptureWindow();
    void redrawTick();
    // Capture thread: the capture window's picture came before the slot it
    // shows the game for, and was let go; the window draws once more, so a
    // game that stands still after it still reaches that slot.
    void askWindowRedraw();
    // A still request (screenshot or thumbnail) with its own serial; the
    // frame path serves every request up to the serial it took.
    int requestStill();
    void stillGuardFired(int serial, bool screenshot);
    void saveShot(QImage const& image, int serial);
    // The frame that took still `serial` could not be converted.
    void stillFailed(int serial);
    bool previewConfig(DasminRecConfig* config, QString* error, bool link);
    void startGameLoopback(unsigned pid);
    void stopGameLoopback();
    DasminRecConfig startConfig(int rate) const;
    bool stillPending() const { return m_stillWanted.load() != 0; }

    // Capture thread
    void onFrame(korvel::VideoFrame const& frame);
    void convertWindowFrame(korvel::VideoFrame const& frame, int still, int count, qint64 slotUs);
    void convertDirectFrame(korvel::VideoFrame const& frame, int still, int count, qint64 slotUs);
    void pushCopies(AVFrame* frame, int count, qint64 slotUs);
    // The time of a capture-window picture that arrived at `now`; *before:
    // where the slots nearer to the game's next picture begin (0: no next
    // picture known yet).
    qint64 windowFrameTime(korvel::VideoFrame const& frame, qint64 now, qint64* before);
    // Takes the wanted still when `still` is still the pending serial.
    int takeStill(int still);
    void postStill(QImage const& image, int serial);

    bool m_restartScheduled = false;
    korvel::BackendRegistry const* m_registry = nullptr;
    korvel::WindowSystem* m_windowSystem = nullptr;
    MicCapture* m_mic = nullptr; // may be null
    AttachedGame m_attachedGame;
    std::unique_ptr<DasminRecorder> m_recorder;
    QPointer<QQuickWindow> m_captureWindow;
    std::unique_ptr<korvel::CaptureSource> m_source;
    std::atomic<bool> m_direct {false};
    bool m_linkHold = false;
    bool m_liveHold = false;
    bool m_deckYielded = false;
    bool m_deckHold = false;
    bool m_verticalHold = false;
    bool m_screenCursor = false;
    bool m_audioOn = false;
    std::unique_ptr<GpuConvert> m_gpu; // the desktop path's converter
    std::unique_ptr<korvel::platform::AppAudioCapture> m_gameLoopback;
    std::unique_ptr<std::vector<std::int16_t>> m_gameBuffer;
    unsigned m_loopbackPid = 0; // the process the game loopback records
    QTimer m_idleTimer;
    QString m_folder;
    bool m_gameAudio = true;
    bool m_micAudio = true;
    int m_quality = 0;
    bool m_upscale = true;
    QSize m_plannedSize {-1, -1};
    bool m_plannedUpscale = false;
    int m_fps = 60;
    int m_measuredFps = 0;
    bool m_replayEnabled = false;
    int m_replaySeconds = 60;
    QTimer m_replayTimer;
    int m_replayTries = 0;
    bool m_gameSeen = false;
    bool m_shuttingDown = false;
    QTimer m_startTimer;
    int m_measureFrom = 0;
    int m_measureTicks = 0;
    std::atomic<int> m_frameCount {0};
    exportcap::ArrivalStats m_stats;
    QSize m_captureSize {0, 0};               // guarded by m_cropMutex for the frame path
    std::unique_ptr<exportcap::Nv12Scaler> m_scaler; // the window path's converter
    gpuconv::FrameReadback m_windowReadback;         // its frames' pixels (the source's thread only)
    // Capture thread: the arrival of the frame being converted, and the
    // pictures of the slots it fills.
    qint64 m_frameArrivalUs = 0;
    // Capture thread: the screen path's picture times.
    exportcap::ScreenPictureTimes m_screenTimes;
    exportcap::SlotFiller m_slots;
    // 0: no still wanted; otherwise the serial of the newest still request.
    std::atomic<int> m_stillWanted {0};
    int m_stillSerial = 0;
    int m_shotSerial = 0;  // the pending screenshot's serial, 0 none
    int m_thumbSerial = 0; // the pending thumbnail's serial, 0 none
    QString m_thumbPath;
    int m_thumbWidth = 480;
    std::atomic<qint64> m_warmupUntil {0};
    // The window path: the arrival of the last frame used (0 none since the
    // start), and the timer that asks the capture window to draw when none
    // has come for a while.
    std::atomic<qint64> m_windowFrameUs {0};
    QTimer m_redrawTimer;
    // A frame asked of the capture window from the capture thread, not yet
    // asked on the GUI thread.
    std::atomic<bool> m_redrawAsked {false};
    // The window path: the game pictures the capture window showed (set
    // before its capture starts), and the times its pictures were given
    // (capture thread).
    std::shared_ptr<gameview::ShownPictures> m_shownPictures;
    exportcap::WindowFrameTimes m_windowTimes;
    crop::Rect m_cropRequest;
    crop::Rect m_cropApplied;
    mutable std::mutex m_cropMutex;
    bool m_cropLocked = false;
    // The request whose restart was skipped because something else kept the
    // pipeline; not tried again until the request or the pipeline's users
    // change.
    bool m_cropRestartBlocked = false;
};
