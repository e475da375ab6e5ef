#include "export_test_util.h"
#include "recorder_test_util.h"

#include "capture/dasminrecorder.h"
#include "capture/dasminrecorder_inspector.h"
#include "capture/exportcapture.h"
#include "capture/gpuconvert_reference.h"

#include "log_capture.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace exporttest {

namespace {

// The capture of the whole run, once installed.
korvel::test::LogCapture* g_log = nullptr;

} // namespace

void Log::install()
{
    if (!g_log)
        g_log = new korvel::test::LogCapture({.passWarnings = true});
}

void Log::clear()
{
    if (g_log)
        g_log->clear();
}

int Log::count(QString const& needle) { return g_log ? g_log->countWith(needle) : 0; }

QString Log::find(QString const& needle) { return g_log ? g_log->find(needle) : QString(); }

QStringList Log::all() { return g_log ? g_log->lines() : QStringList(); }

QByteArray runProgram(QStringList const& command) { return rectest::runProgram(command); }

QJsonObject probe(QString const& path)
{
    return QJsonDocument::fromJson(runProgram({"ffprobe", "-v", "error", "-print_format", "json", "-show_streams",
                                               "-show_chapters", "-show_format", path}))
        .object();
}

QImage decodeFrame(QString const& path, double seconds)
{
    QByteArray const png = runProgram({"ffmpeg", "-v", "error", "-ss", QString::number(seconds, 'f', 3), "-i", path,
                                       "-frames:v", "1", "-f", "image2pipe", "-vcodec", "png", "-"});
    return QImage::fromData(png, "PNG");
}

std::vector<float> decodeAudio(QString const& path, int index)
{
    QByteArray const raw = runProgram({"ffmpeg", "-v", "error", "-i", path, "-map", QStringLiteral("0:a:%1").arg(index),
                                       "-f", "f32le", "-ac", "1", "-ar", "48000", "-"});
    std::vector<float> out(std::size_t(raw.size()) / sizeof(float));
    std::memcpy(out.data(), raw.constData(), out.size() * sizeof(float));
    return out;
}

namespace {
double goertzel(float const* samples, std::size_t n, double freq)
{
    double const w = 2.0 * M_PI * freq / 48000.0;
    double const coeff = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double const s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double const power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(n);
}

// The strongest answer within 0.4 % of `freq`: the recorder follows the
// microphone's clock by playing its sound up to 0.3 % faster or slower, and
// 3 Hz off at 1 kHz already costs a quarter-second measure two thirds of it.
double nearTone(float const* samples, std::size_t n, double freq)
{
    double best = 0.0;
    for (int k = -4; k <= 4; ++k)
        best = std::max(best, goertzel(samples, n, freq * (1.0 + 0.001 * k)));
    return best;
}
} // namespace

double toneAmplitude(std::vector<float> const& samples, double freq, std::size_t from)
{
    if (samples.size() <= from + 480)
        return 0.0;
    // The median of quarter-second measures: a stand-in game's own sound has
    // gaps and jumps of phase on a busy machine, which one measure over
    // seconds would take for a weaker tone.
    std::size_t constexpr kQuarter = 12000;
    std::size_t const n = samples.size() - from;
    if (n < 2 * kQuarter)
        return nearTone(samples.data() + from, n, freq);
    std::vector<double> levels;
    for (std::size_t at = from; at + kQuarter <= samples.size(); at += kQuarter)
        levels.push_back(nearTone(samples.data() + at, kQuarter, freq));
    std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

std::vector<std::uint8_t> quadrantPicture(int w, int h)
{
    std::vector<std::uint8_t> data(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int const q = (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
            std::uint32_t const c = kQuadrant[q];
            std::uint8_t* p = data.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            p[0] = std::uint8_t(c & 0xff);
            p[1] = std::uint8_t((c >> 8) & 0xff);
            p[2] = std::uint8_t((c >> 16) & 0xff);
            p[3] = 0; // as X delivers it
        }
    }
    return data;
}

std::vector<std::uint8_t> hdrQuadrantPicture(int w, int h, float sdrWhite)
{
    auto linear = [](int v) {
        double const c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    float const white = sdrWhite / 80.0f;
    std::vector<std::uint8_t> data(std::size_t(w) * std::size_t(h) * 8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int const q = (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
            std::uint32_t const c = kQuadrant[q];
            float rgb[3] = {white, white, white};
            if (q != 0) {
                rgb[0] = float(linear(int((c >> 16) & 0xff))) * white;
                rgb[1] = float(linear(int((c >> 8) & 0xff))) * white;
                rgb[2] = float(linear(int(c & 0xff))) * white;
            }
            std::uint16_t const half[4] = {gpuconv::floatToHalf(rgb[0]), gpuconv::floatToHalf(rgb[1]),
                                           gpuconv::floatToHalf(rgb[2]), gpuconv::floatToHalf(1.0f)};
            std::memcpy(data.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 8, half, sizeof half);
        }
    }
    return data;
}

FakeSource::FakeSource(std::string name, std::shared_ptr<FakeControl> control)
    : name_(std::move(name))
    , control_(std::move(control))
{
    control_->made.fetch_add(1);
}

FakeSource::~FakeSource() { stop(); }

bool FakeSource::start(korvel::CaptureTarget const& target, korvel::CaptureCallbacks callbacks,
                       korvel::CaptureOptions const& options)
{
    stop();
    control_->starts.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(control_->mutex);
        control_->targets.push_back(target.id);
        control_->options = options;
    }
    control_->cursor = options.capture_cursor;
    if (!control_->startOk.load()) {
        lastError_ = control_->error;
        return false;
    }
    stop_ = false;
    control_->running.fetch_add(1);
    thread_ = std::thread([this, callbacks = std::move(callbacks)] { loop(callbacks); });
    return true;
}

void FakeSource::stop()
{
    if (!thread_.joinable())
        return;
    stop_ = true;
    thread_.join();
    control_->stops.fetch_add(1);
    control_->running.fetch_sub(1);
}

void FakeSource::loop(korvel::CaptureCallbacks callbacks)
{
    int w = 0;
    int h = 0;
    int format = 0;
    float white = 0.0f;
    std::vector<std::uint8_t> picture;
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
        if (w != control_->width || h != control_->height || format != control_->format || white != control_->sdrWhite) {
            w = control_->width;
            h = control_->height;
            format = control_->format;
            white = control_->sdrWhite;
            picture = format == korvel::kFrameFormatRgba16f ? hdrQuadrantPicture(w, h, white) : quadrantPicture(w, h);
        }
        korvel::VideoFrame f;
        f.storage = korvel::kFrameStorageMemory;
        f.format = std::uint8_t(format);
        f.data = picture.data();
        f.stride = format == korvel::kFrameFormatRgba16f ? w * 8 : w * 4;
        f.data_width = w;
        f.data_height = h;
        f.x = 0;
        f.y = 0;
        f.width = w;
        f.height = h;
        if (format == korvel::kFrameFormatRgba16f)
            f.sdr_white_nits = white;
        if (!control_->paused.load()) {
            if (callbacks.frame)
                callbacks.frame(f);
            control_->frames.fetch_add(1);
        }
        int const fps = std::max(1, control_->fps.load());
        next += std::chrono::microseconds(1000000 / fps);
        // After a stall the next picture comes at once and the schedule goes
        // on from there, as a game's presents do: the slots missed are gone,
        // not delivered back to back.
        auto const now = std::chrono::steady_clock::now();
        if (next < now)
            next = now;
        std::this_thread::sleep_until(next);
    }
}

std::unique_ptr<korvel::BackendRegistry> fakeRegistry(std::shared_ptr<FakeControl> dxgidup,
                                                      std::shared_ptr<FakeControl> wgc)
{
    auto registry = std::make_unique<korvel::BackendRegistry>();
    if (dxgidup)
        registry->add_capture("dxgidup", [dxgidup] { return std::make_unique<FakeSource>("dxgidup", dxgidup); });
    if (wgc)
        registry->add_capture("wgc", [wgc] { return std::make_unique<FakeSource>("wgc", wgc); });
    return registry;
}

QString saveReplayWhenReady(ExportCapture* capture, int timeoutMs)
{
    QString const stillEmpty = QStringLiteral("The replay buffer is still empty.");
    QSignalSpy saved(capture, &ExportCapture::replaySaved);
    QSignalSpy failed(capture, &ExportCapture::failed);
    QString failure;
    QElapsedTimer sinceAsked;
    bool asked = false;
    bool const done = waitFor(
        [&] {
            while (!failed.isEmpty()) {
                QString const text = failed.takeFirst().at(0).toString();
                if (text != stillEmpty)
                    failure = text;
                asked = false;
            }
            if (!saved.isEmpty() || !failure.isEmpty())
                return true;
            if (!asked && (!sinceAsked.isValid() || sinceAsked.elapsed() >= 100)) {
                asked = true;
                sinceAsked.start();
                capture->saveReplay();
            }
            return false;
        },
        timeoutMs);
    if (!done || saved.isEmpty()) {
        ADD_FAILURE() << "no replay saved: " << (failure.isEmpty() ? "the time ran out" : failure.toStdString());
        return {};
    }
    return saved.first().at(0).toString();
}

std::string startStandInGame(QProcess& game, QString const& program, QStringList const& args)
{
    game.setProgram(program);
    game.setArguments(args);
    game.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    game.start();
    if (!game.waitForStarted(10000))
        return {};
    QByteArray out;
    bool const ready = waitFor(
        [&] {
            out += game.readAllStandardOutput();
            return out.contains('\n');
        },
        20000);
    if (!ready)
        return {};
    QRegularExpressionMatch const m = QRegularExpression(QStringLiteral("ready 0x([0-9a-f]+)")).match(QString::fromLatin1(out));
    return m.hasMatch() ? m.captured(1).toStdString() : std::string();
}

QString recordFor(ExportCapture* capture, int ms, std::function<void()> const& midway)
{
    QSignalSpy saved(capture, &ExportCapture::recordingSaved);
    QSignalSpy failed(capture, &ExportCapture::failed);
    capture->toggleRecording();
    if (!waitFor([&] { return capture->recorder()->isRecording() || !failed.isEmpty(); }, 15000) || !failed.isEmpty()) {
        ADD_FAILURE() << "no recording: " << (failed.isEmpty() ? "" : failed.last().at(0).toString().toStdString());
        return {};
    }
    DasminRecorderInspector const inspector(*capture->recorder());
    qint64 const encodedBefore = inspector.encodedPictures();
    if (midway) {
        spin(ms / 2);
        midway();
        spin(ms - ms / 2);
    } else {
        spin(ms);
    }
    // The first picture can take longer than a short recording to be
    // captured, converted and encoded on a busy machine; stopped before it,
    // the recording rightly has nothing to save.
    if (!waitFor([&] { return inspector.encodedPictures() > encodedBefore || !failed.isEmpty(); }, 15000))
        ADD_FAILURE() << "no picture reached the encoder in " << ms + 15000 << " ms of recording";
    capture->toggleRecording();
    if (!waitFor([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 60000) || saved.isEmpty()) {
        ADD_FAILURE() << "not saved: " << (failed.isEmpty() ? "" : failed.last().at(0).toString().toStdString());
        return {};
    }
    return saved.last().at(0).toString();
}

} // namespace exporttest
