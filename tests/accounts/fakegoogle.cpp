// fakegoogle: the local stand-in for Google, started by hand to try the
// program without Google. Prints its base address and the routes it answers,
// then logs each request until stopped. With --drop-once the connection of
// the first upload chunk is closed once its bytes are read, as a network
// that drops mid-way; the upload then has to pick up again.
//   fakegoogle [--drop-once] [port]
#include "fake_google.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    bool const dropOnce = args.removeAll(QStringLiteral("--drop-once")) > 0;
    bool ok = args.size() <= 2;
    quint16 const port = args.size() > 1 ? args.at(1).toUShort(&ok) : 0;
    QTextStream out(stdout);
    if (!ok) {
        QTextStream(stderr) << "usage: fakegoogle [--drop-once] [port]\n";
        return 2;
    }
    korvel::test::FakeGoogle fake;
    if (!fake.listen(port)) {
        QTextStream(stderr) << "fakegoogle: cannot listen on 127.0.0.1 port " << port << "\n";
        return 1;
    }
    out << "KORVEL_GOOGLE_BASE=" << fake.base() << "\n";
    if (dropOnce) {
        korvel::test::FakeReply drop;
        drop.drop = true;
        fake.queue("PUT", QStringLiteral("/upload/youtube/v3/videos"), drop);
        out << "the first upload chunk's connection is dropped\n";
    }
    for (QString const& route : fake.routes())
        out << "  " << route << "\n";
    out.flush();
    QObject::connect(&fake, &korvel::test::FakeGoogle::received, [&](int index) {
        korvel::test::FakeRequest const& r = fake.requests().at(index);
        out << r.method << ' ' << r.path << " (" << r.bodySize << " bytes)\n";
        out.flush();
    });
    return app.exec();
}
