// The file share's sessions: start with the shared limit and the file
// opened, the peer connection with its "file" channel, the offer, answer and
// candidates, the deadlines and the idle rule, and the ends (stop, release,
// failure, destruction).
#include "deck/deckfileshare.h"

#include "deck/decknegotiation.h"
#include "gallery/galleryfile.h"
#include "gallery/gallerykinds.h"
#include "rtc/rtc.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>

#include <stdexcept>

namespace {

constexpr qint64 kAnswerMs = 20000;
constexpr qint64 kConnectMs = 30000;
constexpr int kIdleMs = 60000;

int idleLimit()
{
    bool ok = false;
    int const ms = qEnvironmentVariableIntValue("KORVEL_TEST_DECK_FILE_IDLE_MS", &ok);
    return ok && ms > 999 ? ms : kIdleMs;
}

QJsonObject fileMessage(char const* type)
{
    return {{QStringLiteral("t"), QString::fromLatin1(type)}, {QStringLiteral("kind"), QStringLiteral("file")}};
}

} // namespace

DeckFileShare::DeckFileShare(QObject* parent)
    : QObject(parent)
    , idleMs_(idleLimit())
{
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &DeckFileShare::tick);
}

DeckFileShare::~DeckFileShare()
{
    std::vector<quint64> ids;
    for (auto const& [id, peer] : sessions_)
        ids.push_back(id);
    for (quint64 id : ids)
        stop(id, "shutting down");
}

qint64 DeckFileShare::nowMs() const { return clockMs_ ? clockMs_() : QDateTime::currentMSecsSinceEpoch(); }

void DeckFileShare::send(quint64 clientId, QJsonObject const& message)
{
    if (sendToClient)
        sendToClient(clientId, message);
}

QString DeckFileShare::start(quint64 clientId, QString const& deviceName, QString const& path,
                             QJsonObject const& turn)
{
    stop(clientId, "restarted");
    int const n = int(sessions_.size()) + (otherSessions ? otherSessions() : 0);
    if (n >= 2)
        return QStringLiteral("busy");

    static std::uint64_t generation = 0;
    auto peer = std::make_shared<Peer>();
    peer->clientId = clientId;
    peer->name = deviceName;
    peer->path = path;
    peer->fileName = QFileInfo(path).fileName();
    peer->mime = gallery::contentType(peer->fileName);
    peer->gen = ++generation;
    peer->deadline = nowMs() + kAnswerMs;
    peer->clock = clockMs_;
    // Only a regular file that is no link: a capture replaced by a link
    // must not hand out whatever the link names.
    if (!gallery::openRegular(path, &peer->file)) {
        qWarning("deck: file share can't open %s", qUtf8Printable(peer->fileName));
        return QStringLiteral("unknown_id");
    }
    peer->size = peer->file.size();
    sessions_[clientId] = peer;

    try {
        setupPeer(peer, turn);
    } catch (std::exception const& e) {
        qWarning("deck: file share peer setup failed: %s", e.what());
        stop(clientId, "setup failed");
        return QStringLiteral("failed");
    }
    std::uint64_t const gen = peer->gen;
    peer->readerFailed = [this, clientId, gen] {
        post(clientId, gen, [](DeckFileShare* self, std::shared_ptr<Peer> const& s) {
            self->fail(s->clientId, "failed", "channel error");
        });
    };
    Peer* const session = peer.get();
    peer->reader = std::thread([session] { session->run(); });
    qInfo("deck: file share for %s: %s (%.1f MB)", qUtf8Printable(deviceName), qUtf8Printable(peer->fileName),
          double(peer->size) / 1048576.0);
    timer_.start();
    return {};
}

void DeckFileShare::post(quint64 clientId, std::uint64_t gen, Work work)
{
    QPointer<DeckFileShare> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard, clientId, gen, work = std::move(work)] {
            if (!guard)
                return;
            auto const it = guard->sessions_.find(clientId);
            if (it == guard->sessions_.end() || it->second->gen != gen)
                return;
            std::shared_ptr<Peer> const session = it->second;
            work(guard.data(), session);
        },
        Qt::QueuedConnection);
}

void DeckFileShare::setupPeer(std::shared_ptr<Peer> const& peer, QJsonObject const& turn)
{
    rtc::Configuration config;
    for (QJsonValue const& url : turn.value(QStringLiteral("urls")).toArray())
        config.iceUrls.push_back(url.toString().toStdString());
    config.username = turn.value(QStringLiteral("username")).toString().toStdString();
    config.credential = turn.value(QStringLiteral("credential")).toString().toStdString();
    QJsonArray const ice = deck::iceServers(turn);

    std::string error;
    peer->pc = rtc::PeerConnection::create(config, &error);
    if (!peer->pc)
        throw std::runtime_error(error);
    peer->dc = peer->pc->createDataChannel("file", &error);
    if (!peer->dc)
        throw std::runtime_error(error);
    peer->dc->setBufferedAmountLowThreshold(kLowWater);

    quint64 const id = peer->clientId;
    std::uint64_t const gen = peer->gen;
    std::weak_ptr<Peer> weak = peer;
    peer->dc->onOpen([this, weak, id, gen] {
        std::shared_ptr<Peer> p = weak.lock();
        if (!p)
            return;
        p->channelOpen();
        post(id, gen, [](DeckFileShare*, std::shared_ptr<Peer> const& s) {
            qInfo("deck: file share channel open for %s (max message %zu B)", qUtf8Printable(s->name),
                  s->maxMessage.load());
        });
    });
    peer->dc->onClosed([this, weak, id, gen] {
        std::shared_ptr<Peer> p = weak.lock();
        if (!p)
            return;
        {
            std::lock_guard lock(p->mutex);
            p->open = false;
        }
        post(id, gen, [](DeckFileShare* self, std::shared_ptr<Peer> const& s) {
            self->fail(s->clientId, "failed", "channel closed");
        });
    });
    peer->dc->onBufferedAmountLow([weak] {
        if (std::shared_ptr<Peer> p = weak.lock())
            p->bufferLow();
    });
    peer->dc->onText([weak](std::string text) {
        if (std::shared_ptr<Peer> p = weak.lock())
            p->request(text);
    });
    // What the phone sends as binary has no meaning here.
    peer->dc->onBinary([](std::vector<std::uint8_t>) {});

    peer->pc->onStateChange([this, id, gen](rtc::State state) {
        post(id, gen, [state](DeckFileShare* self, std::shared_ptr<Peer> const& s) {
            switch (state) {
            case rtc::State::Connected:
                if (!s->connected) {
                    s->connected = true;
                    qint64 expected = 0;
                    s->lastActivity.compare_exchange_strong(expected, self->nowMs());
                    qInfo("deck: file share connected %s (ICE + DTLS ok)", qUtf8Printable(s->name));
                }
                break;
            case rtc::State::Disconnected:
                qInfo("deck: file share %s disconnected (waiting for ICE to recover)", qUtf8Printable(s->name));
                break;
            case rtc::State::Failed:
                self->fail(s->clientId, "failed", "connection failed");
                break;
            case rtc::State::Closed:
                if (s->connected)
                    self->fail(s->clientId, "failed", "connection closed");
                break;
            default:
                break;
            }
        });
    });
    peer->pc->onLocalDescription([this, id, gen, ice](rtc::Description d) {
        QString const sdp = QString::fromStdString(d.sdp);
        post(id, gen, [sdp, ice](DeckFileShare* self, std::shared_ptr<Peer> const& s) {
            if (s->offerSent || !self->sendToClient)
                return;
            s->offerSent = true;
            QJsonObject offer = fileMessage("rtc-offer");
            offer.insert(QStringLiteral("sdp"), sdp);
            offer.insert(QStringLiteral("ice"), ice);
            self->send(s->clientId, offer);
        });
    });
    peer->pc->onLocalCandidate([this, id, gen](rtc::Candidate c) {
        post(id, gen, [c](DeckFileShare* self, std::shared_ptr<Peer> const& s) {
            if (!deck::sendableCandidate(c.candidate))
                return;
            QJsonObject cand = fileMessage("rtc-cand");
            cand.insert(QStringLiteral("c"), QString::fromStdString(c.candidate));
            cand.insert(QStringLiteral("mid"), QString::fromStdString(c.mid));
            self->send(s->clientId, cand);
        });
    });
    std::string const offerError = peer->pc->setLocalDescription();
    if (!offerError.empty())
        throw std::runtime_error(offerError);
}

void DeckFileShare::answer(quint64 clientId, QString const& sdp)
{
    auto const it = sessions_.find(clientId);
    if (it == sessions_.end() || it->second->answered || !it->second->pc)
        return;
    std::shared_ptr<Peer> const peer = it->second;
    std::string const error = deck::applyAnswer(*peer, sdp);
    if (!error.empty()) {
        qWarning("deck: file share answer from %s rejected: %s", qUtf8Printable(peer->name), error.c_str());
        fail(clientId, "failed", "bad answer");
        return;
    }
    peer->deadline = nowMs() + kConnectMs;
    qInfo("deck: file share answer from %s", qUtf8Printable(peer->name));
}

void DeckFileShare::candidate(quint64 clientId, QString const& candidate, QString const& mid)
{
    auto const it = sessions_.find(clientId);
    if (it == sessions_.end() || !it->second->pc || candidate.isEmpty())
        return;
    deck::takeCandidate(*it->second, candidate, mid);
}

void DeckFileShare::stop(quint64 clientId, char const* reason)
{
    auto const it = sessions_.find(clientId);
    if (it == sessions_.end())
        return;
    std::shared_ptr<Peer> const peer = it->second;
    sessions_.erase(it);
    {
        std::lock_guard lock(peer->mutex);
        peer->quit = true;
    }
    peer->wake.notify_all();
    // The channel and the connection close before the reader is joined: a
    // chunk can be stuck in the channel's send while the phone reads
    // nothing, and only the close lets it return. The reader sees `quit`
    // and ends without a report; it holds the channel until then.
    if (peer->dc) {
        peer->dc->onOpen({});
        peer->dc->onClosed({});
        peer->dc->onText({});
        peer->dc->onBinary({});
        peer->dc->onBufferedAmountLow({});
        peer->dc->close();
    }
    if (peer->pc) {
        peer->pc->onStateChange({});
        peer->pc->onLocalDescription({});
        peer->pc->onLocalCandidate({});
        peer->pc->close();
    }
    if (peer->reader.joinable())
        peer->reader.join();
    peer->dc.reset();
    peer->pc.reset();
    peer->file.close();
    qInfo("deck: file share stopped %s (%s) · %llu requests (%llu refused) · %.1f MB sent · file closed",
          qUtf8Printable(peer->name), reason, static_cast<unsigned long long>(peer->requests.load()),
          static_cast<unsigned long long>(peer->refused.load()), double(peer->bytesSent.load()) / 1048576.0);
    if (sessions_.empty())
        timer_.stop();
}

void DeckFileShare::fail(quint64 clientId, char const* code, char const* reason)
{
    if (sessions_.count(clientId)) {
        QJsonObject error = fileMessage("rtc-error");
        error.insert(QStringLiteral("code"), QString::fromLatin1(code));
        send(clientId, error);
    }
    stop(clientId, reason);
}

void DeckFileShare::release(QString const& path)
{
    std::vector<quint64> ids;
    for (auto const& [id, peer] : sessions_) {
        if (peer->path == path)
            ids.push_back(id);
    }
    for (quint64 id : ids) {
        send(id, fileMessage("rtc-stop"));
        stop(id, "file deleted");
    }
}

void DeckFileShare::tick()
{
    qint64 const now = nowMs();
    std::vector<std::pair<quint64, char const*>> late;
    std::vector<quint64> idle;
    for (auto const& [id, peer] : sessions_) {
        qint64 const last = peer->lastActivity;
        if (peer->connected) {
            if (last > 0 && now - last > idleMs_)
                idle.push_back(id);
        } else if (peer->deadline < now) {
            late.emplace_back(id, peer->answered ? "connect timeout" : "no answer");
        }
    }
    for (auto const& [id, reason] : late)
        fail(id, "failed", reason);
    for (quint64 id : idle) {
        send(id, fileMessage("rtc-stop"));
        stop(id, "idle");
    }
}
