// Paths into the source and build trees of the running test program's own
// build. The programs are compiled with such paths as texts relative to one
// of the two roots ("@build/<path>" or "@source/<path>", see
// korvel_test_definitions in cmake/KorvelTesting.cmake), which keeps the
// absolute folder of the clone out of their compile lines: a clone in
// another folder then takes their objects from the compiler cache. The roots
// are found when the program runs, from where the program lives: every test
// and benchmark program lives in its build tree (or a copy of it inside that
// tree), whose root holds CMakeCache.txt, and that cache names the source
// root (CMAKE_HOME_DIRECTORY).
//
// A text that is neither form (an absolute path outside both trees, or any
// path of the cross build, which keeps its paths absolute) is returned as
// it is.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#if defined(QT_CORE_LIB)
#include <QString>
#endif

namespace korveltest {

struct TreeRoots {
    std::string build;  // the folder that holds CMakeCache.txt
    std::string source; // that cache's CMAKE_HOME_DIRECTORY
};

// The roots of the build tree that holds programDir: the first folder from
// programDir up that holds CMakeCache.txt. Without one, or without the
// source root in it, nothing, and *error says why.
inline std::optional<TreeRoots> findTreeRoots(std::filesystem::path const& programDir, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::absolute(programDir, ec).lexically_normal();
    if (!dir.has_filename() && dir != dir.root_path())
        dir = dir.parent_path(); // "a/b/" names the folder "a/b"
    for (fs::path at = dir;; at = at.parent_path()) {
        fs::path const cache = at / "CMakeCache.txt";
        if (fs::is_regular_file(cache, ec)) {
            std::ifstream in(cache);
            std::string line;
            std::string_view const key = "CMAKE_HOME_DIRECTORY:";
            while (std::getline(in, line)) {
                if (line.compare(0, key.size(), key) != 0)
                    continue;
                std::size_t const equals = line.find('=');
                if (equals == std::string::npos || equals + 1 == line.size())
                    break;
                return TreeRoots {at.string(), line.substr(equals + 1)};
            }
            if (error)
                *error = cache.string() + " names no source folder (CMAKE_HOME_DIRECTORY)";
            return std::nullopt;
        }
        if (at == at.root_path() || at.parent_path() == at) {
            if (error)
                *error = "no CMakeCache.txt in " + dir.string()
                    + " or any folder above it: the test programs run from the build tree they were built in";
            return std::nullopt;
        }
    }
}

// The roots of the running program's build, found once from the program's
// own file (/proc/self/exe: this works before a QCoreApplication exists).
// A program outside any build tree stops here with the reason.
inline TreeRoots const& treeRoots()
{
    static TreeRoots const roots = [] {
        std::error_code ec;
        std::filesystem::path const self = std::filesystem::read_symlink("/proc/self/exe", ec);
        std::string error = "the program's own file is not known (/proc/self/exe: " + ec.message() + ")";
        std::optional<TreeRoots> found;
        if (!ec)
            found = findTreeRoots(self.parent_path(), &error);
        if (!found) {
            std::fprintf(stderr, "%s: the build's folders are not found: %s\n",
                         ec ? "test program" : self.string().c_str(), error.c_str());
            std::fflush(stderr);
            std::abort();
        }
        return *found;
    }();
    return roots;
}

// The path a text of the two forms above names under the given roots;
// another text unchanged.
inline std::string treePath(std::string_view text, TreeRoots const& roots)
{
    auto under = [&](std::string_view marker, std::string const& root) -> std::optional<std::string> {
        if (text.substr(0, marker.size()) != marker)
            return std::nullopt;
        std::string_view const rest = text.substr(marker.size());
        if (rest.empty())
            return root;
        if (rest.front() != '/')
            return std::nullopt;
        return root + std::string(rest);
    };
    if (auto path = under("@build", roots.build))
        return *path;
    if (auto path = under("@source", roots.source))
        return *path;
    return std::string(text);
}

// The same for the running program's own build.
inline std::string treePath(std::string_view text)
{
    if (text.substr(0, 1) != "@")
        return std::string(text);
    return treePath(text, treeRoots());
}

#if defined(QT_CORE_LIB)
inline QString qTreePath(std::string_view text) { return QString::fromStdString(treePath(text)); }
#endif

} // namespace korveltest
