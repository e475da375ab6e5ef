// Recorders of the Go Live tests' own (a pipeline of any size and dynamic
// range, refused taps, no 9:16 recorder) and the encoder and output
// threads of the process as /proc lists them.
#pragma once

#include "live/dasminlive_recorders.h"

#include "capture/dasminrecorder.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

namespace korvel::test {

class RecorderDouble final : public DasminLiveRecorder {
public:
    // A running pipeline's picture; off: no pipeline.
    bool running = false;
    int width = 1280, height = 720, fps = 30;
    bool hdr = false;
    // Taps accepted before the next is refused with `refusal`; -1: all.
    int acceptTaps = -1;
    QString refusal = QStringLiteral("The recorder is busy.");

    std::vector<std::shared_ptr<DasminRawTap>> taps;
    std::vector<DasminRecConfig> configs;
    int removed = 0;

    bool videoSpec(int* w, int* h, bool* h2) const override
    {
        if (!running)
            return false;
        *w = width;
        *h = height;
        *h2 = hdr;
        return true;
    }
    int pipelineFps() const override { return running ? fps : 0; }
    bool addTap(const DasminRecConfig& config, const std::shared_ptr<DasminRawTap>& tap, QString* error) override
    {
        if (acceptTaps == 0) {
            *error = refusal;
            return false;
        }
        if (acceptTaps > 0)
            --acceptTaps;
        taps.push_back(tap);
        configs.push_back(config);
        return true;
    }
    void removeTap(DasminRawTap* tap) override
    {
        auto it = std::find_if(taps.begin(), taps.end(), [&](const auto& t) { return t.get() == tap; });
        if (it == taps.end())
            return;
        std::shared_ptr<DasminRawTap> const held = *it;
        taps.erase(it);
        ++removed;
        held->detached();
    }
};

// The test's recorders; either may be left out.
class RecordersDouble final : public DasminLiveRecorders {
public:
    RecordersDouble(std::shared_ptr<RecorderDouble> main, std::shared_ptr<RecorderDouble> vertical)
        : main_(std::move(main)), vertical_(std::move(vertical))
    {
    }
    DasminLiveRecorder* instance() override { return main_.get(); }
    DasminLiveRecorder* secondary() override { return vertical_.get(); }

private:
    std::shared_ptr<RecorderDouble> main_, vertical_;
};

// The names of this process's threads that a stream runs ("live-enc N",
// "live-out N").
inline QStringList liveThreads()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name.startsWith(QLatin1String("live-enc")) || name.startsWith(QLatin1String("live-out")))
            names << name;
    }
    return names;
}

} // namespace korvel::test
