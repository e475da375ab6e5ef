// The threads of this test process by name (the pacer's is "deck-pacer").
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

namespace korvel::test {

inline int threadsNamed(std::string const& name)
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string line;
            std::getline(comm, line);
            n += line == name;
        }
        closedir(dir);
    }
    return n;
}

} // namespace korvel::test
