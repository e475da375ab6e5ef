// The finding of a build's folders from where a program lives, in made-up
// trees; and the running test program's own.
#include "tree_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A folder of the test's own under the system's temporary folder, removed
// at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "korvel-tree-paths-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    fs::path const& path() const { return path_; }

private:
    fs::path path_;
};

void write(fs::path const& file, std::string const& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

} // namespace

TEST(TreePaths, FoundFromWhereTheProgramLives)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    fs::path const build = scratch.path() / "clone" / "build";
    write(build / "CMakeCache.txt",
          "# This is the CMakeCache file.\n"
          "CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\n"
          "CMAKE_HOME_DIRECTORY:INTERNAL=/some/clone\n");
    // A cache further up (the build tree of an outer project) is not looked at.
    write(scratch.path() / "CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=/outer\n");
    // Another build below the program's folder is not looked at either.
    write(build / "tests" / "qml" / "nested-build" / "CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=/nested\n");

    struct Case {
        char const* name;
        fs::path programDir;
    } const cases[] = {
        {"in the build root", build},
        {"in a folder of the build", build / "tests" / "app"},
        {"copied to a folder of its own", build / "tests" / "qml" / "facecam-real"},
        {"named with a trailing slash", build / "tests" / "app" / ""},
        {"named with a dot-dot", build / "tests" / "app" / ".." / "qml"},
    };
    for (Case const& c : cases) {
        fs::create_directories(c.programDir);
        std::string error;
        auto const roots = korveltest::findTreeRoots(c.programDir, &error);
        ASSERT_TRUE(roots.has_value()) << c.name << ": " << error;
        EXPECT_EQ(roots->build, build.string()) << c.name;
        EXPECT_EQ(roots->source, "/some/clone") << c.name;
    }
}

TEST(TreePaths, ClearFailureWithoutABuildAbove)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    fs::path const lone = scratch.path() / "bin";
    fs::path const noSource = scratch.path() / "half" / "build";
    fs::create_directories(lone);
    write(noSource / "CMakeCache.txt", "CMAKE_BUILD_TYPE:STRING=Release\nCMAKE_HOME_DIRECTORY:INTERNAL=\n");

    struct Case {
        char const* name;
        fs::path programDir;
        std::string said; // what the reason must say
    } const cases[] = {
        {"no CMakeCache.txt above", lone, "no CMakeCache.txt in " + lone.string() + " or any folder above it"},
        {"a cache without the source folder", noSource / "tests",
         (noSource / "CMakeCache.txt").string() + " names no source folder"},
    };
    for (Case const& c : cases) {
        std::string error;
        EXPECT_FALSE(korveltest::findTreeRoots(c.programDir, &error).has_value()) << c.name;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.name << ": " << error;
    }
}

TEST(TreePaths, TextsTurnedIntoPaths)
{
    korveltest::TreeRoots const roots {"/w/clone/build", "/w/clone"};
    struct Case {
        char const* text;
        char const* path;
    } const cases[] = {
        {"@build/test-shots", "/w/clone/build/test-shots"},
        {"@build/tests/app/korvel_test_game", "/w/clone/build/tests/app/korvel_test_game"},
        {"@build", "/w/clone/build"},
        {"@source/tests/rtc/aiortc_peer.py", "/w/clone/tests/rtc/aiortc_peer.py"},
        {"@source", "/w/clone"},
        // Paths outside both trees, and look-alikes of the two forms, as they are.
        {"/root/.cache/korvel-deps/fonts", "/root/.cache/korvel-deps/fonts"},
        {"@builder/x", "@builder/x"},
        {"@sources", "@sources"},
        {"build/x", "build/x"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(korveltest::treePath(c.text, roots), c.path) << c.text;
}

TEST(TreePaths, TheRunningProgramsOwnBuild)
{
    // This program lives in the build tree it was built in: the roots found
    // hold it, and the source root holds this file.
    std::string const self = fs::read_symlink("/proc/self/exe").string();
    korveltest::TreeRoots const& roots = korveltest::treeRoots();
    EXPECT_EQ(self.rfind(roots.build + "/", 0), 0u) << self << " is not under " << roots.build;
    EXPECT_TRUE(fs::is_regular_file(roots.build + "/CMakeCache.txt"));
    EXPECT_TRUE(fs::is_regular_file(korveltest::treePath("@source/tests/support/test_tree_paths.cpp")));
    EXPECT_EQ(korveltest::treePath("@build/x"), roots.build + "/x");
}
