// The test relay service (relaysim/relaysim.py) as a child process, and the
// TLS certificates it serves: a test CA that the test process trusts and a
// server certificate for 127.0.0.1 and localhost, made with openssl.
#pragma once

#include "jsonchild.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

namespace decktest {

// A CA and a server certificate signed by it, in a folder of their own
// that lives as long as the process.
struct RelayCertificates {
    QString ca;
    QString cert;
    QString key;
};
// The CA that the test process trusts, made once; added to the process's
// default TLS configuration on first use.
RelayCertificates const& trustedRelayCertificates();
// A second CA that nothing trusts, and a server certificate from it.
RelayCertificates const& untrustedRelayCertificates();

class TestRelay {
public:
    explicit TestRelay(RelayCertificates const& certificates = trustedRelayCertificates());
    ~TestRelay();
    TestRelay(TestRelay const&) = delete;
    TestRelay& operator=(TestRelay const&) = delete;

    bool started() const { return m_port > 0; }
    // The TLS port of the PC's end and the plain port of the phones' end.
    int port() const { return m_port; }
    int phonePort() const { return m_phonePort; }
    void command(QJsonObject const& cmd);
    void send(QString const& text) { command({{"op", "send"}, {"text", text}}); }

    QList<QJsonObject> events(QString const& ev) const;
    int count(QString const& ev) const { return int(events(ev).size()); }
    QJsonObject last(QString const& ev) const;
    // The parsed "text" events (what the PC sent) whose "type" is `type`.
    QList<QJsonObject> sent(QString const& type) const;
    bool waitFor(std::function<bool()> const& done, int ms = 20000);
    bool waitCount(QString const& ev, int n, int ms = 20000);
    // Returns once every event the service gave before this call has been
    // read (false when it did not answer).
    bool sync();

private:
    QList<QJsonObject> m_events;
    int m_port = 0;
    int m_phonePort = 0;
    int m_syncs = 0;
    JsonLineChild m_child;
};

} // namespace decktest
