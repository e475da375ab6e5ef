#include "relay.h"

#include "wait.h"
#include "tree_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace decktest {

namespace {

bool openssl(QStringList const& arguments, QString const& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << qPrintable(arguments.join(' ')) << ": " << p.readAll().constData();
        return false;
    }
    return true;
}

RelayCertificates makeCertificates(QString const& name)
{
    static QTemporaryDir folder;
    QDir const dir(folder.path());
    RelayCertificates c {dir.filePath(name + "-ca.pem"), dir.filePath(name + "-server.pem"),
                         dir.filePath(name + "-server.key")};
    QString const caKey = dir.filePath(name + "-ca.key");
    QString const csr = dir.filePath(name + "-server.csr");
    QString const ext = dir.filePath(name + "-ext.cnf");
    QFile f(ext);
    if (!f.open(QIODevice::WriteOnly))
        ADD_FAILURE() << "can't write " << qPrintable(ext);
    f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    f.close();
    QStringList const ec {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    openssl(QStringList {"req", "-x509"} + ec + QStringList {"-keyout", caKey, "-out", c.ca, "-days", "2", "-subj",
                                                             "/CN=KORVEL test relay CA " + name},
            folder.path());
    openssl(QStringList {"req"} + ec + QStringList {"-keyout", c.key, "-out", csr, "-subj", "/CN=localhost"},
            folder.path());
    openssl({"x509", "-req", "-in", csr, "-CA", c.ca, "-CAkey", caKey, "-CAcreateserial", "-out", c.cert, "-days",
             "2", "-extfile", ext},
            folder.path());
    return c;
}

} // namespace

RelayCertificates const& trustedRelayCertificates()
{
    static RelayCertificates const c = [] {
        RelayCertificates made = makeCertificates(QStringLiteral("trusted"));
        // Qt here reads no SSL_CERT_FILE: the test CA joins this process's
        // own default configuration, which every new socket copies.
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates(QSslCertificate::fromPath(made.ca));
        QSslConfiguration::setDefaultConfiguration(conf);
        return made;
    }();
    return c;
}

RelayCertificates const& untrustedRelayCertificates()
{
    static RelayCertificates const c = makeCertificates(QStringLiteral("untrusted"));
    return c;
}

TestRelay::TestRelay(RelayCertificates const& certificates)
    : m_child({korveltest::qTreePath(KORVEL_RELAYSIM), certificates.cert, certificates.key}, [this](QJsonObject const& event) {
        if (event.value("ev").toString() == QLatin1String("ready")) {
            m_port = event.value("port").toInt();
            m_phonePort = event.value("phone_port").toInt();
        } else {
            m_events << event;
        }
    })
{
    waitFor([this] { return m_port > 0 || !m_child.running(); });
}

// The service's PC end may be this process's own connection: the event loop
// runs while the service ends, so that connection answers the closing
// handshake, and the service need not wait out its time limits for it.
TestRelay::~TestRelay()
{
    if (!m_child.running())
        return;
    m_child.command({{"op", "quit"}});
    waitFor([this] { return !m_child.running(); }, 5000);
}

void TestRelay::command(QJsonObject const& cmd) { m_child.command(cmd); }

QList<QJsonObject> TestRelay::events(QString const& ev) const
{
    QList<QJsonObject> out;
    for (QJsonObject const& e : m_events) {
        if (e.value("ev").toString() == ev)
            out << e;
    }
    return out;
}

QJsonObject TestRelay::last(QString const& ev) const
{
    QList<QJsonObject> const all = events(ev);
    return all.isEmpty() ? QJsonObject() : all.last();
}

QList<QJsonObject> TestRelay::sent(QString const& type) const
{
    QList<QJsonObject> out;
    for (QJsonObject const& e : events(QStringLiteral("text"))) {
        QJsonObject const o = QJsonDocument::fromJson(e.value("text").toString().toUtf8()).object();
        if (o.value("type").toString() == type)
            out << o;
    }
    return out;
}

bool TestRelay::waitFor(std::function<bool()> const& done, int ms) { return korvel::test::waitFor(done, ms); }

bool TestRelay::waitCount(QString const& ev, int n, int ms)
{
    return waitFor([&] { return count(ev) >= n; }, ms);
}

} // namespace decktest

namespace decktest {

bool TestRelay::sync()
{
    int const n = ++m_syncs;
    command({{"op", "sync"}, {"n", n}});
    return waitFor([&] { return last(QStringLiteral("sync")).value("n").toInt() == n; });
}

} // namespace decktest
