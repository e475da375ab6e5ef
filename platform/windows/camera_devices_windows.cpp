// DirectShow cameras: the friendly names of the video input category, listed
// through COM's system device enumerator, opened through FFmpeg's "dshow"
// input by "video=" and the name.
#include "platform/camera_devices.h"
#include "platform/windows/platform_windows.h"

#include <algorithm>

#include <windows.h>
#include <dshow.h>
#include <oleauto.h>

namespace korvel::platform::camera {

namespace {

template <typename T>
void release(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

char const* inputFormat() { return "dshow"; }

std::optional<std::string> urlForName(std::string const& name) { return "video=" + name; }

std::vector<std::pair<std::string, std::string>> openOptions(bool hint)
{
    std::vector<std::pair<std::string, std::string>> options {{"rtbufsize", "64M"}};
    if (hint) {
        options.emplace_back("video_size", "1280x720");
        options.emplace_back("framerate", "30");
    }
    return options;
}

std::vector<std::string> listDevices()
{
    std::vector<std::string> names;
    HRESULT const com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ICreateDevEnum* devEnum = nullptr;
    IEnumMoniker* monikers = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
            reinterpret_cast<void**>(&devEnum)))
        && devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK && monikers) {
        IMoniker* moniker = nullptr;
        while (monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
                VARIANT value;
                VariantInit(&value);
                if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal
                    && SysStringLen(value.bstrVal) > 0) {
                    std::string const name = windows::narrow(value.bstrVal, static_cast<int>(SysStringLen(value.bstrVal)));
                    if (std::find(names.begin(), names.end(), name) == names.end())
                        names.push_back(name);
                }
                VariantClear(&value);
                release(bag);
            }
            release(moniker);
        }
    }
    release(monikers);
    release(devEnum);
    if (com == S_OK || com == S_FALSE)
        CoUninitialize();
    return names;
}

} // namespace korvel::platform::camera
