#include "facecam/framegen_blend.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>
#include <cmath>
#include <cstddef>

namespace framegen {

namespace {

// ncnn's parameter files begin with this line.
constexpr char kParamMagic[] = "7767517";

bool sameSize(RgbPicture const& p, int width, int height) { return p.width == width && p.height == height; }

} // namespace

QString BlendRunner::name() const { return QStringLiteral("blend stand-in"); }

int BlendRunner::load(std::wstring const& modelFolder)
{
    QString const folder = QString::fromStdWString(modelFolder);
    QFile param(folder + QStringLiteral("/flownet.param"));
    QFile bin(folder + QStringLiteral("/flownet.bin"));
    if (!param.open(QIODevice::ReadOnly) || !bin.open(QIODevice::ReadOnly))
        return -1;
    // The magic line alone; a line of more than 64 bytes is not it.
    QByteArray const first = param.readLine(64).trimmed();
    return first == kParamMagic ? 0 : -1;
}

int BlendRunner::process(RgbPicture a, RgbPicture b, float t, RgbTarget out) const
{
    if (!a.data || !b.data || !out.data || out.width <= 0 || out.height <= 0
        || !sameSize(a, out.width, out.height) || !sameSize(b, out.width, out.height))
        return -1;
    if (!(t >= 0.0f && t <= 1.0f))
        return -1;
    std::size_t const n = std::size_t(out.width) * std::size_t(out.height) * 3;
    if (t == 0.5f) {
        for (std::size_t i = 0; i < n; ++i)
            out.data[i] = static_cast<unsigned char>((unsigned(a.data[i]) + unsigned(b.data[i]) + 1) >> 1);
        return 0;
    }
    // Both weighted terms once per byte value, then the nearest integer of
    // their sum (halves up).
    std::array<double, 256> wa {};
    std::array<double, 256> wb {};
    for (int v = 0; v < 256; ++v) {
        wa[std::size_t(v)] = (1.0 - double(t)) * v;
        wb[std::size_t(v)] = double(t) * v;
    }
    for (std::size_t i = 0; i < n; ++i) {
        double const value = std::floor(wa[a.data[i]] + wb[b.data[i]] + 0.5);
        out.data[i] = static_cast<unsigned char>(value > 255.0 ? 255.0 : value);
    }
    return 0;
}

} // namespace framegen
