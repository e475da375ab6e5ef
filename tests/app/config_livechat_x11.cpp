// The settings window's Live chat and Connected accounts pages on the real
// controller and root document, on the test session's X server: a Chat card
// running the real chat reader while a handle is typed and an API key is
// saved and removed through the page, the key in the test desktop's keyring
// (read back with secret-tool) and in no settings file, the source in the
// settings, the reader's status in the page's status box; and the accounts
// page on the real accounts, signing a channel in on a phone against the
// fake of Google and disconnecting it.
#include "../accounts/secret_tool.h"
#include "fake_google.h"

#include "accounts/accounts.h"
#include "live/dasminchat.h"
#include "live/dasminchat_inspector.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>

#include "config_pages_rig.h"

using configpages::ConfigPages;
using configpages::filesHolding;
using configpages::typeText;
using configpages::waitFor;

TEST_F(ConfigPages, LiveChatPageOnTheRealReader)
{
    start();
    DasminLiveChat* const chat = controller->liveChatReader();
    ASSERT_NE(chat, nullptr);
    QString const target = DasminLiveChatInspector(*chat).targetName();
    korvel::test::clearTarget(target);
    ASSERT_FALSE(chat->youtubeKeySaved());

    // A Chat card on a window of its own runs the reader.
    QQmlComponent cardDoc(engine.get());
    cardDoc.setData("import QtQuick\nimport Korvel\n"
                    "Window { width: 360; height: 440; visible: true\n"
                    "  property alias card: card\n"
                    "  ChatCard { id: card; anchors.fill: parent; active: true } }",
                    QUrl(QStringLiteral("qrc:/korvel-tests/chatwindow.qml")));
    std::unique_ptr<QObject> cardWindow(cardDoc.create(engine->rootContext()));
    ASSERT_NE(cardWindow, nullptr) << cardDoc.errorString().toStdString();
    QObject* card = cardWindow->property("card").value<QObject*>();
    ASSERT_TRUE(waitFor([&] { return chat->running(); }));
    auto restartCard = [&] {
        card->setProperty("active", false);
        EXPECT_TRUE(waitFor([&] { return !chat->running(); }));
        card->setProperty("active", true);
        EXPECT_TRUE(waitFor([&] { return chat->running(); }));
    };

    open(6);
    QQuickItem* page = item(QStringLiteral("liveChatPage"));
    QQuickItem* status = item(QStringLiteral("chatStatus"), page);
    QQuickItem* box = item(QStringLiteral("statusBox"), page);
    QQuickItem* source = item(QStringLiteral("ytSource"), page);
    QQuickItem* key = item(QStringLiteral("ytKey"), page);
    QQuickItem* remove = item(QStringLiteral("removeKey"), page);

    // The accounts offer no chat channel yet: the layout without them.
    EXPECT_FALSE(item(QStringLiteral("chatChannelRow"), page)->isVisible());
    EXPECT_FALSE(item(QStringLiteral("connectOffer"), page)->isVisible());
    EXPECT_TRUE(item(QStringLiteral("keyNote"), page)->isVisible());
    EXPECT_TRUE(source->isVisible());
    EXPECT_TRUE(item(QStringLiteral("apiKeyRow"), page)->isVisible());

    // Nothing to read: the reader says so in the box.
    ASSERT_TRUE(waitFor([&] { return !chat->status().isEmpty(); }));
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(status->property("text").toString(), chat->status());
    grab(config, QStringLiteral("livechat-real-nothing"));

    // A handle typed with spaces around it and Enter: stored trimmed.
    click(source);
    ASSERT_TRUE(waitFor([&] { return source->hasActiveFocus(); }, 5000));
    typeText(x, QStringLiteral("  @korvelfan  "));
    type({XK_Return});
    EXPECT_EQ(chat->youtubeSource(), "@korvelfan");
    EXPECT_EQ(source->property("text").toString(), "@korvelfan");
    EXPECT_EQ(QSettings().value(QStringLiteral("chat/youtube")).toString(), "@korvelfan");
    EXPECT_TRUE(waitFor([] { return !filesHolding(QStringLiteral("korvelfan")).isEmpty(); }, 5000))
        << "not in the settings file";

    // At the reader's next start: a source but neither a key nor a usable
    // sign-in.
    restartCard();
    QString const noCredential = QStringLiteral(
        "YouTube: connect YouTube in Settings \u203a Connected accounts, or add an API key in Settings \u203a Live chat.");
    ASSERT_TRUE(waitFor([&] { return chat->status() == noCredential; })) << chat->status().toStdString();
    EXPECT_EQ(status->property("text").toString(), noCredential);
    grab(config, QStringLiteral("livechat-real-handle"));

    // A key typed and saved: in the keyring under the chat key's target,
    // in no settings file, the field emptied.
    QString const typedKey = QStringLiteral("korvel-chat-key-7d1");
    click(key);
    ASSERT_TRUE(waitFor([&] { return key->hasActiveFocus(); }, 5000));
    typeText(x, typedKey);
    ASSERT_TRUE(waitFor([&] { return key->property("text").toString() == typedKey; }, 5000))
        << key->property("text").toString().toStdString();
    click(item(QStringLiteral("saveKey"), page));
    EXPECT_TRUE(chat->youtubeKeySaved());
    korvel::test::SecretToolResult const stored = korvel::test::lookupTarget(target);
    EXPECT_EQ(stored.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(stored.output), typedKey);
    EXPECT_EQ(key->property("text").toString(), QString());
    EXPECT_EQ(key->property("placeholderText").toString(), "API key saved (type to replace)");
    EXPECT_TRUE(remove->isVisible());
    QSettings().sync();
    EXPECT_EQ(filesHolding(typedKey), QStringList());
    grab(config, QStringLiteral("livechat-real-key-saved"));

    // A source the reader cannot use, read with the key at its next start.
    click(source);
    ASSERT_TRUE(waitFor([&] { return source->hasActiveFocus(); }, 5000));
    x.chord({XK_Control_L, XK_a});
    typeText(x, QStringLiteral("nothing here"));
    type({XK_Return});
    EXPECT_EQ(QSettings().value(QStringLiteral("chat/youtube")).toString(), "nothing here");
    restartCard();
    QString const unusable = QStringLiteral("YouTube: use @handle, a channel ID (UC\u2026) or a live video link.");
    ASSERT_TRUE(waitFor([&] { return chat->status() == unusable; })) << chat->status().toStdString();
    EXPECT_EQ(status->property("text").toString(), unusable);
    grab(config, QStringLiteral("livechat-real-unusable"));

    // Removed: gone from the keyring, the row as before.
    click(remove);
    EXPECT_FALSE(chat->youtubeKeySaved());
    EXPECT_NE(korvel::test::lookupTarget(target).exitCode, 0);
    EXPECT_EQ(key->property("placeholderText").toString(), "YouTube Data API key");
    EXPECT_FALSE(remove->isVisible());
    cardWindow.reset();
    EXPECT_TRUE(waitFor([&] { return !chat->running(); }));
    korvel::test::clearTarget(target);
}

TEST_F(ConfigPages, AccountsPageOnTheRealAccounts)
{
    start();
    ASSERT_NE(controller->connectedAccounts(), nullptr);
    open(13);
    QQuickItem* page = item(QStringLiteral("accountsPage"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(rowText(item(QStringLiteral("pageHeader")), 0), "Connected accounts");
    EXPECT_EQ(item(QStringLiteral("youtubeLogo"), page)->property("status").toInt(), 1) << "the logo did not load";
    bool const configured = controller->connectedAccounts()->configured();
    EXPECT_EQ(item(QStringLiteral("connectYoutube"), page)->isEnabled(), configured);
    EXPECT_FALSE(item(QStringLiteral("signInPanel"), page)->isVisible());
    EXPECT_FALSE(item(QStringLiteral("addChannel"), page)->isVisible());
    grab(config, QStringLiteral("accounts-real"));
    reveal(page, item(QStringLiteral("closingNote"), page));
    grab(config, QStringLiteral("accounts-real-end"));

    // "Open Go Live" switches to the Go Live page.
    click(item(QStringLiteral("openGoLive"), page));
    EXPECT_EQ(config->property("page").toInt(), 9);
}

TEST_F(ConfigPages, AccountsPageSignsInOnAPhone)
{
    using korvel::test::FakeGoogle;
    using korvel::test::FakeReply;
    FakeGoogle fake;
    ASSERT_TRUE(fake.listen());
    QTemporaryDir dir;
    qputenv("KORVEL_GOOGLE_BASE", fake.base().toUtf8());
    qputenv("KORVEL_GOOGLE_CLIENT_ID", "desktop-client.apps");
    qputenv("KORVEL_GOOGLE_CLIENT_SECRET", "desktop-secret-9a7c");
    qputenv("KORVEL_TEST_OAUTH_URL_FILE", dir.filePath(QStringLiteral("auth-url")).toUtf8());
    // The code as Google gives it, and one poll still waiting for the
    // phone: the code stays on the page for two intervals. The program polls
    // at the interval Google names (a second at the least); two seconds leave
    // the page's checks of the code time enough on a busy machine.
    QJsonObject const code {{QStringLiteral("device_code"), QStringLiteral("fake-device-code")},
                            {QStringLiteral("user_code"), QStringLiteral("ABCD-EFGH")},
                            {QStringLiteral("verification_url"), QStringLiteral("https://www.google.com/device")},
                            {QStringLiteral("expires_in"), 1800},
                            {QStringLiteral("interval"), 2}};
    fake.queue("POST", QStringLiteral("/device/code"),
               FakeReply {200, QJsonDocument(code).toJson(QJsonDocument::Compact), {}, 0, false, false});
    fake.queue("POST", QStringLiteral("/token"),
               FakeReply {428, R"({"error":"authorization_pending"})", {}, 0, false, false});
    start();
    ConnectedAccounts* const accounts = controller->connectedAccounts();
    ASSERT_TRUE(accounts->configured());
    open(13);
    QQuickItem* page = item(QStringLiteral("accountsPage"));
    QQuickItem* panel = item(QStringLiteral("signInPanel"), page);

    // The browser sign-in first (the test's file stands in for the browser).
    click(item(QStringLiteral("connectYoutube"), page));
    ASSERT_EQ(accounts->step(), "browser");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(item(QStringLiteral("browserGroup"), page)->isVisible());
    EXPECT_FALSE(item(QStringLiteral("connectYoutube"), page)->isEnabled());
    grab(config, QStringLiteral("accounts-real-browser"));

    // On the phone: the code, its QR picture and the countdown.
    click(item(QStringLiteral("usePhone"), page));
    ASSERT_TRUE(waitFor([&] { return accounts->deviceCode() == "ABCD-EFGH"; }, 20000)) << accounts->connectError().toStdString();
    QQuickItem* qr = item(QStringLiteral("qrImage"), page);
    EXPECT_TRUE(waitFor([&] { return qr->property("status").toInt() == 1; }, 5000)) << "the QR picture did not load";
    EXPECT_TRUE(item(QStringLiteral("qrTile"), page)->isVisible());
    EXPECT_EQ(item(QStringLiteral("codeLabel"), page)->property("text").toString(), "ABCD-EFGH");
    EXPECT_TRUE(item(QStringLiteral("phoneNote"), page)->property("text").toString().contains(" go to google.com/device and "));
    EXPECT_TRUE(item(QStringLiteral("countdown"), page)->property("text").toString().startsWith("Expires in 29:")
                || item(QStringLiteral("countdown"), page)->property("text").toString() == "Expires in 30:00");
    grab(config, QStringLiteral("accounts-real-phone-code"));
    QGuiApplication::clipboard()->clear();
    click(item(QStringLiteral("copyCode"), page));
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == "ABCD-EFGH"; }, 5000))
        << QGuiApplication::clipboard()->text().toStdString();

    // Google says yes at a later poll: the channel is connected.
    ASSERT_TRUE(waitFor([&] { return accounts->step().isEmpty() && !accounts->justConnected().isEmpty(); }, 30000))
        << accounts->connectError().toStdString();
    QQuickItem* ready = item(QStringLiteral("readyTitle"), page);
    EXPECT_EQ(ready->property("text").toString(), "YouTube is ready — " + accounts->justConnected());
    EXPECT_TRUE(ready->isVisible());
    QQuickItem* row = item(QStringLiteral("chRow"), page);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(item(QStringLiteral("chTitle"), row)->property("text").toString(), accounts->justConnected());
    EXPECT_FALSE(item(QStringLiteral("connectYoutube"), page)->isVisible());
    grab(config, QStringLiteral("accounts-real-connected"));

    // Done: the panel goes; Disconnect: the row goes at once.
    click(item(QStringLiteral("done"), page));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(item(QStringLiteral("addChannel"), page)->isVisible());
    click(item(QStringLiteral("disconnect"), row));
    EXPECT_TRUE(accounts->youtube().isEmpty());
    EXPECT_TRUE(item(QStringLiteral("connectYoutube"), page)->isVisible());
    EXPECT_FALSE(item(QStringLiteral("addChannel"), page)->isVisible());
    for (char const* name : {"KORVEL_GOOGLE_BASE", "KORVEL_GOOGLE_CLIENT_ID", "KORVEL_GOOGLE_CLIENT_SECRET",
                             "KORVEL_TEST_OAUTH_URL_FILE"})
        qunsetenv(name);
}
