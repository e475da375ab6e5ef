// Helpers of the sound tests: child processes, pactl, and a tap that keeps
// the last captured samples and measures tones in them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace korvel::test {

// A child process that is ended with everything it started (and reaped)
// when the object goes.
class Child {
public:
    Child() = default;
    explicit Child(std::vector<std::string> const& args) { start(args); }
    ~Child() { end(); }
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;

    bool start(std::vector<std::string> const& args)
    {
        std::vector<char*> argv;
        for (auto const& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // A process group of its own, so that ending it also ends what it started.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        bool const ok = posix_spawn(&pid_, argv[0], nullptr, &attr, argv.data(), environ) == 0;
        posix_spawnattr_destroy(&attr);
        return ok;
    }
    void end()
    {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs a program and returns what it printed (stdout), "" when it failed.
inline std::string output_of(std::vector<std::string> const& args, int* exit_code = nullptr)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (auto const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int const rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        if (exit_code)
            *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(fds[0]);
    return out;
}

inline bool wait_until(std::function<bool()> const& done, int timeout_ms = 20000)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Amplitude of a sine of `freq` in the samples (Goertzel over a Hann
// window, so tones of other tests nearby in frequency do not leak in): about
// A for a tone of amplitude A, near 0 when the tone is absent.
inline double tone_amplitude(std::vector<float> const& mono, double freq, double rate = 48000)
{
    if (mono.size() < 2)
        return 0;
    double const w = 2 * M_PI * freq / rate;
    double const coeff = 2 * std::cos(w);
    double const n = static_cast<double>(mono.size());
    double s1 = 0, s2 = 0, window_sum = 0;
    for (std::size_t i = 0; i < mono.size(); ++i) {
        double const hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / (n - 1));
        window_sum += hann;
        double const s = mono[i] * hann + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    double const power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / window_sum;
}

// Keeps the newest two seconds of what a capture delivered.
class Tap {
public:
    void push(float const* samples, int frames, int channels)
    {
        std::lock_guard lock(mutex_);
        channels_ = channels;
        samples_.insert(samples_.end(), samples, samples + static_cast<std::size_t>(frames) * channels);
        std::size_t const keep = static_cast<std::size_t>(96000) * static_cast<std::size_t>(channels);
        if (samples_.size() > keep * 2)
            samples_.erase(samples_.begin(), samples_.end() - static_cast<std::ptrdiff_t>(keep));
        frames_ += frames;
        ++calls_;
    }
    // The newest `frames` frames of one channel (fewer when not captured yet).
    std::vector<float> last(int frames, int channel) const
    {
        std::lock_guard lock(mutex_);
        std::vector<float> out;
        if (channels_ == 0)
            return out;
        std::size_t const have = samples_.size() / static_cast<std::size_t>(channels_);
        std::size_t const n = std::min<std::size_t>(have, static_cast<std::size_t>(frames));
        for (std::size_t i = have - n; i < have; ++i)
            out.push_back(samples_[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(channel)]);
        return out;
    }
    // Largest magnitude among the newest frames of all channels.
    float peak(int frames) const
    {
        std::lock_guard lock(mutex_);
        float peak = 0;
        std::size_t const n = std::min(samples_.size(), static_cast<std::size_t>(frames) * std::max(channels_, 1));
        for (std::size_t i = samples_.size() - n; i < samples_.size(); ++i)
            peak = std::max(peak, std::fabs(samples_[i]));
        return peak;
    }
    double tone(double freq, int channel = 0, int frames = 9600) const
    {
        auto const mono = last(frames, channel);
        if (static_cast<int>(mono.size()) < frames)
            return 0;
        return tone_amplitude(mono, freq);
    }
    long long frames() const
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    long long calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int channels() const
    {
        std::lock_guard lock(mutex_);
        return channels_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        samples_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    int channels_ = 0;
    long long frames_ = 0;
    long long calls_ = 0;
};

// The sink-input index of the first stream of a process, -1 when none.
inline int sink_input_of(pid_t pid)
{
    std::string const text = output_of({"pactl", "list", "sink-inputs"});
    int current = -1;
    std::size_t pos = 0;
    std::string const wanted = "application.process.id = \"" + std::to_string(pid) + "\"";
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string const line = text.substr(pos, end - pos);
        pos = end + 1;
        auto const hash = line.find("Sink Input #");
        if (hash == 0)
            current = std::atoi(line.c_str() + 12);
        else if (line.find(wanted) != std::string::npos)
            return current;
    }
    return -1;
}

// A null sink loaded for one test and unloaded with the object.
class NullSink {
public:
    NullSink(std::string const& name, std::string const& channel_map, std::string const& description = {})
        : name_(name)
    {
        // 48 kHz like the game sound, so tones are measured at one rate.
        std::vector<std::string> args = {"pactl", "load-module", "module-null-sink", "sink_name=" + name,
                                         "channel_map=" + channel_map, "rate=48000"};
        if (!description.empty())
            args.push_back("sink_properties=\"device.description='" + description + "'\"");
        module_ = std::atoi(output_of(args).c_str());
    }
    ~NullSink() { unload(); }
    void unload()
    {
        if (module_ > 0)
            output_of({"pactl", "unload-module", std::to_string(module_)});
        module_ = -1;
    }
    bool loaded() const { return module_ > 0; }
    std::string const& name() const { return name_; }

private:
    std::string name_;
    int module_ = -1;
};

inline bool have_sound_server() { return !output_of({"pactl", "info"}).empty(); }

} // namespace korvel::test
