// Going live: the account preparation, the checks of every enabled
// destination, the rendition plan (destinations that want the same encode
// share one, at most three), the encoders and outputs with their threads,
// the taps on the recorders, and the shutdown of a stream when Go Live goes.
//
// Stream keys stay in StreamKey buffers until they are written into the
// outputs' addresses; neither is logged or shown.
#include "live/dasminlive_session.h"

#include "accounts/dasminsecrets.h"
#include "live/dasminlive_recorders.h"
#include "platform/credential_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <map>
#include <tuple>

Q_DECLARE_LOGGING_CATEGORY(lcLive)

using DasminLiveInternal::Rendition;
using DasminLiveInternal::Sink;
using DasminLiveInternal::StreamKey;

namespace DasminLiveInternal {

namespace {

bool asciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

} // namespace

void StreamKey::takeFrom(QString& text)
{
    clear();
    const QByteArray utf8 = text.toUtf8();
    bytes_.assign(utf8.constData(), size_t(utf8.size()));
    korvel::platform::wipe_bytes(const_cast<char*>(utf8.constData()), size_t(utf8.size()));
    if (!text.isEmpty()) {
        QChar* d = text.data();
        std::fill(d, d + text.size(), QChar());
    }
    text.clear();
}

std::string_view StreamKey::trimmed() const
{
    std::string_view v(bytes_);
    while (!v.empty() && asciiSpace(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && asciiSpace(v.back()))
        v.remove_suffix(1);
    return v;
}

void StreamKey::clear() { korvel::platform::wipe(bytes_); }

QByteArray sinkUrl(const QString& server, const StreamKey& key)
{
    QString base = server.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QByteArray head = base.toUtf8();
    const std::string_view k = key.trimmed();
    // One allocation of the final size, so no copy of the key is left in a
    // buffer given back while the address grows.
    QByteArray url(head.size() + 1 + qsizetype(k.size()), Qt::Uninitialized);
    char* d = url.data();
    std::copy(head.begin(), head.end(), d);
    d[head.size()] = '/';
    std::copy(k.begin(), k.end(), d + head.size() + 1);
    return url;
}

QString serverDisplayText(const QString& server)
{
    const QUrl url(server.trimmed(), QUrl::TolerantMode);
    const QString host = url.host(QUrl::FullyDecoded);
    if (!url.isValid() || host.isEmpty())
        return QStringLiteral("(invalid server)");
    const QString port = url.port() > 0 ? QStringLiteral(":%1").arg(url.port()) : QString();
    return QStringLiteral("%1://%2%3").arg(url.scheme(), host, port);
}

bool rtmpScheme(const QString& server)
{
    const QString scheme = QUrl(server.trimmed(), QUrl::TolerantMode).scheme().toLower();
    return scheme == QLatin1String("rtmp") || scheme == QLatin1String("rtmps");
}

QString platformLabel(const QString& platform)
{
    const PlatformDef* def = platformDef(platform);
    return def ? QCoreApplication::translate("DasminGoLive", def->name) : platform;
}

} // namespace DasminLiveInternal

void DasminGoLive::Active::stopThreads()
{
    stopping = true;
    for (const auto& r : renditions)
        r->stop();
    for (const Dest& d : dests)
        d.sink->requestStop();
    for (const Dest& d : dests)
        d.sink->join();
}

namespace {

// One accepted destination while start runs.
struct Pick {
    QString id;
    QString platform;
    QString server;
    StreamKey key;
    int videoKbps = 0;
    int audioKbps = 0;
    int height = 1080;
    bool vertical = false;
    int fps = 60;
};

// Video bitrate, audio bitrate, height, vertical, frame-rate cap: in this
// order, so the plan lists the encodes by video bitrate first.
using PlanKey = std::tuple<int, int, int, bool, int>;

} // namespace

qint64 DasminGoLive::nowMs() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

bool DasminGoLive::start()
{
    if (m_live || m_preparing)
        return true;

    if (prepareHook && !m_prepared) {
        m_preparing = true;
        ++m_generation;
        m_state = QStringLiteral("connecting");
        m_summary = tr("Setting up…");
        emit stateChanged();
        // The reply may come from any thread and after this object is gone:
        // it only posts to the GUI thread, where the weak reference and the
        // generation are tested.
        QPointer<DasminGoLive> self(this);
        int const generation = m_generation;
        auto reply = [self, generation](const QString& error) {
            DasminLiveInternal::postToGui([self, generation, error] {
                if (self)
                    self->preparationReplied(generation, error);
            });
        };
        if (prepareHook(reply))
            return true;
        m_preparing = false;
        m_state = QStringLiteral("off");
        m_summary.clear();
        emit stateChanged();
    }

    DasminLiveRecorder* recorder = m_recorders->instance();
    if (!recorder)
        return startFailed(tr("The recorder is not available."), false);

    // The destinations, each tested on its own row; the picks are made in
    // place and never moved, as each holds its key.
    std::deque<Pick> picks;
    int enabled = 0;
    const std::vector<DasminLiveDestinations::Row> rows = m_destinations.rows();
    for (const DasminLiveDestinations::Row& row : rows) {
        if (!row.enabled)
            continue;
        ++enabled;
        Pick& pick = picks.emplace_back();
        QString error;
        QString hookServer, hookKey;
        if (resolveIngestHook && resolveIngestHook(row.id, &hookServer, &hookKey)) {
            pick.server = hookServer.trimmed();
            pick.key.takeFrom(hookKey);
            // An address from outside chooses the output's protocol: it
            // passes the same test as one the user typed.
            if (!DasminLiveInternal::rtmpScheme(pick.server))
                error = tr("The server must start with rtmp:// or rtmps://.");
        } else {
            pick.server = row.server.trimmed();
            if (pick.server.isEmpty())
                error = tr("Add the server URL first.");
            else if (!DasminLiveInternal::rtmpScheme(pick.server))
                error = tr("The server must start with rtmp:// or rtmps://.");
            else if (DasminSecrets::readBytes(target(row.id), pick.key.buffer()) != DasminSecrets::Ok
                     || pick.key.trimmed().empty())
                error = tr("No stream key saved.");
        }
        if (!error.isEmpty()) {
            picks.pop_back();
            m_destinations.update(row.id, [&](DasminLiveDestinations::Row& r) {
                r.status = 4;
                r.statusText = error;
            });
            continue;
        }
        const PlatformDef* def = platformDef(row.platform);
        const int platformHeight = def ? def->maxHeight : 1080;
        pick.id = row.id;
        pick.platform = row.platform;
        pick.videoKbps = row.videoKbps;
        pick.audioKbps = row.audioKbps;
        pick.height = row.maxHeight > 0 && row.maxHeight < platformHeight ? row.maxHeight : platformHeight;
        pick.vertical = row.vertical;
        pick.fps = row.maxFps > 0 ? row.maxFps : 60;
    }
    if (picks.empty())
        return startFailed(enabled == 0 ? tr("Add a destination in Settings › Go Live first.")
                                        : tr("No destination is ready — check the server and stream key in "
                                             "Settings › Go Live."),
                           false);

    // The recorder's configuration, filled by the capture that feeds it.
    DasminRecConfig config;
    if (!m_recorderConfig)
        return startFailed(tr("Start a stream first."), false);
    {
        QString error;
        if (!m_recorderConfig(&config, &error))
            return startFailed(error.isEmpty() ? tr("Start a stream first.") : error, false);
    }

    // The pictures the renditions are made from: a running pipeline's, else
    // the configuration's.
    int mainWidth = config.width, mainHeight = config.height, mainFps = config.fps;
    bool hdr = config.hdr;
    if (recorder->videoSpec(&mainWidth, &mainHeight, &hdr))
        mainFps = recorder->pipelineFps();
    bool anyHorizontal = false, anyVertical = false;
    for (const Pick& p : picks)
        (p.vertical ? anyVertical : anyHorizontal) = true;
    if (anyHorizontal && hdr)
        return startFailed(tr("Go Live needs an SDR stream for now, and this stream is HDR. Turn off HDR in the "
                              "game or in the display settings and try again."),
                           true);
    DasminLiveRecorder* secondary = m_recorders->secondary();
    int verticalWidth = 1080, verticalHeight = 1920, verticalFps = config.fps;
    if (anyVertical) {
        if (!secondary)
            return startFailed(tr("Vertical live isn't available."), true);
        bool unusedHdr = false;
        if (secondary->videoSpec(&verticalWidth, &verticalHeight, &unusedHdr))
            verticalFps = secondary->pipelineFps();
    }
    DasminRecConfig verticalConfig;
    verticalConfig.path = config.path;
    verticalConfig.fps = config.fps;
    verticalConfig.width = 1080;
    verticalConfig.height = 1920;
    verticalConfig.hdr = false;

    std::map<PlanKey, std::vector<Pick*>> plan;
    for (Pick& p : picks)
        plan[PlanKey(p.videoKbps, p.audioKbps, p.height, p.vertical, p.fps)].push_back(&p);
    constexpr int kMaxEncodes = 3;
    if (plan.size() > size_t(kMaxEncodes))
        return startFailed(tr("Use at most %1 different bitrate and resolution combinations at once (each one is a "
                              "separate encode).")
                               .arg(kMaxEncodes),
                           true);

    auto active = std::make_unique<Active>();
    active->serial = ++m_streams;
    for (const auto& [key, group] : plan) {
        auto rendition = std::make_shared<Rendition>();
        rendition->videoKbps = std::get<0>(key);
        rendition->audioKbps = std::get<1>(key);
        rendition->maxHeight = std::get<2>(key);
        rendition->vertical = std::get<3>(key);
        rendition->maxFps = std::get<4>(key);
        rendition->recorder = rendition->vertical ? secondary : recorder;
        QString error;
        const bool opened = rendition->vertical
                                ? rendition->open(verticalWidth, verticalHeight, verticalFps, &error)
                                : rendition->open(mainWidth, mainHeight, mainFps, &error);
        if (!opened)
            return startFailed(error, true);
        for (Pick* p : group) {
            auto sink = std::make_shared<Sink>(p->id, DasminLiveInternal::platformLabel(p->platform),
                                               DasminLiveInternal::serverDisplayText(p->server),
                                               DasminLiveInternal::sinkUrl(p->server, p->key), rendition->layout);
            rendition->sinks.push_back(sink);
            active->dests.push_back(Active::Dest {p->id, p->platform, sink, 1, QString(), false});
        }
        active->renditions.push_back(std::move(rendition));
    }
    // From here on the keys live only inside the outputs' addresses.
    for (Pick& p : picks)
        p.key.clear();

    for (const Active::Dest& d : active->dests)
        d.sink->start();
    // A failing encoder ends the stream as a lost capture does; the report
    // comes once, from the encoder's thread.
    for (const auto& r : active->renditions) {
        r->onFailed = endReport(active->serial);
        r->startThread();
    }

    for (size_t i = 0; i < active->renditions.size(); ++i) {
        Rendition* r = active->renditions[i].get();
        r->onDetached = endReport(active->serial);
        QString error;
        if (!r->recorder->addTap(r->recorder == recorder ? config : verticalConfig, active->renditions[i], &error)) {
            for (size_t j = 0; j < i; ++j)
                active->renditions[j]->recorder->removeTap(active->renditions[j].get());
            active->stopThreads();
            return startFailed(error, true);
        }
    }

    QStringList targets;
    for (const Active::Dest& d : active->dests) {
        targets << QStringLiteral("%1 → %2").arg(d.sink->label, d.sink->serverText);
        m_destinations.update(d.id, [](DasminLiveDestinations::Row& r) {
            r.status = 1;
            r.statusText = tr("Connecting…");
        });
    }
    if (lcLive().isInfoEnabled()) {
        QStringList encodes;
        for (const auto& r : active->renditions)
            encodes << r->description();
        const QString profile = profileName();
        qCInfo(lcLive).noquote() << "go live: start" << targets.join(QStringLiteral(", ")) << "| renditions:"
                                 << encodes.join(QStringLiteral(", ")) << "| profile"
                                 << (profile.isEmpty() ? QStringLiteral("(default)") : profile);
    }

    m_active = std::move(active);
    m_live = true;
    m_startedAt = nowMs();
    m_seconds = 0;
    setLastError(QString());
    m_state = QStringLiteral("connecting");
    m_summary = tr("Connecting…");
    m_pollTimer->start();
    emit liveChanged();
    emit stateChanged();
    emit secondsChanged();
    return true;
}

bool DasminGoLive::startFailed(const QString& message, bool captureTaken)
{
    qCWarning(lcLive) << "go live: start failed:" << message;
    if (stoppedHook)
        stoppedHook();
    setLastError(message);
    emit toast(QStringLiteral("error"), tr("Couldn't go live"), message);
    // The recorder-config callback took the capture for this stream; a
    // stream that never ran must give it back.
    if (captureTaken && releaseCapture)
        releaseCapture();
    return false;
}

void DasminGoLive::preparationReplied(int generation, const QString& error)
{
    if (generation != m_generation || !m_preparing)
        return;
    m_preparing = false;
    m_state = QStringLiteral("off");
    m_summary.clear();
    emit stateChanged();
    if (!error.isEmpty()) {
        // The accounts have already ended what they prepared.
        qCWarning(lcLive) << "go live: start failed:" << error;
        setLastError(error);
        emit toast(QStringLiteral("error"), tr("Couldn't go live"), error);
        return;
    }
    m_prepared = true;
    start();
    m_prepared = false;
}
