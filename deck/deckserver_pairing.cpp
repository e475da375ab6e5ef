// DeckServer: the pairing window, the pairing URI and its QR picture, and
// the two messages a phone signs in with: "pair" (the first time, with the
// code of the window) and "auth" (every later time, with its device token).
// Both end in becomeAuthed, which derives the connection's session key.
#include "deck/deckserver.h"

#include "deck/deckchat.h"

#include "accounts/dasminsecrets.h"
#include "accounts/qrsvg.h"
#include "deck/deckprotocol.h"
#include "deck/deckrelay.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>

#include <cmath>

namespace {

constexpr int kPairingMs = 120000;
constexpr int kMaxWrongTries = 5;
constexpr int kMaxNameLength = 64;

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return bytes;
}

QByteArray hmac(QByteArray const& key, QByteArray const& data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

QByteArray peerText(DeckConnection const& conn) { return deck::printable(conn.peer()).toUtf8(); }


QString nowUtc() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

// The 16 bytes of a cnonce sent as base64url, or empty.
QByteArray cnonceOf(QJsonObject const& msg)
{
    QJsonValue const v = msg.value(QStringLiteral("cnonce"));
    QByteArray bytes;
    if (!v.isString() || !deck::b64urlDecode(v.toString(), &bytes) || bytes.size() != 16)
        return QByteArray();
    return bytes;
}

// The typed-code key from the credential store, or empty when none of 16
// bytes is stored there.
QByteArray typedCodeKey()
{
    QString text;
    QString error;
    DasminSecrets::Result const r = DasminSecrets::read(QString::fromLatin1(deck::kTypedCodeKeyTarget), &text, &error);
    QByteArray key;
    if (r == DasminSecrets::Failed)
        qWarning("deck: the typed-code key could not be read from the credential store (%s)", qUtf8Printable(error));
    else if (r == DasminSecrets::Ok && (!deck::b64urlDecode(text, &key) || key.size() != 16))
        key.clear();
    text.fill(QChar(0));
    return key;
}

} // namespace

namespace deck {

QString uriEncode(QString const& text) { return QString::fromLatin1(text.toUtf8().toPercentEncoding()); }

QString pairUri(QStringList const& hosts, int port, QString const& code, QString const& name, QString const& serverId,
                QString const& key)
{
    return QStringLiteral("korveldeck://pair?v=%1&h=%2&p=%3&c=%4&n=%5&s=%6&k=%7")
        .arg(kProtocol)
        .arg(hosts.join(QLatin1Char(',')))
        .arg(port)
        .arg(code, uriEncode(name), uriEncode(serverId), uriEncode(key));
}

QString cleanDeviceKind(QJsonValue const& value)
{
    static QStringList const kinds = {QStringLiteral("iphone"), QStringLiteral("ipad"),
                                      QStringLiteral("android-phone"), QStringLiteral("android-tablet")};
    QString const kind = value.toString();
    return value.isString() && kinds.contains(kind) ? kind : QString();
}

QString cleanAppVersion(QJsonValue const& value)
{
    // Anchored at the very end: a "$" alone would let a final newline in.
    static QRegularExpression const pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,4}(\\.[0-9]{1,4}){0,3}(\\+[0-9]{1,6})?")));
    if (!value.isString())
        return QString();
    QString const text = value.toString();
    return pattern.match(text).hasMatch() ? text : QString();
}

bool validDeviceId(QString const& id)
{
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (QChar const ch : id) {
        ushort const u = ch.unicode();
        bool const ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
                        || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace deck

bool DeckServer::pairing() const
{
    return !m_pairingCode.isEmpty() && !m_pairingLocked && QDateTime::currentMSecsSinceEpoch() < m_pairingExpiry;
}

int DeckServer::pairingSecondsLeft() const
{
    if (!pairing())
        return 0;
    qint64 const left = m_pairingExpiry - QDateTime::currentMSecsSinceEpoch();
    return int((left + 999) / 1000);
}

void DeckServer::startPairing()
{
    // Phones reach the PC on the local network or through the relay.
    if (!running() && m_relay->state() != DeckRelay::Connected)
        return;
    refreshAddresses();
    quint32 const r = QRandomGenerator::system()->generate();
    m_pairingCode = QStringLiteral("%1").arg((quint64(r) * 1000000u) >> 32, 6, 10, QLatin1Char('0'));
    m_wrongTries = 0;
    m_pairingExpiry = QDateTime::currentMSecsSinceEpoch() + kPairingMs;
    m_pairingLocked = false;
    m_pairingKey = randomBytes(16);
    m_pairingTimer.start();
    rebuildPairingUri();
    qInfo("deck: pairing started (2 min, %d address(es)%s)", int(m_addresses.size()),
          m_pairingRemote ? ", remote" : "");
    emit pairingTick();
}

void DeckServer::stopPairing()
{
    bool const wasOpen = !m_pairingCode.isEmpty() || !m_pairingUri.isEmpty();
    m_pairingCode.clear();
    m_pairingKey.fill('\0');
    m_pairingKey.clear();
    m_pairingUri.clear();
    m_pairingQr.clear();
    m_pairingRemote = false;
    m_pairingTimer.stop();
    if (wasOpen)
        emit pairingChanged();
    emit pairingTick();
}

void DeckServer::onPairingTick()
{
    if (pairing()) {
        emit pairingTick();
        return;
    }
    qInfo("deck: pairing code expired");
    stopPairing();
}

void DeckServer::rebuildPairingUri()
{
    // While the relay is connected the URI also names the relay route, so
    // the code can be scanned from anywhere.
    m_pairingRemote = m_relay->state() == DeckRelay::Connected;
    QString const relayAddress = m_pairingRemote ? relaySetting() : QString();
    QString const rid = m_pairingRemote ? relayId() : QString();
    m_pairingUri = deck::pairUri(m_addresses, m_port, m_pairingCode, machineName(), serverId(),
                                 deck::b64url(m_pairingKey));
    if (!rid.isEmpty() && !relayAddress.isEmpty())
        m_pairingUri += QStringLiteral("&r=%1&w=%2").arg(deck::uriEncode(rid), deck::uriEncode(relayAddress));
    m_pairingQr = korvel::qr::svgDataUrl(m_pairingUri);
    emit pairingChanged();
}

void DeckServer::handlePair(Client& c, QJsonObject const& msg)
{
    QString const deviceId = msg.value(QStringLiteral("device")).toString();
    if (!deck::validDeviceId(deviceId)) {
        sendError(c, "bad_request");
        return;
    }
    QByteArray const cnonce = cnonceOf(msg);
    if (cnonce.isEmpty()) {
        sendError(c, "bad_request");
        return;
    }
    bool const manual = msg.value(QStringLiteral("manual")).toBool(false);
    if (manual && c.conn->viaRelay()) {
        qInfo("deck: manual code through relay refused (scan required)");
        sendError(c, "scan_required");
        return;
    }
    QByteArray maskKey;
    if (manual) {
        // A typed code masks the token with a key every phone app holds, so
        // it is accepted only where the user stored that key on purpose.
        maskKey = typedCodeKey();
        if (maskKey.isEmpty()) {
            qInfo("deck: typed code refused (no typed-code key stored, scan required)");
            sendError(c, "scan_required");
            return;
        }
    } else {
        maskKey = m_pairingKey;
    }
    bool const wasOpen = pairing();
    QString const code = msg.value(QStringLiteral("code")).toString();

    bool locked = m_pairingLocked;
    if (!locked) {
        if (m_pairingCode.isEmpty() || QDateTime::currentMSecsSinceEpoch() >= m_pairingExpiry) {
            sendError(c, "expired");
            return;
        }
        QByteArray const want = m_pairingCode.toLatin1();
        QByteArray const got = code.toLatin1();
        if (!deck::sameBytes(want, got)) {
            ++m_wrongTries;
            if (m_wrongTries < kMaxWrongTries) {
                qInfo("deck: wrong pairing code from %s (%d/%d)", peerText(*c.conn).constData(), m_wrongTries,
                      kMaxWrongTries);
                sendError(c, "bad_code");
                return;
            }
            m_pairingLocked = true;
            m_pairingCode.clear();
            locked = true;
        }
    }
    if (locked) {
        if (wasOpen) {
            qWarning("deck: pairing code locked after %d wrong tries", kMaxWrongTries);
            m_pairingTimer.stop();
            m_pairingKey.fill('\0');
            m_pairingKey.clear();
            emit pairingChanged();
        }
        sendError(c, "locked");
        return;
    }

    // A code serves one pairing.
    m_pairingCode.clear();
    QString name = msg.value(QStringLiteral("deviceName")).toString().simplified();
    name = deck::cutUnits(name, kMaxNameLength);
    if (name.isEmpty())
        name = QStringLiteral("Phone");
    QByteArray const token = randomBytes(32);

    // The token first: a pairing whose token the store refuses leaves no
    // record behind, and the phone is told to start again.
    QString error;
    QString tokenText = deck::b64url(token);
    DasminSecrets::Result const stored = DasminSecrets::write(deck::deviceTokenTarget(deviceId), tokenText, &error);
    tokenText.fill(QChar(0));
    if (stored != DasminSecrets::Ok) {
        qWarning("deck: pairing of %s refused: the credential store did not take its token (%s)",
                 qUtf8Printable(deck::printable(name)), qUtf8Printable(error));
        stopPairing();
        sendError(c, "expired");
        return;
    }
    {
        QSettings s;
        s.beginGroup(QStringLiteral("deck/devices/") + deviceId);
        s.remove(QString()); // a device paired again starts from nothing
        QString const stamp = nowUtc();
        s.setValue(QStringLiteral("name"), name);
        QString const kind = deck::cleanDeviceKind(msg.value(QStringLiteral("kind")));
        if (!kind.isEmpty())
            s.setValue(QStringLiteral("kind"), kind);
        s.setValue(QStringLiteral("paired"), stamp);
        s.setValue(QStringLiteral("last_seen"), stamp);
        s.setValue(QStringLiteral("paired_by"), manual ? QStringLiteral("code") : QStringLiteral("qr"));
    }
    qInfo("deck: device paired %s (%s%s)", qUtf8Printable(deck::printable(name)), deck::viaName(*c.conn),
          manual ? ", typed code" : "");
    stopPairing();
    c.appVersion = deck::cleanAppVersion(msg.value(QStringLiteral("app")));

    QByteArray const mask = hmac(maskKey, deck::labelled(deck::kPairMaskLabel, c.nonce, cnonce));
    QByteArray tokenx(32, '\0');
    for (int i = 0; i < 32; ++i)
        tokenx[i] = char(token.at(i) ^ mask.at(i));
    QByteArray const proof = hmac(token, deck::labelled(deck::kServerProofLabel, c.nonce, cnonce));
    send(c, QJsonObject {{QStringLiteral("t"), QStringLiteral("paired")},
                         {QStringLiteral("tokenx"), deck::b64url(tokenx)},
                         {QStringLiteral("smac"), deck::b64url(proof)}});
    becomeAuthed(c, deviceId, name, token, cnonce);
}

void DeckServer::handleAuth(Client& c, QJsonObject const& msg)
{
    QString const deviceId = msg.value(QStringLiteral("device")).toString();
    QByteArray token;
    QString name;
    if (deck::validDeviceId(deviceId)) {
        QString text = storedToken(deviceId);
        if (!deck::b64urlDecode(text, &token))
            token.clear();
        text.fill(QChar(0));
        name = QSettings().value(QStringLiteral("deck/devices/%1/name").arg(deviceId)).toString();
    }
    QByteArray const nonce = c.nonce;
    c.nonce.clear();
    QByteArray const cnonce = cnonceOf(msg);
    QByteArray mac;
    QJsonValue const macValue = msg.value(QStringLiteral("mac"));
    if (!macValue.isString() || !deck::b64urlDecode(macValue.toString(), &mac) || mac.size() != 32)
        mac.clear();

    bool ok = token.size() == 32 && nonce.size() == 16 && !cnonce.isEmpty() && !mac.isEmpty();
    if (ok)
        ok = deck::sameBytes(mac, hmac(token, deck::labelled(deck::kAuthLabel, nonce, cnonce)));
    if (!ok) {
        qInfo("deck: auth failed from %s (unknown device or bad mac)", peerText(*c.conn).constData());
        sendError(c, "unknown_device");
        dropClient(c, 1008, QStringLiteral("unknown device"));
        return;
    }
    c.nonce = nonce;
    touchDevice(deviceId);
    QString const kind = deck::cleanDeviceKind(msg.value(QStringLiteral("kind")));
    if (!kind.isEmpty())
        QSettings().setValue(QStringLiteral("deck/devices/%1/kind").arg(deviceId), kind);
    c.appVersion = deck::cleanAppVersion(msg.value(QStringLiteral("app")));
    QByteArray const proof = hmac(token, deck::labelled(deck::kServerProofLabel, nonce, cnonce));
    send(c, QJsonObject {{QStringLiteral("t"), QStringLiteral("authed")}, {QStringLiteral("smac"), deck::b64url(proof)}});
    becomeAuthed(c, deviceId, name, token, cnonce);
}

void DeckServer::becomeAuthed(Client& c, QString const& deviceId, QString const& deviceName, QByteArray const& token,
                              QByteArray const& cnonce)
{
    c.session.key = hmac(token, deck::labelled(deck::kSessionLabel, c.nonce, cnonce));
    c.session.sendSeq = 0;
    c.session.recvSeq = 0;
    c.nonce.clear();
    c.authed = true;
    c.deviceId = deviceId;
    c.deviceName = deviceName;
    qInfo("deck: client authed %s (%s)", qUtf8Printable(deck::printable(deviceName)), deck::viaName(*c.conn));

    sendInitialPushes(c);
    emit devicesChanged();
}
