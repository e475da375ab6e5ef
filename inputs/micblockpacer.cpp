#include "inputs/micblockpacer.h"

#include <algorithm>
#include <cstring>

void MicBlockPacer::push(short const* blocks, int count, std::int64_t nowUs)
{
    if (!blocks || count <= 0)
        return;
    int const queued = int(m_queue.size());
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
        m_low = int(m_queue.size());
        m_lowSince = nowUs;
    }
    // A source that delivers on time continues the schedule, also when its
    // piece comes a little after the last block went (what is due goes at
    // once); after a pause the schedule starts again from now.
    if (m_queue.empty() && m_due < nowUs - kResumeUs)
        m_due = nowUs;
    // A small piece may run a little ahead of its time; a large one goes
    // at its pace from the first block on.
    std::int64_t const lead = count <= kLeadBlocks ? kLeadUs : 0;
    for (int i = 0; i < count; ++i) {
        Entry& e = m_queue.emplace_back();
        std::memcpy(e.block.data(), blocks + std::size_t(i) * kBlockValues, sizeof(short) * kBlockValues);
        e.goUs = m_due - nowUs <= lead ? std::min(m_due, nowUs) : m_due;
        m_due += m_spacing;
    }
    m_longest = std::max(m_longest, count);
    if (int(m_queue.size()) > kMaxBlocks)
        dropOldest(int(m_queue.size()) - kMaxBlocks);
}

void MicBlockPacer::dropOldest(int count)
{
    count = std::min(count, int(m_queue.size()));
    if (count <= 0)
        return;
    m_queue.erase(m_queue.begin(), m_queue.begin() + count);
    m_dropped += count;
    // What is left moves up into the schedule of what was dropped.
    std::int64_t const earlier = std::int64_t(count) * m_spacing;
    for (Entry& e : m_queue)
        e.goUs -= earlier;
    m_due -= earlier;
}

bool MicBlockPacer::pop(std::int64_t nowUs, Block* out)
{
    if (m_queue.empty() || m_queue.front().goUs > nowUs)
        return false;
    if (out)
        *out = m_queue.front().block;
    m_queue.pop_front();
    m_low = std::min(m_low, int(m_queue.size()));
    return true;
}

void MicBlockPacer::clear()
{
    m_queue.clear();
    m_due = 0;
    m_spacing = kSpacingUs;
    m_low = 0;
    m_lowSince = -1;
    m_longest = 0;
    m_dropped = 0;
}
