// Test helper: plays endless sine tones through PulseAudio, one playback
// stream per frequency, until it is killed.
//
//   korvel_test_tone [--freq 440[,1000...]] [--channels 2] [--channel-map MAP] [--only-channels 3[,4...]]
//                    [--level DBFS] [--square] [--sink NAME] [--child]
//
// --level: the tones' peak in dBFS (default about -10.5, an amplitude of
// 0.3). --square: square waves at that peak instead of sine tones.
// --channel-map: the streams' channel map in PulseAudio's names
// ("front-left,front-right,rear-left,rear-right"); without it the server's
// default for the channel count. --only-channels: the tone is played on
// these channels only (numbered from 1), the others stay silent.
// --child: the tones are played by a child process while this process waits
// for it, so the player is a grandchild of whoever started us.
#include <pulse/error.h>
#include <pulse/channelmap.h>
#include <pulse/simple.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<int> numbers(std::string const& list)
{
    std::vector<int> out;
    std::size_t pos = 0;
    while (pos < list.size()) {
        auto comma = list.find(',', pos);
        if (comma == std::string::npos)
            comma = list.size();
        out.push_back(std::atoi(list.substr(pos, comma - pos).c_str()));
        pos = comma + 1;
    }
    return out;
}

void play(double freq, double amplitude, bool square, int channels, std::string const& sink, std::string const& map_text,
          std::vector<bool> const& on)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = 48000;
    spec.channels = static_cast<std::uint8_t>(channels);
    pa_buffer_attr attr {};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // Half a second ahead: the tone stays whole while the player waits for a
    // busy machine's processor (with 50 ms it ran dry for about 100 ms at a
    // time beside other tests, and the sink mixed silence for its stream).
    // A steady tone has nothing a longer buffer could hold back: it starts
    // with the stream, and ends when the player is killed (the server drops
    // what its stream still had).
    attr.tlength = static_cast<std::uint32_t>(48000 * channels * sizeof(float) / 2);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    pa_channel_map map {};
    if (!map_text.empty() && (!pa_channel_map_parse(&map, map_text.c_str()) || map.channels != channels)) {
        std::fprintf(stderr, "tone: channel map %s does not fit %d channels\n", map_text.c_str(), channels);
        std::exit(2);
    }
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "korvel test tone", PA_STREAM_PLAYBACK, sink.empty() ? nullptr : sink.c_str(),
                                 "tone", &spec, map_text.empty() ? nullptr : &map, &attr, &error);
    if (!s) {
        std::fprintf(stderr, "tone: %s\n", pa_strerror(error));
        std::exit(1);
    }
    std::vector<float> buffer(480 * static_cast<std::size_t>(channels));
    double phase = 0;
    double const step = 2 * M_PI * freq / 48000.0;
    for (;;) {
        for (int i = 0; i < 480; ++i) {
            double const wave = std::sin(phase);
            float const v = static_cast<float>(amplitude * (square ? (wave >= 0 ? 1.0 : -1.0) : wave));
            phase += step;
            for (int c = 0; c < channels; ++c)
                buffer[static_cast<std::size_t>(i * channels + c)] = on[static_cast<std::size_t>(c)] ? v : 0.0f;
        }
        if (pa_simple_write(s, buffer.data(), buffer.size() * sizeof(float), &error) < 0) {
            std::fprintf(stderr, "tone: %s\n", pa_strerror(error));
            std::exit(1);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<double> freqs;
    int channels = 2;
    std::string sink;
    std::string map;
    std::vector<int> only;
    bool child = false;
    double amplitude = 0.3;
    bool square = false;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--freq" && i + 1 < argc) {
            std::string list = argv[++i];
            std::size_t pos = 0;
            while (pos < list.size()) {
                auto comma = list.find(',', pos);
                if (comma == std::string::npos)
                    comma = list.size();
                freqs.push_back(std::atof(list.substr(pos, comma - pos).c_str()));
                pos = comma + 1;
            }
        } else if (arg == "--channel-map" && i + 1 < argc) {
            map = argv[++i];
        } else if (arg == "--only-channels" && i + 1 < argc) {
            only = numbers(argv[++i]);
        } else if (arg == "--channels" && i + 1 < argc) {
            channels = std::atoi(argv[++i]);
        } else if (arg == "--sink" && i + 1 < argc) {
            sink = argv[++i];
        } else if (arg == "--level" && i + 1 < argc) {
            amplitude = std::pow(10.0, std::atof(argv[++i]) / 20.0);
        } else if (arg == "--square") {
            square = true;
        } else if (arg == "--child") {
            child = true;
        } else {
            std::fprintf(stderr, "tone: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (freqs.empty())
        freqs.push_back(440);
    if (channels < 1 || channels > 32) {
        std::fprintf(stderr, "tone: %d channels\n", channels);
        return 2;
    }
    std::vector<bool> on(static_cast<std::size_t>(channels), only.empty());
    for (int n : only) {
        if (n < 1 || n > channels) {
            std::fprintf(stderr, "tone: no channel %d of %d\n", n, channels);
            return 2;
        }
        on[static_cast<std::size_t>(n - 1)] = true;
    }
    if (child) {
        pid_t const pid = fork();
        if (pid < 0)
            return 1;
        if (pid > 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            return 0;
        }
        prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive the test's process
    }
    std::vector<std::thread> threads;
    for (double f : freqs)
        threads.emplace_back(play, f, amplitude, square, channels, sink, map, on);
    for (auto& t : threads)
        t.join();
    return 0;
}
