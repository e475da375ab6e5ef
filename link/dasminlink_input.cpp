// DasminLink: the "input" channel. Clock probes, pads, keyboard and mouse,
// developer latency reports and camera pictures arrive here on the library's
// thread of the friend's channel; answers go back at once on that channel,
// pictures go straight into the camera store, and pad and keyboard/mouse
// state travel to the GUI thread through the connection's poster.
#include "link/dasminlink.h"

#include "link/dasminlink_p.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace {

// Bit i of a pad's "b" to the controller's button bit (0: none).
constexpr std::uint32_t kMap[18] = {0x1,    0x2,    0x4,    0x8,  0x100, 0x200, 0,      0,      0x2000,
                                    0x1000, 0x400,  0x800,  0x40, 0x80,  0x10,  0x20,   0x8000, 0x4000};

constexpr int kMaxPicture = 49152;

std::int16_t axis(QJsonArray const& a, int i)
{
    if (i >= a.size())
        return 0;
    double const v = a.at(i).toDouble(0.0);
    if (std::abs(v) < 0.12)
        return 0;
    return std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

std::uint8_t trigger(QJsonValue const& value)
{
    double const v = std::clamp(value.toDouble(0.0), 0.0, 1.0);
    return std::uint8_t(v * 255.0 + 0.5);
}

struct Vec {
    double x, y, z;
};

Vec cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void copyOrientation(LinkOrientationTracker const& tracker, LinkPadState& state)
{
    state.orientW = tracker.w;
    state.orientX = tracker.x;
    state.orientY = tracker.y;
    state.orientZ = tracker.z;
}

bool framedAsJpeg(QByteArray const& data)
{
    int const n = int(data.size());
    return n >= 4 && n <= kMaxPicture && uchar(data[0]) == 0xff && uchar(data[1]) == 0xd8
        && uchar(data[n - 2]) == 0xff && uchar(data[n - 1]) == 0xd9;
}

} // namespace

namespace dasminlink {

LinkPadState padToState(QJsonObject const& pad, bool* motion)
{
    LinkPadState state;
    qint64 const bits = pad.value(QLatin1String("b")).toInteger(0);
    for (int i = 0; i < 18; ++i) {
        if (bits & (qint64(1) << i))
            state.buttons |= kMap[i];
    }
    state.l2 = trigger(pad.value(QLatin1String("l2")));
    state.r2 = trigger(pad.value(QLatin1String("r2")));
    QJsonArray const sticks = pad.value(QLatin1String("a")).toArray();
    state.lx = axis(sticks, 0);
    state.ly = axis(sticks, 1);
    state.rx = axis(sticks, 2);
    state.ry = axis(sticks, 3);

    QJsonValue const g = pad.value(QLatin1String("g"));
    QJsonValue const ac = pad.value(QLatin1String("ac"));
    bool const moving = g.isArray() && ac.isArray() && g.toArray().size() == 3 && ac.toArray().size() == 3;
    if (moving) {
        QJsonArray const gyro = g.toArray();
        QJsonArray const accel = ac.toArray();
        state.gyroX = float(std::clamp(gyro.at(0).toDouble(0.0), -35.0, 35.0));
        state.gyroY = float(std::clamp(gyro.at(1).toDouble(0.0), -35.0, 35.0));
        state.gyroZ = float(std::clamp(gyro.at(2).toDouble(0.0), -35.0, 35.0));
        state.accelX = float(std::clamp(accel.at(0).toDouble(0.0), -8.0, 8.0));
        state.accelY = float(std::clamp(accel.at(1).toDouble(0.0), -8.0, 8.0));
        state.accelZ = float(std::clamp(accel.at(2).toDouble(0.0), -8.0, 8.0));
    }
    if (motion)
        *motion = moving;
    return state;
}

void trackOrientation(std::map<QString, LinkOrientationTracker>& trackers, std::map<QString, double>& motionTimes,
                      QString const& peer, double t, LinkPadState& state)
{
    auto it = trackers.find(peer);
    double& s = motionTimes[peer];
    if (it == trackers.end() || t - s > 500.0 || t < s - 2000.0) {
        if (it == trackers.end())
            it = trackers.emplace(peer, LinkOrientationTracker()).first;
        it->second = LinkOrientationTracker();
        s = t - 1.0;
    }
    LinkOrientationTracker& tracker = it->second;
    if (t <= s) {
        copyOrientation(tracker, state);
        return;
    }
    s = t;
    std::uint32_t const u = std::uint32_t(std::int64_t(t * 1000.0));
    double dt = 0.01;
    if (tracker.sampleUs != 0)
        dt = std::max(double(std::uint32_t(u - tracker.sampleUs)) / 1e6, 0.001);
    tracker.sampleUs = u;

    Vec a {state.accelX, state.accelY, state.accelZ};
    double const length = std::sqrt(dot(a, a));
    if (length < 0.3) {
        copyOrientation(tracker, state);
        return;
    }
    if (std::abs(length - 1.0) >= 0.00001)
        a = {a.x / length, a.y / length, a.z / length};

    double w = tracker.w, x = tracker.x, y = tracker.y, z = tracker.z;
    Vec const up {0.0, 1.0, 0.0};
    if (!tracker.seeded) {
        // The shortest rotation taking a onto up: (1 + a.up, a x up),
        // normalised; straight down turns half way round x.
        double const c = dot(a, up);
        Vec const axisOf = cross(a, up);
        if (c < -0.999999) {
            w = 0.0, x = 1.0, y = 0.0, z = 0.0;
        } else {
            w = 1.0 + c, x = axisOf.x, y = axisOf.y, z = axisOf.z;
            double const n = std::sqrt(w * w + x * x + y * y + z * z);
            w /= n, x /= n, y /= n, z /= n;
        }
        tracker.seeded = true;
    }
    // Up as the device should see it: up rotated by the conjugate.
    Vec const r {-x, -y, -z};
    Vec const t1 = cross(r, up);
    Vec const t2 = cross(r, t1);
    Vec const v {up.x + 2.0 * (w * t1.x + t2.x), up.y + 2.0 * (w * t1.y + t2.y), up.z + 2.0 * (w * t1.z + t2.z)};
    Vec const e = cross(a, v);
    Vec const omega {state.gyroX + 2.0 * e.x, state.gyroY + 2.0 * e.y, state.gyroZ + 2.0 * e.z};
    double const h = std::min(dt, 0.05) / 2.0;
    Vec const p {h * omega.x, h * omega.y, h * omega.z};
    // q + q (x) (0, p)
    double const nw = w + (-x * p.x - y * p.y - z * p.z);
    double const nx = x + (w * p.x + y * p.z - z * p.y);
    double const ny = y + (w * p.y - x * p.z + z * p.x);
    double const nz = z + (w * p.z + x * p.y - y * p.x);
    double const n = std::sqrt(nw * nw + nx * nx + ny * ny + nz * nz);
    tracker.w = float(nw / n);
    tracker.x = float(nx / n);
    tracker.y = float(ny / n);
    tracker.z = float(nz / n);
    copyOrientation(tracker, state);
}

QImage cameraPicture(QByteArray const& data)
{
    if (!framedAsJpeg(data))
        return QImage();
    QImage const decoded = ffDecodeImage(AV_CODEC_ID_MJPEG, data.constData(), size_t(data.size()), kLinkCamSide,
                                         kLinkCamSide);
    return decoded.isNull() ? QImage() : linkCamRound(decoded);
}

} // namespace dasminlink

bool DasminLink::holdsController(QString const& peer) const
{
    return (!d->controllerPeer.isEmpty() && peer == d->controllerPeer) || d->coHolders.count(peer) > 0;
}

void DasminLink::onInputText(LinkPoster const& poster, QString const& peer, QByteArray const& text,
                             std::function<void(QByteArray const&)> const& reply)
{
    QJsonObject const message = QJsonDocument::fromJson(text).object();
    QString const type = message.value(QLatin1String("type")).toString();
    qint64 wallMs = 0;
    bool devBar = false;
    // Only for the Link's start this channel was made in.
    if (!poster.now([&](DasminLink* link) {
            wallMs = link->d->clock.wallMs();
            devBar = link->d->devBar;
        }))
        return;

    if (type == QLatin1String("ping")) {
        QJsonObject pong {{QStringLiteral("type"), QStringLiteral("pong")}};
        if (message.contains(QLatin1String("t")))
            pong.insert(QStringLiteral("t"), message.value(QLatin1String("t")));
        pong.insert(QStringLiteral("host"), double(wallMs));
        reply(dasminlink::compact(pong));
    } else if (type == QLatin1String("pad")) {
        QJsonObject ack {{QStringLiteral("type"), QStringLiteral("pad-ack")}};
        if (message.contains(QLatin1String("t")))
            ack.insert(QStringLiteral("t"), message.value(QLatin1String("t")));
        reply(dasminlink::compact(ack));
        dasminlink::PadRecord pad;
        bool accepted = false;
        poster.now([&](DasminLink* link) {
            {
                std::lock_guard lock(link->d->peersMutex);
                if (!link->holdsController(peer))
                    return;
            }
            if (!message.contains(QLatin1String("b")))
                return;
            pad.peer = peer;
            pad.state = dasminlink::padToState(message, &pad.motion);
            pad.t = message.value(QLatin1String("t")).toDouble(0.0);
            link->d->lastPadUs.exchange(link->d->clock.steadyUs());
            accepted = true;
        });
        if (accepted)
            poster.post([pad](DasminLink* link) { link->onPadInput(pad); });
    } else if (type == QLatin1String("kbm")) {
        dasminlink::KbmRecord kbm;
        bool accepted = false;
        poster.now([&](DasminLink* link) {
            {
                std::lock_guard lock(link->d->peersMutex);
                if (!link->holdsController(peer))
                    return;
            }
            kbm.peer = peer;
            for (QJsonValue const& key : message.value(QLatin1String("k")).toArray())
                kbm.keys << key.toString();
            QJsonArray const motion = message.value(QLatin1String("m")).toArray();
            kbm.dx = motion.size() > 0 ? motion.at(0).toInt(0) : 0;
            kbm.dy = motion.size() > 1 ? motion.at(1).toInt(0) : 0;
            kbm.buttons = message.value(QLatin1String("b")).toInt(0);
            kbm.wheel = message.value(QLatin1String("w")).toInt(0);
            link->d->lastPadUs.exchange(link->d->clock.steadyUs());
            accepted = true;
        });
        if (accepted)
            poster.post([kbm](DasminLink* link) { link->onKbmInput(kbm); });
    } else if (type == QLatin1String("report") && devBar) {
        QString line = QStringLiteral("[browser %1] latency ").arg(dasminlink::logText(peer))
            + dasminlink::logText(message.value(QLatin1String("now")).toString());
        QJsonObject const rows = message.value(QLatin1String("rows")).toObject();
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            line += QStringLiteral(" | ") + dasminlink::logText(it.key()) + QStringLiteral(": ");
            if (it.value().isString())
                line += dasminlink::logText(it.value().toString());
        }
        poster.now([&](DasminLink*) { qCInfo(dasminLink()).noquote() << line; });
    }
}

void DasminLink::onInputPicture(LinkPoster const& poster, QString const& peer, QByteArray const& data)
{
    if (data.isEmpty())
        return;
    std::shared_ptr<LinkCamStore> store;
    qint64 atMs = 0;
    poster.now([&](DasminLink* link) {
        {
            std::lock_guard lock(link->d->peersMutex);
            auto const it = link->d->peers.find(peer);
            if (it == link->d->peers.end() || it->second->camBlocked.load())
                return;
        }
        if (!framedAsJpeg(data))
            return;
        qint64 const now = link->d->clock.steadyMs();
        std::lock_guard lock(link->d->camStore->mutex);
        auto const it = link->d->camStore->pictures.find(peer);
        // At most one picture every 45 ms per friend.
        if (it != link->d->camStore->pictures.end() && now - it->second.atMs <= 44)
            return;
        atMs = now;
        store = link->d->camStore;
    });
    if (!store)
        return;
    QImage const round = dasminlink::cameraPicture(data);
    if (round.isNull())
        return;
    std::lock_guard lock(store->mutex);
    LinkCamStore::Cam& cam = store->pictures[peer];
    cam.image = round;
    ++cam.rev;
    cam.atMs = atMs;
    store->dirty.store(true);
}

void DasminLink::onPadInput(dasminlink::PadRecord const& pad)
{
    {
        std::lock_guard lock(d->peersMutex);
        if (!holdsController(pad.peer))
            return;
    }
    LinkPadState state = pad.state;
    if (pad.motion)
        dasminlink::trackOrientation(d->trackers, d->motionTimes, pad.peer, pad.t, state);
    d->pads[pad.peer] = state;
    d->padTimes[pad.peer] = d->clock.steadyUs();
    pushMergedPad();
}

void DasminLink::onKbmInput(dasminlink::KbmRecord const& kbm)
{
    {
        std::lock_guard lock(d->peersMutex);
        if (!holdsController(kbm.peer))
            return;
    }
    if (d->session)
        d->session->DasminSetLinkRawInput(kbm.peer, kbm.keys, kbm.buttons, kbm.dx, kbm.dy, kbm.wheel);
}

QQuickImageProvider* DasminLink::createCamProvider() const
{
    return new LinkCamProvider(d->camStore);
}
