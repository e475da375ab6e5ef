// What the sign-in tests share: the fake of Google with the program pointed
// at it, the authorization address that the sign-in writes to the test's
// file, a browser played with a socket on the loopback redirect, and the
// check that no secret reached the log.
#pragma once

#include "accounts/accounts.h"
#include "accounts/accounts_inspector.h"
#include "accounts/dasminsecrets.h"

#include "fake_google.h"
#include "log_capture.h"
#include "wait.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace korvel::test {

// One answer of the loopback server as a browser receives it.
struct LoopbackPage {
    bool answered = false; // bytes came back
    bool closed = false;   // the server closed the connection
    int status = 0;
    QByteArray statusLine;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(QByteArray const& name) const
    {
        for (auto const& [n, v] : headers) {
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        }
        return {};
    }
    QString heading() const { return between(QStringLiteral("<h1 style=\"font-size:24px\">"), QStringLiteral("</h1>")); }
    QString paragraph() const
    {
        return between(QStringLiteral("<p style=\"color:#8b97a5\">"), QStringLiteral("</p>"));
    }
    QString between(QString const& open, QString const& close) const
    {
        QString const text = QString::fromUtf8(body);
        qsizetype const a = text.indexOf(open);
        qsizetype const b = a < 0 ? -1 : text.indexOf(close, a + open.size());
        return b < 0 ? QStringLiteral("<none>") : text.mid(a + open.size(), b - a - open.size());
    }
};

inline LoopbackPage parsePage(QByteArray const& bytes)
{
    LoopbackPage page;
    page.answered = !bytes.isEmpty();
    qsizetype const end = bytes.indexOf("\r\n\r\n");
    QList<QByteArray> const lines = bytes.left(end < 0 ? bytes.size() : end).split('\n');
    page.statusLine = lines.value(0).trimmed();
    page.status = page.statusLine.split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray const line = lines.at(i).trimmed();
        qsizetype const colon = line.indexOf(':');
        if (colon > 0)
            page.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    page.body = end < 0 ? QByteArray() : bytes.mid(end + 4);
    return page;
}

// A browser's connection to the loopback server, request written by the test.
class BrowserConnection {
public:
    explicit BrowserConnection(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_bytes += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] {
            m_bytes += m_socket.readAll();
            m_closed = true;
        });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError e) {
            m_error = e;
            if (e != QAbstractSocket::RemoteHostClosedError)
                m_failed = true;
        });
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState || m_failed; }, 10000);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool refused() const { return m_failed && m_error == QAbstractSocket::ConnectionRefusedError; }
    void send(QByteArray const& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    QByteArray const& received() const { return m_bytes; }
    // Waits until the server has closed the connection.
    LoopbackPage page(int ms = 10000)
    {
        waitFor([this] { return m_closed || m_failed; }, ms);
        LoopbackPage p = parsePage(m_bytes);
        p.closed = m_closed;
        return p;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_bytes;
    bool m_closed = false;
    bool m_failed = false;
    QAbstractSocket::SocketError m_error = QAbstractSocket::UnknownSocketError;
};

inline QByteArray redirectRequest(QString const& target, quint16 port)
{
    return "GET " + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nUser-Agent: test\r\nAccept: text/html\r\n\r\n";
}

class SigninRig : public ::testing::Test {
protected:
    static QString desktopId() { return QStringLiteral("desktop-client.apps"); }
    static QString desktopSecret() { return QStringLiteral("desktop-secret-9a7c"); }
    static QString fakeTarget() { return QStringLiteral("KORVEL/youtube/") + FakeGoogle::channelId(); }

    void SetUp() override
    {
        cleanUp();
        ASSERT_TRUE(fake.listen());
        qputenv("KORVEL_GOOGLE_BASE", fake.base().toUtf8());
        qputenv("KORVEL_GOOGLE_CLIENT_ID", desktopId().toUtf8());
        qputenv("KORVEL_GOOGLE_CLIENT_SECRET", desktopSecret().toUtf8());
        qunsetenv("KORVEL_GOOGLE_DEVICE_CLIENT_ID");
        qunsetenv("KORVEL_GOOGLE_DEVICE_CLIENT_SECRET");
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        qputenv("KORVEL_TEST_OAUTH_URL_FILE", urlFile().toUtf8());
    }
    void TearDown() override
    {
        cleanUp();
        QString const all = log.lines().join(QLatin1Char('\n'));
        QStringList secrets {desktopSecret(), FakeGoogle::accessToken(), FakeGoogle::refreshToken(), FakeGoogle::code()};
        secrets += extraSecrets;
        for (QString const& secret : secrets)
            EXPECT_FALSE(!secret.isEmpty() && all.contains(secret)) << secret.toStdString() << " in\n" << all.toStdString();
    }
    void cleanUp()
    {
        QSettings().remove(QStringLiteral("accounts/youtube"));
        DasminSecrets::remove(fakeTarget());
        for (char const* id : {"UC1", "UC2"})
            DasminSecrets::remove(QStringLiteral("KORVEL/youtube/") + QLatin1String(id));
    }

    QString urlFile() const { return m_dir.filePath(QStringLiteral("auth-url")); }
    std::unique_ptr<ConnectedAccounts> make()
    {
        return std::make_unique<ConnectedAccounts>(nullptr, nullptr, std::function<QString()> {});
    }
    // The authorization address the last sign-in wrote.
    QUrl authAddress() const
    {
        QFile file(urlFile());
        return file.open(QIODevice::ReadOnly) ? QUrl::fromEncoded(file.readAll(), QUrl::StrictMode) : QUrl();
    }
    static QString item(QUrl const& url, QString const& name)
    {
        return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
    }
    static quint16 port(ConnectedAccounts& accounts)
    {
        QTcpServer* server = ConnectedAccountsInspector(accounts).loopbackServer();
        return server ? server->serverPort() : 0;
    }
    // What a browser gets for `target` on the sign-in's server.
    LoopbackPage browse(quint16 port, QString const& target)
    {
        BrowserConnection browser(port);
        EXPECT_TRUE(browser.connected());
        browser.send(redirectRequest(target, port));
        return browser.page();
    }
    // Google's redirect back with `query` (state added unless given).
    LoopbackPage redirect(ConnectedAccounts& accounts, QString query)
    {
        ConnectedAccountsInspector const inside(accounts);
        if (!query.contains(QLatin1String("state=")))
            query += QStringLiteral("&state=") + inside.state();
        extraSecrets << inside.verifier();
        return browse(port(accounts), QStringLiteral("/?") + query);
    }
    // A whole browser sign-in with the fake's code; true when it ended.
    bool signIn(ConnectedAccounts& accounts)
    {
        accounts.connectYoutube();
        if (accounts.step() != QLatin1String("browser"))
            return false;
        redirect(accounts, QStringLiteral("code=") + FakeGoogle::code());
        return waitFor([&] { return accounts.step().isEmpty(); }, 20000);
    }
    static FakeReply reply(int status, QByteArray body)
    {
        return FakeReply {status, std::move(body), {}, 0, false, false};
    }

    LogCapture log;
    FakeGoogle fake;
    QStringList extraSecrets;

private:
    QTemporaryDir m_dir;
};

} // namespace korvel::test
