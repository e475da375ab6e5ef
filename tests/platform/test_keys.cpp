#include "platform/platform.h"
#include "tests/support/null_window_system.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using korvel::Key;

TEST(Keys, NamesByValue)
{
    struct Case {
        int value;
        char const* name;
        int vk;
    };
    Case const cases[] = {
        {0, "", 0},          {1, "A", 65},         {26, "Z", 90},           {27, "0", 48},
        {36, "9", 57},       {37, "Space", 32},    {38, "Enter", 13},       {39, "Escape", 27},
        {40, "Tab", 9},      {41, "Backspace", 8}, {42, "Shift", 160},      {43, "Ctrl", 162},
        {44, "Alt", 164},    {45, "Up", 38},       {46, "Down", 40},        {47, "Left", 37},
        {48, "Right", 39},   {49, "F1", 112},      {60, "F12", 123},        {61, "Mouse left", 0},
        {62, "Mouse right", 0}, {63, "Mouse middle", 0},
    };
    for (auto const& c : cases) {
        auto const key = static_cast<Key>(c.value);
        EXPECT_STREQ(korvel::key_name(key), c.name) << c.value;
        EXPECT_EQ(korvel::key_virtual_code(key), c.vk) << c.value;
    }
    EXPECT_TRUE(korvel::key_is_extended(Key::Up));
    EXPECT_TRUE(korvel::key_is_extended(Key::Right));
    EXPECT_FALSE(korvel::key_is_extended(Key::Space));
}

TEST(Keys, ReverseLookupRoundTripsEveryName)
{
    std::set<std::string> seen;
    for (int v = 1; v < korvel::kKeyCount; ++v) {
        auto const key = static_cast<Key>(v);
        std::string const name = korvel::key_name(key);
        EXPECT_FALSE(name.empty()) << v;
        EXPECT_TRUE(seen.insert(name).second) << "duplicate " << name;
        EXPECT_EQ(korvel::key_from_name(name), key) << name;
    }
}

TEST(Keys, ReverseLookupOfUnknownNamesIsNoKey)
{
    for (char const* name : {"", "a", "space", "F13", "Mouse Left", "Ctrl ", "NoKey"})
        EXPECT_EQ(korvel::key_from_name(name), Key::NoKey) << name;
}

TEST(Frames, OnlyFramesWithTheirPictureAreUsable)
{
    korvel::VideoFrame f;
    EXPECT_FALSE(korvel::frame_usable(f)); // storage 0

    f.width = 4;
    f.height = 2;
    f.storage = korvel::kFrameStorageTexture;
    EXPECT_FALSE(korvel::frame_usable(f)); // null texture

    std::uint8_t pixels[2 * 16] = {};
    f.storage = korvel::kFrameStorageMemory;
    f.format = korvel::kFrameFormatBgra8;
    EXPECT_FALSE(korvel::frame_usable(f)); // null data
    f.data = pixels;
    f.stride = 16;
    f.data_width = 4;
    f.data_height = 2;
    EXPECT_TRUE(korvel::frame_usable(f));
    f.x = 1; // content rectangle leaves the picture
    EXPECT_FALSE(korvel::frame_usable(f));
    f.x = 0;
    f.format = korvel::kFrameFormatRgba16f; // 8 bytes a pixel need a 32-byte stride
    EXPECT_FALSE(korvel::frame_usable(f));
}

TEST(Records, DefaultsAreEmpty)
{
    korvel::CaptureTarget t;
    EXPECT_EQ(t.kind, 0);
    EXPECT_TRUE(t.id.empty());
    EXPECT_EQ(t.start_time, 0);
    EXPECT_FALSE(t.game);
    korvel::CaptureOptions o;
    EXPECT_EQ(o.device, nullptr);
    EXPECT_EQ(o.repeat_us, 0);
    korvel::GamepadState g;
    EXPECT_EQ(sizeof(g), 12u);
}

namespace {

class BareWindowSystem final : public korvel::test::NullWindowSystem {
public:
    long long ms_since_physical_input() override { return -1; }
};

class BareAudio final : public korvel::platform::AppAudioCapture {
public:
    bool start(unsigned, bool, std::function<void(float const*, int)>) override { return false; }
    void stop() override {}
};

} // namespace

TEST(Defaults, ContractBodies)
{
    BareWindowSystem ws;
    std::string error;
    unsigned pid = 7;
    EXPECT_FALSE(ws.launch({}, &pid, &error));
    EXPECT_EQ(error, "unsupported");
    EXPECT_FALSE(ws.launch({}, nullptr, nullptr));
    EXPECT_TRUE(ws.windows_on_other_desktops().empty());
    EXPECT_TRUE(ws.find_processes({"a"}).empty());
    EXPECT_EQ(ws.close_process_windows(1), 0);
    EXPECT_FALSE(ws.terminate_process(1, 0, "x"));
    EXPECT_FALSE(ws.set_raw_input_listener([](korvel::RawInputEvent const&) {}));
    korvel::WindowSystem::WindowPlacement p;
    EXPECT_FALSE(ws.window_placement({}, &p));
    EXPECT_FALSE(ws.set_window_placement({}, p));

    BareAudio audio;
    audio.set_channels(8);
    EXPECT_EQ(audio.channels(), 2);
}
