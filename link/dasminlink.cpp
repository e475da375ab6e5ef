// DasminLink: the object, its start and stop, the room mode and the poster.
#include "link/dasminlink.h"

#include "capture/dasminrecorder.h"
#include "link/dasminlink_p.h"
#include "link/linkendpoint.h"
#include "link/linkkey.h"
#include "link/linkvideotap.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QUdpSocket>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <utility>

QLoggingCategory const& dasminLink()
{
    static QLoggingCategory const category("dasmin.link", QtInfoMsg);
    return category;
}

namespace dasminlink {

QByteArray compact(QJsonObject const& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString logText(QString const& text)
{
    QString out;
    QString const cut = text.left(200);
    out.reserve(cut.size());
    for (QChar const c : cut) {
        ushort const u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace dasminlink

qint64 LinkClock::steadyMs() const
{
    return qint64(steadyUs() / 1000);
}

std::int64_t LinkClock::steadyUs() const
{
    if (std::int64_t const fixed = steadyFixedUs.load())
        return fixed;
    std::int64_t const us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
    return us + steadyShiftMs.load() * 1000;
}

qint64 LinkClock::wallMs() const
{
    return QDateTime::currentMSecsSinceEpoch() + wallShiftMs.load();
}

LinkPoster::LinkPoster(DasminLink* link)
    : m_gate(link->d->gate), m_generation(link->d->generation.load())
{
}

void LinkPoster::post(std::function<void(DasminLink*)> handler) const
{
    std::shared_ptr<LinkPostGate> const gate = m_gate.lock();
    if (!gate)
        return;
    std::lock_guard lock(gate->mutex);
    DasminLink* const link = gate->link;
    if (!link)
        return;
    std::uint64_t const generation = m_generation;
    QMetaObject::invokeMethod(
        link,
        [link, generation, handler = std::move(handler)] {
            if (link->d->generation.load() == generation)
                handler(link);
        },
        Qt::QueuedConnection);
}

bool LinkPoster::now(std::function<void(DasminLink*)> const& handler) const
{
    std::shared_ptr<LinkPostGate> const gate = m_gate.lock();
    if (!gate)
        return false;
    std::lock_guard lock(gate->mutex);
    DasminLink* const link = gate->link;
    if (!link || link->d->generation.load() != m_generation)
        return false;
    handler(link);
    return true;
}

DasminLink::DasminLink(QObject* parent, DasminRecorder* recorder,
                       std::function<bool(DasminRecConfig*, QString*)> recConfig)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->recorder = recorder;
    d->recConfig = std::move(recConfig);
    d->gate->link = this;

    d->devBar = !qEnvironmentVariableIsEmpty("DASMIN_LINK_DEV");
    d->netFlap = qEnvironmentVariableIsSet("KORVEL_TEST_NET_FLAP");

    bool ok = false;
    int const kbps = qEnvironmentVariable("DASMIN_LINK_KBPS").toInt(&ok);
    if (ok && kbps >= 1000 && kbps <= 50000)
        d->kbps = kbps;

    if (!qEnvironmentVariableIsEmpty("DASMIN_LINK_SIGNAL"))
        d->signalUrl = QString::fromUtf8(qgetenv("DASMIN_LINK_SIGNAL")).trimmed();
    else
        d->signalUrl = QString::fromLatin1(dasminlink::kHostEndpoint);

    reloadHostKey();

    QSettings settings;
    d->starred = settings.value(QStringLiteral("dasmin/link_starred")).toMap();
    QString const mode = settings.value(QStringLiteral("dasmin/link_mode")).toString();
    if (mode == QLatin1String("stage") || mode == QLatin1String("both"))
        d->mode = mode;

    d->reconnectTimer.setInterval(3000);
    d->reconnectTimer.setSingleShot(true);
    connect(&d->reconnectTimer, &QTimer::timeout, this, &DasminLink::connectSignal);
    d->padTimer.setInterval(100);
    connect(&d->padTimer, &QTimer::timeout, this, &DasminLink::pollPad);
    d->rumbleTimer.setInterval(50);
    connect(&d->rumbleTimer, &QTimer::timeout, this, &DasminLink::forwardRumble);
    d->stageRetryTimer.setInterval(3000);
    d->stageRetryTimer.setSingleShot(true);
    connect(&d->stageRetryTimer, &QTimer::timeout, this, &DasminLink::onStageRetry);
    d->nam = new QNetworkAccessManager(this);
    d->netTimer.setInterval(1000);
    connect(&d->netTimer, &QTimer::timeout, this, &DasminLink::updateNet);
    d->levelsTimer.setInterval(66);
    connect(&d->levelsTimer, &QTimer::timeout, this, &DasminLink::updateLevels);
    d->speakingTimer.setInterval(200);
    connect(&d->speakingTimer, &QTimer::timeout, this, &DasminLink::updateSpeaking);
    d->viewReqTimer.setSingleShot(true);
    connect(&d->viewReqTimer, &QTimer::timeout, this, [this] {
        d->viewReqId.clear();
        emit changed();
    });

    // The WebRTC library (GStreamer with its plugin registry) starts on a
    // thread of its own: most of a second with a fresh registry, which the
    // program's start does not wait for. Its DTLS certificate is made once
    // the Link is switched on (start).
    // A connection asked for meanwhile waits for that start (rtc::init).
    d->webRtcStart = std::thread([] {
        QElapsedTimer clock;
        clock.start();
        std::string error;
        if (!rtc::init(&error))
            qCWarning(dasminLink()).noquote() << "WebRTC unavailable:" << QString::fromStdString(error);
        else
            qCDebug(dasminLink()).noquote() << "WebRTC library started in" << clock.elapsed() << "ms";
    });

    QString line = QStringLiteral("Link ready, signaling ") + dasminlink::logText(d->signalUrl);
    if (d->hostKey.isEmpty())
        line += QStringLiteral(" (no host key)");
    else if (d->betaKey)
        line += QStringLiteral(" (beta key)");
    if (d->devBar)
        line += QStringLiteral(" · DEV (timestamp bar)");
    qCInfo(dasminLink()).noquote() << line;
}

DasminLink::~DasminLink()
{
    // The library's start, if still under way, ends first: nothing of it is
    // left half made behind the Link.
    if (d->webRtcStart.joinable())
        d->webRtcStart.join();
    stop();
    // Taps made while the Link was off (the view hook's tiers) leave the
    // recorder too: their delivery reaches into this object.
    dropPeers();
    dropUnusedTaps();
    if (d->ws)
        d->ws->disconnect(this);
    {
        std::lock_guard lock(d->gate->mutex);
        d->gate->link = nullptr;
    }
    rtc::cleanup(2000);
    d.reset();
}

bool DasminLink::available() const { return !d->hostKey.isEmpty(); }
bool DasminLink::active() const { return d->active; }
QString DasminLink::state() const { return d->state; }
QString DasminLink::room() const { return d->room; }
QString DasminLink::inviteUrl() const { return d->inviteUrl; }
QString DasminLink::inviteQr() const { return d->inviteQr; }
bool DasminLink::viewRequest() const { return !d->viewReqId.isEmpty(); }
QString DasminLink::mode() const { return d->mode; }
int DasminLink::stageMax() const { return d->stageMax; }

int DasminLink::friendCount() const
{
    std::lock_guard lock(d->peersMutex);
    int n = 0;
    for (auto const& [id, peer] : d->peers) {
        if (!peer->staff)
            ++n;
    }
    return n;
}

int DasminLink::stageViewers() const
{
    std::lock_guard lock(d->peersMutex);
    int n = 0;
    for (auto const& [id, peer] : d->peers) {
        if (peer->stage)
            ++n;
    }
    return n;
}

void DasminLink::setState(QString const& state)
{
    if (state == d->state)
        return;
    d->state = state;
    emit changed();
}

void DasminLink::toggle()
{
    if (d->active)
        stop();
    else
        start();
}

void DasminLink::setSession(StreamSession* session)
{
    if (session) {
        d->session = session;
        return;
    }
    d->session.clear();
    stop();
}

void DasminLink::start()
{
    if (d->active)
        return;
    QString const couldNot = tr("Couldn't start Link");
    if (d->hostKey.isEmpty()) {
        emit toast(QStringLiteral("error"), tr("Link isn't set up"), tr("This PC has no Link host key yet."));
        return;
    }
    if (!d->session) {
        emit toast(QStringLiteral("error"), couldNot, tr("Start a stream first."));
        return;
    }
    // The key travels in the first message: never in clear text to another
    // machine.
    if (!linkkey::keyMayTravelTo(d->signalUrl)) {
        qCWarning(dasminLink()).noquote() << "signaling address refused:" << dasminlink::logText(d->signalUrl);
        emit toast(QStringLiteral("error"), couldNot, tr("The Link server address must start with wss://."));
        return;
    }
    if (!d->recConfig) {
        emit toast(QStringLiteral("error"), couldNot, tr("Start a stream first."));
        return;
    }
    DasminRecConfig config;
    QString error;
    if (!d->recConfig(&config, &error)) {
        emit toast(QStringLiteral("error"), couldNot, error.isEmpty() ? tr("Start a stream first.") : error);
        return;
    }

    d->active = true;
    d->generation.fetch_add(1);
    // Friends connect from now on: their first offer finds the certificate made.
    rtc::preload();
    d->copyInviteOnRoom = true;
    setState(QStringLiteral("connecting"));
    // This PC plays the friends' voices through the session bridge.
    StreamSession::DasminSetAudioMixer(dasminlink::mixVoices, &d->voice);
    // The game's vibration reaches the holders.
    StreamSession::DasminSetRumbleSink(&DasminLink::rumbleSink, d.get());
    d->rumbleSent = false;
    d->padTimer.start();
    d->rumbleTimer.start();
    d->netLastUs = 0;
    d->netTicks = 0;
    d->netStartUs = d->clock.steadyUs();
    d->netHistory.clear();
    d->netTierBytes.clear();
    d->netTierFrames.clear();
    d->netTierDropped.clear();
    d->netTimer.start();
    d->levelsTimer.start();
    d->speakingTimer.start();

    connectSignal();

    d->lanIp = findLanAddress();
    if (d->lanIp.isEmpty())
        qCInfo(dasminLink()).noquote() << "Link on (LAN ip unknown)";
    else
        qCInfo(dasminLink()).noquote() << "Link on LAN" << d->lanIp;
    emit changed();
}

QString DasminLink::findLanAddress() const
{
    QUdpSocket probe;
    probe.connectToHost(QHostAddress(QStringLiteral("1.1.1.1")), 53);
    if (!probe.waitForConnected(300))
        return QString();
    QHostAddress const local = probe.localAddress();
    if (local.protocol() != QAbstractSocket::IPv4Protocol || local.isLoopback())
        return QString();
    return local.toString();
}

void DasminLink::stop()
{
    if (!d->active)
        return;
    d->active = false;
    d->generation.fetch_add(1);
    d->reconnectTimer.stop();
    d->viewReqTimer.stop();
    d->viewReqId.clear();
    d->staffAllowUntilMs = 0;
    d->padTimer.stop();
    d->rumbleTimer.stop();
    d->netTimer.stop();
    d->levelsTimer.stop();
    d->speakingTimer.stop();
    // Once the setter returns the sink runs no more.
    StreamSession::DasminSetRumbleSink(nullptr, nullptr);
    releaseController(false);
    d->rejoinIdent.clear();
    d->pendingControlPeer.clear();
    d->pendingCoHolder = false;
    stopStage();
    dropPeers();
    d->camStore->forgetAll();
    dropUnusedTaps();
    // Once the setter returns the mixer runs no more, so the voices can go.
    StreamSession::DasminSetAudioMixer(nullptr, nullptr);
    d->voice.stop();
    if (d->ws)
        d->ws->close(QWebSocketProtocol::CloseCodeNormal, QString());
    setInvite(QString(), QString());
    d->net.clear();
    emit netChanged();
    d->levels.clear();
    d->cams.clear();
    emit camsChanged();
    setState(QStringLiteral("off"));
    qCInfo(dasminLink()).noquote() << "Link off";
    emit changed();
}

void DasminLink::dropPeers()
{
    std::map<QString, std::shared_ptr<Peer>> moved;
    {
        std::lock_guard lock(d->peersMutex);
        moved.swap(d->peers);
    }
    for (auto const& [id, peer] : moved) {
        if (peer->pc)
            peer->pc->close();
    }
}

void DasminLink::setMode(QString const& mode)
{
    if (mode != QLatin1String("direct") && mode != QLatin1String("stage") && mode != QLatin1String("both"))
        return;
    if (mode == d->mode)
        return;
    d->mode = mode;
    QSettings().setValue(QStringLiteral("dasmin/link_mode"), mode);
    qCInfo(dasminLink()).noquote() << "room type" << mode;
    if (d->active && d->state == QLatin1String("ready"))
        sendSignal(QJsonObject {{QStringLiteral("type"), QStringLiteral("mode")}, {QStringLiteral("mode"), mode}});
    emit changed();
}
