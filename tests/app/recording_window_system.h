// A window system test double that records every call the controller makes
// and lets a test fire the watch callbacks.
#pragma once

#include "platform/platform.h"
#include "tests/support/null_window_system.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct WindowSystemLog {
    std::vector<std::string> calls; // "enumerate", "watch <id>", "unwatch <id>", "resize <id> WxH", ...
    bool destroyed = false;

    int count(std::string const& prefix) const
    {
        int n = 0;
        for (auto const& c : calls)
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

class RecordingWatch;

// Shared between the double and the test, so the test can reach the watches
// after the controller has taken the window system.
struct WindowSystemState {
    WindowSystemLog log;
    std::vector<korvel::CaptureTarget> windows;
    std::vector<std::string> unwatchable;         // ids whose watch() returns null
    std::map<std::string, korvel::ScreenRect> sizes; // client size per id (missing: size read fails)
    std::map<std::string, bool> resizeRefused;    // ids whose resize is refused
    std::map<std::string, korvel::WindowState> states;
    std::map<std::string, RecordingWatch*> liveWatches;
    std::map<std::string, korvel::WindowWatchCallbacks> callbacks; // last callbacks per id, kept after unwatch
    // The raw-input listener the last set_raw_input_listener left (empty:
    // none), and what that call answers while a listener is given.
    std::function<void(korvel::RawInputEvent const&)> rawListener;
    bool rawAvailable = true;
    // Whether launch() starts a program (it starts nothing: pid 0).
    bool launches = false;
    // Hands an event to the listener, as the window system does.
    void raw(korvel::RawInputEvent const& event) const
    {
        if (rawListener)
            rawListener(event);
    }
};

class RecordingWatch final : public korvel::WindowWatch {
public:
    RecordingWatch(std::shared_ptr<WindowSystemState> state, std::string id)
        : m_state(std::move(state))
        , m_id(std::move(id))
    {
        m_state->liveWatches[m_id] = this;
    }
    ~RecordingWatch() override
    {
        m_state->log.calls.push_back("unwatch " + m_id);
        if (m_state->liveWatches[m_id] == this)
            m_state->liveWatches.erase(m_id);
    }
    korvel::WindowState state() const override
    {
        auto it = m_state->states.find(m_id);
        return it == m_state->states.end() ? korvel::WindowState() : it->second;
    }
    void place_overlay(void*, korvel::ScreenRect const&, bool) override {}

private:
    std::shared_ptr<WindowSystemState> m_state;
    std::string m_id;
};

class RecordingWindowSystem final : public korvel::test::NullWindowSystem {
public:
    explicit RecordingWindowSystem(std::shared_ptr<WindowSystemState> state)
        : m_state(std::move(state))
    {
    }
    ~RecordingWindowSystem() override
    {
        m_state->log.calls.push_back("destroyed");
        m_state->log.destroyed = true;
    }

    std::vector<korvel::CaptureTarget> enumerate_windows() override
    {
        m_state->log.calls.push_back("enumerate");
        return m_state->windows;
    }
    std::unique_ptr<korvel::WindowWatch> watch(korvel::CaptureTarget const& target,
                                               korvel::WindowWatchCallbacks callbacks) override
    {
        m_state->log.calls.push_back("watch " + target.id);
        for (auto const& id : m_state->unwatchable) {
            if (id == target.id)
                return nullptr;
        }
        m_state->callbacks[target.id] = std::move(callbacks);
        return std::make_unique<RecordingWatch>(m_state, target.id);
    }
    void prepare_overlay(void*, bool) override { m_state->log.calls.push_back("prepare_overlay"); }
    void exclude_from_capture(void*, bool exclude)
        override { m_state->log.calls.push_back(exclude ? "exclude" : "include"); }
    bool focus_window(korvel::CaptureTarget const& target) override
    {
        m_state->log.calls.push_back("focus " + target.id);
        return true;
    }
    bool set_raw_input_listener(std::function<void(korvel::RawInputEvent const&)> listener) override
    {
        m_state->log.calls.push_back(listener ? "raw listener on" : "raw listener off");
        m_state->rawListener = std::move(listener);
        return m_state->rawListener ? m_state->rawAvailable : true;
    }
    bool launch(LaunchRequest const& request, unsigned* pid, std::string* error) override
    {
        m_state->log.calls.push_back("launch " + request.target);
        if (pid)
            *pid = 0;
        if (!m_state->launches && error)
            *error = "unsupported";
        return m_state->launches;
    }
    bool resize_window(korvel::CaptureTarget const& target, int width, int height, int* out_width,
                       int* out_height) override
    {
        m_state->log.calls.push_back("resize " + target.id + " " + std::to_string(width) + "x"
                                     + std::to_string(height));
        bool const refused = m_state->resizeRefused[target.id];
        if (!refused)
            m_state->sizes[target.id] = korvel::ScreenRect{0, 0, width, height};
        auto it = m_state->sizes.find(target.id);
        if (out_width)
            *out_width = it == m_state->sizes.end() ? 0 : it->second.w;
        if (out_height)
            *out_height = it == m_state->sizes.end() ? 0 : it->second.h;
        return !refused;
    }
    bool window_client_size(korvel::CaptureTarget const& target, int* width, int* height) override
    {
        m_state->log.calls.push_back("size " + target.id);
        auto it = m_state->sizes.find(target.id);
        if (it == m_state->sizes.end())
            return false;
        *width = it->second.w;
        *height = it->second.h;
        return true;
    }

private:
    std::shared_ptr<WindowSystemState> m_state;
};

inline korvel::CaptureTarget makeTarget(std::string id, std::string title, std::string exe, std::uint32_t pid,
                                        bool game = false, std::string hint = {})
{
    korvel::CaptureTarget t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.exe = std::move(exe);
    t.path = "/games/" + t.exe;
    t.pid = pid;
    t.start_time = 1700000000000LL + pid;
    t.game = game;
    t.hint = std::move(hint);
    return t;
}
