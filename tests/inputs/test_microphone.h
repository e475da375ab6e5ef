// A microphone for the sound tests: a null sink that a tone player feeds,
// and a remap source on its monitor, which Qt and the sound server see as an
// ordinary microphone (the source name is its device id). The tone player
// keeps to the sink's clock, so the microphone delivers in real time.
// Unplugged (unloaded) with the object or by unplug().
#pragma once

#include "../platform/linux/audio_test_support.h"
#include "tree_paths.h"

#include <string>
#include <utility>
#include <vector>

namespace korvel::test {

class TestMicrophone {
public:
    // `name` is the source name; the tone is `freq` Hz at amplitude 0.3,
    // or as `tone` asks of the tone player ("--level", "-20", "--square").
    TestMicrophone(std::string const& name, std::string const& description, double freq,
                   std::vector<std::string> tone = {})
        : name_(name)
        , description_(description)
        , freq_(freq)
        , toneArgs_(std::move(tone))
    {
        plug();
    }
    ~TestMicrophone() { unplug(); }
    TestMicrophone(TestMicrophone const&) = delete;
    TestMicrophone& operator=(TestMicrophone const&) = delete;

    bool plug()
    {
        if (plugged())
            return true;
        sink_ = std::make_unique<NullSink>(name_ + "_feed", "front-left,front-right", description_ + " feed");
        if (!sink_->loaded())
            return false;
        remap_ = std::atoi(output_of({"pactl", "load-module", "module-remap-source", "master=" + name_ + "_feed.monitor",
                                      "source_name=" + name_,
                                      "source_properties=\"device.description='" + description_ + "'\""})
                               .c_str());
        if (remap_ <= 0)
            return false;
        std::string const freq = std::to_string(int(freq_));
        std::vector<std::string> args {korveltest::treePath(KORVEL_TEST_TONE_PLAYER), "--freq", freq, "--channels", "2", "--sink", name_ + "_feed"};
        args.insert(args.end(), toneArgs_.begin(), toneArgs_.end());
        return tone_.start(args);
    }
    void unplug()
    {
        tone_.end();
        if (remap_ > 0)
            output_of({"pactl", "unload-module", std::to_string(remap_)});
        remap_ = -1;
        sink_.reset();
    }
    bool plugged() const { return remap_ > 0; }
    void makeDefault() const { output_of({"pactl", "set-default-source", name_}); }
    std::string const& name() const { return name_; }
    std::string const& description() const { return description_; }

private:
    std::string name_;
    std::string description_;
    double freq_;
    std::vector<std::string> toneArgs_;
    std::unique_ptr<NullSink> sink_;
    int remap_ = -1;
    Child tone_;
};

// A microphone that makes its samples on its own clock, as a USB microphone
// does: the sound server's sine source (amplitude 0.5, 48 kHz). It has a
// fixed latency of two seconds and hands its sound over two seconds at a
// time, whatever fragment size a program asks for. Unloaded with the object.
class SineMicrophone {
public:
    SineMicrophone(std::string const& name, std::string const& description, int freq)
        : name_(name)
    {
        module_ = std::atoi(output_of({"pactl", "load-module", "module-sine-source", "source_name=" + name,
                                       "rate=48000", "frequency=" + std::to_string(freq),
                                       "source_properties=\"device.description='" + description + "'\""})
                                .c_str());
    }
    ~SineMicrophone()
    {
        if (module_ > 0)
            output_of({"pactl", "unload-module", std::to_string(module_)});
    }
    SineMicrophone(SineMicrophone const&) = delete;
    SineMicrophone& operator=(SineMicrophone const&) = delete;

    bool plugged() const { return module_ > 0; }
    void makeDefault() const { output_of({"pactl", "set-default-source", name_}); }
    std::string const& name() const { return name_; }

private:
    std::string name_;
    int module_ = -1;
};

// The names of the sources that programs' record streams (source-outputs)
// are connected to, in the server's order; the streams of the server's own
// modules (a remap source reading its master) are left out.
inline std::vector<std::string> recordingSources()
{
    std::string const sources = output_of({"pactl", "list", "short", "sources"});
    std::string const outputs = output_of({"pactl", "list", "short", "source-outputs"});
    auto lines = [](std::string const& text) {
        std::vector<std::vector<std::string>> rows;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            std::vector<std::string> fields;
            std::size_t f = pos;
            while (f < end) {
                std::size_t tab = text.find('\t', f);
                if (tab == std::string::npos || tab > end)
                    tab = end;
                fields.push_back(text.substr(f, tab - f));
                f = tab + 1;
            }
            if (!fields.empty())
                rows.push_back(fields);
            pos = end + 1;
        }
        return rows;
    };
    std::vector<std::string> names;
    auto const sourceRows = lines(sources);
    for (auto const& out : lines(outputs)) {
        if (out.size() < 4 || out[3] != "protocol-native.c")
            continue;
        for (auto const& s : sourceRows) {
            if (s.size() >= 2 && s[0] == out[1])
                names.push_back(s[1]);
        }
    }
    return names;
}

} // namespace korvel::test
