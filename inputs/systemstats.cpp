#include "inputs/systemstats.h"

#include "platform/platform.h"

SystemStats::SystemStats(QObject* parent) : SystemStats(korvel::platform::make_system_monitor(), parent) {}

SystemStats::SystemStats(std::unique_ptr<korvel::platform::SystemMonitor> monitor, QObject* parent)
    : QObject(parent), m_monitor(std::move(monitor))
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &SystemStats::tick);
}

SystemStats::~SystemStats() { m_timer.stop(); }

void SystemStats::setEnabled(bool on)
{
    if (on == m_timer.isActive() || !m_monitor)
        return;
    if (on) {
        tick();
        m_timer.start();
    } else {
        m_timer.stop();
    }
    emit enabledChanged();
}

void SystemStats::tick()
{
    korvel::platform::SystemSample const s = m_monitor->sample();
    m_cpu = s.cpu_percent;
    m_gpu = s.gpu_percent;
    m_memUsed = s.mem_used_gib;
    m_memTotal = s.mem_total_gib;
    m_netDown = s.net_down_mbps;
    m_netUp = s.net_up_mbps;
    emit updated();
}
