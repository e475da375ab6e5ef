// A window system double for the game launcher's tests: running processes by
// program path, the windows on this and other desktops, and a record of the
// launches, close requests, focus calls and kills it was asked for.
#pragma once

#include "platform/platform.h"
#include "tests/support/null_window_system.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FakeProcess {
    std::string path;
    unsigned pid = 0;
    long long startMs = 0;
    int windows = 1; // visible top-level windows that can be asked to close
};

class FakeProcessWindows final : public korvel::test::NullWindowSystem {
public:
    std::vector<FakeProcess> processes;
    std::vector<korvel::CaptureTarget> windows;
    std::vector<korvel::CaptureTarget> otherDesktops;
    bool focusWorks = true;
    bool launchWorks = true;
    bool terminateWorks = true;
    // Runs for each successful launch (a test may start the game here).
    std::function<void(LaunchRequest const&)> onLaunch;

    std::vector<LaunchRequest> launches;
    std::vector<unsigned> closeRequests;
    std::vector<std::string> focused;
    std::vector<unsigned> terminated;
    int findCalls = 0;

    static std::string lower(std::string s)
    {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // A running game: its process and, unless `window` is false, its window.
    korvel::CaptureTarget& run(std::string const& path, unsigned pid, long long startMs, bool window = true)
    {
        processes.push_back(FakeProcess {path, pid, startMs, window ? 1 : 0});
        korvel::CaptureTarget t;
        t.id = std::to_string(pid * 16);
        t.title = "Window of " + path;
        t.path = path;
        t.exe = path.substr(path.find_last_of('/') + 1);
        t.pid = pid;
        t.start_time = startMs;
        t.game = true;
        if (window)
            windows.push_back(t);
        scratch = t;
        return window ? windows.back() : scratch;
    }
    void end(unsigned pid)
    {
        processes.erase(std::remove_if(processes.begin(), processes.end(), [&](auto const& p) { return p.pid == pid; }),
                        processes.end());
        windows.erase(std::remove_if(windows.begin(), windows.end(), [&](auto const& w) { return w.pid == pid; }),
                      windows.end());
    }

    std::vector<korvel::CaptureTarget> enumerate_windows() override { return windows; }
    std::vector<korvel::CaptureTarget> windows_on_other_desktops() override { return otherDesktops; }
    bool focus_window(korvel::CaptureTarget const& target) override
    {
        focused.push_back(target.id);
        return focusWorks;
    }

    bool launch(LaunchRequest const& request, unsigned* pid, std::string* error) override
    {
        *pid = 0;
        if (!launchWorks) {
            *error = "CreateProcess error 2";
            return false;
        }
        launches.push_back(request);
        if (request.program)
            *pid = 4242;
        if (onLaunch)
            onLaunch(request);
        return true;
    }
    std::vector<korvel::ProcessMatch> find_processes(std::vector<std::string> const& paths) override
    {
        ++findCalls;
        std::vector<korvel::ProcessMatch> out;
        for (FakeProcess const& p : processes) {
            for (size_t i = 0; i < paths.size(); ++i) {
                if (lower(paths[i]) == lower(p.path)) {
                    out.push_back(korvel::ProcessMatch {p.pid, p.startMs, i});
                    break;
                }
            }
        }
        return out;
    }
    int close_process_windows(unsigned pid) override
    {
        closeRequests.push_back(pid);
        for (FakeProcess const& p : processes)
            if (p.pid == pid)
                return p.windows;
        return 0;
    }
    bool terminate_process(unsigned pid, long long startMs, std::string const& path) override
    {
        if (!terminateWorks)
            return false;
        for (FakeProcess const& p : processes) {
            if (p.pid == pid && p.startMs == startMs && lower(p.path) == lower(path)) {
                terminated.push_back(pid);
                end(pid);
                return true;
            }
        }
        return false;
    }

private:
    korvel::CaptureTarget scratch;
};
