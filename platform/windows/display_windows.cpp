#include "platform/windows/display_windows.h"
#include "platform/windows/platform_windows.h"

#include "platform/display_logic.h"

#include <windows.h>
#include <dxgi1_6.h>

#include <vector>

namespace korvel::platform {

namespace windows {

DisplayInfo display_info_from(DisplayProbe& probe, void* window)
{
    DisplayInfo info;
    void* monitor = nullptr;
    std::wstring device;
    if (!probe.monitor_of(window, &monitor, &device))
        return info;

    std::uint32_t hz = 0;
    if (probe.refresh_rate(device, &hz))
        info.refresh_hz = hz;

    if (!probe.open_adapters())
        return info;
    for (unsigned a = 0; probe.has_adapter(a) && !info.hdr; ++a) {
        for (unsigned o = 0;; ++o) {
            OutputDescription desc;
            auto const kind = probe.output(a, o, &desc);
            if (kind == DisplayProbe::Output::Missing)
                break;
            if (kind == DisplayProbe::Output::Described && desc.monitor == monitor) {
                info.hdr = desc.color_space == kHdrColorSpace;
                info.peak_nits = desc.max_luminance;
                break;
            }
        }
    }
    if (!info.hdr)
        return info;

    info.sdr_white_nits = kDefaultSdrWhiteNits;
    std::size_t paths = 0;
    if (!probe.active_paths(&paths))
        return info;
    for (std::size_t p = 0; p < paths; ++p) {
        std::wstring source;
        if (!probe.path_source_name(p, &source) || source != device)
            continue;
        std::uint32_t level = 0;
        bool const ok = probe.path_sdr_white_level(p, &level);
        info.sdr_white_nits = sdr_white_nits_from_level(ok, level);
        return info;
    }
    return info;
}

namespace {

// Fills in the header of a display-configuration record of the given type for
// one adapter's source or target and asks the system for the rest.
template <typename Info>
bool device_info(DISPLAYCONFIG_DEVICE_INFO_TYPE type, LUID adapter, UINT32 id, Info* info)
{
    *info = {};
    info->header.type = type;
    info->header.size = sizeof(Info);
    info->header.adapterId = adapter;
    info->header.id = id;
    return DisplayConfigGetDeviceInfo(&info->header) == ERROR_SUCCESS;
}

class SystemDisplayProbe final : public DisplayProbe {
public:
    ~SystemDisplayProbe() override
    {
        release_com(adapter_);
        release_com(factory_);
    }

    bool monitor_of(void* window, void** monitor, std::wstring* device) override
    {
        HMONITOR const m = MonitorFromWindow(static_cast<HWND>(window), MONITOR_DEFAULTTONEAREST);
        if (!m)
            return false;
        MONITORINFOEXW mi {};
        mi.cbSize = sizeof(mi);
        if (!GetMonitorInfoW(m, &mi))
            return false;
        *monitor = m;
        *device = mi.szDevice;
        return true;
    }

    bool refresh_rate(std::wstring const& device, std::uint32_t* hz) override
    {
        DEVMODEW mode {};
        mode.dmSize = sizeof(mode);
        if (!EnumDisplaySettingsW(device.c_str(), ENUM_CURRENT_SETTINGS, &mode))
            return false;
        *hz = mode.dmDisplayFrequency;
        return true;
    }

    bool open_adapters() override
    {
        return SUCCEEDED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory_)));
    }

    bool has_adapter(unsigned adapter) override
    {
        release_com(adapter_);
        return factory_ && SUCCEEDED(factory_->EnumAdapters1(adapter, &adapter_));
    }

    Output output(unsigned, unsigned index, OutputDescription* out) override
    {
        IDXGIOutput* output = nullptr;
        if (!adapter_ || FAILED(adapter_->EnumOutputs(index, &output)))
            return Output::Missing;
        IDXGIOutput6* output6 = nullptr;
        DXGI_OUTPUT_DESC1 desc {};
        bool described = SUCCEEDED(output->QueryInterface(__uuidof(IDXGIOutput6), reinterpret_cast<void**>(&output6)))
            && SUCCEEDED(output6->GetDesc1(&desc));
        release_com(output6);
        release_com(output);
        if (!described)
            return Output::Undescribed;
        out->monitor = desc.Monitor;
        out->color_space = static_cast<int>(desc.ColorSpace);
        out->max_luminance = desc.MaxLuminance;
        return Output::Described;
    }

    bool active_paths(std::size_t* count) override
    {
        UINT32 path_count = 0, mode_count = 0;
        if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) != ERROR_SUCCESS)
            return false;
        paths_.assign(path_count, {});
        modes_.assign(mode_count, {});
        if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths_.data(), &mode_count, modes_.data(), nullptr)
            != ERROR_SUCCESS)
            return false;
        paths_.resize(path_count);
        *count = path_count;
        return true;
    }

    bool path_source_name(std::size_t path, std::wstring* name) override
    {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source;
        if (!device_info(DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, paths_[path].sourceInfo.adapterId,
                         paths_[path].sourceInfo.id, &source))
            return false;
        *name = source.viewGdiDeviceName;
        return true;
    }

    bool path_sdr_white_level(std::size_t path, std::uint32_t* level) override
    {
        DISPLAYCONFIG_SDR_WHITE_LEVEL white;
        if (!device_info(DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL, paths_[path].targetInfo.adapterId,
                         paths_[path].targetInfo.id, &white))
            return false;
        *level = white.SDRWhiteLevel;
        return true;
    }

private:
    IDXGIFactory1* factory_ = nullptr;
    IDXGIAdapter1* adapter_ = nullptr;
    std::vector<DISPLAYCONFIG_PATH_INFO> paths_;
    std::vector<DISPLAYCONFIG_MODE_INFO> modes_;
};

} // namespace

} // namespace windows

DisplayInfo display_info_for_window(void* window)
{
    windows::SystemDisplayProbe probe;
    return windows::display_info_from(probe, window);
}

} // namespace korvel::platform
