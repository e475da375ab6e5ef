#include "netbed.h"

#include "wait.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sched.h>
#include <set>
#include <string>
#include <vector>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::test {

namespace {

constexpr char const* kPrefix = "krtc-";

bool execute(std::string const& command, std::string* output)
{
    std::string const full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) {
        if (output)
            *output = std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    int const status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Namespaces left by a run that died: their names carry the process id.
void removeStale()
{
    DIR* dir = opendir("/run/netns");
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (dirent* entry = readdir(dir)) {
        std::string const name = entry->d_name;
        if (name.rfind(kPrefix, 0) != 0)
            continue;
        long const pid = std::strtol(name.c_str() + std::strlen(kPrefix), nullptr, 10);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            stale.push_back(name);
    }
    closedir(dir);
    for (auto const& name : stale)
        execute("ip netns del " + name, nullptr);
}

std::string enterPrivateNetwork()
{
    if (geteuid() != 0)
        return "the rtc tests make network namespaces and need root (as CI runs them)";
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
    std::string output;
    if (!execute("ip link set lo up", &output))
        return "ip link set lo up: " + output;
    removeStale();
    return {};
}

// Before main, so that every thread of the program is made inside it.
std::string const startError = enterPrivateNetwork();

std::atomic<int> bedCounter{0};

// The beds' named namespaces of this process, for a program that dies
// without its destructors (a crash, an abort, a sanitizer's report): their
// removal then needs calls a signal handler may make, which is what `ip netns
// del` does (detach the name's bind mount, remove the file). Our end of each
// veth pair lives in this process's own namespace and goes with it; the peer
// namespace ends with the last of its processes, which end when their input
// closes.
constexpr int kMaxBeds = 64;
struct LiveBed {
    std::atomic<int> state{0}; // 0 free, 1 being written, 2 a live namespace
    char path[96] = {};
};
LiveBed liveBeds[kMaxBeds];

void removeLiveBeds()
{
    for (LiveBed& bed : liveBeds) {
        int live = 2;
        if (!bed.state.compare_exchange_strong(live, 0))
            continue;
        umount2(bed.path, MNT_DETACH);
        unlink(bed.path);
    }
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGHUP};
struct sigaction previousAction[NSIG];

void onFatalSignal(int signal, siginfo_t* info, void*)
{
    removeLiveBeds();
    // The program then ends as it would have, through the previous action: a
    // fault recurs on return; a signal that was sent (an abort, a kill) is
    // raised again and arrives once this handler has returned.
    sigaction(signal, &previousAction[signal], nullptr);
    bool const fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    if (!fault || info->si_code <= 0)
        raise(signal);
}

void installFatalHandlers()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    for (int signal : kFatalSignals) {
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(signal, &action, &previousAction[signal]);
    }
    // Each sanitizer runtime loaded (the address and the undefined-behaviour
    // sanitizers come as two libraries, each with its own) calls this before
    // it ends the program after a report, with no signal.
    // The libraries are named during the walk and opened after it: the walk
    // holds the loader's lock, and a dlopen inside it waits for the loader's
    // other lock, which a thread loading a library at that moment (a
    // GStreamer plugin) holds while it waits for the first.
    using SetDeathCallback = void (*)(void (*)());
    std::vector<std::string> libraries;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &libraries);
    std::set<SetDeathCallback> setters;
    for (std::string const& library : libraries) {
        if (void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
            if (void* setter = dlsym(handle, "__sanitizer_set_death_callback"))
                setters.insert(reinterpret_cast<SetDeathCallback>(setter));
            dlclose(handle);
        }
    }
    for (SetDeathCallback set : setters)
        set(removeLiveBeds);
}

// Keeps the named namespace's path for the paths above; -1 when every place
// is taken (the bed is then still removed by its destructor).
int noteLiveBed(std::string const& name)
{
    std::string const path = "/run/netns/" + name;
    if (path.size() >= sizeof(LiveBed::path))
        return -1;
    for (int i = 0; i < kMaxBeds; ++i) {
        int free = 0;
        if (!liveBeds[i].state.compare_exchange_strong(free, 1))
            continue;
        std::memcpy(liveBeds[i].path, path.c_str(), path.size() + 1);
        liveBeds[i].state = 2;
        return i;
    }
    return -1;
}

void forgetLiveBed(int slot)
{
    if (slot >= 0)
        liveBeds[slot].state = 0;
}

} // namespace

std::string const& privateNetworkError()
{
    return startError;
}

// Whether `link` (in the namespace `prefix` runs in) comes up with its
// carrier within 5 s (the kernel announces it to no one who asks here).
bool waitRunning(std::string const& prefix, std::string const& link)
{
    return pollUntil(
        [&] {
            std::string output;
            return execute(prefix + "ip -o link show dev " + link, &output)
                && output.find("LOWER_UP") != std::string::npos && output.find("state UP") != std::string::npos;
        },
        5000);
}

bool runCommand(std::string const& command, std::string* error)
{
    std::string output;
    if (execute(command, &output))
        return true;
    if (error)
        *error = command + ": " + output;
    return false;
}

NetBed::~NetBed()
{
    down();
}

bool NetBed::up(std::string* error)
{
    if (!startError.empty()) {
        if (error)
            *error = startError;
        return false;
    }
    int const n = bedCounter++;
    unsigned const pid = static_cast<unsigned>(getpid());
    peerNs_ = std::string(kPrefix) + std::to_string(pid) + "-" + std::to_string(n);
    ourLink_ = "kr" + std::to_string(pid % 100000) + "x" + std::to_string(n);
    std::string const peerLink = "kr" + std::to_string(pid % 100000) + "y" + std::to_string(n);
    // 10.<run>.<bed*4>.0/30, one /30 per bed of this run.
    unsigned const a = 64 + (pid % 128);
    unsigned const b = (pid / 128) % 256;
    unsigned const c = (static_cast<unsigned>(n) * 4) % 256;
    std::string const net = "10." + std::to_string(a) + "." + std::to_string((b + static_cast<unsigned>(n) / 64) % 256) + ".";
    ourAddr_ = net + std::to_string(c + 1);
    peerAddr_ = net + std::to_string(c + 2);
    std::string const ns = "ip netns exec " + peerNs_ + " ";
    installFatalHandlers();
    liveSlot_ = noteLiveBed(peerNs_);
    if (!runCommand("ip netns add " + peerNs_, error)) {
        forgetLiveBed(liveSlot_);
        liveSlot_ = -1;
        peerNs_.clear();
        return false;
    }
    if (!runCommand("ip link add " + ourLink_ + " type veth peer name " + peerLink + " netns " + peerNs_, error) ||
        !runCommand("ip addr add " + ourAddr_ + "/30 dev " + ourLink_, error) ||
        !runCommand("ip link set " + ourLink_ + " up", error) ||
        !runCommand(ns + "ip link set lo up", error) ||
        !runCommand(ns + "ip addr add " + peerAddr_ + "/30 dev " + peerLink, error) ||
        !runCommand(ns + "ip link set " + peerLink + " up", error)) {
        down();
        return false;
    }
    // The kernel passes a link's carrier on in batches, up to a second late
    // when other links changed just before; until then the link is not
    // running and an ICE agent started on that side finds no address at all.
    if (!waitRunning("", ourLink_) || !waitRunning(ns, peerLink)) {
        if (error)
            *error = "the bed's veth pair did not come up";
        down();
        return false;
    }
    return true;
}

bool NetBed::setLoss(int percent, std::string* error, bool fromPeer)
{
    std::string const ns = "ip netns exec " + peerNs_ + " ";
    if (lossTable_) {
        if (!runCommand(ns + "nft delete table inet krtc", error))
            return false;
        lossTable_ = false;
    }
    if (percent <= 0)
        return true;
    std::string const rules = "printf '%s\\n' 'table inet krtc {' 'chain in {' "
                              "'type filter hook " + std::string(fromPeer ? "output" : "input") +
                              " priority 0; policy accept;' "
                              "'meta l4proto udp " +
                              (percent >= 100 ? std::string()
                                              : "numgen random mod 100 < " + std::to_string(percent) + " ") +
                              "drop' '}' '}'";
    if (!runCommand(rules + " | " + ns + "nft -f -", error))
        return false;
    lossTable_ = true;
    return true;
}

bool NetBed::routeDefault(std::string* error)
{
    return runCommand("ip route replace default via " + peerAddr_ + " dev " + ourLink_, error);
}

void NetBed::down()
{
    if (peerNs_.empty())
        return;
    // Deleting the namespace takes the veth pair with it.
    execute("ip link del " + ourLink_, nullptr);
    execute("ip netns del " + peerNs_, nullptr);
    forgetLiveBed(liveSlot_);
    liveSlot_ = -1;
    peerNs_.clear();
    lossTable_ = false;
}

std::vector<std::string> NetBed::inPeer(std::vector<std::string> const& argv) const
{
    std::vector<std::string> out{"/usr/sbin/ip", "netns", "exec", peerNs_};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

bool dropAllUdp(NetBed const& bed, std::string* error)
{
    return runCommand("printf '%s\\n' 'table inet kdrop {' 'chain in { type filter hook input priority 0; "
                      "meta l4proto udp drop; }' 'chain out { type filter hook output priority 0; "
                      "meta l4proto udp drop; }' '}' | ip netns exec " + bed.peerNamespace() + " nft -f -",
                      error);
}

} // namespace korvel::test
