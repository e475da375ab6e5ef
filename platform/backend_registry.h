// Name-keyed factories for the platform's backends.
//
// Filled once at start-up by korvel::platform::register_backends, then lent
// read-only to the components that need a backend. Names are compared byte by
// byte (case-sensitive) and listed in ascending byte order; asking for a name
// that was never registered yields null.
#pragma once

#include "platform.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

class BackendRegistry {
public:
    using CaptureFactory = std::function<std::unique_ptr<CaptureSource>()>;
    using EncoderFactory = std::function<std::unique_ptr<Encoder>()>;
    using InputFactory = std::function<std::unique_ptr<VirtualInput>()>;

    // Each add replaces a factory already stored under the same name.
    void add_capture(std::string name, CaptureFactory factory);
    void add_encoder(std::string name, EncoderFactory factory);
    void add_input(std::string name, InputFactory factory);

    std::unique_ptr<CaptureSource> make_capture(std::string const& name) const;
    std::unique_ptr<Encoder> make_encoder(std::string const& name) const;
    std::unique_ptr<VirtualInput> make_input(std::string const& name) const;

    std::vector<std::string> capture_names() const;
    std::vector<std::string> encoder_names() const;
    std::vector<std::string> input_names() const;

private:
    template <typename Factory>
    using Table = std::map<std::string, Factory>;

    template <typename Factory>
    static void put(Table<Factory>& table, std::string name, Factory factory)
    {
        table.insert_or_assign(std::move(name), std::move(factory));
    }

    template <typename Factory>
    static auto make(Table<Factory> const& table, std::string const& name) -> decltype(std::declval<Factory>()())
    {
        auto it = table.find(name);
        if (it == table.end() || !it->second)
            return nullptr;
        return it->second();
    }

    template <typename Factory>
    static std::vector<std::string> names(Table<Factory> const& table)
    {
        std::vector<std::string> out;
        out.reserve(table.size());
        for (auto const& entry : table)
            out.push_back(entry.first);
        return out;
    }

    Table<CaptureFactory> capture_;
    Table<EncoderFactory> encoders_;
    Table<InputFactory> inputs_;
};

} // namespace korvel
