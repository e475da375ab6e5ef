// The addresses offered to phones: which adapter names are virtual, the
// order and the exclusions, and the real interfaces of a network namespace
// the test makes (iproute2, as root) read by a small probe program.
#include "deck/deckaddresses.h"

#include "deck_fixture.h"
#include "tree_paths.h"

#include <QProcess>

#include <gtest/gtest.h>

TEST(DeckAddresses, VirtualAdaptersAreKnownByTheirNames)
{
    struct Case {
        char const* name;
        bool isVirtual;
    } const cases[] = {
        {"vEthernet (Default Switch)", true}, {"VirtualBox Host-Only Network", true}, {"VMware Network Adapter VMnet8", true},
        {"Tailscale", true}, {"Hyper-V Virtual Ethernet Adapter", true}, {"vEthernet (WSL)", true},
        {"ZeroTier One", true}, {"Hamachi", true}, {"Loopback Pseudo-Interface 1", true},
        {"OpenVPN TAP", true}, {"TAP-Windows Adapter V9", true}, {"WireGuard Tunnel", true},
        {"docker0", true}, {"Npcap Loopback Adapter", true},
        // The kernel's names on Linux.
        {"vethb7c2a1", true}, {"br-4f2a9c", true}, {"virbr0", true}, {"lxcbr0", true}, {"podman1", true},
        {"tun0", true},
        {"Ethernet", false}, {"Wi-Fi", false}, {"eth0", false}, {"wlp3s0", false}, {"enp0s31f6", false},
        {"lan0", false}, {"", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(deck::isVirtualAdapter(QString::fromUtf8(c.name)), c.isVirtual) << c.name;
}

TEST(DeckAddresses, PreferredFirstVirtualLastAndNoUnusableOrRepeatedAddress)
{
    std::vector<deck::NetAddress> const candidates = {
        {"vEthernet (Default Switch)", true, "172.20.0.1"},
        {"Bluetooth", false, "192.168.44.1"},
        {"Ethernet", true, "192.168.1.20"},
        {"Ethernet", true, "127.0.0.2"},
        {"Wi-Fi", true, "169.254.10.1"},
        {"Wi-Fi", true, "192.168.1.21"},
        {"Wi-Fi", true, "192.168.1.20"},
        {"Other", false, "0.0.0.0"},
        {"Other", false, ""},
        {"docker0", false, "172.17.0.1"},
    };
    EXPECT_EQ(deck::orderHosts(candidates),
              (QStringList {"192.168.1.20", "192.168.1.21", "192.168.44.1", "172.20.0.1", "172.17.0.1"}));
    EXPECT_TRUE(deck::orderHosts({}).isEmpty());
}

namespace {

int ip(QStringList const& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForFinished(20000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Two namespaces of the test's own: the interfaces under test in the first,
// their veth peers (up, so that the interfaces run) in the second.
struct Namespaces {
    QString a = QStringLiteral("korvel-deck-%1-a").arg(QCoreApplication::applicationPid());
    QString b = QStringLiteral("korvel-deck-%1-b").arg(QCoreApplication::applicationPid());
    ~Namespaces()
    {
        ip({"netns", "del", a});
        ip({"netns", "del", b});
    }
};

} // namespace

TEST(DeckAddresses, TheInterfacesOfANamespaceAreOfferedBestFirst)
{
    Namespaces ns;
    ASSERT_EQ(ip({"netns", "add", ns.a}), 0);
    ASSERT_EQ(ip({"netns", "add", ns.b}), 0);
    // In the system's order: a container bridge, a plain interface, a veth.
    int peer = 0;
    for (QString const& name : {QStringLiteral("docker1"), QStringLiteral("lan0"), QStringLiteral("vethx")}) {
        QString const other = QStringLiteral("peer%1").arg(peer++);
        ASSERT_EQ(ip({"-n", ns.a, "link", "add", name, "type", "veth", "peer", "name", other, "netns", ns.b}), 0);
        ASSERT_EQ(ip({"-n", ns.a, "link", "set", name, "up"}), 0);
        ASSERT_EQ(ip({"-n", ns.b, "link", "set", other, "up"}), 0);
    }
    ASSERT_EQ(ip({"-n", ns.a, "link", "set", "lo", "up"}), 0);
    ASSERT_EQ(ip({"-n", ns.a, "addr", "add", "10.77.1.2/24", "dev", "docker1"}), 0);
    ASSERT_EQ(ip({"-n", ns.a, "addr", "add", "169.254.3.3/16", "dev", "lan0"}), 0);
    ASSERT_EQ(ip({"-n", ns.a, "addr", "add", "10.77.0.2/24", "dev", "lan0"}), 0);
    ASSERT_EQ(ip({"-n", ns.a, "addr", "add", "10.77.2.2/24", "dev", "vethx"}), 0);
    ASSERT_EQ(ip({"-n", ns.a, "addr", "add", "10.77.0.2/32", "dev", "vethx"}), 0);

    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral("ip"), {"netns", "exec", ns.a, korveltest::qTreePath(KORVEL_DECK_ADDRESSES_PROBE)});
    ASSERT_TRUE(probe.waitForFinished(30000));
    ASSERT_EQ(probe.exitCode(), 0);
    QStringList const offered = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(offered, (QStringList {"10.77.0.2", "10.77.1.2", "10.77.2.2"}));
}

using decktest::DeckServerTest;

TEST_F(DeckServerTest, AListenAddressIsTheOnlyOneOffered)
{
    start();
    EXPECT_EQ(server->addresses(), QStringList {"127.0.0.1"});
}
