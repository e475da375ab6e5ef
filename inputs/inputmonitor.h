// The keyboard and mouse while the attached game is in front, for the keys
// and aim cards: which keys of a fixed gaming set and which mouse buttons are
// held, presses per second with the peak and the total, the wheel, and the
// mouse path while the left button is held (a "spray") with the spray before
// it, the pull down, the sideways drift and the mouse's speed and direction.
//
// Raw events come from the window system's raw-input listener, which is set
// only while the monitor is enabled. Enter opens and closes the game's chat
// and Esc cancels it; while the player types, no key is shown. Nothing is
// counted unless a card wants it (enabled) and the game is in front
// (setGameFront). The monitor only observes: it never injects input.
//
// Events are handled as they arrive and emit nothing; the 16 ms tick sends
// out at most one stateChanged and one aimChanged.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <deque>
#include <functional>
#include <utility>

namespace korvel {
class WindowSystem;
struct RawInputEvent;
} // namespace korvel

class InputMonitorInspector;

class InputMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool available READ available NOTIFY enabledChanged)
    Q_PROPERTY(bool chatHide READ chatHide WRITE setChatHide NOTIFY stateChanged)
    Q_PROPERTY(bool typing READ typing NOTIFY stateChanged)
    Q_PROPERTY(bool gameFront READ gameFront NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap pressed READ pressed NOTIFY stateChanged)
    Q_PROPERTY(int kps READ kps NOTIFY stateChanged)
    Q_PROPERTY(int peak READ peak NOTIFY stateChanged)
    Q_PROPERTY(int total READ total NOTIFY stateChanged)
    Q_PROPERTY(int wheel READ wheel NOTIFY stateChanged)
    Q_PROPERTY(QVariantList spray READ spray NOTIFY aimChanged)
    Q_PROPERTY(QVariantList ghost READ ghost NOTIFY aimChanged)
    Q_PROPERTY(bool firing READ firing NOTIFY aimChanged)
    Q_PROPERTY(int sprayMs READ sprayMs NOTIFY aimChanged)
    Q_PROPERTY(int pull READ pull NOTIFY aimChanged)
    Q_PROPERTY(int drift READ drift NOTIFY aimChanged)
    Q_PROPERTY(int speed READ speed NOTIFY aimChanged)
    Q_PROPERTY(QPointF direction READ direction NOTIFY aimChanged)

public:
    // `windows` is borrowed and may be null (then nothing is ever heard).
    explicit InputMonitor(korvel::WindowSystem* windows, QObject* parent = nullptr);
    ~InputMonitor() override;

    bool enabled() const { return m_enabled; }
    // Raw input was registered when the monitor was last switched on.
    bool available() const { return m_available; }
    bool chatHide() const { return m_chatHide; }
    bool typing() const { return m_typing; }
    bool gameFront() const { return m_gameFront; }
    // Every held name with true, plus "WheelUp" or "WheelDown" for a short
    // while after a notch; empty while typing.
    QVariantMap pressed() const;
    int kps() const { return m_kps; }
    int peak() const { return m_peak; }
    int total() const { return m_total; }
    int wheel() const { return m_wheel; }
    // The running spray, or the last one; points in raw counts from where it
    // began, y growing toward the user.
    QVariantList spray() const { return points(m_trail); }
    QVariantList ghost() const { return points(m_ghost); }
    bool firing() const { return m_firing; }
    int sprayMs() const { return m_sprayMs; }
    int pull() const { return int(m_pullSum); }
    int drift() const { return int(m_driftSum); }
    // Counts per second over the last 100 ms.
    int speed() const { return m_speed; }
    QPointF direction() const { return m_direction; }

    void setEnabled(bool on);
    void setChatHide(bool on);
    // Whether the attached game is in front (the controller's call); leaving
    // the front releases everything and ends chat typing.
    void setGameFront(bool front);
    // Clears what was gathered since attaching: peak, total, trail, ghost
    // and the spray figures.
    Q_INVOKABLE void resetSession();

signals:
    void enabledChanged();
    void stateChanged();
    void aimChanged();

private:
    friend class InputMonitorInspector;

    void onRaw(korvel::RawInputEvent const& event);
    void tick();
    void press();
    void releaseAll();
    void startSpray();
    void endSpray();
    qint64 now() const { return m_clock ? m_clock() : m_elapsed.elapsed(); }
    static QVariantList points(QVector<QPointF> const& list);

    korvel::WindowSystem* m_windows = nullptr;
    bool m_enabled = false;
    bool m_available = false;
    bool m_chatHide = true;
    bool m_typing = false;
    bool m_gameFront = false;

    QSet<QString> m_held;
    std::deque<qint64> m_pressTimes;
    int m_kps = 0;
    int m_peak = 0;
    int m_total = 0;
    int m_wheel = 0;
    qint64 m_wheelExpiry = 0;

    bool m_firing = false;
    qint64 m_sprayStart = 0;
    int m_sprayMs = 0;
    double m_driftSum = 0;
    double m_pullSum = 0;
    QVector<QPointF> m_trail;
    QVector<QPointF> m_ghost;

    std::deque<std::pair<qint64, QPointF>> m_motion;
    int m_speed = 0;
    QPointF m_direction;

    bool m_stateDirty = false;
    bool m_aimDirty = false;

    QElapsedTimer m_elapsed;
    // Replaces the elapsed timer when set (tests).
    std::function<qint64()> m_clock;
    QTimer m_tick;
};
