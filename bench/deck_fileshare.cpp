// What the Deck file share costs: the rate and the process CPU time of a
// 64 MiB file fetched by an aiortc phone in 1 MiB ranges (four asked for at
// a time) over a veth pair into the phone's own network namespace, the
// median of three runs; and the resident memory while a phone that reads
// nothing more holds a share (run as root: it makes network namespaces).
#include "stats.h"

#include "deck/deckfileshare.h"
#include "deck/deckfileshare_inspector.h"
#include "netbed.h"
#include "peer_process.h"
#include "rtc/rtc.h"
#include "wait.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace korvel::test;

namespace {

[[noreturn]] void die(std::string const& what)
{
    std::fprintf(stderr, "deck_fileshare bench: %s\n", what.c_str());
    std::exit(1);
}

// Resident memory of this process in MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray const& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

struct Phone {
    NetBed bed;
    PeerProcess process;
    ~Phone()
    {
        process.stop();
        bed.down();
    }
};

// A share of `path` to a new phone, connected and its channel open.
std::unique_ptr<Phone> connect(DeckFileShare& share, QString const& path, quint64 id)
{
    auto phone = std::make_unique<Phone>();
    std::string error;
    if (!phone->bed.up(&error)
        || !phone->process.start(phone->bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py")}), &error)
        || phone->process.take("ready", 20000).isEmpty())
        die("phone: " + error);
    Phone* const p = phone.get();
    share.sendToClient = [p](quint64, QJsonObject const& m) {
        if (m.value("t").toString() == "rtc-offer")
            p->process.send({{"t", "offer"}, {"sdp", m.value("sdp")}});
        else if (m.value("t").toString() == "rtc-cand")
            p->process.send({{"t", "cand"}, {"c", m.value("c")}, {"mid", m.value("mid")}});
    };
    if (!share.start(id, "bench phone", path, {}).isEmpty())
        die("start refused");
    QJsonObject answer;
    waitFor([&] { return !(answer = p->process.take("answer", 0)).isEmpty(); }, 20000);
    if (answer.isEmpty())
        die("no answer: " + p->process.errors());
    share.answer(id, answer.value("sdp").toString());
    if (!waitFor([&] { return !p->process.take("text", 0).isEmpty(); }, 20000))
        die("the channel did not open");
    return phone;
}

} // namespace

int main(int argc, char** argv)
{
    if (!privateNetworkError().empty())
        die(privateNetworkError());
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QString const path = dir.filePath("big.mp4");
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            die("no temporary file");
        QByteArray block(1 << 20, Qt::Uninitialized);
        quint32 x = 1;
        for (int i = 0; i < 64; ++i) {
            for (char& c : block)
                c = char((x = x * 1664525u + 1013904223u) >> 24);
            out.write(block);
        }
    }
    double const fileMiB = 64;

    std::vector<double> rates, cpu;
    for (int run = 0; run < 3; ++run) {
        DeckFileShare share;
        std::unique_ptr<Phone> phone = connect(share, path, 1);
        double const cpu0 = bench::processMs();
        QElapsedTimer wall;
        wall.start();
        phone->process.send({{"t", "fetch"}, {"whole", true}, {"n", 1048576}, {"depth", 4}});
        QJsonObject fetched;
        waitFor([&] { return !(fetched = phone->process.take("fetched", 0)).isEmpty(); }, 300000);
        if (fetched.isEmpty() || fetched.value("bad").toInt() != 0 || fetched.value("bytes").toDouble() != fileMiB * 1048576)
            die("the fetch failed: " + phone->process.errors());
        double const seconds = double(wall.nsecsElapsed()) / 1e9;
        rates.push_back(fileMiB * 1.048576 / seconds);
        cpu.push_back((bench::processMs() - cpu0) / seconds);
        share.stop(1, "done");
    }
    std::printf("deck file share, 64 MiB in 1 MiB ranges (4 at a time) over a veth pair to aiortc:\n");
    std::printf("  rate       %7.1f MB/s (median of 3)\n", bench::median(rates));
    std::printf("  PC's CPU   %7.0f ms per second of transfer (median of 3; the phone's own process not counted)\n",
                bench::median(cpu));

    // A phone that takes one chunk and then reads nothing: what the share
    // holds stays at the channel's high water, whatever the file's size.
    DeckFileShare share;
    double const before = residentMiB();
    std::unique_ptr<Phone> phone = connect(share, path, 2);
    phone->process.send({{"t", "slow"}, {"ms", 60000}});
    phone->process.send({{"t", "fetch"}, {"whole", true}, {"n", 1048576}, {"depth", 4}});
    std::shared_ptr<DeckFileShare::Peer> const session = DeckFileShareInspector(share).session(2);
    if (!waitFor([&] { return session->dc->bufferedAmount() > DeckFileShare::kHighWater; }, 30000))
        die("the channel never filled");
    double const held = residentMiB();
    QElapsedTimer took;
    took.start();
    share.stop(2, "done");
    std::printf("deck file share, a phone that stops reading (64 MiB file):\n");
    std::printf("  resident   %7.1f MiB before the share, %.1f MiB while it is full (reference: the channel holds at "
                "most 1 MiB, the queue asks at most 4 MiB of the file)\n",
                before, held);
    std::printf("  bytes sent %7.2f MiB before the reader held back\n", double(session->bytesSent.load()) / 1048576.0);
    std::printf("  stop       %7.1f ms while full\n", double(took.nsecsElapsed()) / 1e6);
    return 0;
}
