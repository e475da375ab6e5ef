// Test helper standing in for netsh: answers the two firewall queries with
// fixture files and can misbehave on request. Built for Linux and Windows.
//
// Environment:
//   FAKE_NETSH_RULES    file printed for "advfirewall firewall show rule ..."
//   FAKE_NETSH_PROFILE  file printed for "advfirewall show privateprofile state"
//   FAKE_NETSH_MODE     "hang": print a line and its process id, then keep the output open for ten minutes
//                       "linger": print the answer, close the output, then keep running
//                       "echo": print the arguments, one per line
//   FAKE_NETSH_EXIT     exit code (default 0)
//   FAKE_NETSH_HOLD     a file whose appearance it waits for (up to ten minutes) before it answers
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#define fake_getpid _getpid
#else
#include <unistd.h>
#define fake_getpid getpid
#endif

namespace {

std::string env(char const* name)
{
    char const* v = std::getenv(name);
    return v ? v : "";
}

void print_file(std::string const& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        std::fwrite(buffer, 1, n, stdout);
    std::fclose(f);
}

// Waits until the file `path` exists, looking every 10 ms.
void hold(std::string const& path)
{
    for (int i = 0; i < 60000; ++i) {
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY); // the fixtures' bytes as they are
#endif
    std::string args;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            args += ' ';
        args += argv[i];
    }
    std::string const mode = env("FAKE_NETSH_MODE");
    if (!env("FAKE_NETSH_HOLD").empty())
        hold(env("FAKE_NETSH_HOLD"));
    if (mode == "hang") {
        std::printf("Rule Name: partial\npid %d\n", static_cast<int>(fake_getpid()));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::minutes(10));
        return 0;
    }
    if (mode == "echo") {
        for (int i = 1; i < argc; ++i)
            std::printf("%s\n", argv[i]);
    } else if (args == "advfirewall firewall show rule name=all dir=in verbose") {
        print_file(env("FAKE_NETSH_RULES"));
    } else if (args == "advfirewall show privateprofile state") {
        print_file(env("FAKE_NETSH_PROFILE"));
    }
    std::fflush(stdout);
    if (mode == "linger") {
#ifdef _WIN32
        HANDLE const out = GetStdHandle(STD_OUTPUT_HANDLE);
        HANDLE const err = GetStdHandle(STD_ERROR_HANDLE);
        CloseHandle(out);
        if (err != out)
            CloseHandle(err);
#else
        std::fclose(stdout);
        std::fclose(stderr);
#endif
        std::this_thread::sleep_for(std::chrono::minutes(10));
    }
    return std::atoi(env("FAKE_NETSH_EXIT").c_str());
}
