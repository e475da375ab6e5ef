// A window system test double that writes every overlay, capture-exclusion
// and hotkey call into one readable list ("prepare bar exclude",
// "layer bar top", "place overlay 0,0 1280x720 top", "register 7 H", ...), with
// windows named by the test, refusable hotkeys, and a watch whose state the
// test sets and whose callbacks it can fire.
#pragma once

#include "platform/platform.h"
#include "tests/support/null_window_system.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct CallLog {
    std::vector<std::string> calls;
    std::map<void*, std::string> names; // window handle -> name given by the test
    korvel::WindowState state;          // what the watch reports
    korvel::WindowWatchCallbacks callbacks;
    std::set<char> refused;                              // hotkey letters another program holds
    std::map<int, std::function<void()>> hotkeys;        // registered actions by id
    std::vector<korvel::CaptureTarget> windows;          // what enumerate_windows lists
    long long idleMs = -1;                               // what ms_since_physical_input answers
    int idleQuestions = 0;                               // how often it was asked

    std::string name(void* window) const
    {
        auto it = names.find(window);
        return it == names.end() ? (window ? "?" : "none") : it->second;
    }
    // The calls that start with `prefix`, in order.
    std::vector<std::string> with(std::string const& prefix) const
    {
        std::vector<std::string> out;
        for (auto const& c : calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
    void clear() { calls.clear(); }
    // Fires the registered action of a hotkey id; false when none.
    bool press(int id)
    {
        auto it = hotkeys.find(id);
        if (it == hotkeys.end())
            return false;
        auto const action = it->second;
        action();
        return true;
    }
};

inline std::string rectText(korvel::ScreenRect const& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

class CallWatch final : public korvel::WindowWatch {
public:
    explicit CallWatch(std::shared_ptr<CallLog> log)
        : m_log(std::move(log))
    {
    }
    korvel::WindowState state() const override { return m_log->state; }
    void place_overlay(void* window, korvel::ScreenRect const& rect, bool topmost) override
    {
        m_log->calls.push_back("place " + m_log->name(window) + " " + rectText(rect) + (topmost ? " top" : " normal"));
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class CallWindowSystem final : public korvel::test::NullWindowSystem {
public:
    explicit CallWindowSystem(std::shared_ptr<CallLog> log)
        : m_log(std::move(log))
    {
    }

    std::vector<korvel::CaptureTarget> enumerate_windows() override { return m_log->windows; }
    std::unique_ptr<korvel::WindowWatch> watch(korvel::CaptureTarget const& target,
                                               korvel::WindowWatchCallbacks callbacks) override
    {
        m_log->calls.push_back("watch " + target.id);
        m_log->callbacks = std::move(callbacks);
        return std::make_unique<CallWatch>(m_log);
    }
    void prepare_overlay(void* window, bool exclude) override
    {
        m_log->calls.push_back("prepare " + m_log->name(window) + (exclude ? " exclude" : " include"));
    }
    void exclude_from_capture(void* window, bool exclude) override
    {
        m_log->calls.push_back((exclude ? "exclude " : "include ") + m_log->name(window));
    }
    bool register_hotkey(int id, int modifiers, char key, std::function<void()> action) override
    {
        bool const ok = m_log->refused.count(key) == 0 && modifiers == (korvel::HotkeyControl | korvel::HotkeyShift);
        m_log->calls.push_back("register " + std::to_string(id) + " " + std::string(1, key) + (ok ? "" : " refused"));
        if (ok)
            m_log->hotkeys[id] = std::move(action);
        else
            m_log->hotkeys.erase(id);
        return ok;
    }
    void unregister_hotkey(int id) override
    {
        m_log->calls.push_back("unregister " + std::to_string(id));
        m_log->hotkeys.erase(id);
    }
    bool focus_window(korvel::CaptureTarget const& target) override
    {
        m_log->calls.push_back("focus " + target.id);
        return true;
    }
    void clip_cursor(korvel::CaptureTarget const* target) override
    {
        m_log->calls.push_back("clip " + (target ? target->id : std::string("none")));
    }
    long long ms_since_physical_input() override
    {
        ++m_log->idleQuestions;
        return m_log->idleMs;
    }
    bool window_client_size(korvel::CaptureTarget const&, int* width, int* height) override
    {
        *width = m_log->state.client.w;
        *height = m_log->state.client.h;
        return true;
    }
    bool resize_window(korvel::CaptureTarget const&, int width, int height, int* out_width, int* out_height) override
    {
        m_log->calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
        m_log->state.client.w = width;
        m_log->state.client.h = height;
        if (out_width)
            *out_width = width;
        if (out_height)
            *out_height = height;
        return true;
    }
    void set_overlay_input_region(void* window, std::vector<korvel::ScreenRect> const* rects) override
    {
        std::string text = "region " + m_log->name(window);
        if (!rects) {
            text += " whole";
        } else if (rects->empty()) {
            text += " empty";
        } else {
            for (auto const& r : *rects)
                text += " " + rectText(r);
        }
        m_log->calls.push_back(text);
    }
    void stack_below(void* window, void* other) override
    {
        m_log->calls.push_back("below " + m_log->name(window) + " " + m_log->name(other));
    }
    void set_layer(void* window, bool topmost, void* anchor, bool above) override
    {
        m_log->calls.push_back("layer " + m_log->name(window) + (topmost ? " top" : " normal") + " "
                               + m_log->name(anchor) + (above ? " above" : " below"));
    }
    void park_on_minimize(void* window) override { m_log->calls.push_back("park " + m_log->name(window)); }
    void unpark(void* window) override { m_log->calls.push_back("unpark " + m_log->name(window)); }

private:
    std::shared_ptr<CallLog> m_log;
};
