// The Link host tests' fixtures: the bed with the test rendezvous in the
// friends' namespace, the Link on a session and, for friends, on a real
// recorder fed with a grid picture, and the decoding of the encoders' units.
#pragma once

#include "accounts/dasminsecrets.h"
#include "capture/dasminrecorder.h"
#include "recorder_test_util.h"
#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "link/linkendpoint.h"
#include "link/linksession.h"

#include "../rtc/netbed.h"
#include "log_capture.h"
#include "private_home.h"
#include "rendezvous/test_rendezvous.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QDateTime>
#include <QPainter>
#include <QImage>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace korvel::linktest {

using korvel::test::LogCapture;
using korvel::test::TestRendezvous;
using korvel::test::waitFor;

QString const kKey = QStringLiteral("5f3c9a0e7b214d6c8e1fa2b3c4d5e6f7");

struct Toast {
    QString kind, title, detail;
};

// The bed, the certificates and the trusted CA, once for the program.
struct Bed {
    korvel::test::NetBed net;
    QTemporaryDir certs;
    QString error;
    bool ready = false;

    Bed()
    {
        if (!korvel::test::privateNetworkError().empty()) {
            error = QString::fromStdString(korvel::test::privateNetworkError());
            return;
        }
        std::string e;
        if (!net.up(&e) || !net.routeDefault(&e)) {
            error = QString::fromStdString(e);
            return;
        }
        QString const address = QString::fromStdString(net.peerAddress());
        if (!korvel::test::makeTestCertificate(certs.path(), "service", address, &error)
            || !korvel::test::makeTestCertificate(certs.path(), "stranger", address, &error))
            return;
        if (!korvel::test::trustTestCa(certs.path() + "/service-ca.crt")) {
            error = "the test CA could not be read";
            return;
        }
        ready = true;
    }
    QStringList inPeer() const
    {
        return {"ip", "netns", "exec", QString::fromStdString(net.peerNamespace())};
    }
};

inline Bed& bed()
{
    // Kept to the end of the program; only its certificate folder (private
    // keys among them) is taken away at exit.
    static Bed* b = [] {
        Bed* made = new Bed;
        std::atexit([] { bed().certs.remove(); });
        return made;
    }();
    return *b;
}

class LinkHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bed().ready) << bed().error.toStdString();
        for (char const* name : {"DASMIN_LINK_SIGNAL", "DASMIN_LINK_HOST_KEY", "DASMIN_LINK_USE_BETA",
                                 "DASMIN_LINK_KBPS", "DASMIN_LINK_DEV"})
            qunsetenv(name);
        QSettings().clear();
        qputenv("DASMIN_LINK_HOST_KEY", kKey.toUtf8());
    }
    void TearDown() override
    {
        link.reset();
        rendezvous.stop();
        // The Link saves a key from the environment: the desktop's keyring
        // is left as the test found it.
        DasminSecrets::remove(QStringLiteral("KORVEL/link/host-key"));
        // The host key is in no line the test logged.
        EXPECT_EQ(log.countWith(kKey), 0) << log.find(kKey).toStdString();
    }

    // The service with the trusted certificate (or the stranger's).
    void startRendezvous(QString const& certificate = "service")
    {
        QString error;
        ASSERT_TRUE(rendezvous.start(QString::fromStdString(bed().net.peerAddress()), bed().certs.path(),
                                     certificate, bed().inPeer(), &error))
            << error.toStdString();
        if (certificate == "service")
            ASSERT_TRUE(rendezvous.connectControl(&error)) << error.toStdString();
        qputenv("DASMIN_LINK_SIGNAL", rendezvous.hostUrl().toUtf8());
    }

    void makeLink(std::function<bool(DasminRecConfig*, QString*)> config = [](DasminRecConfig*, QString*) {
        return true;
    })
    {
        link = std::make_unique<DasminLink>(nullptr, nullptr, std::move(config));
        link->setSession(&session);
        QObject::connect(link.get(), &DasminLink::toast, [this](QString k, QString t, QString d) {
            toasts.push_back({k, t, d});
        });
    }

    void startReady()
    {
        startRendezvous();
        makeLink();
        link->start();
        ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000)) << link->state().toStdString();
    }

    QString clipboardByXclip()
    {
        QProcess xclip;
        xclip.start("xclip", {"-o", "-selection", "clipboard"});
        // Our process serves the selection: the event loop must run.
        waitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

    LogCapture log {LogCapture::Options {true, true}};
    StreamSession session;
    TestRendezvous rendezvous;
    std::unique_ptr<DasminLink> link;
    std::vector<Toast> toasts;
};

// A recorder fed with a test picture from a thread of its own: a grid of
// 8 x 4 cells, each with its own luma and chroma.
struct GridCell {
    uint8_t y, u, v;
};
inline GridCell gridCell(int column, int row)
{
    return {uint8_t(40 + column * 22), uint8_t(64 + row * 32), uint8_t(200 - column * 12)};
}

inline AVFrame* gridFrame(int width, int height, int format = AV_PIX_FMT_NV12)
{
    AVFrame* f = av_frame_alloc();
    f->format = format;
    f->width = width;
    f->height = height;
    av_frame_get_buffer(f, 32);
    // One line of luma and one of chroma for each of the four rows of cells,
    // copied to every line of that row (a picture for every frame sent).
    std::vector<uint8_t> luma[4], chroma[4];
    for (int row = 0; row < 4; ++row) {
        luma[row].resize(std::size_t(width));
        chroma[row].resize(std::size_t(width / 2 * 2));
        for (int x = 0; x < width; ++x)
            luma[row][std::size_t(x)] = gridCell(x * 8 / width, row).y;
        for (int x = 0; x < width / 2; ++x) {
            GridCell const c = gridCell(2 * x * 8 / width, row);
            chroma[row][std::size_t(2 * x)] = c.u;
            chroma[row][std::size_t(2 * x + 1)] = c.v;
        }
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(f->data[0] + y * f->linesize[0], luma[y * 4 / height].data(), luma[0].size());
    for (int y = 0; y < height / 2; ++y)
        std::memcpy(f->data[1] + y * f->linesize[1], chroma[2 * y * 4 / height].data(), chroma[0].size());
    return f;
}

// The grid pushed into a recorder's pipeline at its pace, without sound.
class GridFeeder {
public:
    explicit GridFeeder(DasminRecorder* recorder)
        : m_feeder(recorder, false, false, [](int w, int h, int) { return gridFrame(w, h); })
    {
        m_feeder.start();
    }

private:
    rectest::Feeder m_feeder;
};

// The access units of the view hook, per tier, decoded with FFmpeg.
struct Observed {
    std::mutex mutex;
    std::map<int, std::vector<QByteArray>> units;
    int count(int tier)
    {
        std::lock_guard lock(mutex);
        return int(units[tier].size());
    }
    std::vector<QByteArray> take(int tier)
    {
        std::lock_guard lock(mutex);
        return units[tier];
    }
};

inline bool isIdr(QByteArray const& unit)
{
    for (int i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1f) == 5)
            return true;
    }
    return false;
}

// Decodes the units from the first IDR; the last picture, or null.
inline AVFrame* decodeLast(std::vector<QByteArray> const& units, int* pictures = nullptr)
{
    AVCodec const* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (avcodec_open2(c, codec, nullptr) < 0)
        return nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* last = nullptr;
    int n = 0;
    bool started = false;
    for (QByteArray const& unit : units) {
        started = started || isIdr(unit);
        if (!started)
            continue;
        av_new_packet(packet, int(unit.size()));
        memcpy(packet->data, unit.constData(), size_t(unit.size()));
        if (avcodec_send_packet(c, packet) >= 0) {
            while (avcodec_receive_frame(c, frame) >= 0) {
                av_frame_free(&last);
                last = av_frame_clone(frame);
                ++n;
            }
        }
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    if (pictures)
        *pictures = n;
    return last;
}

class LinkFriendsTest : public LinkHostTest {
protected:
    void TearDown() override
    {
        if (link)
            link->setVideoObserver({});
        feeder.reset();
        link.reset();
        recorder.reset();
        LinkHostTest::TearDown();
    }

    // The Link on a real recorder whose pipeline has the given size and rate.
    void startWithRecorder(int width = 320, int height = 240, int fps = 30, bool hdr = false)
    {
        recorder = std::make_unique<DasminRecorder>(nullptr, false);
        startRendezvous();
        if (!serviceConfig.isEmpty()) {
            ASSERT_TRUE(rendezvous.configure(serviceConfig));
        }
        link = std::make_unique<DasminLink>(nullptr, recorder.get(), [=](DasminRecConfig* c, QString*) {
            c->width = width;
            c->height = height;
            c->fps = fps;
            c->hdr = hdr;
            return true;
        });
        link->setSession(&session);
        QObject::connect(link.get(), &DasminLink::toast, [this](QString k, QString t, QString d) {
            toasts.push_back({k, t, d});
        });
        link->setVideoObserver([this](int tier, uchar const* data, size_t size) {
            std::lock_guard lock(observed.mutex);
            observed.units[tier].push_back(QByteArray(reinterpret_cast<char const*>(data), qsizetype(size)));
        });
        link->start();
        ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000)) << link->state().toStdString();
    }

    void join(QJsonObject message)
    {
        message.insert("type", "join");
        ASSERT_TRUE(rendezvous.sendToHost(message));
        // The marker comes back after the join was handled.
        DasminLinkInspector(link.get()).sendSignal({{"type", "marker"}, {"n", ++markers}});
        ASSERT_TRUE(rendezvous.waitForHostMessages("marker", markers, 10000));
    }
    int kicksOf(QString const& peer)
    {
        int n = 0;
        for (QJsonObject const& k : rendezvous.hostMessages("kick"))
            n += k == QJsonObject {{"type", "kick"}, {"peer", peer}};
        return n;
    }

    std::unique_ptr<DasminRecorder> recorder;
    // What the service is told before the Link starts ("turn", "mode", ...).
    QJsonObject serviceConfig;
    std::unique_ptr<GridFeeder> feeder;
    Observed observed;
    int markers = 0;
};

} // namespace korvel::linktest
