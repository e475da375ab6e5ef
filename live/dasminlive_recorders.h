// The recorders as Go Live uses them: the main one and the 9:16 one, each
// with its running pipeline's picture and the taps that Go Live attaches.
// In the program these are adapters over DasminRecorder.
#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class DasminRawTap;
class DasminRecorder;
struct DasminRecConfig;

// One recorder.
class DasminLiveRecorder {
public:
    virtual ~DasminLiveRecorder() = default;
    // The running pipeline's picture; false (outputs untouched) when none runs.
    virtual bool videoSpec(int* width, int* height, bool* hdr) const = 0;
    // The running pipeline's frame rate; 0 without a pipeline.
    virtual int pipelineFps() const = 0;
    // Attaches the tap, starting the pipeline with `config` when none runs.
    virtual bool addTap(const DasminRecConfig& config, const std::shared_ptr<DasminRawTap>& tap, QString* error) = 0;
    // Detaches the tap (its detached() is called) and ends a pipeline that
    // nothing uses any more.
    virtual void removeTap(DasminRawTap* tap) = 0;
};

// Where the recorders are found.
class DasminLiveRecorders {
public:
    virtual ~DasminLiveRecorders() = default;
    // The main recorder, or null when there is none.
    virtual DasminLiveRecorder* instance() = 0;
    // The 9:16 recorder, or null when there is none.
    virtual DasminLiveRecorder* secondary() = 0;
};

// The program's recorders: `main` when given, else the process's main
// recorder, and the process's 9:16 recorder. The adapters live as long as
// this object; one whose recorder is gone answers as a recorder without a
// pipeline that refuses taps.
class DasminRecorderAdapters final : public DasminLiveRecorders {
public:
    explicit DasminRecorderAdapters(DasminRecorder* main);
    ~DasminRecorderAdapters() override;
    DasminLiveRecorder* instance() override;
    DasminLiveRecorder* secondary() override;

private:
    class Adapter;
    DasminLiveRecorder* adapterFor(DasminRecorder* recorder);

    QPointer<DasminRecorder> main_;
    bool mainGiven_ = false;
    std::vector<std::unique_ptr<Adapter>> adapters_;
};
