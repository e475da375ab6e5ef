// The Deck server with the test phone over loopback: hello, what an
// unauthenticated phone may do, the limits, sealed frames after sign-in,
// forged frames, the switch and the removal of clients.
#include "deck_fixture.h"

#include <QElapsedTimer>

using namespace decktest;

namespace {

QJsonObject lastMessage(TestPhone& p, QString const& name)
{
    QList<QJsonObject> const m = p.messages(name);
    return m.isEmpty() ? QJsonObject() : m.last();
}

QJsonObject error(char const* code) { return {{"t", "error"}, {"code", code}}; }

} // namespace

TEST_F(DeckServerTest, HelloComesFirstWithAFreshNonceAndALastingServerId)
{
    start({QStringLiteral("cards"), QStringLiteral("replay"), QStringLiteral("gallery")});
    QJsonObject const a = connectPhone("a");
    QJsonObject const b = connectPhone("b");
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a.value("t").toString(), "hello");
    EXPECT_EQ(a.value("proto").toInt(), 2);
    EXPECT_EQ(a.value("app").toString(), "KORVEL");
    EXPECT_EQ(a.value("version").toString(), "1.4.0");
    EXPECT_EQ(a.value("via").toString(), "lan");
    EXPECT_EQ(a.value("name").toString(), server->machineName());
    EXPECT_EQ(a.value("features").toArray(), (QJsonArray {"cards", "replay", "gallery"}));
    QString const nonce = a.value("nonce").toString();
    EXPECT_EQ(nonce.size(), 22);
    QByteArray bytes;
    EXPECT_TRUE(deck::b64urlDecode(nonce, &bytes));
    EXPECT_EQ(bytes.size(), 16);
    EXPECT_NE(nonce, b.value("nonce").toString());
    QString const id = a.value("server").toString();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(b.value("server").toString(), id);

    // Another server object on the same settings keeps the identity.
    server.reset();
    phone.reset();
    start();
    QJsonObject const c = connectPhone("c");
    EXPECT_EQ(c.value("server").toString(), id);
    EXPECT_EQ(c.value("features").toArray(), QJsonArray());
    EXPECT_TRUE(log->contains(QStringLiteral("deck: listening on 127.0.0.1:%1 (korveldeck/2)").arg(port)));
    EXPECT_EQ(log->countWith("deck: client connected 127.0.0.1"), 3);
}

TEST_F(DeckServerTest, BeforeSignInOnlyPingIsServedAndTheConnectionStays)
{
    start();
    ASSERT_FALSE(connectPhone("a").isEmpty());
    TestPhone& p = testPhone();
    struct Case {
        char const* sent;
        QJsonObject answer;
    } const cases[] = {
        {R"({"t":"cmd","action":"record.toggle"})", error("auth_required")},
        {R"({"x":1})", error("auth_required")},
        {R"({"t":7})", error("auth_required")},
        {R"([1,2,3])", error("bad_request")},
        {"not json at all", error("bad_request")},
        {"", error("bad_request")},
        {R"({"t":"ping"})", {{"t", "pong"}}},
    };
    int frames = 1;
    for (Case const& c : cases) {
        p.send("a", QString::fromUtf8(c.sent));
        ASSERT_TRUE(p.waitFrames("a", ++frames)) << c.sent;
        EXPECT_EQ(lastMessage(p, "a"), c.answer) << c.sent;
        EXPECT_FALSE(p.frames("a").last().contains("q")) << "plain before sign-in";
    }
    EXPECT_TRUE(p.closed("a").isEmpty());
}

TEST_F(DeckServerTest, APhoneThatNeverSignsInIsClosedAfterTenSecondsPingingOrNot)
{
    start();
    QElapsedTimer since;
    since.start();
    ASSERT_FALSE(connectPhone("silent").isEmpty());
    ASSERT_FALSE(connectPhone("pinging").isEmpty());
    testPhone().command({{"op", "pingevery"}, {"name", "pinging"}, {"ms", 500}});
    ASSERT_TRUE(testPhone().waitFrames("pinging", 3));
    ASSERT_TRUE(testPhone().waitClosed("silent", 30000));
    ASSERT_TRUE(testPhone().waitClosed("pinging", 30000));
    EXPECT_GE(since.elapsed(), 9000);
    for (char const* name : {"silent", "pinging"}) {
        EXPECT_EQ(testPhone().closed(name).value("code").toInt(), 1008) << name;
        EXPECT_EQ(testPhone().closed(name).value("reason").toString(), "auth timeout") << name;
    }
    // Pongs kept coming until the end.
    EXPECT_GT(testPhone().frames("pinging").size(), 12);
    EXPECT_EQ(log->count(QStringLiteral("deck: auth timeout 127.0.0.1")), 2);
}

TEST_F(DeckServerTest, UnauthenticatedPhonesHoldAtMostFourPlacesPerAddressAndEightInAll)
{
    start();
    for (int i = 0; i < 4; ++i)
        ASSERT_FALSE(connectPhone(QStringLiteral("two%1").arg(i), "127.0.0.2").isEmpty()) << i;
    // A fifth from the same address is turned away before hello ...
    ASSERT_TRUE(testPhone().connect("two4", "127.0.0.1", port, "127.0.0.2"));
    ASSERT_TRUE(testPhone().waitClosed("two4"));
    EXPECT_EQ(testPhone().closed("two4").value("code").toInt(), 1009);
    EXPECT_EQ(testPhone().closed("two4").value("reason").toString(), "too many connections");
    EXPECT_TRUE(testPhone().frames("two4").isEmpty());
    // ... while a phone from elsewhere still gets in.
    for (int i = 0; i < 4; ++i)
        ASSERT_FALSE(connectPhone(QStringLiteral("three%1").arg(i), "127.0.0.3").isEmpty()) << i;
    // Eight unauthenticated in all: the ninth is turned away.
    ASSERT_TRUE(testPhone().connect("four", "127.0.0.1", port, "127.0.0.4"));
    ASSERT_TRUE(testPhone().waitClosed("four"));
    EXPECT_EQ(testPhone().closed("four").value("code").toInt(), 1009);
    EXPECT_TRUE(testPhone().frames("four").isEmpty());
    // A signed-in phone frees its place among the unauthenticated.
    authenticateLast("three3");
    EXPECT_FALSE(connectPhone("four2", "127.0.0.4").isEmpty());
}

TEST_F(DeckServerTest, TheSeventeenthConnectionIsClosedWithoutHello)
{
    start();
    for (int i = 0; i < 16; ++i) {
        QString const name = QStringLiteral("p%1").arg(i);
        ASSERT_FALSE(connectPhone(name, QStringLiteral("127.0.1.%1").arg(i + 1)).isEmpty()) << i;
        if (i < 8)
            authenticateLast(name);
    }
    EXPECT_EQ(server->connectedCount(), 8);
    ASSERT_TRUE(testPhone().connect("p16", "127.0.0.1", port, "127.0.2.1"));
    ASSERT_TRUE(testPhone().waitClosed("p16"));
    EXPECT_EQ(testPhone().closed("p16").value("code").toInt(), 1009);
    EXPECT_EQ(testPhone().closed("p16").value("reason").toString(), "too many connections");
    EXPECT_TRUE(testPhone().frames("p16").isEmpty());
    EXPECT_EQ(DeckServerInspector(*server).clientIds().size(), 16);
}

TEST_F(DeckServerTest, BinaryAndOversizedMessagesCloseThePhone)
{
    start();
    TestPhone& p = testPhone();
    ASSERT_FALSE(connectPhone("bin").isEmpty());
    p.command({{"op", "binary"}, {"name", "bin"}, {"size", 8}});
    ASSERT_TRUE(p.waitClosed("bin"));
    EXPECT_EQ(p.closed("bin").value("code").toInt(), 1003);
    EXPECT_EQ(p.closed("bin").value("reason").toString(), "text frames only");

    // 16384 bytes is still a message (not JSON here, so answered) ...
    ASSERT_FALSE(connectPhone("edge").isEmpty());
    p.send("edge", QString(16384, QLatin1Char('a')));
    ASSERT_TRUE(p.waitFrames("edge", 2));
    EXPECT_EQ(lastMessage(p, "edge"), error("bad_request"));
    EXPECT_TRUE(p.closed("edge").isEmpty());
    // ... one byte more closes the connection, and the log says why.
    ASSERT_FALSE(connectPhone("big").isEmpty());
    p.send("big", QString(16385, QLatin1Char('a')));
    ASSERT_TRUE(p.waitClosed("big"));
    EXPECT_EQ(p.closed("big").value("code").toInt(), 1009);
    EXPECT_TRUE(korvel::test::waitFor([&] { return log->contains("deck: message too big from 127.0.0.1 — closed"); },
                                      5000));
    EXPECT_TRUE(korvel::test::waitFor([&] { return DeckServerInspector(*server).clientIds().size() == 1; }, 5000));
}

TEST_F(DeckServerTest, AfterSignInEveryFrameIsSealed)
{
    start();
    TestPhone& p = testPhone();
    ASSERT_FALSE(connectPhone("a").isEmpty());
    authenticateLast("a");
    struct Case {
        char const* inner;
        QJsonObject answer;
    } const cases[] = {
        {R"({"t":"ping"})", {{"t", "pong"}}},
        {R"([1,2])", error("bad_request")},
        {"no json", error("bad_request")},
        {R"({"t":"auth","device":"x"})", error("already_authed")},
        {R"({"t":"pair","code":"123456"})", error("already_authed")},
        // The action goes in "a": without it the name is empty.
        {R"({"t":"cmd","action":"record.toggle","id":1})",
         {{"t", "ack"}, {"id", 1}, {"ok", false}, {"err", "unknown_action"}}},
        {R"({"t":"what"})", error("bad_request")},
    };
    int frames = 1;
    for (Case const& c : cases) {
        p.seal("a", QString::fromUtf8(c.inner));
        ASSERT_TRUE(p.waitFrames("a", ++frames)) << c.inner;
        QJsonObject const f = p.frames("a").last();
        // The PC's frames count from 0, and the phone's own check opens them.
        EXPECT_EQ(f.value("q").toInt(), frames - 2) << c.inner;
        EXPECT_TRUE(f.value("ok").toBool()) << c.inner;
        EXPECT_EQ(lastMessage(p, "a"), c.answer) << c.inner;
    }
    EXPECT_TRUE(p.closed("a").isEmpty());

    // A plain frame now ends the connection.
    p.send("a", R"({"t":"ping"})");
    ASSERT_TRUE(p.waitClosed("a"));
    EXPECT_EQ(p.closed("a").value("code").toInt(), 1008);
    EXPECT_EQ(p.closed("a").value("reason").toString(), "bad frame");
    EXPECT_TRUE(log->contains("deck: bad sealed frame from 127.0.0.1 (Pixel) — closed"));
}

TEST_F(DeckServerTest, ForgedFramesCloseThePhoneWithOneWarningEach)
{
    start();
    TestPhone& p = testPhone();
    char const* const forgeries[] = {"replay", "p_changed", "q_skipped", "q_string",
                                     "m_short", "m_plus", "m_slash", "pc_mark"};
    for (char const* how : forgeries) {
        QString const name = QString::fromLatin1(how);
        log->clear();
        ASSERT_FALSE(connectPhone(name).isEmpty()) << how;
        authenticateLast(name, QStringLiteral("Tab\tlet"));
        p.seal(name, R"({"t":"ping"})");
        ASSERT_TRUE(p.waitFrames(name, 2)) << how;
        p.seal(name, R"({"t":"ping"})", name);
        ASSERT_TRUE(p.waitClosed(name)) << how;
        EXPECT_EQ(p.closed(name).value("code").toInt(), 1008) << how;
        EXPECT_EQ(p.closed(name).value("reason").toString(), "bad frame") << how;
        EXPECT_EQ(p.frames(name).size(), 2) << how;
        // The device name's control character is written out.
        EXPECT_EQ(log->count("deck: bad sealed frame from 127.0.0.1 (Tab\\x09let) — closed"), 1) << how;
    }
    // Members besides the four are ignored.
    ASSERT_FALSE(connectPhone("extra").isEmpty());
    authenticateLast("extra");
    p.seal("extra", R"({"t":"ping"})", "extra");
    ASSERT_TRUE(p.waitFrames("extra", 2));
    EXPECT_EQ(lastMessage(p, "extra"), (QJsonObject {{"t", "pong"}}));
    p.seal("extra", R"({"t":"ping"})");
    ASSERT_TRUE(p.waitFrames("extra", 3));
    EXPECT_TRUE(p.frames("extra").last().value("ok").toBool());
}

TEST_F(DeckServerTest, SwitchingOffClosesEveryPhoneAndRemovesThemAtOnce)
{
    start();
    TestPhone& p = testPhone();
    ASSERT_FALSE(connectPhone("a").isEmpty());
    ASSERT_FALSE(connectPhone("b").isEmpty());
    authenticateLast("b");
    int devices = 0;
    QObject guard; // ends the connection with the test, before the server goes
    QObject::connect(server.get(), &DeckServer::devicesChanged, &guard, [&] { ++devices; });
    server->setEnabled(false);
    EXPECT_FALSE(server->running());
    EXPECT_TRUE(DeckServerInspector(*server).clientIds().isEmpty());
    EXPECT_EQ(server->connectedCount(), 0);
    EXPECT_GE(devices, 1);
    ASSERT_TRUE(p.waitClosed("a"));
    ASSERT_TRUE(p.waitClosed("b"));
    for (char const* name : {"a", "b"}) {
        EXPECT_EQ(p.closed(name).value("code").toInt(), 1001) << name;
        EXPECT_EQ(p.closed(name).value("reason").toString(), "deck disabled") << name;
    }
    EXPECT_TRUE(log->contains("deck: disabled"));
    EXPECT_TRUE(log->contains("deck: stopped"));
    EXPECT_FALSE(QSettings().value("deck/enabled").toBool());
    // Nothing listens any more.
    EXPECT_FALSE(p.connect("late", "127.0.0.1", port));
}

TEST_F(DeckServerTest, ATakenPortLeavesTheDeckOnButNotRunningUntilSwitchedOffAndOn)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress(QStringLiteral("127.0.0.1")), quint16(port)));
    server = std::make_unique<DeckServer>(DeckServer::StateProvider(), DeckServer::CommandHandler(),
                                          DeckServer::ChatProvider());
    int running = 0;
    QObject guard; // ends the connection with the test, before the server goes
    QObject::connect(server.get(), &DeckServer::runningChanged, &guard, [&] { ++running; });
    server->setEnabled(true);
    EXPECT_TRUE(server->enabled());
    EXPECT_FALSE(server->running());
    EXPECT_FALSE(server->error().isEmpty());
    EXPECT_EQ(running, 1);
    EXPECT_EQ(log->countWith(QStringLiteral("deck: can't listen on port %1: ").arg(port)), 1);
    server->setEnabled(true);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(log->countWith("deck: can't listen"), 1);
    squatter.close();
    server->setEnabled(false);
    server->setEnabled(true);
    EXPECT_TRUE(server->running());
    EXPECT_TRUE(server->error().isEmpty());
}

TEST_F(DeckServerTest, PortOutsideTheRangeAndAListenAddressThatIsNone)
{
    for (int stored : {0, 70000, -5}) {
        QSettings().setValue("deck/port", stored);
        DeckServer s {DeckServer::StateProvider(), DeckServer::CommandHandler(), DeckServer::ChatProvider()};
        EXPECT_EQ(s.port(), 47290) << stored;
    }
    QSettings().setValue("deck/port", port);
    qputenv("KORVEL_DECK_LISTEN", "x");
    DeckServer s {DeckServer::StateProvider(), DeckServer::CommandHandler(), DeckServer::ChatProvider()};
    EXPECT_EQ(s.listenAddress(), QString());
    s.setEnabled(true);
    EXPECT_FALSE(s.running());
    EXPECT_EQ(s.error(), "KORVEL_DECK_LISTEN is not an IP address");
    EXPECT_TRUE(log->contains(QStringLiteral("deck: can't listen on port %1: KORVEL_DECK_LISTEN is not an IP address")
                                  .arg(port)));
    qputenv("KORVEL_DECK_LISTEN", "::1");
    EXPECT_EQ(s.listenAddress(), "::1");
    qunsetenv("KORVEL_DECK_LISTEN");
    EXPECT_EQ(s.listenAddress(), "0.0.0.0");
}

TEST_F(DeckServerTest, SendToReachesLiveClientsOnlyAndADroppedClientGoesWithinThreeSeconds)
{
    start();
    DeckServerInspector inspector(*server);
    auto const liveRec = std::make_shared<RecordingConnection::Record>();
    auto const plainRec = std::make_shared<RecordingConnection::Record>();
    auto const dropRec = std::make_shared<RecordingConnection::Record>();
    quint64 const live = inspector.addConnection(std::make_unique<RecordingConnection>(liveRec));
    quint64 const plain = inspector.addConnection(std::make_unique<RecordingConnection>(plainRec));
    quint64 const dropped = inspector.addConnection(std::make_unique<RecordingConnection>(dropRec));
    inspector.authenticate(live, QByteArray(32, 'k'), "d1", "One");
    inspector.authenticate(dropped, QByteArray(32, 'j'), "d2", "Two");
    EXPECT_EQ(server->connectedCount(), 2);

    QJsonObject const push {{"t", "state"}};
    server->sendTo(live, push);
    server->sendTo(plain, push);
    server->sendTo(9999, push);
    EXPECT_EQ(liveRec->sent.size(), 2); // hello, then the sealed push
    EXPECT_TRUE(liveRec->sent.last().startsWith(R"({"m":)") || liveRec->sent.last().contains(R"("t":"s")"));
    EXPECT_EQ(plainRec->sent.size(), 1);

    int devices = 0;
    QObject guard; // ends the connection with the test, before the server goes
    QObject::connect(server.get(), &DeckServer::devicesChanged, &guard, [&] { ++devices; });
    QElapsedTimer since;
    since.start();
    server->dropClient(*server->findClient(dropped), 1008, "bad frame");
    EXPECT_EQ(devices, 1) << "no longer live";
    EXPECT_EQ(dropRec->closeCode, 1008);
    EXPECT_EQ(server->connectedCount(), 1);
    server->sendTo(dropped, push);
    EXPECT_EQ(dropRec->sent.size(), 1);
    // A second drop does nothing.
    server->dropClient(*server->findClient(dropped), 1001, "deck disabled");
    EXPECT_EQ(dropRec->closeCode, 1008);
    ASSERT_NE(server->findClient(dropped), nullptr);
    ASSERT_TRUE(korvel::test::waitFor([&] { return dropRec->gone; }, 10000));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(since.elapsed(), 2800);
    EXPECT_EQ(devices, 2) << "and again when removed";
    EXPECT_EQ(server->findClient(dropped), nullptr);
    EXPECT_TRUE(log->contains("deck: client disconnected test (Two)"));
    EXPECT_EQ(inspector.clientIds(), (QList<quint64> {live, plain}));
}
