#include "gamefeed.h"

#include "capture_test_game.h"
#include "tree_paths.h"

#include <QColor>
#include <QFloat16>
#include <QDir>
#include <QQuickWindow>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace {

// Linear light values of one texel, 0 to 1.
struct Rgb {
    double r = 0, g = 0, b = 0;
    Rgb operator+(Rgb const& o) const { return {r + o.r, g + o.g, b + o.b}; }
    Rgb operator*(double k) const { return {r * k, g * k, b * k}; }
};

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A texture sampled as the GPU does with linear filtering and clamping to the
// edge: texel centres at half-texel positions.
class Texture {
public:
    explicit Texture(QImage const& image) : w_(image.width()), h_(image.height()), texels_(size_t(w_) * h_)
    {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                QRgb const c = image.pixel(x, y);
                texels_[size_t(y) * w_ + x] = {qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0};
            }
    }
    // The next mipmap level: the average of each 2 x 2 block.
    Texture half() const
    {
        Texture out;
        out.w_ = std::max(1, w_ / 2);
        out.h_ = std::max(1, h_ / 2);
        out.texels_.resize(size_t(out.w_) * out.h_);
        for (int y = 0; y < out.h_; ++y)
            for (int x = 0; x < out.w_; ++x) {
                Rgb s = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                s = s * 0.25;
                // Stored as 8-bit values like the GPU's level.
                s = {std::round(s.r * 255) / 255, std::round(s.g * 255) / 255, std::round(s.b * 255) / 255};
                out.texels_[size_t(y) * out.w_ + x] = s;
            }
        return out;
    }
    Rgb sample(double u, double v) const
    {
        double const x = u * w_ - 0.5;
        double const y = v * h_ - 0.5;
        int const x0 = int(std::floor(x));
        int const y0 = int(std::floor(y));
        double const fx = x - x0;
        double const fy = y - y0;
        Rgb const top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
        Rgb const bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }

private:
    Texture() = default;
    Rgb at(int x, int y) const
    {
        x = std::clamp(x, 0, w_ - 1);
        y = std::clamp(y, 0, h_ - 1);
        return texels_[size_t(y) * w_ + x];
    }
    int w_ = 0, h_ = 0;
    std::vector<Rgb> texels_;
};

std::array<double, 4> weights(double f)
{
    double const f2 = f * f;
    double const f3 = f2 * f;
    return {-0.5 * f + f2 - 0.5 * f3, 1 - 2.5 * f2 + 1.5 * f3, 0.5 * f + 2 * f2 - 1.5 * f3, -0.5 * f2 + 0.5 * f3};
}

// The upscale shader's arithmetic at one texture coordinate.
Rgb upscale(Texture const& tex, double srcW, double srcH, double sharpness, double u, double v)
{
    auto axis = [](double uv, double size, double* pos, double* w) {
        double const p = uv * size;
        double const t = std::floor(p - 0.5) + 0.5;
        auto const k = weights(p - t);
        double const w12 = k[1] + k[2];
        pos[0] = (t - 1) / size;
        pos[1] = (t + k[2] / w12) / size;
        pos[2] = (t + 2) / size;
        w[0] = k[0];
        w[1] = w12;
        w[2] = k[3];
    };
    double px[3], wx[3], py[3], wy[3];
    axis(u, srcW, px, wx);
    axis(v, srcH, py, wy);
    Rgb c;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            c = c + tex.sample(px[i], py[j]) * (wx[i] * wy[j]);
    c = {clamp01(c.r), clamp01(c.g), clamp01(c.b)};

    Rgb const n = tex.sample(u, v - 1 / srcH);
    Rgb const s = tex.sample(u, v + 1 / srcH);
    Rgb const e = tex.sample(u + 1 / srcW, v);
    Rgb const w = tex.sample(u - 1 / srcW, v);
    auto channel = [sharpness](double c, double n, double s, double e, double w) {
        double const lo = std::min({c, n, s, e, w});
        double const hi = std::max({c, n, s, e, w});
        double const amount = std::sqrt(clamp01(std::min(lo, 1 - hi) / std::max(hi, 0.0001)));
        double const weight = sharpness >= 0.001 ? -amount / (10 - 5 * sharpness) : 0.0;
        return clamp01((c + (n + s + e + w) * weight) / (1 + 4 * weight));
    };
    return {channel(c.r, n.r, s.r, e.r, w.r), channel(c.g, n.g, s.g, e.g, w.g), channel(c.b, n.b, s.b, e.b, w.b)};
}

QImage grab(QObject* window)
{
    auto* w = qobject_cast<QQuickWindow*>(window);
    return w ? w->grabWindow().convertToFormat(QImage::Format_RGB32) : QImage();
}

void save(QImage const& image, QString const& name)
{
    QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
    image.save(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR "/") + name + QStringLiteral(".png"));
}

} // namespace

GameFeed::GameFeed(std::shared_ptr<gameviewtest::DoubleHub> hub, QObject* parent)
    : QObject(parent), hub_(std::move(hub))
{
}

int GameFeed::running() const
{
    int n = 0;
    for (auto* source : hub_->doubles())
        n += source->running() ? 1 : 0;
    return n;
}

QStringList GameFeed::targets() const
{
    QStringList out;
    for (auto* source : hub_->doubles())
        if (source->running())
            out << QString::fromStdString(source->targetId());
    return out;
}

void GameFeed::picture(int w, int h)
{
    QImage image(std::max(1, w), std::max(1, h), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Cells of 8 pixels in colours that differ hard from their
            // neighbours, over ramps across the picture.
            int const cell = (x / 8) * 7 + (y / 8) * 13;
            int const r = (cell * 53) % 256;
            int const g = (x * 255) / std::max(1, image.width() - 1);
            int const b = ((cell % 2) ? 230 : 20) + ((y * 20) / std::max(1, image.height()));
            image.setPixel(x, y, qRgb(r, g, std::min(255, b)));
        }
    last_ = image;
    hub_->deliverAll(gameviewtest::Picture{image, {}, 0.0f});
}

void GameFeed::hdr(int w, int h, double value, double white)
{
    QImage image(std::max(1, w), std::max(1, h), QImage::Format_RGBA16FPx4);
    image.fill(QColor::fromRgbF(0, 0, 0, 1)); // alpha 1
    auto const v = qfloat16(float(value));
    auto const one = qfloat16(1.0f);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<qfloat16*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            row[4 * x + 0] = v;
            row[4 * x + 1] = v;
            row[4 * x + 2] = v;
            row[4 * x + 3] = one;
        }
    }
    hub_->deliverAll(gameviewtest::Picture{image, {}, float(white)});
}

void GameFeed::grid(int w, int h)
{
    QImage image(std::max(1, w), std::max(1, h), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, QRgb(capture_game::cellAt(x, y, image.width(), image.height())) | 0xff000000u);
    last_ = image;
    hub_->deliverAll(gameviewtest::Picture{image, {}, 0.0f});
}

QColor GameFeed::gridColour(double x, double y, int w, int h) const
{
    int const px = std::clamp(int(std::floor(x)), 0, std::max(0, w - 1));
    int const py = std::clamp(int(std::floor(y)), 0, std::max(0, h - 1));
    return QColor(QRgb(capture_game::cellAt(px, py, std::max(1, w), std::max(1, h))));
}

bool GameFeed::gridVideo(QObject* sink, int w, int h)
{
    auto* const videoSink = qobject_cast<QVideoSink*>(sink);
    if (!videoSink || w < 1 || h < 1)
        return false;
    QVideoFrame frame(QVideoFrameFormat(QSize(w, h), QVideoFrameFormat::Format_BGRX8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return false;
    for (int y = 0; y < h; ++y) {
        auto* const row = reinterpret_cast<quint32*>(frame.bits(0) + y * frame.bytesPerLine(0));
        for (int x = 0; x < w; ++x)
            row[x] = quint32(capture_game::cellAt(x, y, w, h)) | 0xff000000u;
    }
    frame.unmap();
    videoSink->setVideoFrame(frame);
    return true;
}

void GameFeed::closeWindow()
{
    // Under the hub's lock, as no double is deleted meanwhile; a double
    // that is not running reports nothing.
    std::lock_guard lock(hub_->mutex);
    for (auto* source : hub_->alive)
        source->close();
}

QVariantMap GameFeed::compareUpscale(QObject* window, double sharpness, int level, QString const& name)
{
    QVariantMap out;
    QImage const shot = grab(window);
    save(shot, name);
    if (shot.isNull() || last_.isNull())
        return out;
    Texture base(last_);
    Texture const tex = level > 0 ? base.half() : base;
    double const srcW = last_.width();
    double const srcH = last_.height();
    int worst = 0, wx = -1, wy = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            Rgb const want = upscale(tex, srcW, srcH, sharpness, (x + 0.5) / shot.width(), (y + 0.5) / shot.height());
            QRgb const got = shot.pixel(x, y);
            int const d = std::max({std::abs(qRed(got) - int(std::lround(want.r * 255))),
                                    std::abs(qGreen(got) - int(std::lround(want.g * 255))),
                                    std::abs(qBlue(got) - int(std::lround(want.b * 255)))});
            if (d > worst) {
                worst = d;
                wx = x;
                wy = y;
            }
        }
    out.insert(QStringLiteral("diff"), worst);
    out.insert(QStringLiteral("x"), wx);
    out.insert(QStringLiteral("y"), wy);
    out.insert(QStringLiteral("width"), shot.width());
    out.insert(QStringLiteral("height"), shot.height());
    return out;
}

QSize GameFeed::saveGrab(QObject* window, QString const& name)
{
    shot_ = grab(window);
    save(shot_, name);
    return shot_.size();
}

QColor GameFeed::shotPixel(int x, int y) const
{
    if (!shot_.valid(x, y))
        return {};
    return QColor(shot_.pixel(x, y));
}

QColor GameFeed::pixel(QObject* window, int x, int y)
{
    QImage const shot = grab(window);
    if (!shot.valid(x, y))
        return {};
    return QColor(shot.pixel(x, y));
}

QVariantList GameFeed::catmullRomWeights(double f) const
{
    auto const w = weights(f);
    return {w[0], w[1], w[2], w[3]};
}

double GameFeed::toneMap(double value, double sdrScale) const
{
    double c = std::max(value * sdrScale, 0.0);
    if (c >= 0.95) {
        double const o = c - 0.95;
        c = 0.95 + 0.05 * o / (o + 0.05);
    }
    c = clamp01(c);
    return c < 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}
