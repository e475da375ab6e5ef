#include "inputs/inputmonitor.h"

#include "platform/platform.h"

#include <cmath>

namespace {

constexpr int kTickMs = 16;
constexpr qint64 kPressWindowMs = 999;  // a press counts while now - t <= 999
constexpr qint64 kMotionWindowMs = 99;  // a motion sample counts while now - t <= 99
constexpr qint64 kWheelShowMs = 180;
constexpr int kGhostMinMs = 150;
constexpr qsizetype kTrailMax = 600;

} // namespace

InputMonitor::InputMonitor(korvel::WindowSystem* windows, QObject* parent)
    : QObject(parent)
    , m_windows(windows)
{
    m_elapsed.start();
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &InputMonitor::tick);
}

InputMonitor::~InputMonitor()
{
    // No event may reach a destroyed monitor.
    if (m_enabled && m_windows)
        m_windows->set_raw_input_listener({});
}

QVariantMap InputMonitor::pressed() const
{
    QVariantMap map;
    if (m_typing)
        return map;
    for (QString const& name : m_held)
        map.insert(name, true);
    if (m_wheel > 0)
        map.insert(QStringLiteral("WheelUp"), true);
    else if (m_wheel < 0)
        map.insert(QStringLiteral("WheelDown"), true);
    return map;
}

QVariantList InputMonitor::points(QVector<QPointF> const& list)
{
    QVariantList out;
    out.reserve(list.size());
    for (QPointF const& p : list)
        out.append(QVariant::fromValue(p));
    return out;
}

void InputMonitor::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (m_windows) {
        if (on)
            m_available = m_windows->set_raw_input_listener([this](korvel::RawInputEvent const& e) { onRaw(e); });
        else
            m_windows->set_raw_input_listener({});
    }
    if (on) {
        m_tick.start();
        qInfo("keys: %s%s", "listening", m_available ? "" : " (raw input unavailable)");
        emit enabledChanged();
        return;
    }
    m_tick.stop();
    releaseAll();
    m_typing = false;
    emit stateChanged();
    emit aimChanged();
    qInfo("keys: %s%s", "stopped", "");
    emit enabledChanged();
}

void InputMonitor::setChatHide(bool on)
{
    if (on == m_chatHide)
        return;
    m_chatHide = on;
    if (!on)
        m_typing = false;
    emit stateChanged();
}

void InputMonitor::setGameFront(bool front)
{
    if (front == m_gameFront)
        return;
    m_gameFront = front;
    if (!front) {
        releaseAll();
        m_typing = false;
    }
    m_stateDirty = true;
    m_aimDirty = true;
    emit stateChanged();
}

void InputMonitor::resetSession()
{
    m_peak = 0;
    m_total = 0;
    m_ghost.clear();
    m_trail.clear();
    m_sprayMs = 0;
    m_driftSum = 0;
    m_pullSum = 0;
    emit stateChanged();
    emit aimChanged();
}

void InputMonitor::onRaw(korvel::RawInputEvent const& event)
{
    if (!m_enabled || !m_gameFront)
        return;
    QString const name = QString::fromLatin1(event.name ? event.name : "");

    switch (event.kind) {
    case korvel::RawInputEvent::KeyKind: {
        bool const enter = name == QLatin1String("Enter");
        if (enter || name == QLatin1String("Esc")) {
            // The game's chat: Enter opens and closes it, Esc cancels it.
            // Neither key is ever held or counted.
            if (!event.down || !m_chatHide)
                return;
            if (enter) {
                m_typing = !m_typing;
                if (m_typing)
                    m_held.clear();
                qInfo("keys: game chat %s", m_typing ? "open \u2014 card dimmed" : "closed");
                m_stateDirty = true;
            } else if (m_typing) {
                m_typing = false;
                qInfo("keys: game chat %s", "closed");
                m_stateDirty = true;
            }
            return;
        }
        if (m_typing)
            return;
        if (event.down) {
            // Auto-repeat sends more downs for a held key: counted once.
            if (!m_held.contains(name)) {
                m_held.insert(name);
                press();
                m_stateDirty = true;
            }
        } else if (m_held.remove(name)) {
            m_stateDirty = true;
        }
        return;
    }
    case korvel::RawInputEvent::MouseButton: {
        if (m_typing)
            return;
        bool const left = name == QLatin1String("LMB");
        if (event.down) {
            if (!m_held.contains(name)) {
                m_held.insert(name);
                press();
            }
            if (left && !m_firing)
                startSpray();
        } else {
            m_held.remove(name);
            if (left && m_firing)
                endSpray();
        }
        m_stateDirty = true;
        return;
    }
    case korvel::RawInputEvent::MouseWheel:
        if (m_typing)
            return;
        m_wheel = event.dy;
        m_wheelExpiry = now() + kWheelShowMs;
        press();
        m_stateDirty = true;
        return;
    case korvel::RawInputEvent::MouseMove:
        m_motion.emplace_back(now(), QPointF(event.dx, event.dy));
        if (m_firing) {
            m_driftSum += event.dx;
            m_pullSum += event.dy;
        }
        return;
    default:
        return;
    }
}

void InputMonitor::press()
{
    m_pressTimes.push_back(now());
    ++m_total;
}

void InputMonitor::startSpray()
{
    // A tap shorter than 150 ms never replaces the ghost.
    if (m_sprayMs >= kGhostMinMs && !m_trail.isEmpty())
        m_ghost = m_trail;
    m_trail.clear();
    m_trail.append(QPointF(0, 0));
    m_sprayMs = 0;
    m_driftSum = 0;
    m_pullSum = 0;
    m_firing = true;
    m_sprayStart = now();
    m_aimDirty = true;
    m_stateDirty = true;
}

void InputMonitor::endSpray()
{
    m_firing = false;
    m_sprayMs = int(now() - m_sprayStart);
    qInfo("aim: spray %d ms \u00b7 pull %d \u00b7 drift %d \u00b7 %d points", m_sprayMs, int(m_pullSum),
          int(m_driftSum), int(m_trail.size()));
    m_aimDirty = true;
}

void InputMonitor::releaseAll()
{
    if (m_firing)
        endSpray();
    m_held.clear();
    m_wheel = 0;
    m_motion.clear();
    m_speed = 0;
    m_direction = QPointF();
}

void InputMonitor::tick()
{
    qint64 const t = now();

    while (!m_pressTimes.empty() && t - m_pressTimes.front() > kPressWindowMs)
        m_pressTimes.pop_front();
    int const count = int(m_pressTimes.size());
    if (count != m_kps) {
        m_kps = count;
        m_peak = std::max(m_peak, m_kps);
        m_stateDirty = true;
    }

    if (m_wheel != 0 && t >= m_wheelExpiry) {
        m_wheel = 0;
        m_stateDirty = true;
    }

    while (!m_motion.empty() && t - m_motion.front().first > kMotionWindowMs)
        m_motion.pop_front();
    QPointF sum;
    for (auto const& sample : m_motion)
        sum += sample.second;
    QPointF const v = sum * 10.0; // counts per second over the 100 ms window
    int const speed = int(std::sqrt(v.x() * v.x() + v.y() * v.y()));
    if (speed != m_speed || v != m_direction) {
        m_speed = speed;
        m_direction = v;
        m_aimDirty = true;
    }

    if (m_firing) {
        m_sprayMs = int(t - m_sprayStart);
        QPointF const p(m_driftSum, m_pullSum);
        if (m_trail.isEmpty() || m_trail.last() != p) {
            // The origin stays; the oldest point after it makes room.
            if (m_trail.size() >= kTrailMax)
                m_trail.remove(1);
            m_trail.append(p);
        }
        m_aimDirty = true;
    }

    if (m_stateDirty) {
        m_stateDirty = false;
        emit stateChanged();
    }
    if (m_aimDirty) {
        m_aimDirty = false;
        emit aimChanged();
    }
}
