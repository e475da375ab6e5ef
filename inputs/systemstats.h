// The computer's load for the statistics card: processor, graphics, memory
// and network, sampled once a second from the platform's system monitor
// while someone shows them, and not at all otherwise.
#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

namespace korvel::platform {
class SystemMonitor;
}

class SystemStats : public QObject {
    Q_OBJECT
    Q_PROPERTY(double cpu READ cpu NOTIFY updated)
    Q_PROPERTY(double gpu READ gpu NOTIFY updated)
    Q_PROPERTY(double memUsed READ memUsed NOTIFY updated)
    Q_PROPERTY(double memTotal READ memTotal NOTIFY updated)
    Q_PROPERTY(double netDown READ netDown NOTIFY updated)
    Q_PROPERTY(double netUp READ netUp NOTIFY updated)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    // Over the platform's monitor.
    explicit SystemStats(QObject* parent = nullptr);
    // Over `monitor` (none: nothing is ever sampled).
    explicit SystemStats(std::unique_ptr<korvel::platform::SystemMonitor> monitor, QObject* parent = nullptr);
    ~SystemStats() override;

    // Percent, 0..100; -1 when the monitor cannot tell.
    double cpu() const { return m_cpu; }
    double gpu() const { return m_gpu; }
    // GiB (2^30 bytes).
    double memUsed() const { return m_memUsed; }
    double memTotal() const { return m_memTotal; }
    // Megabits per second.
    double netDown() const { return m_netDown; }
    double netUp() const { return m_netUp; }

    bool enabled() const { return m_timer.isActive(); }
    void setEnabled(bool on);

signals:
    void updated();
    void enabledChanged();

private:
    void tick();

    std::unique_ptr<korvel::platform::SystemMonitor> m_monitor;
    double m_cpu = 0;
    double m_gpu = 0;
    double m_memUsed = 0;
    double m_memTotal = 0;
    double m_netDown = 0;
    double m_netUp = 0;
    QTimer m_timer;
};
