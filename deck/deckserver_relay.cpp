// DeckServer: the relay's side of the server. The relay's channels become
// clients like LAN phones; the server keeps the relay's settings (the
// address, the user's remote switch, the relay secret in the credential
// store and the relay id made from it), runs the relay while the Deck is on
// and remote is set, and reports the phones it carries to the service every
// five seconds.
#include "deck/deckserver.h"

#include "accounts/dasminsecrets.h"
#include "accounts/targetnames.h"
#include "app/version.h"
#include "deck/deckprotocol.h"
#include "deck/deckrelay.h"
#include "deck/deckrtc.h"
#include "link/linkendpoint.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QSettings>

namespace {

constexpr int kSecretBytes = 32;
constexpr int kRelayIdBytes = 16;

// One phone through the relay: one channel of the relay's connection. The
// relay protocol carries no close code or reason.
class RelayConnection final : public DeckConnection {
public:
    RelayConnection(DeckRelay* relay, int channel) : m_relay(relay), m_channel(channel) {}
    void send(QString const& text) override
    {
        if (m_relay)
            m_relay->send(m_channel, text);
    }
    void close(int, QString const&) override
    {
        if (m_relay)
            m_relay->closeChannel(m_channel);
    }
    bool viaRelay() const override { return true; }
    QString peer() const override { return QStringLiteral("relay#%1").arg(m_channel); }

private:
    QPointer<DeckRelay> m_relay;
    int m_channel;
};

// The 32 bytes of a relay secret's text form, or empty when it is none.
QByteArray secretBytes(QString const& text)
{
    QByteArray bytes;
    if (text.isEmpty() || !deck::b64urlDecode(text, &bytes) || bytes.size() != kSecretBytes)
        return QByteArray();
    return bytes;
}

QString newSecret()
{
    QByteArray bytes(kSecretBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    QString const text = deck::b64url(bytes);
    bytes.fill('\0');
    return text;
}

} // namespace

namespace deck {

QString relaySecretTarget()
{
    QString target = QStringLiteral("KORVEL/deck/");
    QString const profile = korvel::secrets::profileName();
    if (!profile.isEmpty())
        target += korvel::secrets::safePart(profile) + QLatin1Char('/');
    return target + QStringLiteral("relay-secret");
}

QString relayIdOf(QString const& secret)
{
    QByteArray bytes = secretBytes(secret);
    if (bytes.isEmpty())
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(kRelayIdLabel, int(sizeof(kRelayIdLabel) - 1)));
    hash.addData(bytes);
    bytes.fill('\0');
    return b64url(hash.result().left(kRelayIdBytes));
}

} // namespace deck

QString DeckServer::relaySetting() const
{
    QString const env = qEnvironmentVariable("KORVEL_DECK_RELAY").trimmed();
    if (!env.isEmpty())
        return env;
    QString const setting = QSettings().value(QStringLiteral("deck/relay")).toString().trimmed();
    if (!setting.isEmpty())
        return setting;
    return QString::fromLatin1(dasminlink::kServiceHost);
}

QString DeckServer::remoteHost() const
{
    QString const started = m_relay->host();
    if (!started.isEmpty())
        return started;
    QString const origin = deck::relayOrigin(relaySetting());
    qsizetype const scheme = origin.indexOf(QLatin1String("://"));
    return scheme < 0 ? origin : origin.mid(scheme + 3);
}

QString DeckServer::relaySecret()
{
    QSettings s;
    s.remove(QStringLiteral("deck/relay_id"));
    QString const legacyKey = QStringLiteral("deck/relay_secret");
    QString const target = deck::relaySecretTarget();

    QString stored;
    QString error;
    DasminSecrets::Result const read = DasminSecrets::read(target, &stored, &error);
    if (read == DasminSecrets::Ok && !secretBytes(stored).isEmpty())
        return stored;
    if (read == DasminSecrets::Failed)
        qWarning("deck: the credential store could not be read for the relay secret (%s)", qUtf8Printable(error));

    auto const keepForRun = [&](QString const& secret) {
        if (!m_relaySecretWarned) {
            m_relaySecretWarned = true;
            qWarning("deck: the relay secret could not be stored in the credential store (%s) — "
                     "it is kept for this run only",
                     qUtf8Printable(error));
        }
        m_runRelaySecret = secret;
        return secret;
    };

    // One this run could not store before stays the one until the end.
    if (!m_runRelaySecret.isEmpty()) {
        if (DasminSecrets::write(target, m_runRelaySecret, &error) != DasminSecrets::Ok)
            return keepForRun(m_runRelaySecret);
        QString const secret = m_runRelaySecret;
        m_runRelaySecret.clear();
        return secret;
    }

    // What an earlier version kept in the settings is taken over once; it
    // stays there while the store refuses it, so nothing is lost.
    if (read != DasminSecrets::Ok) {
        QString const legacy = s.value(legacyKey).toString();
        if (!secretBytes(legacy).isEmpty()) {
            if (DasminSecrets::write(target, legacy, &error) == DasminSecrets::Ok)
                s.remove(legacyKey);
            return legacy;
        }
    }

    QString const fresh = newSecret();
    s.remove(legacyKey);
    if (DasminSecrets::write(target, fresh, &error) != DasminSecrets::Ok)
        return keepForRun(fresh);
    return fresh;
}

QString DeckServer::relayId() { return deck::relayIdOf(relaySecret()); }

void DeckServer::updateRelay()
{
    if (m_enabled && m_remote) {
        if (m_relay->state() == DeckRelay::Off) {
            QString const secret = relaySecret();
            m_relay->start(deck::relayOrigin(relaySetting()), secret, deck::relayIdOf(secret));
        }
        return;
    }
    if (m_relay->state() != DeckRelay::Off)
        m_relay->stop();
}

void DeckServer::retryRemote()
{
    if (!m_enabled || !m_remote)
        return;
    m_relay->stop();
    updateRelay();
}

void DeckServer::setRemote(bool on)
{
    if (on == m_remote)
        return;
    m_remote = on;
    QSettings().setValue(QStringLiteral("deck/remote"), on);
    qInfo("deck: remote %s", on ? "on" : "off");
    updateRelay();
    emit remoteChanged();
}

QString DeckServer::remoteState() const
{
    switch (m_relay->state()) {
    case DeckRelay::NoKey:
        return QStringLiteral("no_key");
    case DeckRelay::Connecting:
        return QStringLiteral("connecting");
    case DeckRelay::Connected:
        return QStringLiteral("connected");
    case DeckRelay::Replaced:
        return QStringLiteral("replaced");
    case DeckRelay::Off:
        break;
    }
    return QStringLiteral("off");
}

QString DeckServer::remoteReason() const
{
    return m_relay->state() == DeckRelay::Connecting ? m_relay->stateText() : QString();
}

DeckServer::Client* DeckServer::findChannel(int channel) const
{
    for (auto const& c : m_clients) {
        if (c->channel == channel)
            return c.get();
    }
    return nullptr;
}

void DeckServer::onRelayChannelOpened(int channel)
{
    if (!m_enabled)
        return;
    if (int(m_clients.size()) >= kMaxClients) {
        m_relay->closeChannel(channel);
        return;
    }
    Client* const c = addClient(std::make_unique<RelayConnection>(m_relay.get(), channel));
    c->channel = channel;
}

void DeckServer::onRelayChannelMessage(int channel, QString const& text)
{
    Client* const c = findChannel(channel);
    if (!c)
        return;
    if (text.size() > kMaxMessage) {
        if (!c->closing) {
            qWarning("deck: message too big from relay#%d — closed", channel);
            dropClient(*c, 1009, QStringLiteral("message too big"));
        }
        return;
    }
    onText(c->id, text);
}

void DeckServer::onRelayChannelClosed(int channel)
{
    if (Client* const c = findChannel(channel))
        removeClient(c->id);
}

void DeckServer::onRelayAllChannelsClosed()
{
    std::vector<quint64> ids;
    for (auto const& c : m_clients) {
        if (c->channel >= 0)
            ids.push_back(c->id);
    }
    for (quint64 const id : ids)
        removeClient(id);
}

void DeckServer::sendRelayInfo()
{
    if (!m_relay->ready())
        return;
    QSettings s;
    QJsonArray phones;
    for (auto const& c : m_clients) {
        if (c->channel < 0 || !c->authed || c->closing)
            continue;
        QJsonValue const kind = s.value(QStringLiteral("deck/devices/%1/kind").arg(c->deviceId)).toString();
        phones.append(QJsonObject {{QStringLiteral("c"), c->channel},
                                   {QStringLiteral("kind"), deck::cleanDeviceKind(kind)},
                                   {QStringLiteral("app"), c->appVersion},
                                   {QStringLiteral("preview"), m_rtc ? m_rtc->active(c->id) : false}});
    }
    m_relay->sendInfo(QJsonObject {{QStringLiteral("ver"), QString::fromLatin1(korvel::kVersion)},
                                   {QStringLiteral("phones"), phones}});
}
