// The browser sign-in against the fake of Google, with the test playing the
// browser on the loopback redirect: the authorization address, the server's
// pages, requests in pieces and the size cap, the code exchange, finishing
// the connection (the channel reply, the credential store, reconnecting),
// cancelling, the deadline, and the desktop's browser.
#include "signin_rig.h"

#include "accounts/dasminsecrets_inspector.h"

#include "credential_store_double.h"
#include "desktop_opener.h"
#include "secret_tool.h"
#include "test_browser.h"
#include "url_catcher.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <optional>

using korvel::test::BrowserConnection;
using korvel::test::FakeGoogle;
using korvel::test::FakeReply;
using korvel::test::FakeRequest;
using korvel::test::LoopbackPage;
using korvel::test::redirectRequest;
using korvel::test::waitFor;

namespace {

class Signin : public korvel::test::SigninRig {
protected:
    // Every answer of the loopback server: its length as sent, and closed.
    static void expectWellFormed(LoopbackPage const& page, std::string const& what)
    {
        EXPECT_TRUE(page.answered) << what;
        EXPECT_TRUE(page.closed) << what;
        EXPECT_EQ(page.header("Content-Length").toLongLong(), page.body.size()) << what;
        EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8") << what;
        EXPECT_EQ(page.header("Connection"), "close") << what;
        EXPECT_TRUE(page.body.startsWith("<!doctype html>")) << what;
    }
    // A channels reply with these items.
    static QByteArray channels(QJsonArray const& items)
    {
        return QJsonDocument(QJsonObject {{QStringLiteral("items"), items}}).toJson(QJsonDocument::Compact);
    }
    static QJsonObject channel(QString const& id, QString const& title, QString const& avatar = QString())
    {
        return QJsonObject {
            {QStringLiteral("id"), id},
            {QStringLiteral("snippet"),
             QJsonObject {{QStringLiteral("title"), title},
                          {QStringLiteral("customUrl"), QStringLiteral("@") + id.toLower()},
                          {QStringLiteral("thumbnails"),
                           QJsonObject {{QStringLiteral("default"), QJsonObject {{QStringLiteral("url"), avatar}}}}}}}};
    }
    static QString storedList() { return QSettings().value(QStringLiteral("accounts/youtube")).toString(); }
};

QString base64UrlSha256(QString const& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool base64UrlText(QString const& text)
{
    static QRegularExpression const re(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return re.match(text).hasMatch();
}

} // namespace

TEST_F(Signin, TheAddressTheRedirectAndTheExchange)
{
    korvel::test::UrlCatcher browser({QStringLiteral("http"), QStringLiteral("https")});
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    QSignalSpy changes(accounts.get(), &ConnectedAccounts::connectChanged);
    accounts->connectYoutube();
    EXPECT_EQ(accounts->step(), QStringLiteral("browser"));
    EXPECT_TRUE(browser.urls.isEmpty()); // the test plays the browser
    EXPECT_TRUE(inside.connectTimerActive());
    quint16 const port = this->port(*accounts);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube sign-in started (browser, port %1)").arg(port)));

    QString const verifier = inside.verifier();
    QString const state = inside.state();
    extraSecrets << verifier;
    EXPECT_EQ(verifier.size(), 43);
    EXPECT_EQ(state.size(), 22);
    EXPECT_TRUE(base64UrlText(verifier));
    EXPECT_TRUE(base64UrlText(state));

    QUrl const address = authAddress();
    EXPECT_EQ(address.toString(QUrl::RemoveQuery), fake.base() + QStringLiteral("/o/oauth2/v2/auth"));
    QStringList names;
    for (auto const& [name, value] : QUrlQuery(address).queryItems(QUrl::FullyDecoded))
        names << name;
    EXPECT_EQ(names, (QStringList {"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                   "code_challenge_method", "state", "access_type", "prompt"}));
    EXPECT_TRUE(address.query(QUrl::FullyEncoded).contains(QLatin1String("prompt=consent%20select_account")))
        << address.toEncoded().toStdString();
    EXPECT_EQ(item(address, "client_id"), desktopId());
    EXPECT_EQ(item(address, "redirect_uri"), QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_EQ(item(address, "response_type"), QStringLiteral("code"));
    EXPECT_EQ(item(address, "scope"), QStringLiteral("https://www.googleapis.com/auth/youtube"));
    EXPECT_EQ(item(address, "code_challenge_method"), QStringLiteral("S256"));
    EXPECT_EQ(item(address, "state"), state);
    EXPECT_EQ(item(address, "access_type"), QStringLiteral("offline"));
    EXPECT_EQ(item(address, "prompt"), QStringLiteral("consent select_account"));
    QString const challenge = item(address, "code_challenge");
    EXPECT_EQ(challenge.size(), 43);

    // Google sends the browser back with the code.
    LoopbackPage const page = browse(port, QStringLiteral("/?state=%1&code=%2&scope=x").arg(state, FakeGoogle::code()));
    expectWellFormed(page, "connected");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(page.heading(), QStringLiteral("KORVEL is connected"));
    EXPECT_EQ(page.paragraph(), QStringLiteral("You can close this tab and go back to KORVEL."));
    // The server stopped listening before it answered.
    BrowserConnection late(port);
    EXPECT_TRUE(late.refused());

    ASSERT_TRUE(waitFor([&] { return accounts->step().isEmpty(); }, 20000));
    EXPECT_EQ(accounts->connectError(), QString());
    EXPECT_EQ(accounts->justConnected(), QStringLiteral("Fake Channel"));

    // The exchange: the fields in order, the verifier whose hash was the
    // challenge, the same redirect address.
    QList<FakeRequest> const exchanges = fake.requests("POST", QStringLiteral("/token"));
    ASSERT_EQ(exchanges.size(), 1);
    korvel::test::Pairs const form = exchanges.first().form();
    QStringList fields;
    for (auto const& [name, value] : form)
        fields << name;
    EXPECT_EQ(fields, (QStringList {"code", "client_id", "client_secret", "redirect_uri", "grant_type", "code_verifier"}));
    EXPECT_EQ(exchanges.first().formValue("code"), FakeGoogle::code());
    EXPECT_EQ(exchanges.first().formValue("client_id"), desktopId());
    EXPECT_EQ(exchanges.first().formValue("client_secret"), desktopSecret());
    EXPECT_EQ(exchanges.first().formValue("redirect_uri"), QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_EQ(exchanges.first().formValue("grant_type"), QStringLiteral("authorization_code"));
    EXPECT_EQ(exchanges.first().formValue("code_verifier"), verifier);
    EXPECT_EQ(base64UrlSha256(verifier), challenge);
    EXPECT_EQ(inside.verifier(), QString());

    // The channel request: the new bearer, snippet of mine.
    QList<FakeRequest> const reads = fake.requests("GET", QStringLiteral("/youtube/v3/channels"));
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads.first().header("Authorization"), "Bearer " + FakeGoogle::accessToken().toUtf8());
    EXPECT_EQ(reads.first().query,
              (korvel::test::Pairs {{QStringLiteral("part"), QStringLiteral("snippet")},
                                    {QStringLiteral("mine"), QStringLiteral("true")}}));

    // The channel is listed, stored without tokens, its refresh token in the keyring.
    ASSERT_EQ(inside.channels().size(), 1);
    ConnectedAccounts::Channel const& c = inside.channels().first();
    EXPECT_EQ(c.id, FakeGoogle::channelId());
    EXPECT_EQ(c.title, QStringLiteral("Fake Channel"));
    EXPECT_EQ(c.handle, QStringLiteral("@fakechannel"));
    EXPECT_FALSE(c.device);
    EXPECT_FALSE(c.expired);
    EXPECT_EQ(c.accessToken, FakeGoogle::accessToken());
    EXPECT_EQ(storedList(), QStringLiteral("[{\"avatar\":\"https://127.0.0.1/a.jpg\",\"client\":\"desktop\",\"expired\":"
                                           "false,\"handle\":\"@fakechannel\",\"id\":\"%1\",\"title\":\"Fake Channel\"}]")
                                .arg(FakeGoogle::channelId()));
    auto const stored = korvel::test::lookupTarget(fakeTarget());
    EXPECT_EQ(stored.exitCode, 0);
    EXPECT_EQ(stored.output, FakeGoogle::refreshToken().toUtf8());
    EXPECT_EQ(inside.loopbackServer(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube connected channel %1 (1 channel(s))").arg(FakeGoogle::channelId())));
    EXPECT_GE(changes.count(), 3);
}

TEST_F(Signin, TwoSignInsInARow)
{
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    accounts->connectYoutube();
    QString const firstVerifier = inside.verifier();
    QString const firstState = inside.state();
    QUrl const firstAddress = authAddress();
    accounts->connectYoutube();
    extraSecrets << firstVerifier << inside.verifier();
    EXPECT_NE(inside.verifier(), firstVerifier);
    EXPECT_NE(inside.state(), firstState);
    EXPECT_NE(authAddress(), firstAddress);
    EXPECT_EQ(item(authAddress(), "redirect_uri"), QStringLiteral("http://127.0.0.1:%1/").arg(port(*accounts)));

    // The first sign-in's redirect reaches the new server.
    LoopbackPage const page =
        browse(port(*accounts), QStringLiteral("/?code=%1&state=%2").arg(FakeGoogle::code(), firstState));
    expectWellFormed(page, "old");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.heading(), QStringLiteral("This sign-in link is old"));
    EXPECT_EQ(page.paragraph(), QStringLiteral("Go back to KORVEL and press Connect again."));
    EXPECT_EQ(accounts->step(), QStringLiteral("browser"));
    EXPECT_EQ(accounts->connectError(), QString());
    EXPECT_EQ(inside.repliesInFlight(), 0);
    EXPECT_TRUE(fake.requests("POST", QStringLiteral("/token")).isEmpty());
}

TEST_F(Signin, WhatTheServerAnswers)
{
    struct Case {
        QString target; // "%s" is the sign-in's state
        int status;
        QString heading;
        QString paragraph;
        QString error; // connectError afterwards; "" and step "browser" when the sign-in goes on
    };
    QString const cancelled = QStringLiteral("KORVEL didn't get access. You can close this tab.");
    QList<Case> const cases {
        {QStringLiteral("/favicon.ico"), 404, QStringLiteral("KORVEL"), QString(), QString()},
        {QStringLiteral("/favicon.ico?code=x&state=%s"), 404, QStringLiteral("KORVEL"), QString(), QString()},
        {QStringLiteral("/?state=%s"), 404, QStringLiteral("KORVEL"), QString(), QString()},
        {QStringLiteral("/?code=x"), 200, QStringLiteral("This sign-in link is old"),
         QStringLiteral("Go back to KORVEL and press Connect again."), QString()},
        {QStringLiteral("/?code=x&state=wrong"), 200, QStringLiteral("This sign-in link is old"),
         QStringLiteral("Go back to KORVEL and press Connect again."), QString()},
        {QStringLiteral("http://evil.example/?code=x&state=%s"), 404, QStringLiteral("KORVEL"), QString(), QString()},
        {QStringLiteral("/?error=access_denied&state=%s"), 200, QStringLiteral("Sign-in cancelled"), cancelled,
         QStringLiteral("You said no on Google's page, so nothing was connected.")},
        {QStringLiteral("/?error=server_error&state=%s"), 200, QStringLiteral("Sign-in cancelled"), cancelled,
         QStringLiteral("Google stopped the sign-in (server_error).")},
        {QStringLiteral("/?code=x&error=access_denied&state=%s"), 200, QStringLiteral("Sign-in cancelled"), cancelled,
         QStringLiteral("You said no on Google's page, so nothing was connected.")},
    };
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    for (Case const& c : cases) {
        accounts->connectYoutube();
        extraSecrets << inside.verifier();
        QString const target = QString(c.target).replace(QLatin1String("%s"), inside.state());
        std::string const what = target.toStdString();
        LoopbackPage const page = browse(port(*accounts), target);
        expectWellFormed(page, what);
        EXPECT_EQ(page.status, c.status) << what;
        EXPECT_EQ(page.statusLine, c.status == 200 ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") << what;
        EXPECT_EQ(page.heading(), c.heading) << what;
        EXPECT_EQ(page.paragraph(), c.paragraph) << what;
        EXPECT_EQ(accounts->connectError(), c.error) << what;
        if (c.error.isEmpty()) {
            EXPECT_EQ(accounts->step(), QStringLiteral("browser")) << what;
        } else {
            EXPECT_EQ(accounts->step(), QString()) << what;
            EXPECT_EQ(inside.loopbackServer(), nullptr) << what;
            EXPECT_EQ(inside.verifier(), QString()) << what;
            EXPECT_FALSE(inside.connectTimerActive()) << what;
            EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube sign-in failed: ") + c.error)) << what;
        }
    }
    EXPECT_TRUE(fake.requests("POST", QStringLiteral("/token")).isEmpty());
    EXPECT_TRUE(inside.channels().isEmpty());
}

TEST_F(Signin, ARequestInPiecesAndTheSizeCap)
{
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    accounts->connectYoutube();
    extraSecrets << inside.verifier();
    quint16 const port = this->port(*accounts);
    {
        // Cut inside the request line: answered early, it would lack its code.
        QByteArray const request = redirectRequest(QStringLiteral("/?state=%1&code=%2").arg(inside.state(), FakeGoogle::code()), port);
        qsizetype const cut1 = request.indexOf("&co") + 3;
        qsizetype const cut2 = request.size() - 2;
        BrowserConnection browser(port);
        browser.send(request.left(cut1));
        ASSERT_TRUE(waitFor([&] { return inside.loopbackBuffered() == cut1; }, 10000));
        browser.send(request.mid(cut1, cut2 - cut1));
        ASSERT_TRUE(waitFor([&] { return inside.loopbackBuffered() == cut2; }, 10000));
        EXPECT_TRUE(browser.received().isEmpty());
        browser.send(request.mid(cut2));
        LoopbackPage const page = browser.page();
        expectWellFormed(page, "pieces");
        EXPECT_EQ(page.heading(), QStringLiteral("KORVEL is connected"));
        ASSERT_TRUE(waitFor([&] { return !accounts->justConnected().isEmpty(); }, 20000));
    }
    accounts->connectYoutube();
    extraSecrets << inside.verifier();
    quint16 const second = this->port(*accounts);
    {
        // 16,383 bytes without a blank line wait for more; the blank line
        // then ends a request that is no redirect.
        BrowserConnection browser(second);
        browser.send(QByteArray(16383, 'a'));
        ASSERT_TRUE(waitFor([&] { return inside.loopbackBuffered() == 16383; }, 10000));
        EXPECT_TRUE(browser.received().isEmpty());
        browser.send("\r\n\r\n");
        LoopbackPage const page = browser.page();
        expectWellFormed(page, "16383");
        EXPECT_EQ(page.status, 404);
    }
    {
        // 16,384 bytes without a line end are answered as they are.
        BrowserConnection browser(second);
        browser.send(QByteArray(16384, 'a'));
        LoopbackPage const page = browser.page();
        expectWellFormed(page, "16384");
        EXPECT_EQ(page.status, 404);
        EXPECT_EQ(page.heading(), QStringLiteral("KORVEL"));
    }
    EXPECT_EQ(accounts->step(), QStringLiteral("browser"));
}

TEST_F(Signin, ARedirectIsUsedOnce)
{
    // The exchange never answers, so the sign-in stays "finishing".
    FakeReply stalled = reply(200, {});
    stalled.stall = true;
    fake.queue("POST", QStringLiteral("/token"), stalled);
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    accounts->connectYoutube();
    extraSecrets << inside.verifier();
    quint16 const port = this->port(*accounts);
    QString const target = QStringLiteral("/?code=%1&state=%2").arg(FakeGoogle::code(), inside.state());
    // Two connections accepted while the server listened.
    BrowserConnection first(port);
    BrowserConnection second(port);
    ASSERT_TRUE(waitFor([&] { return inside.loopbackConnections() == 2; }, 10000));
    first.send(redirectRequest(target, port));
    EXPECT_EQ(first.page().heading(), QStringLiteral("KORVEL is connected"));
    EXPECT_EQ(accounts->step(), QStringLiteral("finishing"));
    // The same redirect on the other connection starts no second exchange.
    second.send(redirectRequest(target, port));
    LoopbackPage const page = second.page();
    expectWellFormed(page, "second");
    EXPECT_EQ(page.heading(), QStringLiteral("This sign-in link is old"));
    EXPECT_EQ(inside.repliesInFlight(), 1);
    EXPECT_EQ(accounts->step(), QStringLiteral("finishing"));
    ASSERT_TRUE(waitFor([&] { return fake.requests("POST", QStringLiteral("/token")).size() == 1; }, 10000));
    accounts->cancelConnect();
    EXPECT_EQ(accounts->step(), QString());
}

TEST_F(Signin, TheExchangeRefused)
{
    // No answer: the request stalls past the (shortened) transfer limit.
    FakeReply stalled = reply(200, {});
    stalled.stall = true;
    QList<QPair<FakeReply, QString>> const cases {
        {reply(400, R"({"error":"invalid_grant","error_description":"Bad Request"})"),
         QStringLiteral("Google didn't accept the sign-in (invalid_grant).")},
        {reply(500, "oops"), QStringLiteral("Google didn't accept the sign-in (500).")},
        {stalled, QStringLiteral("Google didn't accept the sign-in (0).")},
    };
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    inside.setTransferTimeout(300);
    for (auto const& [answer, message] : cases) {
        fake.queue("POST", QStringLiteral("/token"), answer);
        accounts->connectYoutube();
        redirect(*accounts, QStringLiteral("code=") + FakeGoogle::code());
        ASSERT_TRUE(waitFor([&] { return !accounts->connectError().isEmpty(); }, 20000)) << message.toStdString();
        EXPECT_EQ(accounts->connectError(), message);
        EXPECT_EQ(accounts->step(), QString());
        EXPECT_EQ(inside.loopbackServer(), nullptr);
        EXPECT_EQ(inside.verifier(), QString());
        EXPECT_TRUE(inside.channels().isEmpty());
    }
    EXPECT_TRUE(fake.requests("GET", QStringLiteral("/youtube/v3/channels")).isEmpty());
}

TEST_F(Signin, WhatTheTokensAndTheChannelReplyGive)
{
    struct Case {
        char const* name;
        QByteArray tokens;                 // the exchange's reply body (200); empty: the fake's own
        std::optional<FakeReply> channels; // the channels reply; none: the fake's own
        QString error;
        QString connected;   // the channel id listed afterwards
    };
    QList<Case> const cases {
        {"two channels", {},
         reply(200, Signin::channels({channel("UC1", "First"), channel("UC2", "Second")})), QString(), "UC1"},
        {"no channel", {}, reply(200, R"({"items":[]})"),
         "This Google account has no YouTube channel yet. Create one on YouTube, then connect again.", QString()},
        {"an item without id", {}, reply(200, R"({"items":[{"snippet":{"title":"x"}}]})"),
         "This Google account has no YouTube channel yet. Create one on YouTube, then connect again.", QString()},
        {"forbidden", {}, reply(403, R"({"error":{"code":403,"errors":[{"reason":"forbidden"}]}})"),
         "Couldn't read your YouTube channel (forbidden).", QString()},
        {"no reason", {}, reply(503, ""), "Couldn't read your YouTube channel (503).", QString()},
        {"no refresh token", R"({"access_token":"fake-access-token","expires_in":3599})", {},
         "Google didn't give KORVEL lasting access. Try again.", QString()},
        {"no access token", R"({"refresh_token":"fake-refresh-token"})", {},
         "Google didn't give KORVEL lasting access. Try again.", QString()},
    };
    for (Case const& c : cases) {
        cleanUp();
        if (!c.tokens.isEmpty())
            fake.queue("POST", QStringLiteral("/token"), reply(200, c.tokens));
        if (c.channels)
            fake.queue("GET", QStringLiteral("/youtube/v3/channels"), *c.channels);
        auto accounts = make();
        ConnectedAccountsInspector const inside(*accounts);
        ASSERT_TRUE(signIn(*accounts)) << c.name;
        EXPECT_EQ(accounts->connectError(), c.error) << c.name;
        if (c.connected.isEmpty()) {
            EXPECT_TRUE(inside.channels().isEmpty()) << c.name;
            EXPECT_EQ(accounts->justConnected(), QString()) << c.name;
            EXPECT_FALSE(QSettings().contains(QStringLiteral("accounts/youtube"))) << c.name;
        } else {
            ASSERT_EQ(inside.channels().size(), 1) << c.name;
            EXPECT_EQ(inside.channels().first().id, c.connected) << c.name;
            EXPECT_EQ(accounts->justConnected(), QStringLiteral("First")) << c.name;
        }
        EXPECT_EQ(korvel::test::lookupTarget(QStringLiteral("KORVEL/youtube/UC2")).exitCode, 1) << c.name;
    }
}

TEST_F(Signin, WithoutALifetimeTheTokenLastsAnHour)
{
    fake.queue("POST", QStringLiteral("/token"),
               reply(200, R"({"access_token":"fake-access-token","refresh_token":"fake-refresh-token"})"));
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    qint64 const now = 1'800'000'000'000;
    inside.setClock([now] { return now; });
    ASSERT_TRUE(signIn(*accounts));
    ASSERT_EQ(inside.channels().size(), 1);
    EXPECT_EQ(inside.channels().first().accessExpiresMs, now + 3600 * 1000);
}

TEST_F(Signin, TheStoreRefusingTheToken)
{
    QSettings().setValue(QStringLiteral("accounts/youtube"),
                         QStringLiteral("[{\"avatar\":\"\",\"client\":\"desktop\",\"expired\":true,\"handle\":\"\",\"id\":"
                                        "\"%1\",\"title\":\"Old title\"}]")
                             .arg(FakeGoogle::channelId()));
    QString const before = storedList();
    auto state = std::make_shared<korvel::test::CredentialStoreDouble::State>();
    state->refuseWrite = korvel::platform::CredentialFailure {"CredWriteW", 5, "Access is denied."};
    DasminSecretsInspector const standIn(std::make_unique<korvel::test::CredentialStoreDouble>(state));
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    QSignalSpy listChanges(accounts.get(), &ConnectedAccounts::youtubeChanged);
    ASSERT_TRUE(signIn(*accounts));
    EXPECT_EQ(accounts->connectError(),
              QStringLiteral("Couldn't save the sign-in to Windows Credential Manager (%1).")
                  .arg(QString::fromStdString(korvel::platform::credential_failure_text(*state->refuseWrite))));
    EXPECT_TRUE(accounts->connectError().contains(QLatin1String("Access is denied.")));
    ASSERT_EQ(inside.channels().size(), 1);
    EXPECT_EQ(inside.channels().first().title, QStringLiteral("Old title"));
    EXPECT_TRUE(inside.channels().first().expired);
    EXPECT_EQ(inside.channels().first().accessToken, QString());
    EXPECT_EQ(storedList(), before);
    EXPECT_EQ(listChanges.count(), 0);
    EXPECT_TRUE(state->secrets.empty());
}

TEST_F(Signin, ReconnectingAListedChannel)
{
    QString const id = FakeGoogle::channelId();
    QSettings().setValue(QStringLiteral("accounts/youtube"),
                         QStringLiteral("[{\"client\":\"desktop\",\"expired\":false,\"id\":\"UC1\",\"title\":\"One\"},"
                                        "{\"client\":\"device\",\"expired\":true,\"id\":\"%1\",\"title\":\"Old title\"},"
                                        "{\"client\":\"desktop\",\"expired\":false,\"id\":\"UC2\",\"title\":\"Two\"}]")
                             .arg(id));
    ASSERT_EQ(DasminSecrets::write(fakeTarget(), QStringLiteral("old-refresh-7d2a")), DasminSecrets::Ok);
    extraSecrets << QStringLiteral("old-refresh-7d2a");
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    QSignalSpy listChanges(accounts.get(), &ConnectedAccounts::youtubeChanged);
    ASSERT_TRUE(signIn(*accounts));
    EXPECT_EQ(accounts->connectError(), QString());
    EXPECT_EQ(accounts->justConnected(), QStringLiteral("Fake Channel"));
    ASSERT_EQ(inside.channels().size(), 3);
    EXPECT_EQ(inside.channels().at(0).id, QStringLiteral("UC1"));
    EXPECT_EQ(inside.channels().at(1).id, id);
    EXPECT_EQ(inside.channels().at(2).id, QStringLiteral("UC2"));
    EXPECT_EQ(inside.channels().at(1).title, QStringLiteral("Fake Channel"));
    EXPECT_FALSE(inside.channels().at(1).expired);
    EXPECT_FALSE(inside.channels().at(1).device); // connected in the browser this time
    EXPECT_EQ(listChanges.count(), 1);
    EXPECT_EQ(korvel::test::lookupTarget(fakeTarget()).output, FakeGoogle::refreshToken().toUtf8());
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube connected channel %1 (3 channel(s))").arg(id)));
}

TEST_F(Signin, OnlyAWebAddressIsKeptAsTheAvatar)
{
    QList<QPair<QString, QString>> const cases {
        {QStringLiteral("file:///etc/hostname"), QString()},
        {QStringLiteral("/etc/hostname"), QString()},
        {QStringLiteral("image://cover/eyJ9"), QString()},
        {QStringLiteral("http://yt3.example/a.jpg"), QString()},
        {QStringLiteral("https:///a.jpg"), QString()},
        {QStringLiteral("https://yt3.example/a=s88-c-k"), QStringLiteral("https://yt3.example/a=s88-c-k")},
    };
    for (auto const& [avatar, kept] : cases) {
        cleanUp();
        fake.queue("GET", QStringLiteral("/youtube/v3/channels"), reply(200, channels({channel("UC1", "First", avatar)})));
        auto accounts = make();
        ASSERT_TRUE(signIn(*accounts)) << avatar.toStdString();
        QVariantList const list = accounts->youtube();
        ASSERT_EQ(list.size(), 1) << avatar.toStdString();
        EXPECT_EQ(list.first().toMap().value(QStringLiteral("avatar")).toString(), kept) << avatar.toStdString();
    }
}

TEST_F(Signin, CancelledWhileTheChannelIsRead)
{
    FakeReply late = reply(200, channels({channel("UC1", "First")}));
    late.delayMs = 200; // answered after the cancel
    fake.queue("GET", QStringLiteral("/youtube/v3/channels"), late);
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    accounts->connectYoutube();
    redirect(*accounts, QStringLiteral("code=") + FakeGoogle::code());
    ASSERT_TRUE(waitFor([&] { return !fake.requests("GET", QStringLiteral("/youtube/v3/channels")).isEmpty(); }, 20000));
    accounts->cancelConnect();
    EXPECT_EQ(accounts->step(), QString());
    // The reply arrives and is dropped.
    ASSERT_TRUE(waitFor([&] { return inside.repliesInFlight() == 0; }, 20000));
    EXPECT_TRUE(inside.channels().isEmpty());
    EXPECT_EQ(accounts->justConnected(), QString());
    EXPECT_EQ(accounts->connectError(), QString());
    EXPECT_EQ(korvel::test::lookupTarget(QStringLiteral("KORVEL/youtube/UC1")).exitCode, 1);
}

TEST_F(Signin, StartingAndStopping)
{
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);

    // Cancel with nothing running: no signal, the generation moves on.
    QSignalSpy changes(accounts.get(), &ConnectedAccounts::connectChanged);
    int const gen = inside.connectGen();
    accounts->cancelConnect();
    EXPECT_EQ(inside.connectGen(), gen + 1);
    EXPECT_EQ(changes.count(), 0);

    // The deadline (shortened).
    inside.setConnectTimeout(30);
    accounts->connectYoutube();
    extraSecrets << inside.verifier();
    ASSERT_TRUE(waitFor([&] { return !accounts->connectError().isEmpty(); }, 10000));
    EXPECT_EQ(accounts->connectError(), QStringLiteral("Sign-in took too long. Try again."));
    EXPECT_EQ(accounts->step(), QString());
    EXPECT_EQ(inside.loopbackServer(), nullptr);

    // A new start clears the last error; clearJustConnected clears both.
    inside.setConnectTimeout(300000);
    accounts->connectYoutube();
    EXPECT_EQ(accounts->connectError(), QString());
    changes.clear();
    accounts->clearJustConnected();
    EXPECT_EQ(changes.count(), 1);
    accounts->cancelConnect();
    EXPECT_EQ(accounts->step(), QString());

    // Without a desktop client id nothing starts.
    qunsetenv("KORVEL_GOOGLE_CLIENT_ID");
    QFile::remove(urlFile());
    accounts->connectYoutube();
    EXPECT_EQ(accounts->connectError(), QStringLiteral("YouTube sign-in isn't set up in this build of KORVEL."));
    EXPECT_EQ(accounts->step(), QString());
    EXPECT_EQ(inside.loopbackServer(), nullptr);
    EXPECT_FALSE(QFile::exists(urlFile()));
}

TEST_F(Signin, TheDesktopOpensTheBrowser)
{
    qunsetenv("KORVEL_TEST_OAUTH_URL_FILE");
    korvel::test::DesktopOpener opener;
    auto accounts = make();
    accounts->connectYoutube();
    extraSecrets << ConnectedAccountsInspector(*accounts).verifier();
    EXPECT_EQ(accounts->step(), QStringLiteral("browser"));
    QUrl const opened = QUrl::fromEncoded(opener.waitOpened().toUtf8(), QUrl::StrictMode);
    EXPECT_EQ(opened.toString(QUrl::RemoveQuery), fake.base() + QStringLiteral("/o/oauth2/v2/auth"));
    EXPECT_EQ(item(opened, "state"), ConnectedAccountsInspector(*accounts).state());
}

TEST_F(Signin, NoBrowserToOpen)
{
    qunsetenv("KORVEL_TEST_OAUTH_URL_FILE");
    korvel::test::DesktopOpener none(korvel::test::DesktopOpener::Missing);
    auto accounts = make();
    accounts->connectYoutube();
    EXPECT_EQ(accounts->connectError(),
              QStringLiteral("Couldn't open your browser. Use \u201cSign in on my phone instead\u201d."));
    EXPECT_EQ(accounts->step(), QString());
    EXPECT_EQ(ConnectedAccountsInspector(*accounts).loopbackServer(), nullptr);
}

TEST_F(Signin, EndToEndInHeadlessChromium)
{
    qunsetenv("KORVEL_TEST_OAUTH_URL_FILE");
    korvel::test::TestBrowser chromium(korvel::test::TestBrowser::Real);
    ASSERT_TRUE(chromium.ready());
    auto accounts = make();
    accounts->connectYoutube();
    extraSecrets << ConnectedAccountsInspector(*accounts).verifier();
    ASSERT_EQ(accounts->step(), QStringLiteral("browser"));
    QString const page = chromium.waitResult(90000);
    EXPECT_TRUE(page.contains(QLatin1String("<h1 style=\"font-size:24px\">KORVEL is connected</h1>")))
        << page.toStdString() << chromium.chromiumLog().toStdString();
    ASSERT_TRUE(waitFor([&] { return accounts->step().isEmpty(); }, 20000));
    EXPECT_EQ(accounts->connectError(), QString());
    QVariantList const listed = accounts->property("youtube").toList();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().toMap().value(QStringLiteral("id")).toString(), FakeGoogle::channelId());
    EXPECT_EQ(listed.first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Fake Channel"));
    EXPECT_EQ(korvel::test::lookupTarget(fakeTarget()).output, FakeGoogle::refreshToken().toUtf8());
    // The browser went through Google's page and came back with the code.
    EXPECT_EQ(fake.requests("GET", QStringLiteral("/o/oauth2/v2/auth")).size(), 1);
}
