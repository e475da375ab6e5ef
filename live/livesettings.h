// The settings object that Go Live and the live chat receive through a
// provider. It holds nothing: both read and write their own keys in the
// application's default settings store, and only test the pointer (null:
// settings are not available yet; another object than last time: load again).
#pragma once

class Settings {
public:
    Settings() = default;
    Settings(Settings const&) = delete;
    Settings& operator=(Settings const&) = delete;
};
