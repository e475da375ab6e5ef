// DeckServer: the signalling of the phone's WebRTC sessions, carried over
// its sealed connection and routed by "kind" to the preview, the file
// share and the phone camera, screen and microphone sessions. Whatever a
// phone sends here is checked before a session object sees it; malformed
// signalling is dropped without an answer.
#include "deck/deckserver.h"

#include "deck/deckgallery.h"
#include "deck/deckrelay.h"
#include "deck/deckrtc.h"

namespace {

QJsonObject rtcError(QString const& kind, QString const& code)
{
    QJsonObject o {{QStringLiteral("t"), QStringLiteral("rtc-error")}, {QStringLiteral("code"), code}};
    if (!kind.isEmpty())
        o.insert(QStringLiteral("kind"), kind);
    return o;
}

// The answer, candidate and stop messages, the same for every kind.
template <typename Session>
void negotiate(Session* session, quint64 id, QString const& type, QJsonObject const& msg)
{
    if (!session)
        return;
    if (type == QLatin1String("rtc-answer")) {
        QJsonValue const sdp = msg.value(QStringLiteral("sdp"));
        if (deck::validSdp(sdp))
            session->answer(id, sdp.toString());
    } else if (type == QLatin1String("rtc-cand")) {
        QJsonValue const c = msg.value(QStringLiteral("c"));
        QJsonValue const mid = msg.value(QStringLiteral("mid"));
        if (deck::validCandidate(c, mid))
            session->candidate(id, c.toString(), mid.toString());
    } else if (type == QLatin1String("rtc-stop")) {
        session->stop(id, "phone stopped");
    }
}

} // namespace

QJsonObject DeckServer::turn() const { return m_relay->turn(); }

void DeckServer::stopSessions(quint64 id, char const* reason)
{
    if (m_rtc)
        m_rtc->stop(id, reason);
    if (m_fileRtc)
        m_fileRtc->stop(id, reason);
    for (DeckCamRtc* const cam : {m_camRtc, m_screenRtc, m_voiceRtc}) {
        if (cam)
            cam->stop(id, reason);
    }
}

void DeckServer::handleRtc(Client& c, QString const& type, QJsonObject const& msg)
{
    QJsonValue const kind = msg.value(QStringLiteral("kind"));
    if (kind.isUndefined() || kind.isNull() || kind == QJsonValue(QStringLiteral("preview"))) {
        if (type == QLatin1String("rtc-start")) {
            deck::RtcQuality quality;
            if (!deck::rtcQuality(msg.value(QStringLiteral("q")), &quality))
                return;
            if (!m_rtc) {
                send(c, rtcError(QString(), QStringLiteral("unavailable")));
                return;
            }
            QJsonObject const t = turn();
            QString const error = m_rtc->start(c.id, c.deviceName, quality, t);
            qInfo("deck: preview start from %s (%s, %s%s) → %s", qUtf8Printable(deck::printable(c.deviceName)),
                  qUtf8Printable(quality.name), deck::viaName(*c.conn), t.isEmpty() ? ", no TURN" : ", TURN",
                  error.isEmpty() ? "offer" : qUtf8Printable(error));
            if (!error.isEmpty())
                send(c, rtcError(QString(), error));
            return;
        }
        negotiate(m_rtc, c.id, type, msg);
    } else if (kind == QJsonValue(QStringLiteral("file"))) {
        handleFileRtc(c, type, msg);
    } else if (kind == QJsonValue(QStringLiteral("cam"))) {
        handleCamRtc(c, type, msg, m_camRtc, QStringLiteral("cam"));
    } else if (kind == QJsonValue(QStringLiteral("screen"))) {
        quint64 const id = c.id;
        handleCamRtc(c, type, msg, m_screenRtc, QStringLiteral("screen"));
        // The microphone goes with the screen it was granted for.
        if (type == QLatin1String("rtc-stop") && m_voiceRtc)
            m_voiceRtc->stop(id, "screen stopped");
    } else if (kind == QJsonValue(QStringLiteral("voice"))) {
        handleCamRtc(c, type, msg, m_voiceRtc, QStringLiteral("voice"));
    }
}

void DeckServer::handleFileRtc(Client& c, QString const& type, QJsonObject const& msg)
{
    if (type != QLatin1String("rtc-start")) {
        negotiate(m_fileRtc, c.id, type, msg);
        return;
    }
    QJsonValue const file = msg.value(QStringLiteral("file"));
    if (!file.isString() || file.toString().size() > 64)
        return;
    QString const kind = QStringLiteral("file");
    if (!m_fileRtc || !m_gallery) {
        send(c, rtcError(kind, QStringLiteral("unavailable")));
        return;
    }
    QString const device = deck::printable(c.deviceName);
    QString const path = m_gallery->filePath(file.toString());
    if (path.isEmpty()) {
        qInfo("deck: file share start from %s (%s) → unknown_id", qUtf8Printable(device), deck::viaName(*c.conn));
        send(c, rtcError(kind, QStringLiteral("unknown_id")));
        return;
    }
    QJsonObject const t = turn();
    QString const error = m_fileRtc->start(c.id, c.deviceName, path, t);
    qInfo("deck: file share start from %s (%s%s) → %s", qUtf8Printable(device), deck::viaName(*c.conn),
          t.isEmpty() ? ", no TURN" : ", TURN", error.isEmpty() ? "offer" : qUtf8Printable(error));
    if (!error.isEmpty())
        send(c, rtcError(kind, error));
}

void DeckServer::handleCamRtc(Client& c, QString const& type, QJsonObject const& msg, DeckCamRtc* session,
                              QString const& kind)
{
    if (type != QLatin1String("rtc-start")) {
        negotiate(session, c.id, type, msg);
        return;
    }
    bool const voice = kind == QLatin1String("voice");
    deck::CamQuality quality;
    if (voice)
        quality = deck::voiceQuality();
    else if (!deck::camQuality(msg.value(QStringLiteral("q")), &quality))
        return;
    QJsonValue const micValue = msg.value(QStringLiteral("mic"));
    bool const mic = voice || !micValue.isBool() || micValue.toBool();
    if (!session) {
        send(c, rtcError(kind, QStringLiteral("unavailable")));
        return;
    }
    if (voice && !(m_screenRtc && m_screenRtc->busyClient() == c.id)) {
        send(c, rtcError(kind, QStringLiteral("no_screen")));
        return;
    }
    quint64 const holder = session->busyClient();
    if (holder != 0 && holder != c.id) {
        Client const* const other = findClient(holder);
        if (!other) {
            qInfo("deck: phone %s slot held by %s → handing to the new connection", qUtf8Printable(kind),
                  "a vanished client");
            session->stop(holder, "client vanished");
        } else if (other->deviceId == c.deviceId) {
            qInfo("deck: phone %s slot held by %s → handing to the new connection", qUtf8Printable(kind),
                  "the same phone");
            session->stop(holder, "replaced by the same phone");
        }
        // Another phone keeps its session; start answers "busy".
    }
    QJsonObject const t = turn();
    QString const error = session->start(c.id, c.deviceName, quality, mic, t);
    char const* const label = kind == QLatin1String("cam") ? "mic" : kind == QLatin1String("screen") ? "game sound"
                                                                                                      : "voice";
    qInfo("deck: phone %s start from %s #%llu (%s, %s %s, %s%s) → %s", qUtf8Printable(kind),
          qUtf8Printable(deck::printable(c.deviceName)), static_cast<unsigned long long>(c.id),
          qUtf8Printable(quality.name), label, mic ? "on" : "off", deck::viaName(*c.conn), t.isEmpty() ? ", no TURN" : ", TURN",
          error.isEmpty() ? "offer" : qUtf8Printable(error));
    if (!error.isEmpty())
        send(c, rtcError(kind, error));
}
