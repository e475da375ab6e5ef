// ConnectedAccounts: the device-code sign-in. Google gives a short user
// code, the address where it is typed and the code to poll with; the user
// types it on another device (or scans the QR code of the address that
// carries it) and the token endpoint is polled until access is given,
// refused or the code expires. The poll code is a credential: wiped with the
// sign-in and never logged.
#include "accounts/accounts.h"

#include "accounts/googlereplies.h"
#include "accounts/qrsvg.h"

#include <QTimer>
#include <QUrl>

#include <climits>

void ConnectedAccounts::connectYoutubeOnDevice()
{
    if (!beginSignIn(true))
        return;
    setStep(QStringLiteral("device"));
    int const gen = m_connectGen;
    postForm(deviceCodeUrl(), {{QStringLiteral("client_id"), clientId(true)}, {QStringLiteral("scope"), scope()}},
             [this, gen](int status, QJsonObject const& reply) {
                 if (gen == m_connectGen)
                     deviceCodeReply(status, reply);
             });
}

void ConnectedAccounts::deviceCodeReply(int status, QJsonObject const& reply)
{
    if (status != 200) {
        QString const reason = korvel::accounts::errorReason(reply);
        failConnect(tr("Google didn't give a code (%1).").arg(reason.isEmpty() ? QString::number(status) : reason));
        return;
    }
    m_devicePollCode = reply.value(QLatin1String("device_code")).toString();
    m_deviceCode = reply.value(QLatin1String("user_code")).toString();
    QJsonValue const url = reply.value(QLatin1String("verification_url"));
    m_deviceUrl = url.isString() ? url.toString() : reply.value(QLatin1String("verification_uri")).toString();

    QJsonValue const complete = reply.value(QLatin1String("verification_url_complete"));
    QString withCode = complete.isString() ? complete.toString()
                                           : reply.value(QLatin1String("verification_uri_complete")).toString();
    if (withCode.isEmpty()) {
        // The code added after the page's own query items.
        QUrl page(m_deviceUrl.isEmpty() ? QStringLiteral("https://www.google.com/device") : m_deviceUrl);
        QString query = page.query(QUrl::FullyEncoded);
        if (!query.isEmpty())
            query += QLatin1Char('&');
        query += QStringLiteral("user_code=") + QString::fromLatin1(QUrl::toPercentEncoding(m_deviceCode));
        page.setQuery(query, QUrl::StrictMode);
        withCode = page.toString(QUrl::FullyEncoded);
    }
    m_deviceQr = korvel::qr::svgDataUrl(withCode);

    m_deviceExpiresMs = nowMs() + korvel::accounts::wholeNumber(reply.value(QLatin1String("expires_in")), 1800) * 1000;
    // Below a second counts as one; more than an hour is taken as an hour
    // (the interval is kept in milliseconds).
    qint64 const interval =
        qBound(qint64(1), korvel::accounts::wholeNumber(reply.value(QLatin1String("interval")), 5), qint64(3600));
    m_devicePollMs = int(interval * 1000);

    startDevicePoll(m_devicePollMs);
    m_deviceTickTimer->setInterval(qMax(1, 1000 / m_deviceTimeDivisor));
    m_deviceTickTimer->start();
    emit connectChanged();
    emit deviceTick();
    qInfo("accounts: youtube sign-in started (device code, poll %d s)", int(interval));
}

void ConnectedAccounts::startDevicePoll(int ms)
{
    m_devicePollTimer->start(qMax(1, ms / m_deviceTimeDivisor));
}

void ConnectedAccounts::pollDevice()
{
    if (m_devicePollCode.isEmpty())
        return;
    if (m_deviceExpiresMs == 0 || m_deviceExpiresMs - nowMs() < 1000) {
        failConnect(tr("The code expired. Get a new one."));
        return;
    }
    m_devicePollTimer->stop();
    Fields fields {{QStringLiteral("client_id"), clientId(true)},
                   {QStringLiteral("client_secret"), clientSecret(true)},
                   {QStringLiteral("device_code"), m_devicePollCode},
                   {QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code")}};
    int const gen = m_connectGen;
    postForm(tokenUrl(), fields, [this, gen](int status, QJsonObject const& reply) {
        if (gen == m_connectGen)
            devicePollReply(status, reply);
    });
    for (auto& field : fields)
        field.second.fill(QChar(0));
}

void ConnectedAccounts::devicePollReply(int status, QJsonObject const& reply)
{
    if (status == 200) {
        m_devicePollTimer->stop();
        m_deviceTickTimer->stop();
        setStep(QStringLiteral("finishing"));
        finishConnect(reply);
        return;
    }
    QString const reason = korvel::accounts::errorReason(reply);
    if (reason == QLatin1String("authorization_pending")) {
        startDevicePoll(m_devicePollMs);
    } else if (reason == QLatin1String("slow_down")) {
        m_devicePollMs = qMin(m_devicePollMs + 5000, 3600 * 1000);
        startDevicePoll(m_devicePollMs);
    } else if (reason == QLatin1String("access_denied")) {
        failConnect(tr("You said no on Google's page, so nothing was connected."));
    } else if (reason == QLatin1String("expired_token")) {
        failConnect(tr("The code expired. Get a new one."));
    } else if (status != 0) {
        failConnect(tr("Google stopped the sign-in (%1).").arg(reason.isEmpty() ? QString::number(status) : reason));
    } else {
        // No answer: try again after twice the interval, which stays as it is.
        startDevicePoll(2 * m_devicePollMs);
    }
}

int ConnectedAccounts::deviceSecondsLeft() const
{
    if (m_deviceExpiresMs == 0)
        return 0;
    qint64 const left = m_deviceExpiresMs - nowMs();
    return left >= 1000 ? int(qMin<qint64>(left / 1000, INT_MAX)) : 0;
}
