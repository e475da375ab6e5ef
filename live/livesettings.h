// The settings object that Go Live and the live chat are handed through a
// provider. They never read through it: its address tells whether settings
// exist at all and whether they are the ones seen at the last load; the
// values themselves live in the application's default settings store.
#pragma once

class Settings {
public:
    Settings() = default;
    Settings(Settings const&) = delete;
    Settings& operator=(Settings const&) = delete;
};
