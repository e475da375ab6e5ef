// What the gallery's file server gives four phones at once: four parallel
// downloads of a 1 GiB capture over loopback, their total rate beside a
// gigabit network (what a phone's link offers at best), and the largest
// delay of a 10 ms timer on the GUI thread meanwhile (the server shares that
// thread with the whole interface) beside one frame at 60 Hz. Median of
// three runs.
//
// The clients are plain sockets on threads of their own, so the GUI thread
// does only the server's work. The file is sparse (read from the page cache,
// not the disk) unless a path is given.
//
//   gallery_http [file]
#include "gallery/galleryhttp.h"
#include "stats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using bench::median;

constexpr int kClients = 4;
constexpr qint64 kSize = 1LL << 30;

// One download to the end; the bytes received (head included), -1 on
// failure.
qint64 download(quint16 port, QByteArray const& request)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    qint64 total = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        total = 0;
        std::vector<char> buffer(1 << 20);
        for (;;) {
            ssize_t const n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            total += n;
        }
    }
    ::close(fd);
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (path.isEmpty()) {
        path = QDir(dir.path()).filePath(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(kSize)) {
            std::fprintf(stderr, "gallery_http: cannot make the file\n");
            return 1;
        }
    }
    qint64 const size = QFile(path).size();

    qputenv("QT_LOGGING_RULES", "default.info=false");
    GalleryHttp http;
    http.start(QHostAddress(QHostAddress::LocalHost), 0);
    if (!http.running()) {
        std::fprintf(stderr, "gallery_http: the server does not listen\n");
        return 1;
    }

    std::vector<double> rates;
    std::vector<double> delays;
    for (int run = 0; run < 3; ++run) {
        QByteArray const request =
            "GET /g/" + http.issue(path, QHostAddress(QHostAddress::LocalHost)).toLatin1() + " HTTP/1.1\r\n\r\n";
        std::atomic<int> done{0};
        std::vector<qint64> got(kClients, 0);
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, i] {
                got[size_t(i)] = download(http.serverPort(), request);
                done.fetch_add(1);
            });
        }
        // The GUI thread's timer: how late each 10 ms tick comes.
        QElapsedTimer tick;
        tick.start();
        qint64 worst = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            worst = std::max(worst, tick.nsecsElapsed() - 10'000'000);
            tick.restart();
            if (done.load() == kClients)
                app.quit();
        });
        timer.start();
        app.exec();
        double const seconds = double(wall.nsecsElapsed()) / 1e9;
        for (std::thread& t : clients)
            t.join();
        qint64 total = 0;
        for (qint64 n : got) {
            if (n < size) {
                std::fprintf(stderr, "gallery_http: a download ended after %lld of %lld bytes\n", n, size);
                return 1;
            }
            total += n;
        }
        rates.push_back(double(total) / 1e6 / seconds);
        delays.push_back(double(worst) / 1e6);
    }

    std::printf("gallery http, %d parallel downloads of %lld MiB over loopback, median of 3 runs\n", kClients,
                size >> 20);
    std::printf("  %-44s %10.1f MB/s\n", "reference: 1 Gbit/s network", 125.0);
    std::printf("  %-44s %10.1f MB/s\n", "four downloads together", median(rates));
    std::printf("  %-44s %10.1f ms\n", "budget: one frame at 60 Hz", 1000.0 / 60.0);
    std::printf("  %-44s %10.2f ms\n", "largest delay of a 10 ms GUI-thread timer", median(delays));
    return 0;
}
