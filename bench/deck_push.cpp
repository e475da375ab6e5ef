// What the Deck's pushes cost the GUI thread: one state push of a 12 KB
// document to 16 live phones (built, compared per phone and sealed for
// each), and the chat items of 60 long messages, beside the state push
// interval of 50 ms. Median of 31 runs, thread CPU time.
//
//   deck_push
#include "deck/deckchat.h"
#include "deck/deckserver.h"
#include "deck/deckserver_inspector.h"
#include "stats.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 31;
constexpr int kPhones = 16;
constexpr double kIntervalMs = 50;

// A phone that takes every frame and keeps none.
class SinkConnection final : public DeckConnection {
public:
    explicit SinkConnection(qint64* bytes) : m_bytes(bytes) {}
    void send(QString const& text) override { *m_bytes += text.size(); }
    void close(int, QString const&) override {}
    bool viaRelay() const override { return false; }
    QString peer() const override { return QStringLiteral("bench"); }

private:
    qint64* m_bytes;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    QCoreApplication::setOrganizationName("KORVEL");
    QCoreApplication::setApplicationName("KORVEL-bench-deck-push");

    int generation = 0;
    // About 12 KB of state: many small members, as the state document has.
    auto state = [&] {
        QJsonObject o;
        for (int i = 0; i < 420; ++i)
            o.insert(QStringLiteral("member%1").arg(i), QStringLiteral("value %1 of %2").arg(i).arg(generation));
        return o;
    };
    DeckServer server(state, {}, {});
    DeckServerInspector inspect(server);
    qint64 sent = 0;
    for (int i = 0; i < kPhones; ++i) {
        quint64 const id = inspect.addConnection(std::make_unique<SinkConnection>(&sent));
        inspect.authenticate(id, QByteArray(32, char(i + 1)), QStringLiteral("bench%1").arg(i), "Bench");
    }
    std::vector<double> push;
    for (int run = 0; run < kRuns; ++run) {
        ++generation;
        sent = 0;
        double const t0 = bench::threadMs();
        inspect.broadcastState();
        push.push_back(bench::threadMs() - t0);
    }
    QJsonObject doc = state();
    doc.insert("t", "state");
    std::printf("state push, %lld-byte document to %d phones (%lld bytes sealed): %.3f ms GUI thread "
                "(push interval %.0f ms)\n",
                static_cast<long long>(QJsonDocument(doc).toJson(QJsonDocument::Compact).size()), kPhones,
                static_cast<long long>(sent), bench::median(push), kIntervalMs);

    QVariantList messages;
    QString const avatar = QStringLiteral("https://yt3.ggpht.com/") + QString(170, QLatin1Char('a'));
    QHash<QString, QString> emoji;
    for (int i = 0; i < 100; ++i)
        emoji.insert(QStringLiteral("e%1").arg(i), QStringLiteral("https://yt3.ggpht.com/") + QString(70, 'x'));
    for (int i = 0; i < 60; ++i) {
        QString text;
        while (text.size() < 400)
            text += QStringLiteral(":e%1: long words of chat ").arg((i + text.size()) % 100);
        messages << QVariantMap {{"platform", "youtube"}, {"author", QString(40, QLatin1Char('A'))},
                                 {"text", text}, {"color", "#8fb0ff"}, {"avatar", avatar}};
    }
    std::vector<double> chat;
    qsizetype bytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        double const t0 = bench::threadMs();
        QJsonArray const items = deck::chatItems(messages, emoji);
        chat.push_back(bench::threadMs() - t0);
        bytes = QJsonDocument(items).toJson(QJsonDocument::Compact).size();
    }
    std::printf("chat items of 60 long messages (%lld bytes): %.3f ms GUI thread (push interval %.0f ms)\n",
                static_cast<long long>(bytes), bench::median(chat), kIntervalMs);
    return 0;
}
