// A look inside Go Live for tests: the live flag, which only a running
// stream sets in the program.
#pragma once

#include "live/dasminlive.h"

class DasminGoLiveInspector {
public:
    explicit DasminGoLiveInspector(DasminGoLive& goLive) : goLive_(goLive) {}

    bool live() const { return goLive_.m_live; }
    void setLive(bool live) { goLive_.m_live = live; }

private:
    DasminGoLive& goLive_;
};
