#include "process_tree.h"

#include <algorithm>

namespace korvel::platform {

ProcessTree::ProcessTree(std::uint32_t root)
    : root_(root)
{
}

void ProcessTree::update(std::vector<ProcessEntry> const& snapshot)
{
    std::unordered_map<std::uint32_t, ProcessEntry const*> running;
    running.reserve(snapshot.size());
    for (auto const& entry : snapshot)
        running[entry.pid] = &entry;

    auto same_process = [](std::uint64_t a, std::uint64_t b) { return a == 0 || b == 0 || a == b; };

    std::unordered_map<std::uint32_t, std::uint64_t> next;
    for (auto const& [pid, start] : members_) {
        auto it = running.find(pid);
        if (it != running.end() && same_process(start, it->second->start))
            next.emplace(pid, it->second->start);
    }
    if (!root_taken_) {
        // The root counts only if it runs when we first look; a later
        // process with the same id is someone else.
        root_taken_ = true;
        auto it = running.find(root_);
        if (it != running.end() && root_ != 0)
            next.emplace(root_, it->second->start);
    }

    // Children of members, repeated until nothing new joins.
    bool grew = !next.empty();
    while (grew) {
        grew = false;
        for (auto const& entry : snapshot) {
            if (entry.pid == 0 || entry.pid == entry.parent || next.count(entry.pid))
                continue;
            auto parent = next.find(entry.parent);
            if (parent == next.end())
                continue;
            // A child starts after its parent; anything else is a reused id.
            if (entry.start != 0 && parent->second != 0 && entry.start < parent->second)
                continue;
            next.emplace(entry.pid, entry.start);
            grew = true;
        }
    }
    members_ = std::move(next);
}

std::vector<std::uint32_t> ProcessTree::members() const
{
    std::vector<std::uint32_t> out;
    out.reserve(members_.size());
    for (auto const& member : members_)
        out.push_back(member.first);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace korvel::platform
