// coturn in a network namespace of its own, joined to ours by a bed of its
// own. With `routeTo` our namespace forwards between the relay and a peer's
// bed, and `dropDirect` drops what goes straight between us and that peer:
// a connection can then only be made through a relayed candidate of ours.
#pragma once

#include "netbed.h"
#include "peer_process.h"
#include "wait.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace korvel::test {

class TurnRelay {
public:
    ~TurnRelay() { stop(); }

    // Starts coturn with long-term credentials for `user`, and waits until
    // it listens on its UDP port.
    bool start(std::string const& user, std::string const& password, std::string* error)
    {
        if (!dir_.isValid()) {
            *error = "no folder for the relay's files";
            return false;
        }
        if (!bed_.up(error))
            return false;
        std::string const address = bed_.peerAddress();
        if (!process_.start(bed_.inPeer({"/usr/bin/turnserver", "-n", "--no-cli", "--no-tls", "--no-dtls",
                                         "--listening-ip=" + address, "--relay-ip=" + address,
                                         "--listening-port=3478", "--min-port=49152", "--max-port=49200",
                                         "--lt-cred-mech", "--fingerprint", "--realm=korvel.test",
                                         "--user=" + user + ":" + password, "--no-stun", "--pidfile=" + file("turn.pid"),
                                         "--log-file=" + logPath(), "--userdb=" + file("turn.db"),
                                         "--relay-threads=1", "--simple-log", "--no-stdout-log"}),
                            error))
            return false;
        std::string const listening = "ip netns exec " + bed_.peerNamespace() + " ss -Hlun 'sport = :3478'";
        bool const up = pollUntil(
            [&] {
                std::string output;
                FILE* pipe = popen(listening.c_str(), "r");
                if (!pipe)
                    return false;
                char buffer[256];
                while (std::fgets(buffer, sizeof buffer, pipe))
                    output += buffer;
                pclose(pipe);
                return output.find(address + ":3478") != std::string::npos;
            },
            10000);
        if (!up)
            *error = "coturn does not listen:\n" + process_.errors();
        return up;
    }

    // Our namespace routes between the relay and `peer`'s namespace.
    bool routeTo(NetBed const& peer, std::string* error)
    {
        forwarding_ = true;
        return runCommand("sysctl -qw net.ipv4.ip_forward=1", error)
            && runCommand("ip netns exec " + peer.peerNamespace() + " ip route replace " + bed_.peerAddress()
                              + "/32 via " + peer.ourAddress(),
                          error)
            && runCommand("ip netns exec " + bed_.peerNamespace() + " ip route replace " + peer.peerAddress()
                              + "/32 via " + bed_.ourAddress(),
                          error);
    }

    // Nothing of ours reaches `peer`, nor it us, but through the relay;
    // `match` narrows what is dropped ("meta l4proto udp" keeps a TCP
    // service of that namespace reachable).
    bool dropDirect(NetBed const& peer, std::string* error, std::string const& match = std::string())
    {
        std::string const rest = (match.empty() ? "" : " " + match) + " drop; }' ";
        std::string const rules = "printf '%s\\n' 'table inet krtcdirect {' "
                                  "'chain out { type filter hook output priority 0; policy accept; ip daddr " +
                                  peer.peerAddress() + rest +
                                  "'chain in { type filter hook input priority 0; policy accept; ip saddr " +
                                  peer.peerAddress() + rest + "'}'";
        dropped_ = true;
        return runCommand(rules + " | nft -f -", error);
    }

    void stop()
    {
        process_.stop();
        if (dropped_)
            runCommand("nft delete table inet krtcdirect", nullptr);
        dropped_ = false;
        if (forwarding_)
            runCommand("sysctl -qw net.ipv4.ip_forward=0", nullptr);
        forwarding_ = false;
        bed_.down();
    }

    std::string const& address() const { return bed_.peerAddress(); }
    std::string logPath() const { return file("turn.log"); }
    // What coturn logged so far.
    std::string log() const
    {
        QFile in(QString::fromStdString(logPath()));
        return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string();
    }
    std::string errors() const { return process_.errors(); }

private:
    std::string file(char const* name) const { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }

    NetBed bed_;
    PeerProcess process_;
    QTemporaryDir dir_;
    bool forwarding_ = false;
    bool dropped_ = false;
};

} // namespace korvel::test
