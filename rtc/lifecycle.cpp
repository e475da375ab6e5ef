// The library's start-up and its clean-up with a bound on the wait.
#include "rtc/core.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace rtc {

namespace detail {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<Core>> cores;
    bool cleanedUp = false;
};

Registry& registry()
{
    static auto* r = new Registry;
    return *r;
}

} // namespace

bool registerCore(std::shared_ptr<Core> const& core)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.cleanedUp)
        return false;
    std::erase_if(r.cores, [](auto const& weak) { return weak.expired(); });
    r.cores.push_back(core);
    return true;
}

} // namespace detail

bool init(std::string* error)
{
    // GStreamer's warnings and errors on the standard error, nothing of
    // its own chatter; a GST_DEBUG the user set is left as it is.
    static bool const userLevel = std::getenv("GST_DEBUG") != nullptr;
    if (!runtime::start(error))
        return false;
    static bool const levelSet = [] {
        if (!userLevel)
            gst_debug_set_default_threshold(GST_LEVEL_WARNING);
        return true;
    }();
    (void)levelSet;
    return true;
}

void preload() { runtime::prepareCertificate(); }

void cleanup(int timeoutMs)
{
    using detail::Core;
    runtime::awaitCertificate(10000);
    detail::Registry& r = detail::registry();
    std::vector<std::shared_ptr<Core>> open;
    {
        std::lock_guard lock(r.mutex);
        r.cleanedUp = true;
        for (auto const& weak : r.cores)
            if (auto core = weak.lock())
                open.push_back(core);
        r.cores.clear();
    }
    if (open.empty())
        return;
    // The closes run on a thread of their own: a pipeline that hangs on
    // its way down keeps that thread, not the caller.
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    std::thread([open = std::move(open), done]() mutable {
        for (auto const& core : open)
            core->close();
        open.clear();
        {
            std::lock_guard lock(done->mutex);
            done->done = true;
        }
        done->cv.notify_all();
    }).detach();
    std::unique_lock lock(done->mutex);
    if (!done->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), [&] { return done->done; }))
        runtime::log("clean-up still under way after %d ms; not waiting longer", timeoutMs);
}

} // namespace rtc
