// ConnectedAccounts: the browser sign-in. An OAuth authorization code with
// PKCE (S256): the browser is sent to Google's page, which redirects to a
// short-lived HTTP server of ours on 127.0.0.1; the code it carries is
// exchanged for tokens, and finishConnect turns them into a channel. Shared
// with the device sign-in: the step, cancelling and failing. No verifier,
// code or token is ever logged.
#include "accounts/accounts.h"

#include "accounts/googlereplies.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

// A request without its blank line is read up to this many bytes.
constexpr qsizetype kRequestCap = 16384;

char const* const kBufferProperty = "buf";
char const* const kGenProperty = "connectGen";
char const* const kAnsweredProperty = "answered";

QByteArray base64Url(QByteArray const& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// `count` bytes from the system's secure generator, Base64url without "=".
QString randomText(int count)
{
    QByteArray bytes(count, '\0');
    for (char& b : bytes)
        b = char(QRandomGenerator::system()->generate() >> 24);
    QString const text = QString::fromLatin1(base64Url(bytes));
    bytes.fill('\0');
    return text;
}

// The page the browser shows after the redirect.
QByteArray answer(int status, QString const& title, QString const& line)
{
    QByteArray const body = QStringLiteral(
                                "<!doctype html><html><head><meta charset=\"utf-8\"><title>KORVEL</title></head>"
                                "<body style=\"margin:0;height:100vh;display:flex;align-items:center;"
                                "justify-content:center;background:#0b0f14;color:#e8edf2;"
                                "font:16px 'Segoe UI',system-ui,sans-serif\"><div style=\"text-align:center\">"
                                "<h1 style=\"font-size:24px\">%1</h1><p style=\"color:#8b97a5\">%2</p></div>"
                                "</body></html>")
                                .arg(title, line)
                                .toUtf8();
    return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found")
        + "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

QString ConnectedAccounts::scope() { return QStringLiteral("https://www.googleapis.com/auth/youtube"); }

bool ConnectedAccounts::beginSignIn(bool device)
{
    // Both ways need the desktop client (the device one falls back to it).
    if (clientId(false).isEmpty()) {
        failConnect(tr("YouTube sign-in isn't set up in this build of KORVEL."));
        return false;
    }
    cancelConnect();
    m_connectError.clear();
    m_justConnected.clear();
    m_deviceSignIn = device;
    return true;
}

void ConnectedAccounts::connectYoutube()
{
    if (!beginSignIn(false))
        return;

    m_pkceVerifier = randomText(32);
    m_oauthState = randomText(16);

    m_loopbackServer = new QTcpServer(this);
    if (!m_loopbackServer->listen(QHostAddress::LocalHost, 0)) {
        failConnect(tr("Couldn't open a local port for the sign-in (%1).").arg(m_loopbackServer->errorString()));
        return;
    }
    quint16 const port = m_loopbackServer->serverPort();
    m_redirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    connect(m_loopbackServer, &QTcpServer::newConnection, this, &ConnectedAccounts::onLoopback);

    QByteArray const challenge =
        base64Url(QCryptographicHash::hash(m_pkceVerifier.toLatin1(), QCryptographicHash::Sha256));

    // Every value percent-encoded as a query needs it (a space as %20).
    QList<QPair<QString, QString>> const items {{QStringLiteral("client_id"), clientId(false)},
                                               {QStringLiteral("redirect_uri"), m_redirectUri},
                                               {QStringLiteral("response_type"), QStringLiteral("code")},
                                               {QStringLiteral("scope"), scope()},
                                               {QStringLiteral("code_challenge"), QString::fromLatin1(challenge)},
                                               {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                                               {QStringLiteral("state"), m_oauthState},
                                               {QStringLiteral("access_type"), QStringLiteral("offline")},
                                               {QStringLiteral("prompt"), QStringLiteral("consent select_account")}};
    QByteArray query;
    for (auto const& [name, value] : items) {
        if (!query.isEmpty())
            query.append('&');
        query.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    }
    QUrl address = authUrl();
    address.setQuery(QString::fromLatin1(query), QUrl::StrictMode);

    QString const urlFile = qEnvironmentVariable("KORVEL_TEST_OAUTH_URL_FILE");
    if (!urlFile.isEmpty()) {
        // The tests play the browser: the address goes to their file.
        QFile file(urlFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(address.toEncoded());
    } else if (!openInBrowser(address)) {
        failConnect(tr("Couldn't open your browser. Use \u201cSign in on my phone instead\u201d."));
        return;
    }

    m_connectTimer->start();
    setStep(QStringLiteral("browser"));
    qInfo("accounts: youtube sign-in started (browser, port %d)", int(port));
}

void ConnectedAccounts::onLoopback()
{
    while (m_loopbackServer && m_loopbackServer->hasPendingConnections()) {
        QTcpSocket* connection = m_loopbackServer->nextPendingConnection();
        // The connection outlives its server: a redirect that arrives on it
        // later still gets an answer.
        connection->setParent(this);
        connection->setProperty(kGenProperty, m_connectGen);
        connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
        connect(connection, &QTcpSocket::readyRead, this, [this, connection] { onLoopbackData(connection); });
        if (connection->bytesAvailable() > 0)
            onLoopbackData(connection);
    }
}

void ConnectedAccounts::onLoopbackData(QTcpSocket* connection)
{
    if (connection->property(kAnsweredProperty).toBool()) {
        connection->readAll();
        return;
    }
    QByteArray buffer = connection->property(kBufferProperty).toByteArray() + connection->readAll();
    if (!buffer.contains("\r\n\r\n") && buffer.size() < kRequestCap) {
        connection->setProperty(kBufferProperty, buffer);
        return;
    }
    connection->setProperty(kBufferProperty, QVariant());
    connection->setProperty(kAnsweredProperty, true);

    qsizetype const lineEnd = buffer.indexOf("\r\n");
    QByteArray const requestLine = lineEnd < 0 ? QByteArray() : buffer.left(lineEnd);
    buffer.fill('\0');
    QByteArray const target = requestLine.split(' ').value(1);

    auto const reply = [connection](QByteArray const& bytes) {
        connection->write(bytes);
        connection->disconnectFromHost();
    };

    // Only the origin form of a target ("/..."), read on our own address.
    QUrl const url(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(target), QUrl::StrictMode);
    QUrlQuery const query(url);
    bool const hasCode = query.hasQueryItem(QStringLiteral("code"));
    bool const hasError = query.hasQueryItem(QStringLiteral("error"));
    if (!target.startsWith('/') || !url.isValid() || url.path(QUrl::FullyDecoded) != QLatin1String("/")
        || (!hasCode && !hasError)) {
        reply(answer(404, QStringLiteral("KORVEL"), QString()));
        return;
    }

    // A redirect is used once: the one that matched consumed the state.
    QString const state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    if (connection->property(kGenProperty).toInt() != m_connectGen || m_oauthState.isEmpty()
        || state != m_oauthState) {
        reply(answer(200, tr("This sign-in link is old"), tr("Go back to KORVEL and press Connect again.")));
        return;
    }

    if (hasError) {
        reply(answer(200, tr("Sign-in cancelled"), tr("KORVEL didn't get access. You can close this tab.")));
        QString const error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        if (error == QLatin1String("access_denied"))
            failConnect(tr("You said no on Google's page, so nothing was connected."));
        else
            failConnect(tr("Google stopped the sign-in (%1).").arg(error));
        return;
    }

    reply(answer(200, tr("KORVEL is connected"), tr("You can close this tab and go back to KORVEL.")));
    QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    m_oauthState.clear();
    m_loopbackServer->close();
    m_connectTimer->stop();
    setStep(QStringLiteral("finishing"));
    exchangeCode(std::move(code));
}

void ConnectedAccounts::exchangeCode(QString code)
{
    Fields fields {{QStringLiteral("code"), code},
                   {QStringLiteral("client_id"), clientId(false)},
                   {QStringLiteral("client_secret"), clientSecret(false)},
                   {QStringLiteral("redirect_uri"), m_redirectUri},
                   {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                   {QStringLiteral("code_verifier"), m_pkceVerifier}};
    code.fill(QChar(0));
    int const gen = m_connectGen;
    postForm(tokenUrl(), fields, [this, gen](int status, QJsonObject const& reply) {
        if (gen != m_connectGen)
            return;
        if (status == 200) {
            finishConnect(reply);
            return;
        }
        QString const reason = korvel::accounts::errorReason(reply);
        failConnect(tr("Google didn't accept the sign-in (%1).").arg(reason.isEmpty() ? QString::number(status) : reason));
    });
    for (auto& field : fields)
        field.second.fill(QChar(0));
}

void ConnectedAccounts::cancelConnect()
{
    ++m_connectGen;
    m_connectTimer->stop();
    m_devicePollTimer->stop();
    m_deviceTickTimer->stop();
    if (m_loopbackServer) {
        m_loopbackServer->close();
        m_loopbackServer->deleteLater();
        m_loopbackServer = nullptr;
    }
    m_pkceVerifier.fill(QChar(0));
    m_pkceVerifier.clear();
    m_devicePollCode.fill(QChar(0));
    m_devicePollCode.clear();
    m_oauthState.clear();
    m_deviceCode.clear();
    m_deviceQr.clear();
    m_deviceExpiresMs = 0;
    if (!m_step.isEmpty()) {
        m_step.clear();
        emit connectChanged();
    }
}

void ConnectedAccounts::failConnect(QString const& text)
{
    qWarning("accounts: youtube sign-in failed: %s", qUtf8Printable(text));
    cancelConnect();
    m_connectError = text;
    emit connectChanged();
}

void ConnectedAccounts::setStep(QString const& step)
{
    m_step = step;
    emit connectChanged();
}

void ConnectedAccounts::clearJustConnected()
{
    m_justConnected.clear();
    m_connectError.clear();
    emit connectChanged();
}
