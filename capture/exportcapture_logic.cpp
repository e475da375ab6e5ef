#include "capture/exportcapture_logic.h"

#include <algorithm>
#include <cmath>

namespace exportcap {

namespace {

int even(long v) { return int(v - (v % 2)); }

int evenAtLeast16(long v) { return std::max(even(v), 16); }

} // namespace

QSize targetSize(int width, int height, bool useQuality, int quality, bool upscale, bool* upscaled)
{
    if (upscaled)
        *upscaled = false;
    if (width <= 0 || height <= 0)
        return QSize(16, 16);
    double const fit = std::min({3840.0 / width, 2160.0 / height, 1.0});
    int const fitH = evenAtLeast16(long(std::trunc(height * fit)));
    if (useQuality && quality > 0 && quality < 6) {
        int const q = kQualityHeight[quality];
        if (fitH >= q || upscale) {
            long const w = std::lround(double(q) * width / height);
            QSize out;
            if (w > 3840)
                out = QSize(3840, evenAtLeast16(std::lround(double(height) * 3840.0 / width)));
            else
                out = QSize(evenAtLeast16(w), evenAtLeast16(q));
            if (upscaled)
                *upscaled = out.height() > fitH + 2;
            return out;
        }
    }
    return QSize(evenAtLeast16(long(std::trunc(width * fit))), fitH);
}

QSize cropPixels(int width, int height, crop::Rect const& c)
{
    if (crop::isWhole(c))
        return QSize(width, height);
    return QSize(evenAtLeast16(std::lround(width * c.w)), evenAtLeast16(std::lround(height * c.h)));
}

int clampQuality(int quality) { return std::clamp(quality, 0, 5); }

int snapFps(int fps)
{
    if (fps < 1)
        return 0;
    if (fps >= 120)
        return 120;
    if (fps >= 60)
        return 60;
    return 30;
}

int clampReplaySeconds(int seconds) { return std::clamp(seconds, 30, 120); }

int measuredRate(double arrivalEmaUs)
{
    return arrivalEmaUs > 1000.0 ? int(std::lround(1000000.0 / arrivalEmaUs)) : 0;
}

int startRate(int fps, int measured)
{
    if (fps > 0)
        return fps;
    if (measured < 24)
        return 60;
    return std::min(measured, 120);
}

void ArrivalStats::arrive(std::int64_t now)
{
    if (lastArrival > 0) {
        std::int64_t const gap = now - lastArrival;
        if (gap > 500) {
            if (gap < 200000) {
                double const ema = arrivalEma.load(std::memory_order_relaxed);
                arrivalEma.store(ema + (double(gap) - ema) * 0.1, std::memory_order_relaxed);
                if (gap > 30000)
                    ++gaps;
            } else {
                ++gaps;
            }
        }
        maxGap = std::max(maxGap, double(gap) / 1000.0);
    }
    ++arrived;
    lastArrival = now;
}

void ArrivalStats::pick(int count, double pickMs)
{
    used += count;
    pickSum += pickMs;
    maxPick = std::max(maxPick, pickMs);
    ++picks;
}

void ArrivalStats::resetWindow()
{
    arrived = 0;
    used = 0;
    gaps = 0;
    maxGap = 0.0;
    pickSum = 0.0;
    maxPick = 0.0;
    picks = 0;
}

QRect cropArea(QRect const& content, crop::Rect const& c)
{
    if (crop::isWhole(c))
        return content;
    int const fw = content.width();
    int const fh = content.height();
    int const cx = int(std::lround(c.x * fw));
    int const cy = int(std::lround(c.y * fh));
    int const cw = std::min(std::max(int(std::lround(fw * c.w)), 2), fw - cx);
    int const ch = std::min(std::max(int(std::lround(fh * c.h)), 2), fh - cy);
    return QRect(content.x() + cx, content.y() + cy, cw, ch);
}

QSize stillSizeForArea(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QSize(16, 16);
    double const f = std::min({3840.0 / width, 1.0, 2160.0 / height});
    return QSize(evenAtLeast16(long(std::trunc(width * f))), evenAtLeast16(long(std::trunc(height * f))));
}

QString recordingName(QDateTime const& when)
{
    return QStringLiteral("KORVEL %1.mp4").arg(when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
}

QString verticalRecordingName(QDateTime const& when)
{
    return QStringLiteral("KORVEL 9x16 %1.mp4").arg(when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
}

bool windowRedrawDue(std::int64_t now, std::int64_t settleUntil, std::int64_t lastUs)
{
    if (now < settleUntil)
        return false;
    return lastUs == 0 || now - lastUs >= kWindowIdleUs;
}

std::int64_t screenRepeatUs(int fps)
{
    return std::min<std::int64_t>(40000, 1000000 / (fps > 0 ? fps : 60));
}

std::int64_t WindowFrameTimes::time(std::int64_t arrivalUs, std::int64_t gameUs, bool superseded)
{
    if (gameUs > 0 && gameUs == game_ && superseded)
        return 0;
    std::int64_t t = arrivalUs;
    if (gameUs > 0 && gameUs != game_) {
        game_ = gameUs;
        since_ = arrivalUs;
        t = gameUs;
    } else if (gameUs > 0) {
        t = gameUs + (arrivalUs - since_);
    }
    t = std::max(t, last_ + 1);
    last_ = t;
    return t;
}

void WindowFrameTimes::reset() { *this = WindowFrameTimes(); }

std::int64_t pictureTime(std::int64_t sourceUs, std::int64_t arrivalUs)
{
    return sourceUs > 0 && sourceUs <= arrivalUs ? sourceUs : arrivalUs;
}

std::int64_t ScreenPictureTimes::shownFrom(std::int64_t t, bool recorded)
{
    if (!recorded) {
        if (letGo_ == 0)
            letGo_ = t;
        return 0;
    }
    std::int64_t const from = letGo_ > 0 ? std::min(letGo_, t) : t;
    letGo_ = 0;
    return from;
}

QString replayName(QDateTime const& when)
{
    return QStringLiteral("KORVEL Replay %1.mp4").arg(when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
}

QString screenshotName(QDateTime const& when)
{
    return QStringLiteral("KORVEL Shot %1.png").arg(when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz")));
}

} // namespace exportcap
