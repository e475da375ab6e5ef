#include "deck/deckaddresses.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>

namespace deck {

bool isVirtualAdapter(QString const& name)
{
    // The names Windows gives such adapters, then the kernel's names for
    // veth pairs, bridges, libvirt, LXC, Podman and tunnels.
    static char const* const marks[] = {"vethernet", "virtualbox", "vmware", "tailscale", "hyper-v", "wsl",
                                        "zerotier",  "hamachi",    "loopback", "vpn",     "tap-",    "wireguard",
                                        "docker",    "npcap",      "veth",    "br-",     "virbr",   "lxc",
                                        "podman",    "tun"};
    QString const lower = name.toLower();
    return std::any_of(std::begin(marks), std::end(marks),
                       [&](char const* mark) { return lower.contains(QLatin1String(mark)); });
}

QStringList orderHosts(std::vector<NetAddress> candidates)
{
    auto rank = [](NetAddress const& a) { return isVirtualAdapter(a.name) ? 2 : (a.preferred ? 0 : 1); };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](NetAddress const& a, NetAddress const& b) { return rank(a) < rank(b); });
    QStringList hosts;
    for (NetAddress const& a : candidates) {
        if (a.ip.isEmpty() || a.ip.startsWith(QLatin1String("127.")) || a.ip.startsWith(QLatin1String("169.254."))
            || a.ip == QLatin1String("0.0.0.0") || hosts.contains(a.ip))
            continue;
        hosts << a.ip;
    }
    return hosts;
}

QStringList lanAddresses()
{
    std::vector<NetAddress> candidates;
    for (QNetworkInterface const& nic : QNetworkInterface::allInterfaces()) {
        QNetworkInterface::InterfaceFlags const flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        bool const preferred =
            nic.type() == QNetworkInterface::Ethernet || nic.type() == QNetworkInterface::Wifi;
        for (QNetworkAddressEntry const& entry : nic.addressEntries()) {
            QHostAddress const ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLinkLocal())
                continue;
            candidates.push_back({nic.humanReadableName(), preferred, ip.toString()});
        }
    }
    return orderHosts(std::move(candidates));
}

} // namespace deck
