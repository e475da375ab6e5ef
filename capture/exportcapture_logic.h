// The rules of the capture-to-file path that need no capture: the size plan,
// the frame rate of a start, the settings' clamps, the arrival statistics of
// the frame path, the crop cut of a picture, the sound conversion, the
// capture file names and the writing of a screenshot under a name of its
// own. Shared by ExportCapture and its tests.
#pragma once

#include "capture/capturecrop.h"

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>

namespace exportcap {

// Preset heights indexed by the quality setting: 0 is the game's size.
constexpr int kQualityHeight[6] = {0, 480, 720, 1080, 2160, 1440};

// The size of a capture of a width x height game area. Even and at least 16
// each way; shrunk to fit 3840x2160 keeping the aspect; with useQuality and
// a preset (quality > 0) the height is the preset's, the width follows the
// aspect (capped at 3840), and a preset taller than the game applies only
// with upscale on. *upscaled tells whether the result is taller than the
// fitted game.
QSize targetSize(int width, int height, bool useQuality, int quality, bool upscale, bool* upscaled);

// Pixel size of a crop of a width x height picture: the size itself for the
// whole picture, else each side rounded to the nearest pixel, then down to
// even, at least 16.
QSize cropPixels(int width, int height, crop::Rect const& crop);

// Setting clamps.
int clampQuality(int quality);       // 0..5
int snapFps(int fps);                // 0 (automatic), 30, 60 or 120
int clampReplaySeconds(int seconds); // 30..120

// The game's frame rate from the smoothed arrival interval in microseconds
// (0 when it is 1000 or less).
int measuredRate(double arrivalEmaUs);
// The frame rate of a recording or Instant Replay start: the fixed rate, or
// for the automatic setting (0) 60 below 24 measured frames per second, else
// the measured rate capped at 120.
int startRate(int fps, int measured);

// Arrival statistics of the frame path, updated on the capture thread.
// arrivalEma is also read by the GUI thread (atomic).
struct ArrivalStats {
    std::int64_t lastArrival = 0; // 0 = no previous frame
    std::atomic<double> arrivalEma {16667.0};
    int arrived = 0;
    int used = 0;
    int gaps = 0;
    double maxGap = 0.0; // ms
    double pickSum = 0.0;
    double maxPick = 0.0;
    int picks = 0;
    std::int64_t statsFrom = 0;

    // One frame arrived at `now` (microseconds of the steady clock).
    void arrive(std::int64_t now);
    // A used frame whose slot was `pickMs` away from its arrival.
    void pick(int count, double pickMs);
    // Clears the once-a-second window (not lastArrival or the estimate).
    void resetWindow();
};

// A captured window draws only when its picture changes, so a still scene
// gives its capture no frames: it is asked to redraw once the first 700 ms
// of a capture (`settleUntil`) are over and no frame was used yet
// (`lastUs` 0) or none for 40 ms.
constexpr std::int64_t kWindowSettleUs = 700000;
constexpr std::int64_t kWindowIdleUs = 40000;
bool windowRedrawDue(std::int64_t now, std::int64_t settleUntil, std::int64_t lastUs);

// How long the screen path's source waits on a screen that shows nothing new
// before it hands over its last picture again: one frame of the recording
// (of 60 fps while the rate is chosen by the game's), at most 40 ms. A
// picture that came too long before its slot is let go for one nearer to it;
// when the game then stands still, only the repeat brings that picture into
// its slot.
std::int64_t screenRepeatUs(int fps);

// The times of the capture window's pictures. The capture window shows the
// game a while after the game's picture arrived (it is drawn, then captured
// in turn), so each of its pictures takes the time of the game picture it
// shows (pictureTime), the time the screen path would give that picture. A
// picture that shows the same game picture as the one before (a still game,
// moving cards) is that much later than the first that showed it, unless the
// game had a newer picture by then: the window is only behind, and that
// picture has no time of its own (0: it is not recorded; the slots up to the
// newer picture keep the one before). One whose game picture is not known
// keeps its own arrival. Times never go back or repeat.
class WindowFrameTimes {
public:
    // `arrivalUs`: when the window's picture arrived; `gameUs`: when the game
    // picture it shows arrived, 0 when not known; `superseded`: the game had
    // a newer picture when the window's picture was taken.
    std::int64_t time(std::int64_t arrivalUs, std::int64_t gameUs, bool superseded);
    // A new capture: nothing shown before.
    void reset();

private:
    std::int64_t game_ = 0;  // the game picture of the previous window picture
    std::int64_t since_ = 0; // when the first window picture showing it arrived
    std::int64_t last_ = 0;  // the last time given
};

// When a captured picture (of the screen, or of the game for the live view)
// shows what it shows: its source's time of it, as a redraw can wait up to a
// refresh before it is read; its arrival `arrivalUs` for a source without one
// (`sourceUs` 0) or with one ahead of the arrival.
std::int64_t pictureTime(std::int64_t sourceUs, std::int64_t arrivalUs);

// The screen path's pictures, each timed by pictureTime. One that the pacing
// lets go as too early was the screen from its time on: the next one recorded
// (as new or newer; of a still screen a repeat, a whole frame later) shows the
// screen from there, not the picture before it.
class ScreenPictureTimes {
public:
    // The pacing took the picture of time `t` (`recorded`) or let it go: for
    // one taken, the time from which it shows the screen; 0 for one let go.
    std::int64_t shownFrom(std::int64_t t, bool recorded);
    // A new recording pipeline: nothing let go.
    void reset() { letGo_ = 0; }

private:
    std::int64_t letGo_ = 0; // the first picture let go since the last taken
};

// The part of a picture's content rectangle that a crop keeps: the crop's
// corner rounded to the nearest pixel, its size likewise but at least 2
// pixels and at most what remains of the rectangle.
QRect cropArea(QRect const& content, crop::Rect const& crop);

// The size of a still taken from a cropped area alone: the area fitted into
// 3840x2160, each side even and at least 16.
QSize stillSizeForArea(int width, int height);

// Capture file names: "KORVEL <stamp>.mp4", "KORVEL Replay <stamp>.mp4" with
// the stamp "yyyy-MM-dd HH-mm-ss", and "KORVEL Shot <stamp>.png" with
// milliseconds ("yyyy-MM-dd HH-mm-ss-zzz").
QString recordingName(QDateTime const& when);
// A 9:16 recording: "KORVEL 9x16 <stamp>.mp4".
QString verticalRecordingName(QDateTime const& when);
QString replayName(QDateTime const& when);
QString screenshotName(QDateTime const& when);

// Writes a screenshot as a new PNG file named `name` in `folder`, else in
// `fallback`: the name is reserved exclusively (" (2)", " (3)" … when it is
// taken), so an existing file is never replaced. The path written, or empty
// when neither folder took the file. A file whose folder went away after it
// was written is written again in `fallback`, with `*folderGone` set.
QString saveScreenshot(QImage const& picture, QString const& name, QString const& folder, QString const& fallback,
                       bool* folderGone = nullptr);

} // namespace exportcap
