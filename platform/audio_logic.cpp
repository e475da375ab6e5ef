#include "audio_logic.h"

#include "platform/text_helpers.h"

#include <cmath>
#include <unordered_set>

namespace korvel::platform {

int normalize_loopback_channels(int requested)
{
    return requested == 6 || requested == 8 ? requested : 2;
}

std::uint32_t loopback_channel_mask(int channels)
{
    switch (normalize_loopback_channels(channels)) {
    case 8: return 0x63F;
    case 6: return 0x3F;
    default: return 0x3;
    }
}

std::vector<Speaker> loopback_speakers(int channels)
{
    switch (normalize_loopback_channels(channels)) {
    case 8:
        return {Speaker::FrontLeft, Speaker::FrontRight, Speaker::FrontCenter, Speaker::Lfe,
                Speaker::BackLeft,  Speaker::BackRight,  Speaker::SideLeft,    Speaker::SideRight};
    case 6:
        return {Speaker::FrontLeft, Speaker::FrontRight, Speaker::FrontCenter,
                Speaker::Lfe,       Speaker::BackLeft,   Speaker::BackRight};
    default:
        return {Speaker::FrontLeft, Speaker::FrontRight};
    }
}

bool output_name_matches(std::string const& friendly, std::string const& wanted)
{
    if (wanted.empty())
        return true;
    if (friendly.empty())
        return false;
    return ascii_lower(friendly).find(ascii_lower(wanted)) != std::string::npos;
}

std::vector<AudioApp> collect_audio_apps(std::vector<std::uint32_t> const& stream_pids, std::uint32_t self,
                                         std::function<std::string(std::uint32_t)> const& exe_name)
{
    std::vector<AudioApp> apps;
    std::unordered_set<std::uint32_t> taken;
    for (auto const pid : stream_pids) {
        if (pid == 0 || pid == self || !taken.insert(pid).second)
            continue;
        std::string name = exe_name ? exe_name(pid) : std::string();
        if (!name.empty())
            apps.push_back({pid, std::move(name)});
    }
    return apps;
}

void s16_to_float(std::int16_t const* in, std::size_t count, float* out)
{
    constexpr float kScale = 1.0f / 32768.0f;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(in[i]) * kScale;
}

std::int16_t float_to_s16(float x)
{
    // A sample that is no number at all (a broken source) is silence; the
    // conversion below would be undefined for it.
    if (std::isnan(x))
        return 0;
    if (x < -1.0f)
        x = -1.0f;
    if (x > 1.0f)
        return 32767;
    return static_cast<std::int16_t>(std::trunc(static_cast<double>(x) * 32767.0));
}

void float_to_s16(float const* in, std::size_t count, std::int16_t* out)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = float_to_s16(in[i]);
}

void AudioCaptureState::set_error(std::string text)
{
    std::lock_guard lock(mutex_);
    error_ = std::move(text);
}

std::string AudioCaptureState::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

void AudioCaptureState::lose(std::string reason)
{
    set_error(std::move(reason));
    status = AudioCaptureStatus::Lost;
}

void AudioCaptureState::end(std::thread& thread)
{
    running = false;
    if (thread.joinable())
        thread.join();
}

} // namespace korvel::platform
