// How fast the Deck preview answers a phone's picture-loss request: the
// preview's own encoder on a recorder fed with the capture test game's grid
// (1920x1080, 60 fps, moving, the wall clock in bars across its top), an
// aiortc phone in a network namespace of its own over a veth pair watching
// at 720p30; the phone sends a PLI every 500 ms (past the preview's
// one-per-300-ms limit) and notes when its decoder gives the next key frame.
// Prints the median and the 95th percentile of PLI to decoded IDR over the
// PLIs beside the 200 ms goal, and where the time goes: until the request
// reaches the preview's track and its encoder, until the key frame's first
// packet leaves on the veth pair (read from a packet socket), from there to
// the phone's decoded picture; and the stream's own latency, each picture's
// bars against the clock when the phone decoded it (run as root: it makes
// network namespaces and opens a packet socket).
//
//   deck_preview_keyframe [PLIs, default 30]
#include "deck/deckpreview.h"
#include "deck/deckpreview_inspector.h"
#include "rtc/rtc.h"
#include "moving_grid.h"
#include "stats.h"

#include "netbed.h"
#include "peer_process.h"
#include "recorder_test_util.h"
#include "wait.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <ctime>
#include <vector>

using namespace korvel::test;

namespace {

[[noreturn]] void die(std::string const& what)
{
    std::fprintf(stderr, "deck_preview_keyframe bench: %s\n", what.c_str());
    std::exit(1);
}

double monotonicSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    std::size_t const i = std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size()))) - 1);
    return v[i];
}

// The RTP packets of payload type 96 leaving on our end of the veth pair,
// read from a packet socket on a thread of its own: for each RTP timestamp
// (one picture) when its first packet went and how many went. The veth
// pair hands a packet to the phone's namespace as it goes, so this is when
// the phone's side has it, however late the phone reads it.
class Wire {
public:
    struct Picture {
        double firstAt = 0;
        int packets = 0;
    };

    explicit Wire(std::string const& link)
    {
        fd_ = ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL));
        if (fd_ < 0)
            die("packet socket: " + std::string(std::strerror(errno)));
        sockaddr_ll at {};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = int(if_nametoindex(link.c_str()));
        if (at.sll_ifindex == 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            die("packet socket on " + link);
        timeval tv {0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread_ = std::thread([this] { run(); });
    }
    ~Wire()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    // The picture of that RTP timestamp; empty when none of it went.
    Picture of(std::uint32_t stamp) const
    {
        std::lock_guard lock(mutex_);
        auto const it = pictures_.find(stamp);
        return it == pictures_.end() ? Picture() : it->second;
    }

private:
    void run()
    {
        std::vector<std::uint8_t> buffer(65536);
        sockaddr_ll from {};
        while (!stop_) {
            socklen_t fromSize = sizeof from;
            ssize_t const n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (n <= 0 || from.sll_pkttype != PACKET_OUTGOING)
                continue;
            double const now = monotonicSeconds();
            // IPv4 or IPv6 (ICE may pair the link-local addresses).
            std::uint8_t const* ip = buffer.data();
            std::size_t header = 0;
            if ((ip[0] >> 4) == 4 && ip[9] == IPPROTO_UDP)
                header = std::size_t(ip[0] & 0x0f) * 4;
            else if ((ip[0] >> 4) == 6 && ip[6] == IPPROTO_UDP)
                header = 40;
            if (header == 0 || std::size_t(n) < header + 8 + 12)
                continue;
            std::uint8_t const* rtp = ip + header + 8;
            if ((rtp[0] & 0xc0) != 0x80 || (rtp[1] & 0x7f) != 96)
                continue;
            std::uint32_t const stamp = std::uint32_t(rtp[4]) << 24 | std::uint32_t(rtp[5]) << 16
                | std::uint32_t(rtp[6]) << 8 | rtp[7];
            std::lock_guard lock(mutex_);
            Picture& p = pictures_[stamp];
            if (p.packets++ == 0)
                p.firstAt = now;
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_ {false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::uint32_t, Picture> pictures_;
};

} // namespace

int main(int argc, char** argv)
{
    if (!privateNetworkError().empty())
        die(privateNetworkError());
    int const plis = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    QCoreApplication app(argc, argv);

    DasminRecorder recorder;
    // Each picture carries the wall clock when it was made (the low 32 bits
    // of the milliseconds since 1970 as 32 cells across its top 48 rows),
    // which the phone reads on arrival: the stream's own latency beside
    // that of the key frames.
    rectest::Feeder feeder(&recorder, false, false, [](int, int, int index) {
        AVFrame* f = bench::movingGrid(index);
        auto const ms = std::uint32_t(QDateTime::currentMSecsSinceEpoch() & 0xffffffff);
        int const cell = f->width / 32;
        for (int y = 0; y < 48; ++y) {
            std::uint8_t* row = f->data[0] + y * f->linesize[0];
            for (int i = 0; i < 32; ++i)
                std::memset(row + i * cell, (ms >> (31 - i)) & 1 ? 235 : 16, std::size_t(cell));
        }
        return f;
    });
    feeder.start();

    NetBed bed;
    PeerProcess phone;
    std::string error;
    if (!bed.up(&error) || !phone.start(bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py")}), &error)
        || phone.take("ready", 20000).isEmpty())
        die("phone: " + error);

    Wire wire(bed.ourLink());
    auto preview = std::make_unique<DeckPreview>(
        &recorder,
        [](DasminRecConfig* config, QString*) {
            config->width = bench::kGridWidth;
            config->height = bench::kGridHeight;
            config->fps = 60;
            return true;
        },
        [](bool) {}, [] { return true; }, nullptr);
    QString offer;
    preview->sendToClient = [&](quint64, QJsonObject const& m) {
        if (m.value("t").toString() == "rtc-offer") {
            offer = m.value("sdp").toString();
            phone.send({{"t", "offer"}, {"sdp", m.value("sdp")}});
        } else if (m.value("t").toString() == "rtc-cand") {
            phone.send({{"t", "cand"}, {"c", m.value("c")}, {"mid", m.value("mid")}});
        }
    };
    if (!preview->start(1, "bench phone", {QStringLiteral("720p30"), 720, 30, 3000}, {}).isEmpty())
        die("start refused");
    QJsonObject answer;
    waitFor([&] { return !(answer = phone.take("answer", 0)).isEmpty(); }, 20000);
    if (answer.isEmpty())
        die("no answer: " + phone.errors());
    preview->answer(1, answer.value("sdp").toString());
    auto frame = [&](bool key) {
        return [key](QJsonObject const& e) { return e.value("t").toString() == "frame" && (!key || e.value("key").toBool()); };
    };
    // Watching: the first key frame and a second of pictures.
    for (int i = 0; i < 30; ++i) {
        if (takeLive(phone, frame(false), 20000).isEmpty())
            die("no pictures: " + phone.errors());
    }
    // Three seconds of the stream's latency, read from the pictures' bars at
    // the phone.
    phone.send({{"t", "bars"}, {"game", 0.9}});
    if (takeLive(phone, "ok", 10000).isEmpty())
        die("no bars: " + phone.errors());
    QElapsedTimer reading;
    reading.start();
    waitFor([&] { return reading.elapsed() >= 3000; }, 4000);
    phone.send({{"t", "bars"}, {"report", true}});
    QJsonObject const bars = takeLive(phone, "bars", 10000);
    std::vector<double> latency;
    for (QJsonValue const& v : bars.value("top").toArray())
        latency.push_back(v.toDouble());

    qint64 const at = offer.indexOf("a=ssrc:");
    if (at < 0)
        die("no SSRC in the offer");
    qint64 const ssrc = offer.mid(at + 7, offer.indexOf(' ', at) - at - 7).toLongLong();

    std::shared_ptr<rtc::Track> const track = DeckPreviewInspector(*preview).session(1)->track;
    std::uint64_t requestsBefore = track->stats().keyframeRequests;
    std::shared_ptr<DeckPreview::Tap> const tap = DeckPreviewInspector(*preview).ownTap();
    std::vector<double> ms, reachedMs, tookMs, wireMs, onWireMs, keyPackets;
    int unanswered = 0;
    for (int i = 0; i < plis; ++i) {
        // Nothing older counts: the events so far are taken.
        while (!phone.take(frame(false), 0).isEmpty()) {
        }
        QElapsedTimer spacing;
        spacing.start();
        phone.send({{"t", "pli"}, {"ssrc", ssrc}});
        QJsonObject const sent = takeLive(phone, [](QJsonObject const& e) { return e.value("t").toString() == "pli-sent"; }, 10000);
        if (sent.isEmpty())
            die("the PLI was not sent: " + phone.errors());
        double const sentAt = sent.value("at").toDouble();
        double reachedAt = 0;
        QJsonObject key;
        double askedAt = 0, tookAt = 0;
        waitFor([&] {
            if (reachedAt == 0 && track->stats().keyframeRequests > requestsBefore)
                reachedAt = monotonicSeconds();
            bool const asked = tap->forceKey.load();
            if (askedAt == 0 && asked)
                askedAt = monotonicSeconds();
            if (askedAt > 0 && tookAt == 0 && !asked)
                tookAt = monotonicSeconds();
            key = phone.take([&](QJsonObject const& e) { return frame(true)(e) && e.value("at").toDouble() > sentAt; }, 0);
            return !key.isEmpty();
        }, 2000);
        requestsBefore = track->stats().keyframeRequests;
        if (reachedAt > 0)
            reachedMs.push_back((reachedAt - sentAt) * 1000.0);
        if (tookAt > 0)
            tookMs.push_back((tookAt - sentAt) * 1000.0);
        // The key frame on the wire, by the RTP timestamp the phone decoded
        // it from.
        if (!key.isEmpty()) {
            Wire::Picture const went = wire.of(std::uint32_t(key.value("rtp").toDouble()));
            if (went.packets > 0) {
                onWireMs.push_back((went.firstAt - sentAt) * 1000.0);
                keyPackets.push_back(went.packets);
            }
        }
        if (!key.isEmpty() && key.value("wire_ms").toDouble() >= 0)
            wireMs.push_back(key.value("wire_ms").toDouble());
        if (key.isEmpty())
            ++unanswered;
        else
            ms.push_back((key.value("at").toDouble() - sentAt) * 1000.0);
        waitFor([&] { return spacing.elapsed() >= 500; }, 1000);
    }
    preview.reset();
    feeder.stop();
    recorder.shutdownPipeline();

    std::printf("deck preview, a phone's PLI to its next decoded IDR (own encoder at 720p30 from a 1080p60 grid,\n"
                "aiortc over a veth pair, %d PLIs 500 ms apart):\n", plis);
    std::printf("  median %6.1f ms   p95 %6.1f ms   max %6.1f ms   (goal 200 ms)\n", bench::median(ms),
                percentile(ms, 0.95), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
    std::printf("  of which PLI to the request reaching the preview's track: median %6.1f ms   p95 %6.1f ms\n",
                bench::median(reachedMs), percentile(reachedMs, 0.95));
    std::printf("  PLI to the encoder taking the request: median %6.1f ms   p95 %6.1f ms (%zu seen)\n",
                bench::median(tookMs), percentile(tookMs, 0.95), tookMs.size());
    std::printf("  PLI to the key frame's first packet on the wire: median %6.1f ms   p95 %6.1f ms (%zu seen, %.0f packets)\n",
                bench::median(onWireMs), percentile(onWireMs, 0.95), onWireMs.size(), bench::median(keyPackets));
    std::printf("  the IDR's first packet at the phone to its decoded picture: median %6.1f ms   p95 %6.1f ms\n",
                bench::median(wireMs), percentile(wireMs, 0.95));
    std::printf("  every picture, made to decoded: median %6.1f ms   p95 %6.1f ms (%zu pictures)\n",
                bench::median(latency), percentile(latency, 0.95), latency.size());
    std::printf("  %d of %d PLIs without a key frame within 2 s\n", unanswered, plis);
    return 0;
}
