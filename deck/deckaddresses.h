// The local addresses a phone is offered to reach this PC by: the IPv4
// addresses of the network interfaces that are up, best first (Ethernet
// and Wi-Fi, then the rest, then virtual adapters of VMs, VPNs and
// containers), without loopback, link-local or repeated addresses.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace deck {

// One candidate address while the list is built.
struct NetAddress {
    QString name;           // the interface's human-readable name
    bool preferred = false; // the interface is Ethernet or Wi-Fi
    QString ip;             // the IPv4 address as text
};

// True when the interface name, in any letter case, marks a virtual adapter
// (a virtual switch, a VM's or a VPN's adapter, a container bridge).
bool isVirtualAdapter(QString const& name);
// The candidates' addresses best first: preferred interfaces, then the
// others, then virtual adapters, each group in the given order; empty,
// loopback ("127."), link-local ("169.254."), "0.0.0.0" and repeated
// addresses left out.
QStringList orderHosts(std::vector<NetAddress> candidates);
// The candidates of the interfaces that are up and running and not a
// loopback, in the system's order, ordered by orderHosts.
QStringList lanAddresses();

} // namespace deck
