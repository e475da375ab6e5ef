// Network namespaces for the rtc tests. The test program itself runs in a
// private network namespace of its own (entered before any thread starts);
// each bed adds a named namespace for the peer, joined to ours by a veth
// pair with private addresses unique to the run. Nothing leaves the two.
#pragma once

#include <string>
#include <vector>

namespace korvel::test {

// Empty when this process runs in its private namespace; else why not.
std::string const& privateNetworkError();

// Runs a command line through /bin/sh; false with its output as the error.
bool runCommand(std::string const& command, std::string* error);

class NetBed {
public:
    NetBed() = default;
    ~NetBed();
    NetBed(NetBed const&) = delete;
    NetBed& operator=(NetBed const&) = delete;

    // Makes the peer's namespace and the veth pair.
    bool up(std::string* error);
    // Drops `percent` of the UDP packets that reach the peer, or with
    // `fromPeer` of those it sends (0 removes it).
    bool setLoss(int percent, std::string* error, bool fromPeer = false);
    void down();
    // Makes the peer's end of this bed our namespace's default route, so
    // that a UDP socket connected to any outside address takes our veth
    // address; what is sent that way ends in the peer's namespace.
    bool routeDefault(std::string* error);

    std::string const& peerNamespace() const { return peerNs_; }
    std::string const& ourAddress() const { return ourAddr_; }
    // Our end of the veth pair.
    std::string const& ourLink() const { return ourLink_; }
    std::string const& peerAddress() const { return peerAddr_; }
    // The argument vector that runs `argv` inside the peer's namespace.
    std::vector<std::string> inPeer(std::vector<std::string> const& argv) const;

private:
    std::string peerNs_, ourLink_, ourAddr_, peerAddr_;
    bool lossTable_ = false;
    int liveSlot_ = -1; // its place among the namespaces removed at a crash
};

// Drops every UDP packet into or out of the bed's peer namespace (a phone
// that answers but never connects); deleting the nftables table "kdrop" in
// that namespace lets them through again.
bool dropAllUdp(NetBed const& bed, std::string* error);

} // namespace korvel::test
