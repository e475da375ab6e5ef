// What the tests read inside a SmoothPacer: its bucket, its queue's limit
// and what waits in the queue.
#pragma once

#include "link/smoothpacer.h"

class SmoothPacerInspector {
public:
    explicit SmoothPacerInspector(SmoothPacer& pacer) : m_pacer(pacer) {}

    double bucketBytes() const { return m_pacer.m_bucket; }
    std::size_t queueLimit() const { return m_pacer.m_limit; }
    std::size_t queuedBytes() const
    {
        std::lock_guard lock(m_pacer.m_mutex);
        return m_pacer.m_queuedBytes;
    }

private:
    SmoothPacer& m_pacer;
};
