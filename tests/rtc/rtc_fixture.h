// What the rtc tests against a peer in a namespace share: the bed, the
// peer process and the offer/answer exchange with our peer connection.
#pragma once

#include "netbed.h"
#include "peer_process.h"
#include "wait.h"

#include "rtc/rtc.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <dirent.h>

namespace korvel::test {

// Waits on a condition that callbacks on the library's threads change.
class Signal {
public:
    void notify(std::function<void()> const& change = {})
    {
        // Woken under the lock: a waiter that then ends the test (and with
        // it this object) waits for the lock first.
        std::lock_guard lock(mutex_);
        if (change)
            change();
        cv_.notify_all();
    }
    bool wait(std::function<bool()> const& done, int ms)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), done);
    }
    std::mutex& mutex() { return mutex_; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
};

inline bool contains(std::string const& text, std::string const& part)
{
    return text.find(part) != std::string::npos;
}

// Entries of a folder such as /proc/self/task or /proc/self/fd.
inline std::size_t countEntries(char const* path)
{
    std::size_t n = 0;
    if (DIR* dir = opendir(path)) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                ++n;
        closedir(dir);
    }
    return n;
}

// The highest frame number a peer reported reading off the test picture.
inline int latestIndex(std::vector<QJsonObject> const& events)
{
    int latest = -1;
    for (auto const& e : events)
        if (e.value("t").toString() == "frame")
            latest = std::max(latest, e.value("idx").toInt(-1));
    return latest;
}

inline std::string const kFmtp = "profile-level-id=42e02a;packetization-mode=1;level-asymmetry-allowed=1";
inline std::uint32_t const kSsrc = 0x2468ace1;

inline rtc::VideoDescription deckVideo()
{
    rtc::VideoDescription v;
    v.mid = "video";
    v.payloadType = 96;
    v.formatParameters = kFmtp;
    v.ssrc = kSsrc;
    v.cname = "korvel-deck";
    v.msid = "korvel-deck";
    v.trackId = "video";
    return v;
}

// One connection of ours with its callbacks recorded.
struct Ours {
    std::shared_ptr<rtc::PeerConnection> pc;
    std::shared_ptr<rtc::Track> track;
    std::shared_ptr<rtc::DataChannel> channel;
    Signal signal;
    std::string offer;
    std::vector<rtc::Candidate> candidates;
    std::vector<rtc::State> states;
    bool candidateBeforeOffer = false;
    std::atomic<bool> trackOpen{false}, channelOpen{false};
};

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the aiortc peer in its namespace (frames written to a folder
    // when `frameDir` is set).
    void startAiortc(std::string const& frameDir = {});
    // Makes our connection with a video track and/or a channel "file", the
    // offer, and hands both to the peer with our candidates trickled.
    void makeOffer(Ours& ours, bool video, bool channel);
    // The peer's answer to the offer handed over.
    std::string peerAnswer();
    bool waitConnected(Ours& ours, int ms);
    // A hundred connect-and-close cycles with the aiortc peer (`cycle`
    // connects, checks and closes one connection; the peer is reset after
    // each), then no threads beyond GLib's idle pool and no open files more
    // than after the tenth cycle.
    void hundredCyclesLeaveNothing(std::function<void(int)> const& cycle);

    NetBed bed;
    PeerProcess peer;
};

} // namespace korvel::test
