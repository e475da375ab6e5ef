// A look inside the studio engine for tests: the folder searched for ffmpeg
// before the search path, the mix request number and the meter.
#pragma once

#include "studio/zuzudavazu.h"

class ZuzuDavazuInspector {
public:
    explicit ZuzuDavazuInspector(ZuzuDavazu& engine) : engine_(engine) {}

    // An empty folder puts the program's own folder back.
    static void setProgramFolder(QString const& folder) { ZuzuDavazu::s_programFolder = folder; }
    void setMixRequest(int request) { engine_.m_mixRequest = request; }
    int mixRequest() const { return engine_.m_mixRequest; }
    QList<float> const& meterL() const { return engine_.m_meterL; }
    QList<float> const& meterR() const { return engine_.m_meterR; }
    qint64 meterStartMs() const { return engine_.m_meterStartMs; }

private:
    ZuzuDavazu& engine_;
};
