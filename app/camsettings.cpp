#include "app/camsettings.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

double clampReal(double v, double lo, double hi)
{
    if (std::isnan(v) || v < lo)
        return lo;
    return v > hi ? hi : v;
}

} // namespace

CamSettings::CamSettings(QObject* parent)
    : QObject(parent)
{
    QSettings s;
    m_device = s.value(QStringLiteral("cam/device"), QString()).toString();
    m_mirror = s.value(QStringLiteral("cam/mirror"), true).toBool();
    m_circle = s.value(QStringLiteral("cam/circle"), false).toBool();
    m_zoom = s.value(QStringLiteral("cam/zoom"), 1.0).toDouble();
    m_panX = s.value(QStringLiteral("cam/pan_x"), 0.0).toDouble();
    m_panY = s.value(QStringLiteral("cam/pan_y"), 0.0).toDouble();
    m_keyTolerance = s.value(QStringLiteral("cam/key_tolerance"), 0.25).toDouble();
    m_fx = s.value(QStringLiteral("cam/fx"), 0).toInt();
    m_background = s.value(QStringLiteral("cam/background"), 0).toInt();
    m_source = s.value(QStringLiteral("cam/source"), 0).toInt();
    m_imagePath = s.value(QStringLiteral("cam/image"), QString()).toString();
}

QUrl CamSettings::imageUrl() const
{
    return m_imagePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_imagePath);
}

bool CamSettings::imageAnimated() const
{
    return m_imagePath.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive)
        || m_imagePath.endsWith(QLatin1String(".webp"), Qt::CaseInsensitive);
}

template <typename T>
void CamSettings::store(T& field, T const& value, char const* key)
{
    if (field == value)
        return;
    field = value;
    QSettings().setValue(QString::fromLatin1(key), value);
    emit changed();
}

void CamSettings::setDevice(QString const& device) { store(m_device, device, "cam/device"); }
void CamSettings::setMirror(bool on) { store(m_mirror, on, "cam/mirror"); }
void CamSettings::setCircle(bool on) { store(m_circle, on, "cam/circle"); }
void CamSettings::setZoom(double zoom) { store(m_zoom, clampReal(zoom, 1.0, 3.0), "cam/zoom"); }
void CamSettings::setPanX(double pan) { store(m_panX, clampReal(pan, -1.0, 1.0), "cam/pan_x"); }
void CamSettings::setPanY(double pan) { store(m_panY, clampReal(pan, -1.0, 1.0), "cam/pan_y"); }
void CamSettings::setKeyTolerance(double t) { store(m_keyTolerance, clampReal(t, 0.05, 0.6), "cam/key_tolerance"); }
void CamSettings::setFx(int fx) { store(m_fx, std::clamp(fx, 0, 11), "cam/fx"); }
void CamSettings::setBackground(int mode) { store(m_background, std::clamp(mode, 0, 3), "cam/background"); }
void CamSettings::setSource(int source) { store(m_source, std::clamp(source, 0, 2), "cam/source"); }

void CamSettings::setImagePath(QString const& path)
{
    QUrl const url = QUrl(path, QUrl::TolerantMode);
    QString const value = url.isLocalFile() ? url.toLocalFile() : path;
    store(m_imagePath, value, "cam/image");
}
