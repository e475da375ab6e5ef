// The test desktop's sound server as the voice tests see it: this process's
// playing streams, and what the default output plays, recorded from its
// monitor with parec.
#pragma once

#include "child_descriptors.h"
#include "wait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvel::test {

// This process's streams on the sound server.
inline int ourSinkInputs()
{
    QProcess pactl;
    pactl.start("pactl", {"list", "sink-inputs"});
    pactl.waitForFinished(10000);
    QString const pid = QString::number(QCoreApplication::applicationPid());
    return int(QString::fromUtf8(pactl.readAllStandardOutput())
                   .count(QStringLiteral("application.process.id = \"%1\"").arg(pid)));
}

// The default output's left channel (48 kHz, full scale 1), recorded from
// before anything plays: an idle null sink takes a while to deliver.
class MonitorRecording {
public:
    MonitorRecording()
    {
        keepOwnDescriptors(m_parec);
        m_parec.start("parec", {"--device=@DEFAULT_MONITOR@", "--format=s16le", "--channels=2", "--rate=48000",
                                "--latency-msec=10", "--raw"});
    }
    ~MonitorRecording()
    {
        m_parec.kill();
        m_parec.waitForFinished(5000);
    }

    // The monitor delivers.
    bool started(int ms)
    {
        return m_parec.waitForStarted(ms) && waitFor([&] { return take(), m_left.size() >= 480; }, ms);
    }
    // Waits until `frames` were recorded from the first sample at or above
    // `loud` on; they are then `sound()`.
    bool soundOf(std::size_t frames, float loud, int ms)
    {
        return waitFor(
            [&] {
                take();
                m_onset = 0;
                while (m_onset < m_left.size() && std::fabs(m_left[m_onset]) < loud)
                    ++m_onset;
                return m_onset < m_left.size() && m_left.size() - m_onset >= frames;
            },
            ms);
    }
    std::vector<float> sound(std::size_t skip, std::size_t frames) const
    {
        auto const from = m_left.begin() + std::ptrdiff_t(m_onset + skip);
        return std::vector<float>(from, from + std::ptrdiff_t(frames));
    }
    std::size_t recorded() const { return m_left.size(); }
    // What has come so far, counted in frames: a mark for `since`.
    std::size_t mark()
    {
        take();
        return m_left.size();
    }
    // The frames recorded from `from` up to now.
    std::vector<float> since(std::size_t from)
    {
        take();
        from = std::min(from, m_left.size());
        return std::vector<float>(m_left.begin() + std::ptrdiff_t(from), m_left.end());
    }
    std::size_t onset() const { return m_onset; }

    // The longest run of samples below `quiet` (a gap in a tone).
    static std::size_t longestGap(std::vector<float> const& sound, float quiet)
    {
        std::size_t longest = 0, run = 0;
        for (float v : sound) {
            run = std::fabs(v) < quiet ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    }

private:
    void take()
    {
        m_bytes += m_parec.readAllStandardOutput();
        auto const* s = reinterpret_cast<short const*>(m_bytes.constData());
        for (std::size_t i = m_left.size() * 2; i + 1 < std::size_t(m_bytes.size() / 2); i += 2)
            m_left.push_back(float(s[i]) / 32768.0f);
    }

    QProcess m_parec;
    QByteArray m_bytes;
    std::vector<float> m_left;
    std::size_t m_onset = 0;
};

} // namespace korvel::test
