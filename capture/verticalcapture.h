// VerticalCapture: 9:16 clips and the 9:16 picture for vertical streams.
//
// The picture is drawn by the 9:16 capture window (VerticalWindow with its
// stage), which lays out the game, the facecam and the chat according to the
// settings kept here (group "vertical"). While the secondary recorder's
// pipeline runs, whoever started it (a 9:16 recording or a vertical live
// destination), this object parks that window beyond the desktop at
// 1080x1920 physical pixels, captures it through the window-capture backend
// and pushes its frames into the secondary recorder, which writes
// "KORVEL 9x16 <stamp>.mp4" files. When the pipeline stops the capture is
// released and the window hidden.
//
// Everything runs on the GUI thread except the frame path (onFrame), which
// runs on the capture source's thread.
#pragma once

#include "capture/exportcapture_logic.h"
#include "capture/frame_readback.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class DasminRecorder;
class ExportCapture;
struct AVFrame;

namespace korvel {
class BackendRegistry;
class CaptureSource;
class WindowSystem;
struct VideoFrame;
} // namespace korvel

namespace exportcap {
class Nv12Scaler;
} // namespace exportcap

class VerticalCapture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY recordingChanged)
    Q_PROPERTY(int seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(int layout READ layout WRITE setLayout NOTIFY optionsChanged)
    Q_PROPERTY(double cropX READ cropX WRITE setCropX NOTIFY optionsChanged)
    Q_PROPERTY(bool chat READ chat WRITE setChat NOTIFY optionsChanged)
    Q_PROPERTY(bool showCam READ showCam WRITE setShowCam NOTIFY optionsChanged)
    Q_PROPERTY(int layoutCount READ layoutCount CONSTANT)
    Q_PROPERTY(QRectF camRect READ camRect NOTIFY optionsChanged)
    Q_PROPERTY(QRectF chatRect READ chatRect NOTIFY optionsChanged)

public:
    using AttachedGame = std::function<bool(unsigned* pid, int* width, int* height, std::string* id)>;

    // The picture of 9:16 recordings, in physical pixels.
    static constexpr int kWidth = 1080;
    static constexpr int kHeight = 1920;
    static constexpr int kLayoutCount = 7;

    VerticalCapture(korvel::BackendRegistry const* registry, korvel::WindowSystem* windowSystem,
                    ExportCapture* capture, AttachedGame attachedGame, QObject* parent = nullptr);
    ~VerticalCapture() override;

    // The secondary recorder, owned by this object.
    DasminRecorder* recorder() const { return m_recorder.get(); }

    bool recording() const;
    bool busy() const;
    int seconds() const;
    bool active() const { return m_source != nullptr; }
    int layout() const { return m_layout; }
    double cropX() const { return m_cropX; }
    bool chat() const { return m_chat; }
    bool showCam() const { return m_showCam; }
    int layoutCount() const { return kLayoutCount; }
    QRectF camRect() const { return m_cam; }
    QRectF chatRect() const { return m_chatArea; }

    void setLayout(int layout);
    void setCropX(double x);
    void setChat(bool on);
    void setShowCam(bool on);

    // A placement the user dragged or scaled in the current layout; a width
    // (or height) of 0 or less goes back to the layout's own default.
    Q_INVOKABLE void setCam(double x, double y, double w);
    Q_INVOKABLE void setChatArea(double x, double y, double w, double h);
    Q_INVOKABLE void toggleRecording();

    // The 9:16 capture window, kept weakly.
    void setWindow(QQuickWindow* window);
    void shutdown();

signals:
    void recordingChanged();
    void secondsChanged();
    void activeChanged();
    void optionsChanged();
    void recordingSaved(QString path);
    void failed(QString message);
    void notice(QString message);

private:
    friend class VerticalCaptureInspector;

    bool ensureCapture(QString* error);
    void releaseCapture();
    void poll();
    void loadPlacement();
    static QString key(char const* name, int layout);
    bool pipelineRunning() const;

    // Capture thread: every frame of the source, arriving at `now`.
    void onFrame(korvel::VideoFrame const& frame);
    void onFrameAt(korvel::VideoFrame const& frame, std::int64_t now);
    // Converts the frame's picture for `count` slots from `firstSlot` and
    // pushes it (into the last for the file, into all for the raw taps);
    // nothing when no pipeline runs any more.
    void convertAndPush(korvel::VideoFrame const& frame, int count, std::int64_t firstSlot, std::int64_t now);
    // GUI thread, every 20 ms while capturing.
    void repeatIdle();
    void repeatIdleAt(std::int64_t now);
    // The slot clock (a thread of its own while capturing): a slot the
    // window drew nothing new for gets the newest picture again for the raw
    // taps half an interval after it is due, whatever the GUI thread is
    // busy with. Returns when to look again.
    void startSlotClock();
    void stopSlotClock();
    void slotClockRun();
    std::int64_t slotClockAt(std::int64_t now);
    // The frame as the pipeline's picture (NV12 at its size); null when
    // no pipeline runs or the frame cannot be read or converted.
    AVFrame* convertFrame(korvel::VideoFrame const& frame);
    // Pushes a converted picture into the last of `count` slots from
    // `firstSlot` (copies into the ones before, for the raw taps), and keeps
    // it as the newest picture. Takes the picture.
    void pushPicture(AVFrame* out, int count, std::int64_t firstSlot, std::int64_t now);
    // Pushes the held picture (below) into `count` slots from `firstSlot`,
    // as pushPicture does; false when none is held. Under m_pushMutex.
    bool pushHeld(int count, std::int64_t firstSlot, std::int64_t now);
    // Pushes copies of the newest picture into `count` slots from
    // `firstSlot`, for the raw taps only; false when there is no picture yet.
    bool pushRepeats(int count, std::int64_t firstSlot, std::int64_t now);
    // Counts the slots left out between the last slot pushed and `slot`.
    void notePushedSlot(std::int64_t slot, std::int64_t interval);

    korvel::BackendRegistry const* m_registry = nullptr;
    korvel::WindowSystem* m_windowSystem = nullptr;
    ExportCapture* m_capture = nullptr; // may be null
    AttachedGame m_attachedGame;
    std::unique_ptr<DasminRecorder> m_recorder;
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<korvel::CaptureSource> m_source;
    QTimer m_pollTimer;
    QTimer m_repeatTimer;

    // The frame feed.
    // Held from a slot claim to the push of its pictures (onFrame, repeatIdle).
    std::mutex m_pushMutex;
    std::mutex m_feedMutex;
    AVFrame* m_lastFrame = nullptr; // guarded by m_feedMutex
    // A picture that came while its slot was taken (two within one of the
    // file's intervals, from a window drawing unevenly), converted: the slot
    // clock gives it the next slot rather than repeating the picture before,
    // unless a newer picture takes that slot first. Under m_pushMutex.
    AVFrame* m_held = nullptr;
    std::atomic<std::int64_t> m_lastPushUs {0};
    std::unique_ptr<exportcap::Nv12Scaler> m_scaler;
    // The frame's pixels for the scaler (the capture source's thread only).
    gpuconv::FrameReadback m_readback;
    exportcap::ArrivalStats m_arrival; // last arrival and the arrival average
    std::atomic<std::int64_t> m_settleUntil {0};
    std::atomic<int> m_arrived {0};
    std::atomic<int> m_used {0};
    // Per second: slots repeated by the slot clock, by the GUI tick, copies
    // pushed before a picture, copies let go, and slots nobody filled.
    std::atomic<int> m_clockRepeats {0};
    std::atomic<int> m_tickRepeats {0};
    std::atomic<int> m_backfilled {0};
    std::atomic<int> m_letGo {0};
    std::atomic<int> m_missed {0};
    std::atomic<int> m_heldPushed {0}; // held pictures pushed (slot clock, GUI tick)
    std::int64_t m_lastSlot = 0; // under m_pushMutex
    std::thread m_slotClock;
    std::mutex m_clockMutex;
    std::condition_variable m_clockWake;
    bool m_clockStop = false; // under m_clockMutex
    std::int64_t m_statsFrom = 0;
    int m_framesSinceStart = 0;

    bool m_verticalHold = false;
    // The capture failure last logged while the pipeline ran without a
    // capture; each text is logged once until it changes or a capture starts.
    QString m_loggedFailure;

    int m_layout = 1;
    double m_cropX = 0.5;
    bool m_chat = false;
    bool m_showCam = true;
    QRectF m_cam;      // x, y, width; height always 0
    QRectF m_chatArea; // x, y, width, height
};
