#include "platform/process_tree.h"

#include <gtest/gtest.h>

using namespace korvel::platform;

namespace {
std::vector<std::uint32_t> v(std::initializer_list<std::uint32_t> list) { return list; }
} // namespace

TEST(ProcessTree, FollowsChildrenGrandchildrenAndOrphans)
{
    ProcessTree tree(100);
    // 100 launches 101, which launches 102; 200 is unrelated, 201 its child.
    tree.update({{1, 0, 1}, {100, 1, 50}, {101, 100, 60}, {102, 101, 70}, {200, 1, 55}, {201, 200, 80}});
    EXPECT_EQ(tree.members(), v({100, 101, 102}));
    EXPECT_TRUE(tree.alive());
    EXPECT_FALSE(tree.contains(200));

    // The launcher ends; its child is handed to process 1 and stays ours,
    // and a child it starts afterwards joins too.
    tree.update({{1, 0, 1}, {101, 1, 60}, {102, 101, 70}, {103, 101, 90}, {200, 1, 55}});
    EXPECT_EQ(tree.members(), v({101, 102, 103}));

    // Everything of ours ends, and an unrelated process gets id 101 again.
    tree.update({{1, 0, 1}, {101, 1, 500}, {200, 1, 55}});
    EXPECT_FALSE(tree.contains(101));
    EXPECT_FALSE(tree.alive());
    // The root's id being reused later does not bring the tree back.
    tree.update({{1, 0, 1}, {100, 1, 600}});
    EXPECT_FALSE(tree.alive());
}

TEST(ProcessTree, RootMustRunWhenFirstSeen)
{
    ProcessTree missing(42);
    missing.update({{1, 0, 1}, {7, 1, 2}});
    EXPECT_FALSE(missing.alive());
    missing.update({{1, 0, 1}, {42, 1, 9}});
    EXPECT_FALSE(missing.alive());

    ProcessTree none(0);
    none.update({{0, 0, 0}, {1, 0, 1}});
    EXPECT_FALSE(none.alive());
}

TEST(ProcessTree, ReusedParentIdDoesNotAdoptOlderProcesses)
{
    ProcessTree tree(100);
    // 300 claims 100 as its parent but started before it: it belonged to an
    // earlier process with that id.
    tree.update({{100, 1, 50}, {300, 100, 20}, {301, 100, 70}});
    EXPECT_EQ(tree.members(), v({100, 301}));
}

TEST(ProcessTree, UnknownStartStampsCompareByIdOnly)
{
    ProcessTree tree(10);
    tree.update({{10, 1, 0}, {11, 10, 0}});
    EXPECT_EQ(tree.members(), v({10, 11}));
    tree.update({{11, 10, 0}});
    EXPECT_EQ(tree.members(), v({11}));
}
