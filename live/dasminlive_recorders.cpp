#include "live/dasminlive_recorders.h"

#include "capture/dasminrecorder.h"

#include <QCoreApplication>

class DasminRecorderAdapters::Adapter final : public DasminLiveRecorder {
public:
    explicit Adapter(DasminRecorder* recorder) : recorder_(recorder), raw_(recorder) {}

    bool videoSpec(int* width, int* height, bool* hdr) const override
    {
        return recorder_ && recorder_->videoSpec(width, height, hdr);
    }
    int pipelineFps() const override { return recorder_ ? recorder_->pipelineFps() : 0; }
    bool addTap(const DasminRecConfig& config, const std::shared_ptr<DasminRawTap>& tap, QString* error) override
    {
        if (recorder_)
            return recorder_->addTap(config, tap, error);
        if (error)
            *error = QCoreApplication::translate("DasminGoLive", "The recorder is not available.");
        return false;
    }
    void removeTap(DasminRawTap* tap) override
    {
        if (recorder_)
            recorder_->removeTap(tap);
    }
    // Whether this adapter speaks for `recorder` (and not for an earlier
    // one that lived at the same address).
    bool serves(DasminRecorder* recorder) const { return recorder_ && raw_ == recorder; }

private:
    QPointer<DasminRecorder> recorder_;
    DasminRecorder* raw_;
};

DasminRecorderAdapters::DasminRecorderAdapters(DasminRecorder* main) : main_(main), mainGiven_(main != nullptr) {}

DasminRecorderAdapters::~DasminRecorderAdapters() = default;

DasminLiveRecorder* DasminRecorderAdapters::adapterFor(DasminRecorder* recorder)
{
    if (!recorder)
        return nullptr;
    for (const auto& a : adapters_)
        if (a->serves(recorder))
            return a.get();
    adapters_.push_back(std::make_unique<Adapter>(recorder));
    return adapters_.back().get();
}

DasminLiveRecorder* DasminRecorderAdapters::instance()
{
    return adapterFor(mainGiven_ ? main_.data() : DasminRecorder::instance());
}

DasminLiveRecorder* DasminRecorderAdapters::secondary() { return adapterFor(DasminRecorder::secondary()); }
