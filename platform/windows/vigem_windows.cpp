#include "platform/windows/vigem_windows.h"

#include "platform/gamepad_bus.h"
#include "platform/windows/platform_windows.h"

#include <windows.h>

#include <ViGEm/Client.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

namespace korvel::platform::windows {

namespace {

// The report goes to the bus unchanged: both records have the XInput layout.
static_assert(sizeof(GamepadState) == 12 && sizeof(XUSB_REPORT) == 12);
static_assert(offsetof(GamepadState, buttons) == offsetof(XUSB_REPORT, wButtons));
static_assert(offsetof(GamepadState, left_trigger) == offsetof(XUSB_REPORT, bLeftTrigger));
static_assert(offsetof(GamepadState, right_trigger) == offsetof(XUSB_REPORT, bRightTrigger));
static_assert(offsetof(GamepadState, left_x) == offsetof(XUSB_REPORT, sThumbLX));
static_assert(offsetof(GamepadState, left_y) == offsetof(XUSB_REPORT, sThumbLY));
static_assert(offsetof(GamepadState, right_x) == offsetof(XUSB_REPORT, sThumbRX));
static_assert(offsetof(GamepadState, right_y) == offsetof(XUSB_REPORT, sThumbRY));

// The library's entry points, looked up once per library file. A loaded
// library stays loaded: its notification threads may outlive any object.
struct VigemApi {
    decltype(&vigem_alloc) alloc = nullptr;
    decltype(&vigem_free) free_client = nullptr;
    decltype(&vigem_connect) connect = nullptr;
    decltype(&vigem_disconnect) disconnect = nullptr;
    decltype(&vigem_target_x360_alloc) x360_alloc = nullptr;
    decltype(&vigem_target_free) target_free = nullptr;
    decltype(&vigem_target_add) target_add = nullptr;
    decltype(&vigem_target_remove) target_remove = nullptr;
    decltype(&vigem_target_x360_register_notification) register_notification = nullptr;
    decltype(&vigem_target_x360_unregister_notification) unregister_notification = nullptr;
    decltype(&vigem_target_x360_update) update = nullptr;
    DWORD load_error = 0;
    bool ok = false;
};

template <typename F>
bool look_up(HMODULE module, char const* name, F* out)
{
    *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *out != nullptr;
}

VigemApi const& api_for(std::wstring const& path)
{
    static std::mutex mutex;
    static std::map<std::wstring, VigemApi> apis;
    std::lock_guard lock(mutex);
    auto found = apis.find(path);
    if (found != apis.end())
        return found->second;
    VigemApi& api = apis[path];
    // A full path, and the library's own dependencies from its folder.
    HMODULE const module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        api.load_error = GetLastError();
        return api;
    }
    api.ok = look_up(module, "vigem_alloc", &api.alloc) && look_up(module, "vigem_free", &api.free_client)
          && look_up(module, "vigem_connect", &api.connect) && look_up(module, "vigem_disconnect", &api.disconnect)
          && look_up(module, "vigem_target_x360_alloc", &api.x360_alloc)
          && look_up(module, "vigem_target_free", &api.target_free)
          && look_up(module, "vigem_target_add", &api.target_add)
          && look_up(module, "vigem_target_remove", &api.target_remove)
          && look_up(module, "vigem_target_x360_register_notification", &api.register_notification)
          && look_up(module, "vigem_target_x360_unregister_notification", &api.unregister_notification)
          && look_up(module, "vigem_target_x360_update", &api.update);
    if (!api.ok)
        api.load_error = ERROR_PROC_NOT_FOUND;
    return api;
}

class VigemPad final : public VirtualGamepad {
public:
    VigemPad(VigemApi const& api, PVIGEM_CLIENT client, PVIGEM_TARGET target)
        : api_(api)
        , client_(client)
        , target_(target)
    {
    }

    ~VigemPad() override
    {
        api_.unregister_notification(target_); // no notification runs after this
        api_.target_remove(client_, target_);
        api_.target_free(target_);
    }

    void listen()
    {
        // The result is not needed: without notifications the pad still works.
        api_.register_notification(client_, target_, &VigemPad::on_notification, this);
    }

    bool submit(GamepadState const& state) override
    {
        XUSB_REPORT report;
        std::memcpy(&report, &state, sizeof(report));
        return VIGEM_SUCCESS(api_.update(client_, target_, report));
    }

    void set_rumble_callback(std::function<void(unsigned char, unsigned char)> callback) override
    {
        std::lock_guard lock(mutex_);
        rumble_ = std::move(callback);
    }

private:
    static VOID CALLBACK on_notification(PVIGEM_CLIENT, PVIGEM_TARGET, UCHAR large, UCHAR small, UCHAR, LPVOID user)
    {
        auto* pad = static_cast<VigemPad*>(user);
        std::lock_guard lock(pad->mutex_);
        if (pad->rumble_)
            pad->rumble_(large, small);
    }

    VigemApi const& api_;
    PVIGEM_CLIENT client_;
    PVIGEM_TARGET target_;
    std::mutex mutex_;
    std::function<void(unsigned char, unsigned char)> rumble_;
};

class VigemBackend final : public GamepadBusBackend {
public:
    explicit VigemBackend(std::wstring path)
        : path_(std::move(path))
        , api_(api_for(path_))
    {
    }

    ~VigemBackend() override
    {
        if (client_) {
            if (connected())
                api_.disconnect(client_);
            api_.free_client(client_);
        }
    }

private:
    std::unique_ptr<VirtualGamepad> plug() override
    {
        PVIGEM_TARGET const target = api_.x360_alloc();
        if (!target)
            return nullptr;
        VIGEM_ERROR const added = api_.target_add(client_, target);
        if (!VIGEM_SUCCESS(added)) {
            std::fprintf(stderr, "vigem: target add failed 0x%08X\n", static_cast<unsigned>(added));
            api_.target_free(target);
            return nullptr;
        }
        auto pad = std::make_unique<VigemPad>(api_, client_, target);
        pad->listen();
        return pad;
    }

    bool connect_bus() const override
    {
        if (!api_.ok) {
            std::fprintf(stderr, "vigem: %s could not be loaded (error %lu)\n", narrow(path_).c_str(),
                         static_cast<unsigned long>(api_.load_error));
            return false;
        }
        if (!client_)
            client_ = api_.alloc();
        if (!client_)
            return false;
        VIGEM_ERROR const result = api_.connect(client_);
        bool const connected = VIGEM_SUCCESS(result);
        if (!connected)
            std::fprintf(stderr, "vigem: bus not available (0x%08X) \xE2\x80\x94 ViGEmBus driver not installed?\n",
                         static_cast<unsigned>(result));
        return connected;
    }

    std::wstring path_;
    VigemApi const& api_;
    mutable PVIGEM_CLIENT client_ = nullptr;
};

} // namespace

std::wstring vigem_library_path()
{
    wchar_t buffer[MAX_PATH * 4];
    DWORD const n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(sizeof(buffer) / sizeof(buffer[0])));
    if (n == 0 || n >= sizeof(buffer) / sizeof(buffer[0]))
        return {}; // never a bare name: it would be looked for on the search path
    std::wstring path(buffer, n);
    auto const cut = path.find_last_of(L"\\/");
    path = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
    return path + L"ViGEmClient.dll";
}

std::unique_ptr<VirtualInput> make_vigem() { return make_vigem_from(vigem_library_path()); }

std::unique_ptr<VirtualInput> make_vigem_from(std::wstring const& library_path)
{
    return std::make_unique<VigemBackend>(library_path);
}

} // namespace korvel::platform::windows
