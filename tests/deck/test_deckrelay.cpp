// The relay: a Deck server in this process, the test relay service on
// loopback over TLS (tests/deck/relaysim) and the test phone reaching the
// server through the relay's channels. The relay's intervals are shortened
// through its inspector where a test needs them; the credential store is an
// in-memory double; no test reaches past loopback.
#include "deck_fixture.h"
#include "relay.h"

#include "accounts/dasminsecrets.h"
#include "accounts/dasminsecrets_inspector.h"
#include "accounts/targetnames.h"
#include "credential_store_double.h"
#include "deck/deckprotocol.h"
#include "deck/deckrelay.h"
#include "deck/deckrelay_inspector.h"
#include "link/linkkey.h"

#include <QCryptographicHash>
#include <QUrlQuery>

using namespace decktest;

namespace {

constexpr char kHostKey[] = "relay-test-host-key-5f3a9c1e";

QString b64(QByteArray const& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

class DeckRelayTest : public DeckServerTest {
protected:
    void SetUp() override
    {
        DeckServerTest::SetUp();
        store = std::make_shared<korvel::test::CredentialStoreDouble::State>();
        storeInspector =
            std::make_unique<DasminSecretsInspector>(std::make_unique<korvel::test::CredentialStoreDouble>(store));
        qputenv("DASMIN_LINK_HOST_KEY", kHostKey);
        secrets << QString::fromLatin1(kHostKey);
        QSettings().setValue("deck/remote", true);
        relay = std::make_unique<TestRelay>();
        ASSERT_TRUE(relay->started());
        pointAt(*relay);
    }
    void TearDown() override
    {
        for (QJsonObject const& hello : relay ? relay->events("hello") : QList<QJsonObject>())
            secrets << hello.value("rs").toString();
        for (auto const& [target, secret] : store->secrets) {
            if (QString::fromStdString(target).endsWith(QLatin1String("relay-secret")))
                secrets << QString::fromStdString(secret);
        }
        DeckServerTest::TearDown();
        relay.reset();
        storeInspector.reset();
        qunsetenv("DASMIN_LINK_HOST_KEY");
        qunsetenv("KORVEL_DECK_RELAY");
    }
    void pointAt(TestRelay const& r)
    {
        qputenv("KORVEL_DECK_RELAY", QByteArray("127.0.0.1:") + QByteArray::number(r.port()));
    }
    // A server whose relay runs with its intervals times `scale`.
    void startRelayed(double scale = 1.0, DeckServer::CommandHandler commands = {},
                      DeckServer::StateProvider state = {})
    {
        server = std::make_unique<DeckServer>(std::move(state), std::move(commands), DeckServer::ChatProvider());
        relayInspector().setTimeScale(scale);
        server->setEnabled(true);
    }
    DeckRelayInspector relayInspector() { return DeckRelayInspector(DeckServerInspector(*server).relay()); }
    bool waitRemote(QString const& state, int ms = 20000)
    {
        return until([&] { return server->remoteState() == state; }, ms);
    }
    // A phone on the relay's phone end; its hello (empty on failure).
    QJsonObject relayPhone(QString const& name)
    {
        TestPhone& p = testPhone();
        if (!p.connect(name, QStringLiteral("127.0.0.1"), relay->phonePort()) || !p.waitFrames(name, 1))
            return QJsonObject();
        QJsonObject const hello = p.messages(name).first();
        secrets << hello.value("nonce").toString();
        return hello;
    }
    static bool until(std::function<bool()> const& done, int ms = 20000) { return korvel::test::waitFor(done, ms); }
    int retriesLogged() const { return int(log->linesWith("deck relay: retry in ").size()); }

    std::shared_ptr<korvel::test::CredentialStoreDouble::State> store;
    std::unique_ptr<DasminSecretsInspector> storeInspector;
    std::unique_ptr<TestRelay> relay;
};

} // namespace

TEST_F(DeckRelayTest, APhoneThroughTheRelayPairsByScanOnlyAndTalksSealed)
{
    QStringList actions;
    startRelayed(1.0, [&](QString const& action, QJsonObject const&, QJsonObject*) {
        actions << action;
        return QString();
    }, [] { return QJsonObject {{"game", "relay test"}}; });
    ASSERT_TRUE(waitRemote("connected")) << qPrintable(server->remoteState() + " " + server->remoteReason());
    ASSERT_TRUE(relay->sync());
    // The login: the host key and the secret, no relay id.
    QJsonObject const hello = relay->last("hello");
    EXPECT_EQ(hello.value("key").toString(), kHostKey);
    EXPECT_EQ(hello.value("rs").toString(), server->relaySecret());
    EXPECT_TRUE(log->contains(QStringLiteral("deck relay: start 127.0.0.1:%1 · rid %2… · key from env")
                                  .arg(relay->port())
                                  .arg(server->relayId().left(4))));
    EXPECT_TRUE(log->contains("deck relay: no TURN credential from the server (preview = host candidates only)"));
    EXPECT_EQ(server->remoteHost(), QStringLiteral("127.0.0.1:%1").arg(relay->port()));

    QJsonObject const phoneHello = relayPhone("r");
    EXPECT_EQ(phoneHello.value("t").toString(), "hello");
    EXPECT_EQ(phoneHello.value("via").toString(), "relay");

    server->startPairing();
    ASSERT_TRUE(server->pairing());
    secrets << server->pairingCode() << QUrlQuery(QUrl(server->pairingUri()).query()).queryItemValue("k");
    EXPECT_EQ(answer("r", {{"op", "pair"}, {"name", "r"}, {"device", "typed-relay"}, {"code", server->pairingCode()},
                             {"typedkey", b64(QByteArray(16, 'k'))}}),
              "scan_required");
    EXPECT_TRUE(log->contains("deck: manual code through relay refused (scan required)"));
    EXPECT_EQ(answer("r", {{"op", "pair"}, {"name", "r"}, {"device", "relay-phone"}, {"uri", server->pairingUri()},
                             {"kind", "android-phone"}, {"app", "2.1.0"}}),
              "paired");
    ASSERT_TRUE(testPhone().waitFor([&] { return !received("r", "state").isEmpty(); }));
    EXPECT_EQ(received("r", "state").first().value("game").toString(), "relay test");
    EXPECT_EQ(server->devices().first().toMap().value("via").toString(), "relay");

    // A command goes through and is answered; a push reaches the phone.
    testPhone().cmd("r", "screenshot", 11);
    ASSERT_TRUE(testPhone().waitFor([&] { return !received("r", "ack").isEmpty(); }));
    EXPECT_EQ(received("r", "ack").first(), (QJsonObject {{"t", "ack"}, {"id", 11}, {"ok", true}}));
    EXPECT_EQ(actions, QStringList {"screenshot"});

    // The status report names the phone with its kind, app and preview.
    ASSERT_TRUE(relay->waitFor([&] {
        for (QJsonObject const& info : relay->sent("info")) {
            if (!info.value("phones").toArray().isEmpty())
                return true;
        }
        return false;
    }, 15000));
    QJsonObject info;
    for (QJsonObject const& i : relay->sent("info")) {
        if (!i.value("phones").toArray().isEmpty())
            info = i;
    }
    EXPECT_EQ(info.value("ver").toString(), "1.4.0");
    EXPECT_EQ(info.value("phones").toArray(),
              (QJsonArray {QJsonObject {{"c", relay->last("phone_open").value("c").toInt()},
                                        {"kind", "android-phone"},
                                        {"app", "2.1.0"},
                                        {"preview", false}}}));
}

TEST_F(DeckRelayTest, ARelayTextOfMoreThan16384UnitsClosesThePhone)
{
    startRelayed();
    ASSERT_TRUE(waitRemote("connected"));
    ASSERT_FALSE(relayPhone("big").isEmpty());
    // At the limit: served (it is no JSON: "bad_request", still open).
    EXPECT_EQ(answer("big", {{"op", "send"}, {"name", "big"}, {"text", QString(16384, 'a')}}), "bad_request");
    int const c = relay->last("phone_open").value("c").toInt();
    testPhone().send("big", QString(16385, 'a'));
    ASSERT_TRUE(testPhone().waitClosed("big"));
    EXPECT_TRUE(log->contains(QStringLiteral("deck: message too big from relay#%1 — closed").arg(c)));
    // Closed through the relay: the protocol carries no code of its own.
    EXPECT_FALSE(relay->sent("close").isEmpty());
    EXPECT_EQ(relay->sent("close").last().value("c").toInt(), c);
}

TEST_F(DeckRelayTest, ThePairingUriNamesTheRelayWhileItIsConnected)
{
    startRelayed(0.05);
    ASSERT_TRUE(waitRemote("connected"));
    server->startPairing();
    ASSERT_TRUE(server->pairing());
    EXPECT_TRUE(server->pairingRemote());
    QUrlQuery const with(QUrl(server->pairingUri()).query());
    secrets << server->pairingCode() << with.queryItemValue("k");
    EXPECT_EQ(with.queryItemValue("r"), server->relayId());
    EXPECT_EQ(with.queryItemValue("w", QUrl::FullyDecoded), server->relaySetting());
    EXPECT_TRUE(server->pairingUri().endsWith(QStringLiteral("&r=%1&w=%2")
                                                  .arg(deck::uriEncode(server->relayId()),
                                                       deck::uriEncode(server->relaySetting()))));

    // Dropped: the URI is rebuilt at once without the relay, same code and
    // key; back: with it again.
    relay->command({{"op", "set"}, {"ready", false}});
    relay->command({{"op", "close"}});
    ASSERT_TRUE(waitRemote("connecting"));
    QUrlQuery const without(QUrl(server->pairingUri()).query());
    EXPECT_FALSE(server->pairingRemote());
    EXPECT_FALSE(server->pairingUri().contains("&r="));
    EXPECT_FALSE(server->pairingUri().contains("&w="));
    EXPECT_EQ(without.queryItemValue("c"), with.queryItemValue("c"));
    EXPECT_EQ(without.queryItemValue("k"), with.queryItemValue("k"));
    relay->command({{"op", "set"}, {"ready", true}});
    ASSERT_TRUE(waitRemote("connected"));
    EXPECT_TRUE(server->pairingRemote());
    EXPECT_EQ(QUrlQuery(QUrl(server->pairingUri()).query()).queryItemValue("r"), server->relayId());
    EXPECT_EQ(QUrlQuery(QUrl(server->pairingUri()).query()).queryItemValue("c"), with.queryItemValue("c"));
}

TEST(DeckRelayAddress, TheConfiguredAddressBecomesAnOrigin)
{
    struct Case {
        char const* in;
        char const* origin;
    } const cases[] = {
        {"relay.example", "wss://relay.example"},
        {"  relay.example:8443//  ", "wss://relay.example:8443"},
        {"wss://relay.example/", "wss://relay.example"},
        {"ws://127.0.0.1:9000", "ws://127.0.0.1:9000"},
        {"https://relay.example", "https://relay.example"},
        {"   ", ""},
        {"", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(deck::relayOrigin(c.in), c.origin) << c.in;

    struct Allowed {
        char const* origin;
        bool allowed;
    } const allowed[] = {
        {"wss://relay.example", true},    {"ws://127.0.0.1:9000", true}, {"ws://localhost:9000", true},
        {"ws://[::1]:9000", true},        {"ws://192.0.2.7:9000", false}, {"ws://relay.example", false},
        {"https://relay.example", false}, {"", false},                    {"wss://", false},
    };
    for (Allowed const& a : allowed)
        EXPECT_EQ(linkkey::keyMayTravelTo(a.origin), a.allowed) << a.origin;
}

TEST_F(DeckRelayTest, TheHostShownAndAnAddressInClearTextRefused)
{
    qputenv("KORVEL_DECK_RELAY", " wss://relay.example:8443/ ");
    server = std::make_unique<DeckServer>(DeckServer::StateProvider(), DeckServer::CommandHandler(),
                                          DeckServer::ChatProvider());
    EXPECT_EQ(server->relaySetting(), "wss://relay.example:8443/");
    EXPECT_EQ(server->remoteHost(), "relay.example:8443");
    qunsetenv("KORVEL_DECK_RELAY");
    QSettings().setValue("deck/relay", " relay.example ");
    EXPECT_EQ(server->remoteHost(), "relay.example");
    QSettings().remove("deck/relay");
    EXPECT_EQ(server->relaySetting(), "link.korvel.gg");

    // ws:// to another machine would carry the key in clear text: nothing
    // is tried.
    qputenv("KORVEL_DECK_RELAY", "ws://192.0.2.7:9000");
    server->setEnabled(true);
    EXPECT_EQ(server->remoteState(), "connecting");
    EXPECT_EQ(server->remoteReason(), "the relay address must start with wss://");
    EXPECT_EQ(server->remoteHost(), "192.0.2.7:9000");
    EXPECT_FALSE(relayInspector().hasSocket());
    EXPECT_FALSE(relayInspector().retryPending());
    EXPECT_EQ(retriesLogged(), 0);
    EXPECT_TRUE(log->contains("deck relay: address refused (ws://192.0.2.7:9000): it must start with wss://"));
}

TEST_F(DeckRelayTest, TheRelaySecretLivesInTheCredentialStore)
{
    server = std::make_unique<DeckServer>(DeckServer::StateProvider(), DeckServer::CommandHandler(),
                                          DeckServer::ChatProvider());
    std::string const target = deck::relaySecretTarget().toStdString();
    // One secret for each settings profile (the tests run in one).
    ASSERT_FALSE(korvel::secrets::profileName().isEmpty());
    EXPECT_EQ(deck::relaySecretTarget(),
              QStringLiteral("KORVEL/deck/%1/relay-secret").arg(korvel::secrets::safePart(korvel::secrets::profileName())));

    // Made on first use, kept, the same id on every call.
    QSettings().setValue("deck/relay_id", "stale");
    QString const first = server->relaySecret();
    EXPECT_EQ(first.size(), 43);
    EXPECT_EQ(store->secrets[target], first.toStdString());
    EXPECT_FALSE(QSettings().contains("deck/relay_id"));
    QString const id = server->relayId();
    EXPECT_EQ(id.size(), 22);
    EXPECT_EQ(server->relayId(), id);
    // The id by its definition: SHA-256 of the label and the 32 bytes.
    QByteArray raw;
    ASSERT_TRUE(deck::b64urlDecode(first, &raw));
    EXPECT_EQ(id, b64(QCryptographicHash::hash(QByteArray(deck::kRelayIdLabel) + raw, QCryptographicHash::Sha256)
                          .left(16)));

    // A stored text that is no secret is replaced: a new id.
    for (QString const bad : {QStringLiteral("not base64url!"), b64(QByteArray(31, 's')), b64(QByteArray(33, 's'))}) {
        store->secrets[target] = bad.toStdString();
        QString const fresh = server->relaySecret();
        EXPECT_NE(fresh, bad);
        EXPECT_EQ(store->secrets[target], fresh.toStdString());
        EXPECT_NE(server->relayId(), id) << qPrintable(bad);
        secrets << fresh;
    }

    // What an earlier version kept in the settings is moved to the store.
    store->secrets.erase(target);
    QString const legacy = b64(QByteArray(32, 'L'));
    QSettings().setValue("deck/relay_secret", legacy);
    EXPECT_EQ(server->relaySecret(), legacy);
    EXPECT_EQ(store->secrets[target], legacy.toStdString());
    EXPECT_FALSE(QSettings().contains("deck/relay_secret"));
    secrets << legacy;

    // A store that takes nothing: one secret for the run, never in the
    // settings, one warning.
    store->secrets.erase(target);
    store->refuseWrite = korvel::platform::CredentialFailure {"StoreCall", 5, "store locked"};
    QString const forRun = server->relayId();
    EXPECT_FALSE(forRun.isEmpty());
    EXPECT_EQ(server->relayId(), forRun);
    EXPECT_EQ(server->relayId(), forRun);
    EXPECT_FALSE(QSettings().contains("deck/relay_secret"));
    EXPECT_EQ(log->countWith("deck: the relay secret could not be stored"), 1);
    secrets << server->relaySecret();
    // Once the store takes it, it is that same secret.
    store->refuseWrite.reset();
    EXPECT_EQ(server->relayId(), forRun);
    EXPECT_EQ(deck::relayIdOf(QString::fromStdString(store->secrets[target])), forRun);
}

TEST_F(DeckRelayTest, WithoutAHostKeyNothingIsTriedUntilRetried)
{
    qunsetenv("DASMIN_LINK_HOST_KEY");
    QSettings().setValue("link/beta_key", QString());
    startRelayed(0.01);
    EXPECT_EQ(server->remoteState(), "no_key");
    EXPECT_EQ(server->remoteReason(), QString());
    EXPECT_FALSE(relayInspector().hasSocket());
    EXPECT_FALSE(relayInspector().retryPending());
    EXPECT_TRUE(log->contains("deck relay: no key (no Link key on this PC)"));
    server->updateRelay();
    EXPECT_EQ(server->remoteState(), "no_key");
    korvel::test::spin(50);
    ASSERT_TRUE(relay->sync());
    EXPECT_EQ(relay->count("connected"), 0);

    qputenv("DASMIN_LINK_HOST_KEY", kHostKey);
    server->retryRemote();
    ASSERT_TRUE(waitRemote("connected"));
    ASSERT_TRUE(relay->sync());
    EXPECT_EQ(relay->last("hello").value("key").toString(), kHostKey);
}

TEST_F(DeckRelayTest, RetriesBackOffAndAReadyStartsTheTableAgain)
{
    EXPECT_EQ(deck::relayBackoffMs(-3), 1000);
    EXPECT_EQ(deck::relayBackoffMs(4), 15000);
    EXPECT_EQ(deck::relayBackoffMs(99), 30000);

    // Nothing listens at the address: every try fails at once.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    quint16 const deadPort = closed.serverPort();
    closed.close();
    qputenv("KORVEL_DECK_RELAY", QByteArray("127.0.0.1:") + QByteArray::number(deadPort));
    startRelayed(0.001);
    ASSERT_TRUE(until([&] { return retriesLogged() >= 7; }, 20000));
    QStringList waits;
    for (QString const& line : log->linesWith("deck relay: retry in "))
        waits << line.section("retry in ", 1);
    EXPECT_EQ(waits.mid(0, 7), (QStringList {"1 s", "2 s", "4 s", "8 s", "15 s", "30 s", "30 s"}));
    EXPECT_EQ(server->remoteState(), "connecting");
    EXPECT_GE(log->countWith("deck relay: socket error: Connection refused"), 7);

    // The service comes; after its ready the next loss waits 1 s again.
    server->setEnabled(false);
    pointAt(*relay);
    relayInspector().setTimeScale(0.05);
    log->clear();
    server->setEnabled(true);
    ASSERT_TRUE(waitRemote("connected"));
    ASSERT_TRUE(relay->sync());
    int const connectedBefore = relay->count("connected");
    relay->command({{"op", "close"}});
    ASSERT_TRUE(until([&] { return retriesLogged() >= 1; }));
    EXPECT_EQ(log->linesWith("deck relay: retry in ").first().section("retry in ", 1), "1 s");
    EXPECT_TRUE(log->contains("deck relay: disconnected (code 1000)"));
    ASSERT_TRUE(relay->waitCount("connected", connectedBefore + 1));
    ASSERT_TRUE(waitRemote("connected"));
}

TEST_F(DeckRelayTest, ARefusalIsShownWhileRetryingAndAReplacedRelayStaysStopped)
{
    relay->command({{"op", "set"}, {"refuse", "unauthorized"}});
    startRelayed(0.05);
    ASSERT_TRUE(until(
        [&] { return server->remoteReason() == "the server didn't accept this PC's Link key"; }));
    EXPECT_EQ(server->remoteState(), "connecting");
    EXPECT_TRUE(log->contains("deck relay: refused by server: unauthorized"));

    // Other codes, cut to 32 characters; all cleared by a ready.
    struct Case {
        char const* code;
        char const* reason;
    } const cases[] = {
        {"server-full", "the server is full"},
        {"bad-rid", "the server didn't accept this PC's relay id"},
        {"Unauthorized", "the server refused (Unauthorized)"},
        {"x1234567890123456789012345678901234567890", "the server refused (x1234567890123456789012345678901)"},
    };
    for (Case const& c : cases) {
        relay->command({{"op", "set"}, {"refuse", c.code}});
        EXPECT_TRUE(until([&] { return server->remoteReason() == c.reason; })) << c.code;
    }
    relay->command({{"op", "set"}, {"refuse", QJsonValue::Null}});
    ASSERT_TRUE(waitRemote("connected"));
    EXPECT_EQ(server->remoteReason(), QString());

    // deck-replaced: stopped until retried, the switch left on.
    ASSERT_TRUE(relay->sync());
    int const connections = relay->count("connected");
    int const closes = relay->count("closed");
    relay->send(R"({"type":"deck-replaced"})");
    ASSERT_TRUE(waitRemote("replaced"));
    EXPECT_TRUE(server->remote());
    EXPECT_TRUE(QSettings().value("deck/remote", true).toBool());
    ASSERT_TRUE(relay->waitCount("closed", closes + 1));
    EXPECT_EQ(relay->last("closed").value("code").toInt(), 1000);
    EXPECT_TRUE(log->contains("deck relay: replaced by another KORVEL with the same relay id — remote stopped"));
    korvel::test::spin(200); // four first back-off periods at this scale
    ASSERT_TRUE(relay->sync());
    EXPECT_EQ(relay->count("connected"), connections);
    EXPECT_FALSE(relayInspector().retryPending());
    server->updateRelay();
    EXPECT_EQ(server->remoteState(), "replaced");
    server->retryRemote();
    ASSERT_TRUE(waitRemote("connected"));
    ASSERT_TRUE(relay->sync());
    EXPECT_EQ(relay->count("connected"), connections + 1);
}

TEST_F(DeckRelayTest, WatchdogsReconnectASilentOrUnreadyOrFloodingService)
{
    // No deck-ready: given up after the (shortened) 10 s.
    relay->command({{"op", "set"}, {"ready", false}});
    startRelayed(0.05);
    ASSERT_TRUE(relay->waitCount("connected", 2));
    EXPECT_TRUE(log->contains("deck relay: no deck-ready in 10 s — reconnecting"));

    // Ready and quiet: pings keep it, one every (shortened) 10 s.
    relay->command({{"op", "set"}, {"ready", true}});
    ASSERT_TRUE(waitRemote("connected"));
    ASSERT_TRUE(relay->sync());
    int const connections = relay->count("connected");
    int const pings = relay->count("ping");
    ASSERT_TRUE(relay->waitCount("ping", pings + 5));
    EXPECT_EQ(relay->count("connected"), connections);
    EXPECT_EQ(server->remoteState(), "connected");

    // Pings unanswered: given up after 25 s of silence.
    relay->command({{"op", "silence"}});
    ASSERT_TRUE(relay->waitCount("connected", connections + 1));
    EXPECT_EQ(log->countWith("deck relay: silent for "), 1);
    ASSERT_TRUE(waitRemote("connected"));
    ASSERT_TRUE(relay->sync());

    // A message over 65 536 bytes: the socket layer closes, and it is
    // retried like any loss; 65 536 bytes are still taken.
    int const before = relay->count("connected");
    int const closes = relay->count("closed");
    relay->command({{"op", "big"}, {"size", 65536}});
    relay->send(R"({"type":"open","c":3})");
    DeckServerInspector inspector(*server);
    ASSERT_TRUE(until([&] { return inspector.clientIds().size() == 1; }));
    EXPECT_EQ(relay->count("closed"), closes);
    relay->command({{"op", "big"}, {"size", 65537}});
    ASSERT_TRUE(relay->waitCount("closed", closes + 1));
    EXPECT_EQ(relay->last("closed").value("code").toInt(), 1009);
    ASSERT_TRUE(relay->waitCount("connected", before + 1));
    EXPECT_TRUE(inspector.clientIds().isEmpty());
}

TEST(DeckRelayTurn, OnlyAWellFormedCredentialIsKept)
{
    QString const url255 = "turn:" + QString(251, 'a');
    QString const url257 = "turn:" + QString(252, 'a');
    QJsonArray ten;
    QJsonArray eight;
    for (int i = 0; i < 10; ++i) {
        ten.append(QStringLiteral("turn:t%1.example:3478").arg(i));
        if (i < 8)
            eight.append(ten.last());
    }
    QJsonObject const good {{"urls", QJsonArray {"turn:a.example:3478"}}, {"username", "u"}, {"credential", "p"},
                            {"ttl", 600}};
    auto with = [&](char const* key, QJsonValue const& value) {
        QJsonObject o = good;
        o[key] = value;
        return o;
    };
    struct Case {
        char const* name;
        QJsonValue in;
        QJsonValue urls; // undefined: rejected
        int ttl = 600;
    } const cases[] = {
        {"good", good, QJsonArray {"turn:a.example:3478"}},
        {"schemes", with("urls", QJsonArray {"TURN:a", "stun:s", "turns:t", "http:x", "turn:ok", 7}),
         QJsonArray {"stun:s", "turns:t", "turn:ok"}},
        {"space and length", with("urls", QJsonArray {"turn:a b", url257, url255}), QJsonArray {url255}},
        {"ten urls keep eight", with("urls", ten), eight},
        {"no url left", with("urls", QJsonArray {"TURN:a"}), QJsonValue::Undefined},
        {"ttl 59", with("ttl", 59), QJsonValue::Undefined},
        {"ttl 60", with("ttl", 60), QJsonArray {"turn:a.example:3478"}, 60},
        {"ttl capped", with("ttl", 90000), QJsonArray {"turn:a.example:3478"}, 86400},
        {"no ttl", QJsonObject {{"urls", QJsonArray {"turn:a"}}, {"username", "u"}, {"credential", "p"}},
         QJsonValue::Undefined},
        {"empty user", with("username", ""), QJsonValue::Undefined},
        {"empty credential", with("credential", ""), QJsonValue::Undefined},
        {"user of 257", with("username", QString(257, 'u')), QJsonValue::Undefined},
        {"not an object", QJsonValue("turn:a"), QJsonValue::Undefined},
    };
    for (Case const& c : cases) {
        QJsonObject const out = deck::sanitizeTurn(c.in);
        if (c.urls.isUndefined()) {
            EXPECT_TRUE(out.isEmpty()) << c.name;
            continue;
        }
        EXPECT_EQ(out.value("urls"), c.urls) << c.name;
        EXPECT_EQ(out.value("ttl").toInt(), c.ttl) << c.name;
        EXPECT_EQ(out.keys(), (QStringList {"credential", "ttl", "urls", "username"})) << c.name;
    }
}

TEST_F(DeckRelayTest, TheTurnCredentialExpiresAndIsRenewedOnlyWithNoChannelOpen)
{
    QJsonObject const turn {{"urls", QJsonArray {"turn:127.0.0.1:3478"}}, {"username", "relay-user"},
                            {"credential", "relay-credential-7"}, {"ttl", 600}};
    secrets << "relay-credential-7";
    relay->command({{"op", "set"}, {"turn", turn}});
    startRelayed();
    ASSERT_TRUE(waitRemote("connected"));
    EXPECT_TRUE(log->contains("deck relay: TURN credential received (1 url(s), ttl 10 min)"));
    EXPECT_TRUE(relayInspector().turnTimerActive());
    DeckRelay& r = DeckServerInspector(*server).relay();
    EXPECT_EQ(r.turn().value("credential").toString(), "relay-credential-7");
    relayInspector().setTurnExpiresIn(-1);
    EXPECT_TRUE(r.turn().isEmpty());
    relayInspector().setTurnExpiresIn(600000);

    // Ten minutes from its end with a phone on a channel: kept.
    ASSERT_FALSE(relayPhone("p").isEmpty());
    relayInspector().checkTurnExpiry();
    korvel::test::spin(50);
    ASSERT_TRUE(relay->sync());
    EXPECT_EQ(relay->count("connected"), 1);
    // The phone goes: renewed with a new login.
    testPhone().command({{"op", "close"}, {"name", "p"}});
    ASSERT_TRUE(relay->waitCount("connected", 2));
    EXPECT_TRUE(log->contains("deck relay: TURN credential expiring — reconnecting for a new one"));
    ASSERT_TRUE(waitRemote("connected"));
    // Far from its end: nothing.
    relayInspector().setTurnExpiresIn(3600000);
    relayInspector().checkTurnExpiry();
    korvel::test::spin(50);
    ASSERT_TRUE(relay->sync());
    EXPECT_EQ(relay->count("connected"), 2);
}

TEST_F(DeckRelayTest, ChannelMessagesAreCheckedBeforeTheyBecomeClients)
{
    relay->command({{"op", "set"}, {"ready", false}});
    startRelayed();
    ASSERT_TRUE(relay->waitCount("hello", 1));
    DeckServerInspector inspector(*server);
    // Before deck-ready: dropped.
    relay->send(R"({"type":"open","c":1})");
    // A relay client of a session before this one's ready.
    relay->send(R"({"type":"deck-ready"})");
    ASSERT_TRUE(waitRemote("connected"));
    EXPECT_TRUE(inspector.clientIds().isEmpty());
    // Channel numbers that are no non-negative number: dropped.
    for (char const* bad : {R"({"type":"open","c":"3"})", R"({"type":"open","c":-1})", R"({"type":"open"})",
                            R"({"type":"Open","c":5})", "[1,2]", "not json"})
        relay->send(bad);
    relay->send(R"({"type":"open","c":2})");
    ASSERT_TRUE(until([&] { return inspector.clientIds().size() == 1; }));
    korvel::test::spin(50);
    EXPECT_EQ(inspector.clientIds().size(), 1);
    // The hello went out on channel 2.
    ASSERT_TRUE(relay->waitFor([&] { return !relay->sent("msg").isEmpty(); }));
    EXPECT_EQ(relay->sent("msg").first().value("c").toInt(), 2);
    secrets << QJsonDocument::fromJson(relay->sent("msg").first().value("d").toString().toUtf8())
                   .object()
                   .value("nonce")
                   .toString();
    // A "msg" whose "d" is no text, a close of a channel never opened:
    // nothing breaks; a second ready drops the clients of the session.
    relay->send(R"({"type":"msg","c":2,"d":{"t":"ping"}})");
    relay->send(R"({"type":"close","c":9})");
    relay->send(R"({"type":"deck-ready"})");
    ASSERT_TRUE(until([&] { return inspector.clientIds().isEmpty(); }));

    // The 17th place: the channel is closed through the relay.
    for (int i = 0; i < DeckServer::kMaxClients; ++i)
        inspector.addConnection(std::make_unique<RecordingConnection>(std::make_shared<RecordingConnection::Record>()));
    relay->send(R"({"type":"open","c":17})");
    ASSERT_TRUE(relay->waitFor([&] {
        for (QJsonObject const& c : relay->sent("close")) {
            if (c.value("c").toInt() == 17)
                return true;
        }
        return false;
    }));
    EXPECT_EQ(inspector.clientIds().size(), DeckServer::kMaxClients);
}

TEST_F(DeckRelayTest, SwitchingRemoteOffDropsTheRelayPhones)
{
    startRelayed();
    ASSERT_TRUE(waitRemote("connected"));
    ASSERT_FALSE(relayPhone("p").isEmpty());
    DeckServerInspector inspector(*server);
    ASSERT_EQ(inspector.clientIds().size(), 1);
    int changes = 0;
    QObject guard;
    QObject::connect(server.get(), &DeckServer::remoteChanged, &guard, [&] { ++changes; });
    server->setRemote(false);
    EXPECT_EQ(server->remoteState(), "off");
    EXPECT_GE(changes, 1);
    EXPECT_FALSE(QSettings().value("deck/remote").toBool());
    EXPECT_TRUE(log->contains("deck: remote off"));
    EXPECT_TRUE(inspector.clientIds().isEmpty());
    ASSERT_TRUE(relay->waitCount("closed", 1));
    EXPECT_EQ(relay->last("closed").value("code").toInt(), 1001);
    ASSERT_TRUE(testPhone().waitClosed("p"));
    // The server itself stays on.
    EXPECT_TRUE(server->running());
    server->setRemote(true);
    ASSERT_TRUE(waitRemote("connected"));
}

TEST_F(DeckRelayTest, ACertificateOfAnUnknownAuthorityIsRefusedAndRetried)
{
    TestRelay untrusted(untrustedRelayCertificates());
    ASSERT_TRUE(untrusted.started());
    pointAt(untrusted);
    startRelayed(0.01);
    ASSERT_TRUE(until([&] { return retriesLogged() >= 2; }));
    EXPECT_GE(log->countWith("deck relay: TLS error: "), 2);
    EXPECT_EQ(untrusted.count("hello"), 0);
    EXPECT_EQ(server->remoteState(), "connecting");
}
