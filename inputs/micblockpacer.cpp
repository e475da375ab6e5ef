#include "inputs/micblockpacer.h"

#include <algorithm>
#include <cstring>

void MicBlockPacer::push(short const* blocks, int count, std::int64_t nowUs, std::vector<short>* dropped)
{
    if (!blocks || count <= 0)
        return;
    m_dropSink = dropped;
    int const queued = int(m_count);
    if (m_lowSince < 0) {
        m_low = queued;
        m_lowSince = nowUs;
    }
    m_low = std::min(m_low, queued);
    std::int64_t const window = std::max<std::int64_t>(1000000, std::int64_t(m_longest) * kSpacingUs * 3 / 2);
    if (nowUs - m_lowSince >= window) {
        int behind = m_low;
        if (behind > kStaleBlocks) {
            dropOldest(behind - kKeptBlocks);
            behind = kKeptBlocks;
        }
        m_spacing = behind > 1 ? kFastSpacingUs : kSpacingUs;
        m_low = int(m_count);
        m_lowSince = nowUs;
    }
    // A source that delivers on time continues the schedule, also when its
    // piece comes a little after the last block went (what is due goes at
    // once); after a pause the schedule starts again from now.
    if (m_count == 0 && m_due < nowUs - kResumeUs)
        m_due = nowUs;
    // A small piece may run a little ahead of its time; a large one goes
    // at its pace from the first block on.
    std::int64_t const lead = count <= kLeadBlocks ? kLeadUs : 0;
    for (int i = 0; i < count; ++i) {
        Entry& e = append();
        std::memcpy(e.block.data(), blocks + std::size_t(i) * kBlockValues, sizeof(short) * kBlockValues);
        e.goUs = m_due - nowUs <= lead ? std::min(m_due, nowUs) : m_due;
        m_due += m_spacing;
    }
    m_longest = std::max(m_longest, count);
    m_dropSink = nullptr;
}

MicBlockPacer::Entry& MicBlockPacer::append()
{
    if (m_count == m_ring.size()) {
        if (m_count >= std::size_t(kMaxBlocks)) {
            dropOldest(1);
        } else {
            std::vector<Entry> grown(std::min<std::size_t>(std::max<std::size_t>(16, m_ring.size() * 2), kMaxBlocks));
            for (std::size_t i = 0; i < m_count; ++i)
                grown[i] = entry(i);
            m_ring.swap(grown);
            m_head = 0;
        }
    }
    ++m_count;
    return entry(m_count - 1);
}

void MicBlockPacer::dropOldest(int count)
{
    count = std::min(count, int(m_count));
    if (count <= 0)
        return;
    if (m_dropSink) {
        for (int i = 0; i < count; ++i) {
            Block const& block = entry(std::size_t(i)).block;
            m_dropSink->insert(m_dropSink->end(), block.begin(), block.end());
        }
    }
    m_head = (m_head + std::size_t(count)) % m_ring.size();
    m_count -= std::size_t(count);
    m_dropped += count;
    // What is left moves up into the schedule of what was dropped.
    std::int64_t const earlier = std::int64_t(count) * m_spacing;
    for (std::size_t i = 0; i < m_count; ++i)
        entry(i).goUs -= earlier;
    m_due -= earlier;
}

bool MicBlockPacer::pop(std::int64_t nowUs, Block* out)
{
    if (m_count == 0 || m_ring[m_head].goUs > nowUs)
        return false;
    if (out)
        *out = m_ring[m_head].block;
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
    m_low = std::min(m_low, int(m_count));
    return true;
}

void MicBlockPacer::clear()
{
    m_head = 0;
    m_count = 0;
    m_due = 0;
    m_spacing = kSpacingUs;
    m_low = 0;
    m_lowSince = -1;
    m_longest = 0;
    m_dropped = 0;
}
