// The pure parts of the Deck's command bridge and state document: text
// clipping, the card list against the overlay's own card set, the size
// presets, the Link settings, and the game, friend, net and destination
// projections with their limits.
#include "app/deckbridge.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

namespace {

std::string str(QString const& s) { return s.toStdString(); }

QString qrcText(QString const& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QByteArray compact(QJsonObject const& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace

TEST(DeckBridge, ClipKeepsSurrogatePairsWhole)
{
    QString const pair = QString::fromUtf8("\xF0\x9F\x98\x80"); // one emoji, two units
    struct Case {
        QString text;
        int limit;
        QString expected;
    } const cases[] = {
        {QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {QStringLiteral("abcd"), 3, QStringLiteral("abc")},
        {QString(), 5, QString()},
        // The last kept unit would be a high surrogate: one fewer.
        {QStringLiteral("ab") + pair, 3, QStringLiteral("ab")},
        // The pair fits exactly.
        {QStringLiteral("a") + pair + QStringLiteral("z"), 3, QStringLiteral("a") + pair},
        {pair + pair, 2, pair},
    };
    for (Case const& c : cases)
        EXPECT_EQ(str(deck::cutUnits(c.text, c.limit)), str(c.expected)) << str(c.text) << " / " << c.limit;
}

TEST(DeckBridge, CardsAgreeWithTheOverlayCardSet)
{
    QString const cardsQml = qrcText(QStringLiteral(":/qt/qml/Korvel/OverlayCards.qml"));
    QString const cardQml = qrcText(QStringLiteral(":/qt/qml/Korvel/OverlayCard.qml"));
    ASSERT_FALSE(cardsQml.isEmpty());
    ASSERT_FALSE(cardQml.isEmpty());
    auto number = [](QString const& text, QString const& name, double fallback) {
        QRegularExpressionMatch const m =
            QRegularExpression(QStringLiteral("\\b%1:\\s*([0-9.]+)").arg(name)).match(text);
        return m.hasMatch() ? m.captured(1).toDouble() : fallback;
    };
    auto flag = [](QString const& text, QString const& name, bool fallback) {
        QRegularExpressionMatch const m =
            QRegularExpression(QStringLiteral("\\b%1:\\s*(true|false)").arg(name)).match(text);
        return m.hasMatch() ? m.captured(1) == QLatin1String("true") : fallback;
    };
    // The card's own defaults, then each card block of the set.
    double const baseX = number(cardQml, QStringLiteral("property real defaultX"), -1);
    double const baseY = number(cardQml, QStringLiteral("property real defaultY"), -1);
    bool const baseOn = flag(cardQml, QStringLiteral("property bool defaultOn"), false);
    ASSERT_GE(baseX, 0);
    ASSERT_GE(baseY, 0);
    struct Qml {
        bool on;
        double x;
        double y;
    };
    std::map<std::string, Qml> qml;
    QStringList const blocks = cardsQml.split(QStringLiteral("OverlayCard {"));
    for (int i = 1; i < blocks.size(); ++i) {
        QRegularExpressionMatch const id = QRegularExpression(QStringLiteral("cardId:\\s*\"(\\w+)\"")).match(blocks[i]);
        ASSERT_TRUE(id.hasMatch()) << str(blocks[i].left(200));
        qml[str(id.captured(1))] = {flag(blocks[i], QStringLiteral("defaultOn"), baseOn),
                                    number(blocks[i], QStringLiteral("defaultX"), baseX),
                                    number(blocks[i], QStringLiteral("defaultY"), baseY)};
    }
    ASSERT_EQ(qml.size(), deck::cards().size());
    for (deck::CardEntry const& c : deck::cards()) {
        auto const it = qml.find(c.id);
        ASSERT_NE(it, qml.end()) << c.id;
        EXPECT_EQ(it->second.on, c.defaultOn) << c.id;
        EXPECT_DOUBLE_EQ(it->second.x, c.defaultX) << c.id;
        EXPECT_DOUBLE_EQ(it->second.y, c.defaultY) << c.id;
    }
    EXPECT_STREQ(deck::cards().front().id, "logo");
    EXPECT_STREQ(deck::cards().back().id, "zoom");
}

TEST(DeckBridge, GameSizePresets)
{
    struct Case {
        char const* name;
        bool known;
        int width;
        int height;
    } const cases[] = {
        {"hd", true, 1280, 720}, {"fhd", true, 1920, 1080}, {"qhd", true, 2560, 1440}, {"4k", true, 3840, 2160},
        {"original", true, 0, 0}, {"HD", false, -1, -1},    {"", false, -1, -1},       {"8k", false, -1, -1},
    };
    for (Case const& c : cases) {
        int w = -1;
        int h = -1;
        EXPECT_EQ(deck::gameSizePreset(QString::fromLatin1(c.name), &w, &h), c.known) << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
}

TEST(DeckBridge, LinkConfigValues)
{
    struct Case {
        char const* key;
        QJsonValue value;
        QVariant expected; // invalid: refused
    } const cases[] = {
        {"mode", QStringLiteral("stage"), QStringLiteral("stage")},
        {"mode", QStringLiteral("Stage"), {}},
        {"play", QStringLiteral("pad"), QStringLiteral("pad")},
        {"play", QStringLiteral("direct"), QStringLiteral("direct")},
        {"play", true, {}},
        {"front", true, true},
        {"clip", false, false},
        {"clip", 1, {}},
        {"cards", true, true},
        {"pointer", QStringLiteral("true"), {}},
        {"scale", 1.23, 1.25},
        {"scale", 0.25, 0.25},
        {"scale", 3, 3.0},
        {"scale", 0.2, {}},
        {"scale", 3.01, {}},
        {"scale", QStringLiteral("1"), {}},
        {"source", QStringLiteral("screen"), QStringLiteral("screen")},
        {"source", QStringLiteral("desk"), {}},
        {"fps", 120, 120},
        {"fps", 60, 60},
        {"fps", 90, {}},
        {"fps", QStringLiteral("60"), {}},
        {"volume", 1, {}},
        {"mode", QJsonValue(), {}},
    };
    for (Case const& c : cases) {
        QVariant const v = deck::linkConfigValue(QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(v.isValid(), c.expected.isValid()) << c.key;
        if (v.isValid() && c.expected.isValid())
            EXPECT_EQ(v.toString().toStdString(), c.expected.toString().toStdString()) << c.key;
    }
    EXPECT_EQ(deck::linkConfigValue(QStringLiteral("fps"), 120).typeId(), QMetaType::Int);
    EXPECT_EQ(deck::linkConfigValue(QStringLiteral("scale"), 1.23).typeId(), QMetaType::Double);
}

TEST(DeckBridge, GameListPutsGamesFirstAndKeepsItsLimits)
{
    // 40 windows, every eighth a game, plus two whose ids are unusable.
    std::vector<deck::GameWindow> windows;
    windows.push_back({QString(), QStringLiteral("no id"), QStringLiteral("a.exe"), true});
    windows.push_back({QString(65, QLatin1Char('f')), QStringLiteral("long id"), QStringLiteral("b.exe"), true});
    for (int i = 0; i < 40; ++i)
        windows.push_back({QString::number(0x100 + i, 16), QStringLiteral("Window %1").arg(i),
                           QStringLiteral("w%1.exe").arg(i), i % 8 == 0});
    QJsonObject const ack = deck::gameListAck(windows, QStringLiteral("108"));
    QJsonArray const items = ack.value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 30);
    EXPECT_EQ(ack.value(QStringLiteral("attached")).toString(), QStringLiteral("108"));
    // The five games in their order, then the rest in theirs.
    QStringList order;
    for (QJsonValue const& v : items)
        order << v.toObject().value(QStringLiteral("target")).toString();
    EXPECT_EQ(str(order.mid(0, 6).join(QLatin1Char(' '))), "100 108 110 118 120 101");
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(items[i].toObject().value(QStringLiteral("game")).toBool());
    EXPECT_FALSE(items[5].toObject().value(QStringLiteral("game")).toBool());
    EXPECT_LE(compact(ack).size(), 12240);

    // Long texts are clipped; a too long attached id is sent empty; the
    // list is cut until it fits 12240 bytes.
    std::vector<deck::GameWindow> big;
    for (int i = 0; i < 40; ++i)
        big.push_back({QString(60, QLatin1Char('a' + i % 26)) + QString::number(i), QString(300, QChar(0x01)),
                       QString(100, QChar(0x02)), false});
    QJsonObject const cut = deck::gameListAck(big, QString(65, QLatin1Char('1')));
    QJsonArray const cutItems = cut.value(QStringLiteral("items")).toArray();
    EXPECT_EQ(cut.value(QStringLiteral("attached")).toString(), QString());
    ASSERT_GT(cutItems.size(), 0);
    EXPECT_LT(cutItems.size(), 30);
    EXPECT_LE(compact(cut).size(), 12240);
    QJsonObject grown = cut;
    QJsonArray more = cutItems;
    more.append(QJsonObject {{QStringLiteral("target"), big[cutItems.size()].target},
                             {QStringLiteral("title"), deck::cutUnits(big[0].title, 64)},
                             {QStringLiteral("exe"), deck::cutUnits(big[0].exe, 40)},
                             {QStringLiteral("game"), false}});
    grown.insert(QStringLiteral("items"), more);
    EXPECT_GT(compact(grown).size(), 12240) << "the cut removed more than it had to";
    QJsonObject const first = cutItems[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("title")).toString().size(), 64);
    EXPECT_EQ(first.value(QStringLiteral("exe")).toString().size(), 40);
    EXPECT_TRUE(deck::gameListAck({}, QString()).value(QStringLiteral("items")).toArray().isEmpty());
}

TEST(DeckBridge, FriendListSkipsStaffAndHoldsEight)
{
    QList<QVariant> friends;
    for (int i = 0; i < 10; ++i) {
        QVariantMap f {{QStringLiteral("peer"), QStringLiteral("p%1").arg(i)},
                       {QStringLiteral("name"), QString(40, QLatin1Char('n'))},
                       {QStringLiteral("latency"), 30 + i},
                       {QStringLiteral("starred"), i == 3}};
        if (i == 1 || i == 4)
            f.insert(QStringLiteral("staff"), true);
        friends << f;
    }
    QJsonArray const list = deck::friendList(friends);
    ASSERT_EQ(list.size(), 8);
    QStringList peers;
    for (QJsonValue const& v : list)
        peers << v.toObject().value(QStringLiteral("peer")).toString();
    EXPECT_EQ(str(peers.join(QLatin1Char(' '))), "p0 p2 p3 p5 p6 p7 p8 p9");
    QJsonObject const third = list[2].toObject();
    EXPECT_EQ(third.value(QStringLiteral("name")).toString().size(), 32);
    EXPECT_TRUE(third.value(QStringLiteral("starred")).toBool());
    EXPECT_EQ(third.value(QStringLiteral("latency")).toInt(), 33);
    // Absent keys read as empty, false or 0.
    EXPECT_EQ(str(QString::fromUtf8(compact(third))),
              "{\"color\":\"\",\"controller\":false,\"latency\":33,\"micMuted\":false,\"name\":\""
                  + std::string(32, 'n')
                  + "\",\"peer\":\"p3\",\"quality\":\"\",\"starred\":true,\"status\":\"\",\"wantsController\":false}");
}

TEST(DeckBridge, LinkNet)
{
    EXPECT_TRUE(deck::linkNet({}).isEmpty());
    QJsonObject const net = deck::linkNet({{QStringLiteral("kbps"), 8000.7},
                                           {QStringLiteral("fps"), 60},
                                           {QStringLiteral("encoder"), QString(20, QLatin1Char('e'))}});
    EXPECT_EQ(str(QString::fromUtf8(compact(net))), "{\"encoder\":\"eeeeeeeeeeeeeeee\",\"fps\":60,\"kbps\":8001}");
    EXPECT_EQ(str(QString::fromUtf8(compact(deck::linkNet({{QStringLiteral("other"), 1}})))),
              "{\"encoder\":\"\",\"fps\":0,\"kbps\":0}");
}

TEST(DeckBridge, DestinationsAreCutClampedAndScrubbed)
{
    std::vector<deck::DestInfo> dests;
    for (int i = 0; i < 20; ++i) {
        deck::DestInfo d;
        d.id = QStringLiteral("d%1").arg(i);
        d.platform = QStringLiteral("twitch");
        d.status = QStringLiteral("idle");
        d.channel = QStringLiteral("options without an account");
        d.privacy = QStringLiteral("public");
        dests.push_back(d);
    }
    dests[0].statusText = QStringLiteral("connecting to rtmp://ingest.example:1935/app/key now");
    dests[0].maxHeight = 8640;
    dests[0].videoKbps = -5;
    dests[0].maxFps = 500;
    dests[1].statusText = QString(200, QLatin1Char('s'));
    dests[2].statusText = QString(79, QLatin1Char('s')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    dests[3].account = true;
    dests[3].channel = QString(40, QLatin1Char('c'));
    dests[3].videoKbps = 200000;
    QJsonArray const list = deck::destList(dests);
    ASSERT_EQ(list.size(), 16);
    EXPECT_EQ(list[15].toObject().value(QStringLiteral("id")).toString(), QStringLiteral("d15"));
    QJsonObject const d0 = list[0].toObject();
    EXPECT_EQ(d0.value(QStringLiteral("statusText")).toString(), QStringLiteral("connecting to server now"));
    EXPECT_EQ(d0.value(QStringLiteral("maxHeight")).toInt(), 4320);
    EXPECT_EQ(d0.value(QStringLiteral("videoKbps")).toInt(), 0);
    EXPECT_EQ(d0.value(QStringLiteral("maxFps")).toInt(), 240);
    // Without an account the options are not shown.
    EXPECT_EQ(d0.value(QStringLiteral("channel")).toString(), QString());
    EXPECT_EQ(d0.value(QStringLiteral("privacy")).toString(), QString());
    EXPECT_EQ(list[1].toObject().value(QStringLiteral("statusText")).toString().size(), 80);
    EXPECT_EQ(list[2].toObject().value(QStringLiteral("statusText")).toString().size(), 79);
    QJsonObject const d3 = list[3].toObject();
    EXPECT_EQ(d3.value(QStringLiteral("channel")).toString().size(), 32);
    EXPECT_EQ(d3.value(QStringLiteral("privacy")).toString(), QStringLiteral("public"));
    EXPECT_EQ(d3.value(QStringLiteral("videoKbps")).toInt(), 100000);
}

TEST(DeckBridge, ScrubUrls)
{
    struct Case {
        char const* text;
        char const* expected;
    } const cases[] = {
        {"rtmps://live.example/app key", "server key"},
        {"a https://x.y/z and srt://1.2.3.4:9000?streamid=s", "a server and server"},
        {"no address: just text", "no address: just text"},
        {"://bare", "://bare"},
        {"9x://digits first", "9server first"},
        {"", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(str(deck::scrubUrls(QString::fromLatin1(c.text))), c.expected) << c.text;
}

TEST(DeckBridge, RoundingIsHalfAwayFromZero)
{
    EXPECT_DOUBLE_EQ(deck::roundTo(0.33333, 3), 0.333);
    EXPECT_DOUBLE_EQ(deck::roundTo(-0.25, 1), -0.3);
}
