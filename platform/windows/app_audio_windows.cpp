#include "platform/windows/app_audio_windows.h"

#include "platform/audio_logic.h"
#include "platform/platform.h"
#include "platform/text_helpers.h"
#include "platform/windows/platform_windows.h"
#include "platform/windows/window_system_windows.h"

#include <windows.h>

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <propidl.h>
#include <propsys.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace korvel::platform::windows {

namespace {

using AppSink = std::function<void(float const*, int)>;
using EndpointSink = std::function<void(float const*, int, int)>;

// Not exported by mingw-w64's import libraries or headers.
constexpr GUID kSubtypeIeeeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr PROPERTYKEY kDeviceFriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
constexpr wchar_t kProcessLoopbackDevice[] = L"VAD\\Process_Loopback";

constexpr DWORD kProcessLoopbackFlags = 0x88060000; // loopback, event callback, auto PCM conversion, default SRC quality
constexpr DWORD kEndpointLoopbackFlags = 0x00060000; // loopback, event callback
constexpr DWORD kActivationWaitMs = 5000;
constexpr DWORD kTreeCheckMs = 1000;

using ActivateFn = HRESULT(WINAPI*)(LPCWSTR, REFIID, PROPVARIANT*, IActivateAudioInterfaceCompletionHandler*,
                                    IActivateAudioInterfaceAsyncOperation**);

ActivateFn activate_function()
{
    static ActivateFn fn = [] {
        HMODULE module = LoadLibraryExW(L"mmdevapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module)
            return ActivateFn(nullptr);
        return reinterpret_cast<ActivateFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "ActivateAudioInterfaceAsync")));
    }();
    return fn;
}

template <typename T>
void release(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

std::string hresult_text(char const* what, HRESULT hr)
{
    char buffer[160];
    std::snprintf(buffer, sizeof(buffer), "%s (0x%08lX)", what, static_cast<unsigned long>(hr));
    return buffer;
}

// Joins the multithreaded apartment for its lifetime; a thread that is
// already in a single-threaded apartment keeps it.
class ComScope {
public:
    explicit ComScope(DWORD flags = COINIT_MULTITHREADED)
        : hr_(CoInitializeEx(nullptr, flags))
    {
    }
    ~ComScope()
    {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }
    bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT hr_;
};

class EventHandle {
public:
    explicit EventHandle(bool manual)
        : h_(CreateEventW(nullptr, manual ? TRUE : FALSE, FALSE, nullptr))
    {
    }
    ~EventHandle()
    {
        if (h_)
            CloseHandle(h_);
    }
    EventHandle(EventHandle const&) = delete;
    EventHandle& operator=(EventHandle const&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// Receives the end of an asynchronous activation on a system thread.
class ActivateHandler final : public IActivateAudioInterfaceCompletionHandler, public IAgileObject {
public:
    ActivateHandler()
        : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }

    HANDLE done() const { return done_; }
    IAudioClient* take_client()
    {
        IAudioClient* c = client_;
        client_ = nullptr;
        return c;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IActivateAudioInterfaceCompletionHandler))) {
            *out = static_cast<IActivateAudioInterfaceCompletionHandler*>(this);
        } else if (IsEqualIID(riid, __uuidof(IAgileObject))) {
            *out = static_cast<IAgileObject*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG const left = --refs_;
        if (left == 0) {
            if (done_)
                CloseHandle(done_);
            release(client_);
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation* operation) override
    {
        HRESULT result = E_FAIL;
        IUnknown* activated = nullptr;
        HRESULT const call = operation ? operation->GetActivateResult(&result, &activated) : E_POINTER;
        if (SUCCEEDED(call) && SUCCEEDED(result) && activated) {
            release(client_);
            activated->QueryInterface(__uuidof(IAudioClient), reinterpret_cast<void**>(&client_));
        }
        result_ = SUCCEEDED(call) ? result : call;
        SetEvent(done_);
        if (activated)
            activated->Release();
        return S_OK;
    }

private:
    ~ActivateHandler() = default;

    std::atomic<ULONG> refs_ {1};
    HANDLE done_;
    HRESULT result_ = E_PENDING;
    IAudioClient* client_ = nullptr;
};

// What start() and its capture thread share. Owned by both, so the events
// stay open until the later of the two lets go.
struct StartHandOver {
    EventHandle ready {true};
    EventHandle cancel {true}; // the start gave up waiting: end every wait at once
    std::atomic<bool> ok {false};
};

using CaptureCore = AudioCaptureState;

// Waits for the activation to end, for the start to give up, or 5 s.
bool activate_process_loopback(DWORD pid, bool include, HANDLE cancel, IAudioClient** client,
                               IActivateAudioInterfaceAsyncOperation** operation, std::string* error)
{
    *client = nullptr;
    ActivateFn const activate = activate_function();
    if (!activate) {
        *error = "process loopback is not available on this system";
        return false;
    }
    AudioClientActivationParams params = loopback_activation(pid, include);
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_BLOB;
    value.blob.cbSize = sizeof(params);
    value.blob.pBlobData = reinterpret_cast<BYTE*>(&params);

    auto* handler = new ActivateHandler();
    IActivateAudioInterfaceAsyncOperation* op = nullptr;
    HRESULT const hr = activate(kProcessLoopbackDevice, __uuidof(IAudioClient), &value, handler, &op);
    bool ok = false;
    if (FAILED(hr)) {
        *error = hresult_text("process loopback activation failed", hr);
    } else {
        HANDLE waits[2] = {handler->done(), cancel};
        DWORD const w = WaitForMultipleObjects(2, waits, FALSE, kActivationWaitMs);
        if (w == WAIT_OBJECT_0) {
            *client = handler->take_client();
            ok = *client != nullptr;
            if (!ok)
                *error = "process loopback activation gave no audio client";
        } else {
            *error = "process loopback activation did not finish";
        }
    }
    handler->Release();
    if (op) {
        if (operation && !*operation)
            *operation = op;
        else
            op->Release();
    }
    return ok;
}

HRESULT initialize_loopback(IAudioClient* client, int channels)
{
    WAVEFORMATEXTENSIBLE format = loopback_format(channels);
    return client->Initialize(AUDCLNT_SHAREMODE_SHARED, kProcessLoopbackFlags, 2000000, 0, &format.Format, nullptr);
}

// The capture loop shared by both kinds: wait for packets, hand them on,
// stop at the first failure of the capture service (the device or the
// engine went away) and say so.
template <typename Deliver, typename Check>
void capture_loop(CaptureCore& core, IAudioCaptureClient* capture, HANDLE samples, Deliver deliver, Check check)
{
    while (core.running) {
        WaitForSingleObject(samples, 50);
        if (!check())
            return;
        for (;;) {
            if (!core.running)
                return;
            UINT32 packet = 0;
            HRESULT hr = capture->GetNextPacketSize(&packet);
            if (FAILED(hr)) {
                core.lose(hresult_text("the capture device went away", hr));
                return;
            }
            if (packet == 0)
                break;
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            hr = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
            if (FAILED(hr)) {
                core.lose(hresult_text("the capture device went away", hr));
                return;
            }
            if (frames > 0)
                deliver(data, frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
            capture->ReleaseBuffer(frames);
        }
    }
}

void run_process_loopback(CaptureCore& core, AppSink const& sink, DWORD pid, bool include, int requested,
                          std::atomic<int>& actual, std::shared_ptr<StartHandOver> hand_over)
{
    ComScope com;
    EventHandle samples(false);
    IAudioClient* client = nullptr;
    IAudioCaptureClient* capture = nullptr;
    IActivateAudioInterfaceAsyncOperation* operation = nullptr;
    std::string error;
    auto fail = [&](std::string const& why) {
        release(capture);
        release(client);
        release(operation);
        core.set_error(why);
        SetEvent(hand_over->ready.get());
    };

    ProcessTree tree(pid);
    if (include) {
        tree.update(process_snapshot());
        if (!tree.alive()) {
            fail("process " + std::to_string(pid) + " is not running");
            return;
        }
    }
    if (!com.usable() || !samples.get()) {
        fail("cannot prepare the capture thread");
        return;
    }
    if (!activate_process_loopback(pid, include, hand_over->cancel.get(), &client, &operation, &error)) {
        fail(error);
        return;
    }
    int const channels = std::max(requested, 2);
    HRESULT hr = initialize_loopback(client, channels);
    int delivered = channels;
    if (FAILED(hr) && requested > 2) {
        // The system refused the surround layout: once more in stereo.
        release(client);
        delivered = 2;
        if (!activate_process_loopback(pid, include, hand_over->cancel.get(), &client, &operation, &error)) {
            actual = 2;
            fail(error);
            return;
        }
        hr = initialize_loopback(client, 2);
    }
    actual = delivered;
    if (FAILED(hr)) {
        fail(hresult_text("the process loopback refused the capture format", hr));
        return;
    }
    if (FAILED(hr = client->SetEventHandle(samples.get()))
        || FAILED(hr = client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&capture)))
        || FAILED(hr = client->Start())) {
        fail(hresult_text("the process loopback did not start", hr));
        return;
    }
    release(operation);
    core.status = AudioCaptureStatus::Running;
    hand_over->ok = true;
    SetEvent(hand_over->ready.get());

    std::vector<float> scratch;
    ULONGLONG next_check = GetTickCount64() + kTreeCheckMs;
    capture_loop(
        core, capture, samples.get(),
        [&](BYTE* data, UINT32 frames, bool silent) {
            if (!silent) {
                sink(reinterpret_cast<float const*>(data), static_cast<int>(frames));
                return;
            }
            std::size_t const n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(delivered);
            if (scratch.size() < n)
                scratch.resize(n);
            std::fill(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
            sink(scratch.data(), static_cast<int>(frames));
        },
        [&] {
            if (!include || GetTickCount64() < next_check)
                return true;
            next_check = GetTickCount64() + kTreeCheckMs;
            tree.update(process_snapshot());
            if (tree.alive())
                return true;
            core.lose("process " + std::to_string(pid) + " has ended");
            return false;
        });
    client->Stop();
    release(capture);
    release(client);
}

// What the start does once the capture thread is on its way: waits (bounded,
// as the caller may be the GUI thread) and, when the thread is not running,
// ends every wait of the thread at once.
AudioStartWait wait_for_start(StartHandOver& hand_over)
{
    DWORD const waited = WaitForSingleObject(hand_over.ready.get(), kAudioStartTimeoutMs);
    if (waited == WAIT_OBJECT_0 && hand_over.ok)
        return AudioStartWait::Started;
    SetEvent(hand_over.cancel.get());
    return waited == WAIT_OBJECT_0 ? AudioStartWait::Failed : AudioStartWait::NoAnswer;
}

class WasapiAppAudio final : public ThreadedAppAudio<CaptureCore> {
public:
    WasapiAppAudio()
        : ThreadedAppAudio("audio system")
    {
    }

private:
    AudioStartWait launch(unsigned pid, bool include, int channels) override
    {
        auto hand_over = std::make_shared<StartHandOver>();
        thread_ = std::thread([this, pid, include, channels, hand_over] {
            run_process_loopback(core_, sink_, pid, include, channels, actual_, hand_over);
        });
        return wait_for_start(*hand_over);
    }
};

std::string friendly_name(IMMDevice* device)
{
    IPropertyStore* store = nullptr;
    if (FAILED(device->OpenPropertyStore(STGM_READ, &store)))
        return {};
    PROPVARIANT value;
    PropVariantInit(&value);
    std::string name;
    if (SUCCEEDED(store->GetValue(kDeviceFriendlyName, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
        name = narrow(value.pwszVal);
    PropVariantClear(&value);
    store->Release();
    return name;
}

IMMDeviceEnumerator* device_enumerator()
{
    IMMDeviceEnumerator* enumerator = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator))))
        return nullptr;
    return enumerator;
}

void run_endpoint_loopback(CaptureCore& core, EndpointSink const& sink, std::string const& wanted,
                           std::atomic<int>& channels_out, std::function<void(std::string const&)> const& set_name,
                           std::shared_ptr<StartHandOver> hand_over)
{
    ComScope com;
    EventHandle samples(false);
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDeviceCollection* devices = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioCaptureClient* capture = nullptr;
    WAVEFORMATEX* mix = nullptr;
    auto cleanup = [&] {
        if (mix)
            CoTaskMemFree(mix);
        mix = nullptr;
        release(capture);
        release(client);
        release(device);
        release(devices);
        release(enumerator);
    };
    auto fail = [&](std::string const& why) {
        cleanup();
        core.set_error(why);
        SetEvent(hand_over->ready.get());
    };

    UINT count = 0;
    if (!com.usable() || !samples.get() || !(enumerator = device_enumerator())
        || FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &devices))
        || FAILED(devices->GetCount(&count)) || count == 0) {
        fail("no output device");
        return;
    }
    std::string name;
    for (UINT i = 0; i < count && !device; ++i) {
        IMMDevice* candidate = nullptr;
        if (FAILED(devices->Item(i, &candidate)))
            continue;
        std::string const candidate_name = friendly_name(candidate);
        if (output_name_matches(candidate_name, wanted)) {
            device = candidate;
            name = candidate_name;
        } else {
            candidate->Release();
        }
    }
    if (!device) {
        fail("no output device named like \"" + wanted + "\"");
        return;
    }
    HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client));
    if (FAILED(hr) || FAILED(hr = client->GetMixFormat(&mix))) {
        fail(hresult_text("cannot open the output device", hr));
        return;
    }
    MixSamples const kind = mix_samples(mix);
    if (kind == MixSamples::Unsupported) {
        fail("the output device mixes in a sample format that can't be read");
        return;
    }
    int const channels = mix->nChannels;
    hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, kEndpointLoopbackFlags, 1000000, 0, mix, nullptr);
    CoTaskMemFree(mix);
    mix = nullptr;
    if (FAILED(hr) || FAILED(hr = client->SetEventHandle(samples.get()))
        || FAILED(hr = client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&capture)))
        || FAILED(hr = client->Start())) {
        fail(hresult_text("cannot capture the output device", hr));
        return;
    }
    set_name(name);
    channels_out = channels;
    core.status = AudioCaptureStatus::Running;
    hand_over->ok = true;
    SetEvent(hand_over->ready.get());

    std::vector<float> scratch;
    capture_loop(
        core, capture, samples.get(),
        [&](BYTE* data, UINT32 frames, bool silent) {
            std::size_t const n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
            if (!silent && kind == MixSamples::Float32) {
                sink(reinterpret_cast<float const*>(data), static_cast<int>(frames), channels);
                return;
            }
            if (scratch.size() < n)
                scratch.resize(n);
            if (silent)
                std::fill(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
            else
                s16_to_float(reinterpret_cast<std::int16_t const*>(data), n, scratch.data());
            sink(scratch.data(), static_cast<int>(frames), channels);
        },
        [] { return true; });
    client->Stop();
    cleanup();
}

class WasapiEndpointLoopback final : public ThreadedEndpointLoopback<CaptureCore> {
public:
    WasapiEndpointLoopback()
        : ThreadedEndpointLoopback("audio system")
    {
    }

private:
    AudioStartWait launch(std::string const& device_name) override
    {
        auto hand_over = std::make_shared<StartHandOver>();
        thread_ = std::thread([this, device_name, hand_over] {
            run_endpoint_loopback(core_, sink_, device_name, channels_,
                                  [this](std::string const& name) { set_device_name(name); }, hand_over);
        });
        return wait_for_start(*hand_over);
    }
};

} // namespace

AudioClientActivationParams loopback_activation(DWORD pid, bool include)
{
    AudioClientActivationParams params {};
    params.ActivationType = kActivationTypeProcessLoopback;
    params.ProcessLoopbackParams.TargetProcessId = pid;
    params.ProcessLoopbackParams.ProcessLoopbackMode = include ? kLoopbackIncludeTargetTree : kLoopbackExcludeTargetTree;
    return params;
}

WAVEFORMATEXTENSIBLE loopback_format(int channels)
{
    int const c = normalize_loopback_channels(channels);
    WAVEFORMATEXTENSIBLE format {};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = static_cast<WORD>(c);
    format.Format.nSamplesPerSec = kLoopbackSampleRate;
    format.Format.nBlockAlign = static_cast<WORD>(4 * c);
    format.Format.nAvgBytesPerSec = kLoopbackSampleRate * format.Format.nBlockAlign;
    format.Format.wBitsPerSample = 32;
    format.Format.cbSize = 22;
    format.Samples.wValidBitsPerSample = 32;
    format.dwChannelMask = loopback_channel_mask(c);
    format.SubFormat = kSubtypeIeeeFloat;
    return format;
}

MixSamples mix_samples(WAVEFORMATEX const* format)
{
    if (!format)
        return MixSamples::Unsupported;
    bool is_float = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
        auto const* ext = reinterpret_cast<WAVEFORMATEXTENSIBLE const*>(format);
        is_float = IsEqualGUID(ext->SubFormat, kSubtypeIeeeFloat);
        if (!is_float && !IsEqualGUID(ext->SubFormat, kSubtypePcm))
            return MixSamples::Unsupported;
    } else if (format->wFormatTag != WAVE_FORMAT_IEEE_FLOAT && format->wFormatTag != WAVE_FORMAT_PCM) {
        return MixSamples::Unsupported;
    }
    if (is_float && format->wBitsPerSample == 32)
        return MixSamples::Float32;
    if (!is_float && format->wBitsPerSample == 16)
        return MixSamples::Int16;
    return MixSamples::Unsupported;
}

std::string process_image_name(DWORD pid)
{
    HANDLE const process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    wchar_t buffer[1024];
    DWORD size = 1024;
    std::string name;
    if (QueryFullProcessImageNameW(process, 0, buffer, &size) && size > 0)
        name = file_name_of(narrow(buffer, static_cast<int>(size)), "\\/");
    CloseHandle(process);
    return name;
}

std::uint64_t process_start_stamp(DWORD pid)
{
    HANDLE const process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return 0;
    std::int64_t const started = process_start_ms(process);
    CloseHandle(process);
    return started > 0 ? static_cast<std::uint64_t>(started) : 0;
}

std::vector<ProcessEntry> process_snapshot()
{
    std::vector<ProcessEntry> out;
    HANDLE const snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return out;
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        out.push_back({entry.th32ProcessID, entry.th32ParentProcessID, process_start_stamp(entry.th32ProcessID)});
    CloseHandle(snapshot);
    return out;
}

} // namespace korvel::platform::windows

namespace korvel::platform {

std::unique_ptr<AppAudioCapture> make_app_audio_capture() { return std::make_unique<windows::WasapiAppAudio>(); }

std::unique_ptr<EndpointLoopback> make_endpoint_loopback() { return std::make_unique<windows::WasapiEndpointLoopback>(); }

std::vector<AudioApp> list_audio_apps()
{
    using namespace windows;
    ComScope com;
    std::vector<std::uint32_t> pids;
    IMMDeviceEnumerator* enumerator = com.usable() ? device_enumerator() : nullptr;
    IMMDeviceCollection* devices = nullptr;
    if (!enumerator || FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &devices))) {
        release(enumerator);
        return {};
    }
    UINT count = 0;
    devices->GetCount(&count);
    for (UINT i = 0; i < count; ++i) {
        IMMDevice* device = nullptr;
        IAudioSessionManager2* manager = nullptr;
        IAudioSessionEnumerator* sessions = nullptr;
        int session_count = 0;
        if (SUCCEEDED(devices->Item(i, &device))
            && SUCCEEDED(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                                          reinterpret_cast<void**>(&manager)))
            && SUCCEEDED(manager->GetSessionEnumerator(&sessions)) && SUCCEEDED(sessions->GetCount(&session_count))) {
            for (int s = 0; s < session_count; ++s) {
                IAudioSessionControl* control = nullptr;
                IAudioSessionControl2* control2 = nullptr;
                DWORD pid = 0;
                if (SUCCEEDED(sessions->GetSession(s, &control))
                    && SUCCEEDED(control->QueryInterface(__uuidof(IAudioSessionControl2), reinterpret_cast<void**>(&control2)))
                    && SUCCEEDED(control2->GetProcessId(&pid)) && control2->IsSystemSoundsSession() != S_OK)
                    pids.push_back(pid);
                release(control2);
                release(control);
            }
        }
        release(sessions);
        release(manager);
        release(device);
    }
    release(devices);
    release(enumerator);
    return collect_audio_apps(pids, GetCurrentProcessId(), [](std::uint32_t pid) { return process_image_name(pid); });
}

AudioOutputInfo default_audio_output()
{
    using namespace windows;
    AudioOutputInfo info;
    ComScope com;
    IMMDeviceEnumerator* enumerator = com.usable() ? device_enumerator() : nullptr;
    IMMDevice* device = nullptr;
    if (enumerator && SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device))) {
        info.name = friendly_name(device);
        IAudioClient* client = nullptr;
        WAVEFORMATEX* mix = nullptr;
        if (SUCCEEDED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)))
            && SUCCEEDED(client->GetMixFormat(&mix)) && mix)
            info.channels = mix->nChannels;
        if (mix)
            CoTaskMemFree(mix);
        release(client);
    }
    release(device);
    release(enumerator);
    return info;
}

} // namespace korvel::platform
