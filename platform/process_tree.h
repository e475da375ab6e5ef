// The processes of one program's tree: a root process and everything it
// started, followed across snapshots of the process table. A process stays in
// the tree once it has been seen there, also when its parent ends and it is
// handed to another parent; a process id that is reused by an unrelated
// process (different start stamp) is not taken for the member that ended.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace korvel::platform {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parent = 0;
    std::uint64_t start = 0; // start stamp of the process; 0 when unknown (then only the id is compared)
};

class ProcessTree {
public:
    explicit ProcessTree(std::uint32_t root);

    std::uint32_t root() const { return root_; }

    // Follows a fresh snapshot of the whole process table: members that no
    // longer run leave, children of members join (also grandchildren).
    void update(std::vector<ProcessEntry> const& snapshot);

    bool contains(std::uint32_t pid) const { return members_.count(pid) != 0; }
    // Some member still runs (as of the last update).
    bool alive() const { return !members_.empty(); }
    std::vector<std::uint32_t> members() const;

private:
    std::uint32_t root_;
    bool root_taken_ = false;
    std::unordered_map<std::uint32_t, std::uint64_t> members_; // pid -> start stamp
};

} // namespace korvel::platform
