// Pairing and sign-in against a real server on loopback: the pairing window,
// "pair" from the URI or a typed code, "auth" with the kept token, the paired
// devices with their tokens in the test desktop's keyring, and the QR
// picture read back as a phone's camera would. The test phone unmasks the
// token and checks every proof with its own code.
#include "deck_fixture.h"

#include "accounts/dasminsecrets.h"
#include "accounts/dasminsecrets_inspector.h"
#include "deck/deckprotocol.h"

#include "secret_tool.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace decktest;

namespace {

class DeckPairing : public DeckServerTest {
protected:
    void TearDown() override
    {
        if (server) {
            for (QVariant const& d : server->devices())
                used << d.toMap().value("id").toString();
        }
        for (QString const& id : std::as_const(used))
            DasminSecrets::remove(deck::deviceTokenTarget(id));
        DasminSecrets::remove(QString::fromLatin1(deck::kTypedCodeKeyTarget));
        DeckServerTest::TearDown();
    }
    // Opens a window and remembers its code and key as secrets.
    void openWindow()
    {
        server->startPairing();
        ASSERT_TRUE(server->pairing());
        secrets << server->pairingCode();
        QUrlQuery const q(QUrl(server->pairingUri()).query());
        secrets << q.queryItemValue("k");
    }
    // Sends "pair" (from the URI unless `fields` has "code") and waits for
    // its answer: "paired" or the error code.
    QString pair(QString const& name, QString const& device, QJsonObject fields = {})
    {
        used << device;
        fields["op"] = "pair";
        fields["name"] = name;
        fields["device"] = device;
        if (!fields.contains("code") && !fields.contains("uri"))
            fields["uri"] = server->pairingUri();
        return answer(name, fields);
    }
    QString auth(QString const& name, QString const& device, QJsonObject fields = {})
    {
        fields["op"] = "auth";
        fields["name"] = name;
        fields["device"] = device;
        return answer(name, fields);
    }
    QString connectNamed(QString const& name)
    {
        QJsonObject const hello = connectPhone(name);
        return hello.value("t").toString();
    }
    QVariantMap device(QString const& id) const
    {
        for (QVariant const& d : server->devices()) {
            if (d.toMap().value("id").toString() == id)
                return d.toMap();
        }
        return QVariantMap();
    }
    QString storedToken(QString const& id)
    {
        QString token;
        if (DasminSecrets::read(deck::deviceTokenTarget(id), &token) != DasminSecrets::Ok)
            return QString();
        return token;
    }
    bool logged(QString const& line) const { return log->lines().join('\n').contains(line); }

    QStringList used;
};

} // namespace

TEST_F(DeckPairing, TheWindowOpensOnlyWhileListeningAndCountsDown)
{
    server = std::make_unique<DeckServer>(DeckServer::StateProvider(), DeckServer::CommandHandler(),
                                          DeckServer::ChatProvider());
    int changes = 0;
    int ticks = 0;
    QObject guard; // ends the connections below with the test
    QObject::connect(server.get(), &DeckServer::pairingChanged, &guard, [&] { ++changes; });
    QObject::connect(server.get(), &DeckServer::pairingTick, &guard, [&] { ++ticks; });
    server->startPairing();
    EXPECT_FALSE(server->pairing());
    EXPECT_EQ(changes + ticks, 0);
    EXPECT_EQ(server->pairingCode(), QString());

    server->setEnabled(true);
    ASSERT_TRUE(server->running());
    openWindow();
    EXPECT_GE(changes, 1);
    EXPECT_GE(ticks, 1);
    EXPECT_TRUE(QRegularExpression("^[0-9]{6}$").match(server->pairingCode()).hasMatch()) << qPrintable(server->pairingCode());
    EXPECT_GE(server->pairingSecondsLeft(), 119);
    EXPECT_LE(server->pairingSecondsLeft(), 120);
    EXPECT_TRUE(logged("deck: pairing started (2 min, 1 address(es))"));

    QUrl const uri(server->pairingUri());
    EXPECT_EQ(uri.scheme(), "korveldeck");
    QUrlQuery const q(uri.query());
    EXPECT_EQ(q.queryItemValue("v"), "2");
    EXPECT_EQ(q.queryItemValue("h"), "127.0.0.1");
    EXPECT_EQ(q.queryItemValue("p").toInt(), port);
    EXPECT_EQ(q.queryItemValue("c"), server->pairingCode());
    EXPECT_EQ(q.queryItemValue("s"), server->serverId());
    EXPECT_EQ(q.queryItemValue("k").size(), 22);
    EXPECT_FALSE(server->pairingUri().contains("&r="));
    EXPECT_EQ(server->testPairingUri(), QString()) << "only with KORVEL_TEST_DECK_URI";

    // A second start: a new key (and code) in a new URI.
    QString const firstUri = server->pairingUri();
    QByteArray const firstKey = DeckServerInspector(*server).pairingKey();
    openWindow();
    EXPECT_NE(DeckServerInspector(*server).pairingKey(), firstKey);
    EXPECT_NE(server->pairingUri(), firstUri);

    // Run out: the next tick closes it.
    DeckServerInspector(*server).expirePairing();
    EXPECT_FALSE(server->pairing());
    EXPECT_EQ(server->pairingSecondsLeft(), 0);
    EXPECT_EQ(server->pairingUri(), QString());
    ASSERT_TRUE(korvel::test::waitFor([&] { return log->contains("deck: pairing code expired"); }, 20000));
    korvel::test::spin(0);
    EXPECT_FALSE(server->pairing());
    EXPECT_EQ(DeckServerInspector(*server).pairingKey(), QByteArray());

    // Switching off closes a window too.
    openWindow();
    server->setEnabled(false);
    EXPECT_FALSE(server->pairing());
}

TEST_F(DeckPairing, PairingFromTheUriAndThenSigningInWithTheToken)
{
    qputenv("KORVEL_TEST_DECK_URI", "1");
    int chats = 0;
    server = std::make_unique<DeckServer>([] { return QJsonObject {{"rec", true}}; }, DeckServer::CommandHandler(),
                                          [&] {
                                              ++chats;
                                              return QJsonArray {QJsonObject {{"who", "a"}}};
                                          });
    qunsetenv("KORVEL_TEST_DECK_URI");
    server->setEnabled(true);
    ASSERT_TRUE(server->running());

    // Before any window.
    ASSERT_EQ(connectNamed("early"), "hello");
    EXPECT_EQ(pair("early", "early-1", {{"code", "123456"}, {"extra", QJsonObject {{"manual", false}}}}), "expired");

    openWindow();
    EXPECT_EQ(server->testPairingUri(), server->pairingUri());
    int devicesChanged = 0;
    QObject guard; // ends the connections below with the test
    QObject::connect(server.get(), &DeckServer::devicesChanged, &guard, [&] { ++devicesChanged; });
    ASSERT_EQ(connectNamed("a"), "hello");
    EXPECT_EQ(pair("a", "pixel-7", {{"deviceName", "  My \t Pixel  "}, {"kind", "android-phone"}, {"app", "1.2.3+45"}}),
              "paired");
    EXPECT_FALSE(server->pairing()) << "a code serves one pairing";
    EXPECT_TRUE(logged("deck: device paired My Pixel (lan)"));
    EXPECT_TRUE(logged("deck: client authed My Pixel (lan)"));
    EXPECT_GE(devicesChanged, 1);
    EXPECT_EQ(server->connectedCount(), 1);
    EXPECT_EQ(DeckServerInspector(*server).appVersion(DeckServerInspector(*server).clientIds().last()), "1.2.3+45");

    // The state first (sealed, q 0), then the chat.
    TestPhone& p = testPhone();
    ASSERT_TRUE(p.waitFrames("a", 4));
    QList<QJsonObject> const frames = p.frames("a");
    EXPECT_EQ(frames.at(2).value("q").toInt(-1), 0);
    EXPECT_TRUE(frames.at(2).value("ok").toBool());
    EXPECT_EQ(p.messages("a").at(2), (QJsonObject {{"t", "state"}, {"rec", true}}));
    EXPECT_EQ(frames.at(3).value("q").toInt(-1), 1);
    EXPECT_EQ(p.messages("a").at(3).value("t").toString(), "chat");
    // Sealed both ways from here on.
    p.seal("a", R"({"t":"ping"})");
    ASSERT_TRUE(p.waitFrames("a", 5));
    EXPECT_EQ(p.messages("a").at(4).value("t").toString(), "pong");

    // The record and its token.
    QVariantMap const d = device("pixel-7");
    EXPECT_EQ(d.value("name").toString(), "My Pixel");
    EXPECT_EQ(d.value("kind").toString(), "android-phone");
    EXPECT_TRUE(d.value("connected").toBool());
    EXPECT_EQ(d.value("via").toString(), "lan");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(d.value("paired").toString()).hasMatch())
        << qPrintable(d.value("paired").toString());
    EXPECT_EQ(d.value("lastSeen"), d.value("paired"));
    QString const token = p.event("a", "paired").value("token").toString();
    EXPECT_EQ(token.size(), 43);
    EXPECT_EQ(storedToken("pixel-7"), token);
    EXPECT_EQ(QString::fromUtf8(korvel::test::lookupTarget(deck::deviceTokenTarget("pixel-7")).output), token);
    QSettings s;
    EXPECT_FALSE(s.contains("deck/devices/pixel-7/token"));
    EXPECT_EQ(s.value("deck/devices/pixel-7/paired_by").toString(), "qr");
    for (QString const& key : s.allKeys())
        EXPECT_FALSE(s.value(key).toString().contains(token)) << qPrintable(key);

    // A new connection signs in with the kept token; a wrong kind is not
    // stored, a valid one is.
    ASSERT_EQ(connectNamed("b"), "hello");
    EXPECT_EQ(auth("b", "pixel-7", {{"kind", "IPhone"}, {"app", "1.2.3.4.5"}}), "authed");
    EXPECT_EQ(device("pixel-7").value("kind").toString(), "android-phone");
    EXPECT_EQ(DeckServerInspector(*server).appVersion(DeckServerInspector(*server).clientIds().last()), QString());
    ASSERT_TRUE(p.waitFrames("b", 4));
    EXPECT_EQ(p.frames("b").at(2).value("q").toInt(-1), 0);
    EXPECT_TRUE(p.frames("b").at(2).value("ok").toBool());
    EXPECT_EQ(p.messages("b").at(2).value("t").toString(), "state");
    EXPECT_EQ(server->connectedCount(), 2);
    ASSERT_EQ(connectNamed("c"), "hello");
    EXPECT_EQ(auth("c", "pixel-7", {{"kind", "ipad"}, {"app", "1a"}}), "authed");
    EXPECT_EQ(device("pixel-7").value("kind").toString(), "ipad");
    EXPECT_GE(chats, 3);
}

TEST_F(DeckPairing, ACodeServesOnceAndWrongCodesLockTheWindow)
{
    start();
    openWindow();
    QString const uri = server->pairingUri();
    QString const code = server->pairingCode();
    ASSERT_EQ(connectNamed("a"), "hello");
    EXPECT_EQ(pair("a", "first", {{"uri", uri}}), "paired");
    ASSERT_EQ(connectNamed("b"), "hello");
    EXPECT_EQ(pair("b", "second", {{"uri", uri}}), "expired");
    EXPECT_TRUE(device("second").isEmpty());

    // Leading zeros are part of the code.
    openWindow();
    DeckServerInspector(*server).setPairingCode("012345");
    QString const zeroUri = server->pairingUri();
    EXPECT_TRUE(zeroUri.contains("&c=012345&"));
    ASSERT_EQ(connectNamed("z"), "hello");
    QString const wrongUri = QString(zeroUri).replace("&c=012345&", "&c=12345&");
    EXPECT_EQ(pair("z", "zero", {{"uri", wrongUri}}), "bad_code");
    EXPECT_EQ(pair("z", "zero", {{"uri", zeroUri}}), "paired");

    // Four wrong codes, then the fifth locks; a missing code is a wrong one.
    openWindow();
    QString const good = server->pairingUri();
    QString const goodCode = server->pairingCode();
    QString const wrongCode = goodCode == "000000" ? "000001" : "000000";
    QString const bad = QString(good).replace("&c=" + goodCode + "&", "&c=" + wrongCode + "&");
    ASSERT_EQ(connectNamed("w"), "hello");
    int changes = 0;
    QObject guard; // ends the connections below with the test
    QObject::connect(server.get(), &DeckServer::pairingChanged, &guard, [&] { ++changes; });
    for (int n = 1; n <= 4; ++n) {
        QString const got = n == 2 ? pair("w", "wrong", {{"uri", good}, {"nocode", true}})
                                   : pair("w", "wrong", {{"uri", bad}});
        EXPECT_EQ(got, "bad_code") << n;
        EXPECT_TRUE(logged(QStringLiteral("deck: wrong pairing code from 127.0.0.1 (%1/5)").arg(n))) << n;
    }
    EXPECT_TRUE(server->pairing());
    EXPECT_EQ(pair("w", "wrong", {{"uri", bad}}), "locked");
    EXPECT_TRUE(logged("deck: pairing code locked after 5 wrong tries"));
    EXPECT_TRUE(server->pairingLocked());
    EXPECT_FALSE(server->pairing());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pair("w", "wrong", {{"uri", good}}), "locked") << "even the right code";
    EXPECT_EQ(testPhone().closed("w"), QJsonObject()) << "a refused pairing keeps the connection";
    EXPECT_TRUE(device("wrong").isEmpty());
    server->stopPairing();
    EXPECT_TRUE(server->pairingLocked()) << "only a new window unlocks";

    openWindow();
    EXPECT_FALSE(server->pairingLocked());
    EXPECT_EQ(DeckServerInspector(*server).wrongTries(), 0);
    EXPECT_EQ(pair("w", "wrong", {{"uri", server->pairingUri()}}), "paired");
}

TEST_F(DeckPairing, ATypedCodeNeedsTheStoredKey)
{
    start();
    openWindow();
    ASSERT_EQ(connectNamed("a"), "hello");
    QJsonObject typed {{"code", server->pairingCode()}, {"typedkey", "AAAAAAAAAAAAAAAAAAAAAA"}};
    EXPECT_EQ(pair("a", "typed", typed), "scan_required");
    EXPECT_EQ(DeckServerInspector(*server).wrongTries(), 0) << "not a wrong try";
    EXPECT_TRUE(logged("deck: typed code refused (no typed-code key stored, scan required)"));

    // A key stored by the user or an installer.
    QByteArray const key = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    QString const keyText = deck::b64url(key);
    secrets << keyText;
    ASSERT_EQ(DasminSecrets::write(QString::fromLatin1(deck::kTypedCodeKeyTarget), keyText), DasminSecrets::Ok);
    typed["typedkey"] = keyText;
    typed["deviceName"] = QString(100, QChar('n'));
    EXPECT_EQ(pair("a", "typed", typed), "paired");
    EXPECT_TRUE(logged("deck: device paired " + QString(64, QChar('n')) + " (lan, typed code)"));
    EXPECT_EQ(device("typed").value("name").toString(), QString(64, QChar('n')));
    EXPECT_EQ(QSettings().value("deck/devices/typed/paired_by").toString(), "code");
}

TEST_F(DeckPairing, RefusedSignInsCloseTheConnection)
{
    start();
    openWindow();
    ASSERT_EQ(connectNamed("a"), "hello");
    ASSERT_EQ(pair("a", "known", {{"deviceName", "   "}}), "paired");
    EXPECT_EQ(device("known").value("name").toString(), "Phone");
    EXPECT_EQ(device("known").value("kind").toString(), QString());

    // A token stored in a form that does not decode.
    used << "broken";
    QSettings().setValue("deck/devices/broken/name", "Broken");
    ASSERT_EQ(DasminSecrets::write(deck::deviceTokenTarget("broken"), "not base64url!"), DasminSecrets::Ok);

    struct Case {
        char const* what;
        QString device;
        QJsonObject fields;
    };
    Case const cases[] = {
        {"unknown id", "nobody", {}},
        {"bad id", "a/b", {}},
        {"undecodable token", "broken", {{"token", "AAAA"}}},
        {"mac of 31 bytes", "known", {{"how", "mac_short"}}},
        {"wrong mac", "known", {{"how", "mac_wrong"}}},
    };
    int n = 0;
    for (Case const& c : cases) {
        QString const name = QStringLiteral("r%1").arg(n++);
        ASSERT_EQ(connectNamed(name), "hello") << c.what;
        EXPECT_EQ(auth(name, c.device, c.fields), "unknown_device") << c.what;
        ASSERT_TRUE(testPhone().waitClosed(name)) << c.what;
        EXPECT_EQ(testPhone().closed(name).value("code").toInt(), 1008) << c.what;
        EXPECT_EQ(testPhone().closed(name).value("reason").toString(), "unknown device") << c.what;
    }
    EXPECT_TRUE(logged("deck: auth failed from 127.0.0.1 (unknown device or bad mac)"));

    // Pairing the same id again: a new token; the old one fails.
    QString const oldToken = storedToken("known");
    openWindow();
    ASSERT_EQ(connectNamed("again"), "hello");
    ASSERT_EQ(pair("again", "known", {{"deviceName", "Renamed"}, {"kind", "iphone"}}), "paired");
    EXPECT_NE(storedToken("known"), oldToken);
    EXPECT_EQ(device("known").value("name").toString(), "Renamed");
    EXPECT_EQ(device("known").value("kind").toString(), "iphone");
    ASSERT_EQ(connectNamed("old"), "hello");
    EXPECT_EQ(auth("old", "known", {{"token", oldToken}}), "unknown_device");
    ASSERT_EQ(connectNamed("new"), "hello");
    EXPECT_EQ(auth("new", "known"), "authed");
}

TEST_F(DeckPairing, RemovingADeviceThrowsOutItsPhoneAndItsToken)
{
    start();
    openWindow();
    ASSERT_EQ(connectNamed("a"), "hello");
    ASSERT_EQ(pair("a", "gone", {{"deviceName", "Tab\x01let"}}), "paired");
    EXPECT_TRUE(logged("deck: device paired Tab\\x01let (lan)"));
    EXPECT_EQ(device("gone").value("name").toString(), QString("Tab\x01let")) << "shown as sent";
    TestPhone& p = testPhone();
    ASSERT_TRUE(p.waitFrames("a", 3));

    int changes = 0;
    QObject guard; // ends the connections below with the test
    QObject::connect(server.get(), &DeckServer::devicesChanged, &guard, [&] { ++changes; });
    qsizetype const lines = log->lines().size();
    server->removeDevice("a/b");
    server->removeDevice(QString(65, QChar('x')));
    server->removeDevice(QString());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(log->lines().size(), lines);

    server->removeDevice("gone");
    EXPECT_TRUE(logged("deck: device removed Tab\\x01let"));
    ASSERT_TRUE(p.waitClosed("a"));
    QList<QJsonObject> const m = p.messages("a");
    EXPECT_EQ(m.last(), (QJsonObject {{"t", "error"}, {"code", "unknown_device"}}));
    EXPECT_EQ(p.closed("a").value("code").toInt(), 1008);
    EXPECT_EQ(p.closed("a").value("reason").toString(), "device removed");
    EXPECT_TRUE(device("gone").isEmpty());
    EXPECT_EQ(storedToken("gone"), QString());
    EXPECT_NE(korvel::test::lookupTarget(deck::deviceTokenTarget("gone")).exitCode, 0);
    EXPECT_GE(changes, 1);
    // Its disconnect brings nothing back.
    ASSERT_TRUE(korvel::test::waitFor([&] { return server->connectedCount() == 0 && DeckServerInspector(*server).clientIds().isEmpty(); },
                                        20000));;
    EXPECT_TRUE(device("gone").isEmpty());
    EXPECT_FALSE(QSettings().contains("deck/devices/gone/last_seen"));
}

namespace {

// A credential store that refuses everything.
struct RefusingStore : korvel::platform::CredentialStore {
    korvel::platform::CredentialResult read(std::string const&, std::string*) override { return failed(); }
    korvel::platform::CredentialResult write(std::string const&, std::string_view) override { return failed(); }
    korvel::platform::CredentialResult remove(std::string const&) override { return failed(); }
    bool exists(std::string const&) override { return false; }
    bool available() override { return true; }
    korvel::platform::CredentialFailure last_failure() const override { return {"StoreCall", 5, "store locked"}; }
    static korvel::platform::CredentialResult failed() { return korvel::platform::CredentialResult::Failed; }
};

} // namespace

TEST_F(DeckPairing, AStoreThatRefusesPairsNothingAndSignsNobodyIn)
{
    start();
    openWindow();
    ASSERT_EQ(connectNamed("a"), "hello");
    {
        DasminSecretsInspector const refusing(std::make_unique<RefusingStore>());
        EXPECT_EQ(pair("a", "refused"), "expired");
        EXPECT_EQ(log->countWith("deck: pairing of Phone refused: the credential store did not take its token"), 1);
        EXPECT_TRUE(device("refused").isEmpty());
        QSettings s;
        s.beginGroup("deck/devices");
        EXPECT_TRUE(s.allKeys().isEmpty()) << qPrintable(s.allKeys().join(','));
        EXPECT_FALSE(server->pairing());
        EXPECT_EQ(server->connectedCount(), 0);
        EXPECT_EQ(testPhone().closed("a"), QJsonObject());
    }
    // A device paired while the store worked, signing in while it does not.
    openWindow();
    ASSERT_EQ(pair("a", "later"), "paired");
    ASSERT_EQ(connectNamed("b"), "hello");
    {
        DasminSecretsInspector const refusing(std::make_unique<RefusingStore>());
        EXPECT_EQ(auth("b", "later"), "unknown_device");
        EXPECT_EQ(log->countWith("deck: the credential store could not be read for a device's token"), 1);
        EXPECT_TRUE(logged("deck: auth failed from 127.0.0.1 (unknown device or bad mac)"));
        ASSERT_TRUE(testPhone().waitClosed("b"));
        EXPECT_EQ(testPhone().closed("b").value("reason").toString(), "unknown device");
    }
}

TEST_F(DeckPairing, ATokenLeftInTheSettingsMovesToTheStore)
{
    start();
    QByteArray const token(32, '\x5a');
    QString const text = deck::b64url(token);
    secrets << text;
    used << "oldphone";
    QSettings s;
    s.setValue("deck/devices/oldphone/name", "Old phone");
    s.setValue("deck/devices/oldphone/token", text);
    s.sync();
    QVariantList const list = server->devices();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().toMap().value("name").toString(), "Old phone");
    EXPECT_FALSE(list.first().toMap().value("connected").toBool());
    EXPECT_EQ(list.first().toMap().value("via").toString(), QString());
    QSettings after;
    EXPECT_FALSE(after.contains("deck/devices/oldphone/token"));
    EXPECT_EQ(storedToken("oldphone"), text);
    // And it signs in with it.
    ASSERT_EQ(connectNamed("a"), "hello");
    EXPECT_EQ(auth("a", "oldphone", {{"token", text}}), "authed");
}

TEST_F(DeckPairing, CleaningWhatAPhoneReports)
{
    struct Case {
        QJsonValue value;
        QString kind;
        QString app;
    };
    Case const cases[] = {
        {"iphone", "iphone", ""},           {"ipad", "ipad", ""},
        {"android-phone", "android-phone", ""}, {"android-tablet", "android-tablet", ""},
        {"IPhone", "", ""},                 {"1.2.3+45", "", "1.2.3+45"},
        {"1", "", "1"},                     {"9999.0.0.1+123456", "", "9999.0.0.1+123456"},
        {"1.2.3.4.5", "", ""},              {"1a", "", ""},
        {"12345", "", ""},                  {"1.2+1234567", "", ""},
        {"1.2\n", "", ""},                  {QJsonValue(3), "", ""},
        {QJsonValue(), "", ""},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(deck::cleanDeviceKind(c.value), c.kind) << qPrintable(c.value.toString());
        EXPECT_EQ(deck::cleanAppVersion(c.value), c.app) << qPrintable(c.value.toString());
    }
    EXPECT_EQ(deck::uriEncode(QStringLiteral("a b/é~._-Z9")), "a%20b%2F%C3%A9~._-Z9");
    EXPECT_EQ(deck::pairUri({"10.0.0.2", "192.168.1.5"}, 47290, "012345", "My PC", "id-1", "k_-"),
              "korveldeck://pair?v=2&h=10.0.0.2,192.168.1.5&p=47290&c=012345&n=My%20PC&s=id-1&k=k_-");
}

TEST_F(DeckPairing, TheQrPictureReadsBackAsTheUri)
{
    qputenv("KORVEL_TEST_DECK_URI", "1");
    start();
    qunsetenv("KORVEL_TEST_DECK_URI");
    openWindow();
    QString const prefix = QStringLiteral("data:image/svg+xml;base64,");
    ASSERT_TRUE(server->pairingQr().startsWith(prefix));
    QByteArray const svgText = QByteArray::fromBase64(server->pairingQr().mid(prefix.size()).toLatin1());
    QRegularExpressionMatch const box = QRegularExpression(R"re(viewBox="0 0 (\d+) (\d+)")re").match(QString::fromUtf8(svgText));
    ASSERT_TRUE(box.hasMatch());
    int const side = box.captured(1).toInt();
    EXPECT_EQ((side - 4 - 17) % 4, 0) << "a QR symbol is 17 + 4v modules, plus the border of 2 on each side";
    EXPECT_TRUE(svgText.contains(R"(<path d="M2,2h1v1h-1z)"));

    QSvgRenderer svg(svgText);
    QImage picture(svg.viewBox().size() * 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QPainter painter(&picture);
    svg.render(&painter);
    painter.end();
    QTemporaryDir dir;
    QString const file = dir.filePath("qr.png");
    ASSERT_TRUE(picture.save(file));
    QProcess zbar;
    zbar.start("zbarimg", {"--raw", "-q", file});
    ASSERT_TRUE(zbar.waitForFinished(30000));
    QString const scanned = QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    EXPECT_EQ(scanned, server->testPairingUri());

    // And a phone that scanned it pairs.
    ASSERT_EQ(connectNamed("a"), "hello");
    EXPECT_EQ(pair("a", "scanned", {{"uri", scanned}}), "paired");
}
