// The connected accounts' Google client against the local fake of Google:
// the address base rule, form posts, API requests, the one-refresh-per-
// channel rule, refresh failures, disconnecting, redirects refused, stalls
// and TLS failures; and that no secret reaches the log.
#include "accounts/accounts.h"
#include "accounts/accounts_inspector.h"
#include "accounts/dasminsecrets.h"

#include "fake_google.h"
#include "log_capture.h"
#include "secret_tool.h"
#include "wait.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using korvel::test::FakeGoogle;
using korvel::test::FakeReply;
using korvel::test::FakeRequest;
using korvel::test::waitFor;

namespace {

QString const kKey = QStringLiteral("accounts/youtube");
QString const kRefresh = QStringLiteral("refresh-secret-4f1d");
QString const kDesktopId = QStringLiteral("desktop-client.apps");
QString const kDesktopSecret = QStringLiteral("desktop-secret-9a7c");
QString const kDeviceId = QStringLiteral("device-client.apps");
QString const kDeviceSecret = QStringLiteral("device-secret-2e6b");

struct TokenAnswer {
    QString token;
    QString error;
};

struct ApiAnswer {
    int status = -1;
    QJsonObject reply;
    QString reason;
};

FakeReply json(int status, QByteArray body) { return FakeReply {status, std::move(body), {}, 0, false, false}; }

} // namespace

class Google : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().remove(kKey);
        ASSERT_TRUE(fake.listen());
        qputenv("KORVEL_GOOGLE_BASE", fake.base().toUtf8());
        qputenv("KORVEL_GOOGLE_CLIENT_ID", kDesktopId.toUtf8());
        qputenv("KORVEL_GOOGLE_CLIENT_SECRET", kDesktopSecret.toUtf8());
        qunsetenv("KORVEL_GOOGLE_DEVICE_CLIENT_ID");
        qunsetenv("KORVEL_GOOGLE_DEVICE_CLIENT_SECRET");
    }
    void TearDown() override
    {
        QSettings().remove(kKey);
        DasminSecrets::remove(QStringLiteral("KORVEL/youtube/UC1"));
        DasminSecrets::remove(QStringLiteral("KORVEL/youtube/UC2"));
        // Whatever a test did, no secret reached the log.
        QString const all = log.lines().join(QLatin1Char('\n'));
        for (QString const& secret : {kRefresh, kDesktopSecret, kDeviceSecret, FakeGoogle::accessToken(),
                                      FakeGoogle::refreshToken(), FakeGoogle::code(), QStringLiteral("cached-token")})
            EXPECT_FALSE(all.contains(secret)) << secret.toStdString() << " in\n" << all.toStdString();
    }

    // A channel "UC1" titled "Channel One" (desktop or device client), with
    // or without its refresh token in the desktop's keyring.
    std::unique_ptr<ConnectedAccounts> make(bool withToken = true, bool device = false)
    {
        QSettings().setValue(kKey, QStringLiteral("[{\"client\":\"%1\",\"expired\":false,\"id\":\"UC1\",\"title\":"
                                                  "\"Channel One\"}]")
                                       .arg(device ? QStringLiteral("device") : QStringLiteral("desktop")));
        if (withToken)
            EXPECT_EQ(DasminSecrets::write(QStringLiteral("KORVEL/youtube/UC1"), kRefresh), DasminSecrets::Ok);
        else
            DasminSecrets::remove(QStringLiteral("KORVEL/youtube/UC1"));
        auto accounts = std::make_unique<ConnectedAccounts>(nullptr, nullptr, std::function<QString()> {});
        if (!withToken) {
            // Loaded as expired; start from a channel that still looks usable.
            ConnectedAccountsInspector(*accounts).channels()[0].expired = false;
        }
        return accounts;
    }
    static ConnectedAccounts::Channel& channel(ConnectedAccounts& accounts)
    {
        return ConnectedAccountsInspector(accounts).channels()[0];
    }
    static ConnectedAccounts::TokenCallback into(QList<TokenAnswer>& answers)
    {
        return [&answers](QString token, QString error) { answers.append({token, error}); };
    }
    static ConnectedAccounts::ApiCallback into(QList<ApiAnswer>& answers)
    {
        return [&answers](int status, QJsonObject reply, QString reason) { answers.append({status, reply, reason}); };
    }
    int tokenPosts() const { return int(fake.requests("POST", QStringLiteral("/token")).size()); }

    korvel::test::LogCapture log;
    FakeGoogle fake;
};

TEST_F(Google, TheBaseNamesEveryAddress)
{
    QString const b = fake.base();
    auto accounts = make();
    EXPECT_EQ(accounts->tokenUrl().toString(), b + "/token");
    EXPECT_EQ(accounts->authUrl().toString(), b + "/o/oauth2/v2/auth");
    EXPECT_EQ(accounts->deviceCodeUrl().toString(), b + "/device/code");
    EXPECT_EQ(accounts->revokeUrl().toString(), b + "/revoke");
    EXPECT_EQ(accounts->apiUrl(QStringLiteral("channels")).toString(), b + "/youtube/v3/channels");
    EXPECT_EQ(accounts->apiUrl(QStringLiteral("liveBroadcasts/bind")).toString(), b + "/youtube/v3/liveBroadcasts/bind");
    EXPECT_EQ(log.count(QStringLiteral("accounts: google base overridden (loopback port %1)").arg(fake.port())), 1);
    EXPECT_TRUE(accounts->configured());
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube configured \u00b7 1 channel(s)")));

    // Read once: a change afterwards has no effect.
    qputenv("KORVEL_GOOGLE_BASE", "http://127.0.0.1:1");
    EXPECT_EQ(accounts->tokenUrl().toString(), b + "/token");
    EXPECT_EQ(accounts->apiUrl(QStringLiteral("videos")).toString(), b + "/youtube/v3/videos");

    // [::1] and a path are fine; a trailing slash is not doubled.
    for (auto const& [value, expected] : QList<QPair<QString, QString>> {
             {QStringLiteral("http://[::1]:8080"), QStringLiteral("http://[::1]:8080/token")},
             {QStringLiteral("https://127.0.0.1:9/g/"), QStringLiteral("https://127.0.0.1:9/g/token")}}) {
        qputenv("KORVEL_GOOGLE_BASE", value.toUtf8());
        ConnectedAccounts other(nullptr, nullptr, {});
        EXPECT_EQ(other.tokenUrl().toString(), expected) << value.toStdString();
    }
}

TEST_F(Google, OnlyALoopbackBaseIsHonoured)
{
    for (char const* value : {"", "http://example.com", "http://127.0.0.1.example.com:80", "http://u@127.0.0.1:1",
                              "file:///x", "http://127.0.0.1:1/?q", "http://127.0.0.1:1/#f", "http://127.0.0.1",
                              "ftp://127.0.0.1:21", "http://localhost:80", "http://127.0.0.2:80"}) {
        qputenv("KORVEL_GOOGLE_BASE", value);
        log.clear();
        ConnectedAccounts accounts(nullptr, nullptr, {});
        EXPECT_EQ(accounts.tokenUrl().toString(), QStringLiteral("https://oauth2.googleapis.com/token")) << value;
        EXPECT_EQ(accounts.revokeUrl().toString(), QStringLiteral("https://oauth2.googleapis.com/revoke")) << value;
        EXPECT_EQ(accounts.deviceCodeUrl().toString(), QStringLiteral("https://oauth2.googleapis.com/device/code"))
            << value;
        EXPECT_EQ(accounts.authUrl().toString(), QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")) << value;
        EXPECT_EQ(accounts.apiUrl(QStringLiteral("channels")).toString(),
                  QStringLiteral("https://www.googleapis.com/youtube/v3/channels"))
            << value;
        EXPECT_EQ(log.countWith(QStringLiteral("accounts: KORVEL_GOOGLE_BASE ignored")), *value ? 1 : 0) << value;
        EXPECT_EQ(log.countWith(QStringLiteral("overridden")), 0) << value;
    }
    qunsetenv("KORVEL_GOOGLE_BASE");
    ConnectedAccounts unset(nullptr, nullptr, {});
    EXPECT_EQ(unset.tokenUrl().toString(), QStringLiteral("https://oauth2.googleapis.com/token"));
}

TEST_F(Google, TwoCallersOneRefresh)
{
    auto accounts = make();
    QList<TokenAnswer> tokens;
    QList<ApiAnswer> answers;
    accounts->withToken(QStringLiteral("UC1"), into(tokens));
    accounts->api(QStringLiteral("UC1"), "GET", QStringLiteral("channels"), {{QStringLiteral("n"), QStringLiteral("1")}},
                  {}, into(answers));
    accounts->api(QStringLiteral("UC1"), "GET", QStringLiteral("channels"), {{QStringLiteral("n"), QStringLiteral("2")}},
                  {}, into(answers));
    accounts->withToken(QStringLiteral("UC1"), into(tokens));
    EXPECT_EQ(ConnectedAccountsInspector(*accounts).waitingForRefresh(QStringLiteral("UC1")), 4);
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }, 10000));
    EXPECT_EQ(tokenPosts(), 1);
    ASSERT_EQ(tokens.size(), 2);
    for (TokenAnswer const& t : tokens) {
        EXPECT_EQ(t.token, FakeGoogle::accessToken());
        EXPECT_EQ(t.error, QString());
    }
    QList<FakeRequest> const api = fake.requests("GET", QStringLiteral("/youtube/v3/channels"));
    ASSERT_EQ(api.size(), 2);
    QStringList order;
    for (FakeRequest const& r : api) {
        EXPECT_EQ(r.header("Authorization"), "Bearer " + FakeGoogle::accessToken().toUtf8());
        order.append(r.query.value(0).second);
    }
    order.sort();
    EXPECT_EQ(order, (QStringList {QStringLiteral("1"), QStringLiteral("2")}));
    for (ApiAnswer const& a : answers) {
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.reason, QString());
        EXPECT_FALSE(a.reply.value(QLatin1String("items")).toArray().isEmpty());
    }
    // The refresh asked in this order, and went to the token endpoint alone.
    FakeRequest const refresh = fake.requests().first();
    EXPECT_EQ(refresh.path, QStringLiteral("/token"));
    EXPECT_EQ(refresh.header("Content-Type"), "application/x-www-form-urlencoded");
    QStringList names;
    for (auto const& field : refresh.form())
        names.append(field.first);
    EXPECT_EQ(names, (QStringList {"client_id", "client_secret", "refresh_token", "grant_type"}));
    EXPECT_EQ(refresh.formValue("refresh_token"), kRefresh);
    EXPECT_EQ(refresh.formValue("grant_type"), QStringLiteral("refresh_token"));
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube token refreshed for UC1")));
    EXPECT_EQ(ConnectedAccountsInspector(*accounts).waitingForRefresh(QStringLiteral("UC1")), 0);

    // Then the token is reused from memory.
    accounts->withToken(QStringLiteral("UC1"), into(tokens));
    ASSERT_EQ(tokens.size(), 3);
    EXPECT_EQ(tokens.last().token, FakeGoogle::accessToken());
    EXPECT_EQ(tokenPosts(), 1);
}

TEST_F(Google, AMinuteOfLifeLeftIsRefreshed)
{
    qint64 const now = 1'800'000'000'000;
    for (auto const& [left, refreshed] : QList<QPair<qint64, bool>> {{60000, true}, {60001, false}}) {
        auto accounts = make();
        ConnectedAccountsInspector(*accounts).setClock([now] { return now; });
        channel(*accounts).accessToken = QStringLiteral("cached-token");
        channel(*accounts).accessExpiresMs = now + left;
        int const before = tokenPosts();
        QList<TokenAnswer> tokens;
        accounts->withToken(QStringLiteral("UC1"), into(tokens));
        ASSERT_TRUE(waitFor([&] { return tokens.size() == 1; }, 10000)) << left;
        EXPECT_EQ(tokens[0].token, refreshed ? FakeGoogle::accessToken() : QStringLiteral("cached-token")) << left;
        EXPECT_EQ(tokenPosts() - before, refreshed ? 1 : 0) << left;
        // The fake's token lasts 3599 s.
        if (refreshed) {
            EXPECT_EQ(channel(*accounts).accessExpiresMs, now + 3599000);
        }
    }
}

TEST_F(Google, ExpiresInMissingOrOddCountsAsAnHour)
{
    qint64 const now = 1'800'000'000'000;
    for (QByteArray const& body : {QByteArray("{\"access_token\":\"fake-access-token\"}"),
                                  QByteArray("{\"access_token\":\"fake-access-token\",\"expires_in\":\"120\"}"),
                                  QByteArray("{\"access_token\":\"fake-access-token\",\"expires_in\":1.5}")}) {
        auto accounts = make();
        ConnectedAccountsInspector(*accounts).setClock([now] { return now; });
        fake.queue("POST", QStringLiteral("/token"), json(200, body));
        QList<TokenAnswer> tokens;
        accounts->withToken(QStringLiteral("UC1"), into(tokens));
        ASSERT_TRUE(waitFor([&] { return tokens.size() == 1; }, 10000));
        EXPECT_EQ(tokens[0].token, FakeGoogle::accessToken());
        EXPECT_EQ(channel(*accounts).accessExpiresMs, now + 3600000) << body.toStdString();
    }
}

TEST_F(Google, RefreshFailuresOtherThanInvalidGrantAreNetwork)
{
    struct Case {
        FakeReply reply;
        char const* what;
    };
    QList<Case> const cases {
        {json(200, "{\"token_type\":\"Bearer\"}"), "200 without access_token"},
        {json(200, "{\"access_token\":\"\"}"), "empty access_token"},
        {json(201, "{\"access_token\":\"fake-access-token\"}"), "201"},
        {json(500, "{\"error\":{\"status\":\"INTERNAL\"}}"), "server error"},
        {json(400, "{\"error\":\"invalid_client\"}"), "invalid_client"},
        // Last: the network layer sends a request once more on a connection
        // closed before any answer, so the drop is queued more than once.
        {FakeReply {200, {}, {}, 0, false, true}, "dropped connection"},
    };
    for (Case const& c : cases) {
        auto accounts = make();
        QSignalSpy changed(accounts.get(), &ConnectedAccounts::youtubeChanged);
        QSignalSpy notified(accounts.get(), &ConnectedAccounts::notify);
        for (int i = 0; i < (c.reply.drop ? 4 : 1); ++i)
            fake.queue("POST", QStringLiteral("/token"), c.reply);
        QList<TokenAnswer> tokens;
        QList<ApiAnswer> answers;
        accounts->withToken(QStringLiteral("UC1"), into(tokens));
        accounts->api(QStringLiteral("UC1"), "GET", QStringLiteral("channels"), {}, {}, into(answers));
        ASSERT_TRUE(waitFor([&] { return answers.size() == 1; }, 10000)) << c.what;
        ASSERT_EQ(tokens.size(), 1);
        EXPECT_EQ(tokens[0].token, QString()) << c.what;
        EXPECT_EQ(tokens[0].error, QStringLiteral("network")) << c.what;
        EXPECT_EQ(answers[0].status, 0) << c.what;
        EXPECT_EQ(answers[0].reason, QStringLiteral("network")) << c.what;
        EXPECT_FALSE(channel(*accounts).expired) << c.what;
        EXPECT_EQ(channel(*accounts).accessToken, QString()) << c.what;
        EXPECT_EQ(changed.size(), 0) << c.what;
        EXPECT_EQ(notified.size(), 0) << c.what;
        EXPECT_TRUE(fake.requests("GET", QStringLiteral("/youtube/v3/channels")).isEmpty());
        EXPECT_EQ(log.countWith(QStringLiteral("accounts: youtube token refresh failed for UC1: http ")), 1) << c.what;
        log.clear();
    }
}

TEST_F(Google, InvalidGrantExpiresTheChannelOnce)
{
    auto accounts = make();
    QSignalSpy changed(accounts.get(), &ConnectedAccounts::youtubeChanged);
    QSignalSpy notified(accounts.get(), &ConnectedAccounts::notify);
    fake.queue("POST", QStringLiteral("/token"),
               json(400, "{\"error\":\"invalid_grant\",\"error_description\":\"Token has been expired or revoked.\"}"));
    QList<TokenAnswer> tokens;
    QList<ApiAnswer> answers;
    accounts->withToken(QStringLiteral("UC1"), into(tokens));
    accounts->api(QStringLiteral("UC1"), "POST", QStringLiteral("liveBroadcasts"), {}, {}, into(answers));
    accounts->withToken(QStringLiteral("UC1"), into(tokens));
    ASSERT_TRUE(waitFor([&] { return answers.size() == 1 && tokens.size() == 2; }, 10000));
    EXPECT_EQ(tokenPosts(), 1);
    for (TokenAnswer const& t : tokens) {
        EXPECT_EQ(t.token, QString());
        EXPECT_EQ(t.error, QStringLiteral("expired"));
    }
    EXPECT_EQ(answers[0].status, 401);
    EXPECT_EQ(answers[0].reason, QStringLiteral("expired"));
    EXPECT_TRUE(answers[0].reply.isEmpty());
    EXPECT_TRUE(channel(*accounts).expired);
    EXPECT_EQ(changed.size(), 1);
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified[0][0].toString(), QStringLiteral("Sign in to YouTube again"));
    EXPECT_EQ(notified[0][1].toString(),
              QStringLiteral("KORVEL lost access to Channel One. Reconnect it in Settings \u203a Connected accounts."));
    EXPECT_TRUE(QSettings().value(kKey).toString().contains(QStringLiteral("\"expired\":true")));
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube token refresh failed for UC1: http 400 invalid_grant")));
    // The refresh token stays until the channel is connected again or
    // disconnected.
    EXPECT_TRUE(DasminSecrets::exists(QStringLiteral("KORVEL/youtube/UC1")));
    EXPECT_TRUE(fake.requests("POST", QStringLiteral("/youtube/v3/liveBroadcasts")).isEmpty());
}

TEST_F(Google, NoRefreshTokenAnswersAtOnce)
{
    auto accounts = make(false);
    QSignalSpy changed(accounts.get(), &ConnectedAccounts::youtubeChanged);
    QList<ApiAnswer> answers;
    accounts->api(QStringLiteral("UC1"), "GET", QStringLiteral("channels"), {}, {}, into(answers));
    ASSERT_EQ(answers.size(), 1); // before the call returned
    EXPECT_EQ(answers[0].status, 401);
    EXPECT_EQ(answers[0].reason, QStringLiteral("expired"));
    EXPECT_TRUE(channel(*accounts).expired);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(QSettings().value(kKey).toString().contains(QStringLiteral("\"expired\":true")));

    // Already expired: no second signal.
    QList<TokenAnswer> tokens;
    accounts->withToken(QStringLiteral("UC1"), into(tokens));
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens[0].error, QStringLiteral("expired"));
    EXPECT_EQ(changed.size(), 1);

    // No such channel.
    accounts->withToken(QStringLiteral("UC9"), into(tokens));
    accounts->api(QStringLiteral("UC9"), "GET", QStringLiteral("channels"), {}, {}, into(answers));
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_EQ(tokens[1].error, QStringLiteral("no-channel"));
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[1].status, 0);
    EXPECT_EQ(answers[1].reason, QStringLiteral("no-channel"));
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(Google, AnApi401MakesTheTokenStale)
{
    auto accounts = make();
    channel(*accounts).accessToken = QStringLiteral("cached-token");
    channel(*accounts).accessExpiresMs = QDateTime::currentMSecsSinceEpoch() + 3'000'000;
    fake.queue("GET", QStringLiteral("/youtube/v3/channels"),
               json(401, "{\"error\":{\"code\":401,\"errors\":[{\"reason\":\"authError\"}],\"status\":\"UNAUTHENTICATED\"}}"));
    QList<ApiAnswer> answers;
    accounts->api(QStringLiteral("UC1"), "GET", QStringLiteral("channels"), {}, {}, into(answers));
    ASSERT_TRUE(waitFor([&] { return answers.size() == 1; }, 10000));
    EXPECT_EQ(answers[0].status, 401);
    EXPECT_EQ(answers[0].reason, QStringLiteral("authError"));
    EXPECT_EQ(answers[0].reply.value("error").toObject().value("code").toInt(), 401);
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube channels http 401 authError")));
    EXPECT_EQ(tokenPosts(), 0); // not repeated
    EXPECT_EQ(fake.requests("GET", QStringLiteral("/youtube/v3/channels")).size(), 1);
    QList<TokenAnswer> tokens;
    accounts->withToken(QStringLiteral("UC1"), into(tokens));
    ASSERT_TRUE(waitFor([&] { return tokens.size() == 1; }, 10000));
    EXPECT_EQ(tokenPosts(), 1);
    EXPECT_EQ(tokens[0].token, FakeGoogle::accessToken());
}

TEST_F(Google, MethodsBodiesAndQueries)
{
    auto accounts = make();
    QList<ApiAnswer> answers;
    accounts->api(QStringLiteral("UC1"), "GET", QStringLiteral("videos"),
                  {{QStringLiteral("part"), QStringLiteral("liveStreamingDetails")},
                   {QStringLiteral("id"), QStringLiteral("a b&c=d/é")}},
                  {}, into(answers));
    ASSERT_TRUE(waitFor([&] { return answers.size() == 1; }, 10000));
    accounts->api(QStringLiteral("UC1"), "POST", QStringLiteral("liveBroadcasts/bind"), {}, {}, into(answers));
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }, 10000));
    accounts->api(QStringLiteral("UC1"), "POST", QStringLiteral("playlistItems"), {{"part", "snippet"}},
                  QJsonObject {{QStringLiteral("snippet"), QJsonObject {{QStringLiteral("playlistId"), "PL1"}}}},
                  into(answers));
    ASSERT_TRUE(waitFor([&] { return answers.size() == 3; }, 10000));
    for (ApiAnswer const& a : answers)
        EXPECT_EQ(a.status, 200);

    FakeRequest const get = fake.requests("GET", QStringLiteral("/youtube/v3/videos")).value(0);
    EXPECT_FALSE(get.hasHeader("Content-Type"));
    EXPECT_TRUE(get.body.isEmpty());
    EXPECT_EQ(get.query, (korvel::test::Pairs {{"part", "liveStreamingDetails"}, {"id", QStringLiteral("a b&c=d/é")}}));
    FakeRequest const empty = fake.requests("POST", QStringLiteral("/youtube/v3/liveBroadcasts/bind")).value(0);
    EXPECT_EQ(empty.header("Content-Type"), "application/json");
    EXPECT_TRUE(empty.body.isEmpty());
    FakeRequest const full = fake.requests("POST", QStringLiteral("/youtube/v3/playlistItems")).value(0);
    EXPECT_EQ(full.header("Content-Type"), "application/json");
    EXPECT_EQ(full.body, "{\"snippet\":{\"playlistId\":\"PL1\"}}");
    EXPECT_EQ(full.query, (korvel::test::Pairs {{"part", "snippet"}}));
}

TEST_F(Google, ErrorReasons)
{
    struct Case {
        QByteArray body;
        QString reason;
    };
    QList<Case> const cases {
        {"{\"error\":\"invalid_grant\"}", QStringLiteral("invalid_grant")},
        {"{\"error\":{\"errors\":[{\"reason\":\"quotaExceeded\"},{\"reason\":\"other\"}],\"status\":\"FORBIDDEN\"}}",
         QStringLiteral("quotaExceeded")},
        {"{\"error\":{\"errors\":[{\"message\":\"x\"}],\"status\":\"PERMISSION_DENIED\"}}",
         QStringLiteral("PERMISSION_DENIED")},
        {"{\"error\":{\"errors\":[],\"status\":\"NOT_FOUND\"}}", QStringLiteral("NOT_FOUND")},
        {"{}", QString()},
        {"not json", QString()},
    };
    auto accounts = make();
    channel(*accounts).accessToken = QStringLiteral("cached-token");
    channel(*accounts).accessExpiresMs = QDateTime::currentMSecsSinceEpoch() + 3'000'000;
    for (Case const& c : cases) {
        fake.queue("POST", QStringLiteral("/youtube/v3/liveStreams"), json(403, c.body));
        QList<ApiAnswer> answers;
        accounts->api(QStringLiteral("UC1"), "POST", QStringLiteral("liveStreams"), {}, {}, into(answers));
        ASSERT_TRUE(waitFor([&] { return answers.size() == 1; }, 10000));
        EXPECT_EQ(answers[0].status, 403) << c.body.toStdString();
        EXPECT_EQ(answers[0].reason, c.reason) << c.body.toStdString();
    }
    // A 2xx has no reason whatever the body says.
    fake.queue("POST", QStringLiteral("/youtube/v3/liveStreams"), json(200, "{\"error\":\"invalid_grant\"}"));
    QList<ApiAnswer> answers;
    accounts->api(QStringLiteral("UC1"), "POST", QStringLiteral("liveStreams"), {}, {}, into(answers));
    ASSERT_TRUE(waitFor([&] { return answers.size() == 1; }, 10000));
    EXPECT_EQ(answers[0].reason, QString());
}

TEST_F(Google, FormValuesArriveExactly)
{
    auto accounts = make();
    QString const value = QStringLiteral("a&b=c+d e \u00e9~");
    int status = -1;
    QJsonObject reply;
    accounts->postForm(accounts->deviceCodeUrl(), {{"client_id", "x"}, {"scope", value}},
                       [&](int s, QJsonObject r) {
                           status = s;
                           reply = r;
                       });
    ASSERT_TRUE(waitFor([&] { return status >= 0; }, 10000));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply.value("user_code").toString(), QStringLiteral("FAKE-CODE"));
    FakeRequest const r = fake.requests().value(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, QStringLiteral("/device/code"));
    EXPECT_EQ(r.body, "client_id=x&scope=a%26b%3Dc%2Bd%20e%20%C3%A9~");
    EXPECT_EQ(r.formValue("scope"), value);
}

TEST_F(Google, DeviceChannelsRefreshWithTheirClient)
{
    struct Case {
        bool device;
        char const* deviceId;
        char const* deviceSecret;
        QString sentId;
        QString sentSecret;
    };
    QList<Case> const cases {
        {true, "device-client.apps", "device-secret-2e6b", kDeviceId, kDeviceSecret},
        {true, "", "device-secret-2e6b", kDesktopId, kDesktopSecret},
        {true, "device-client.apps", "", kDeviceId, QString()},
        {false, "device-client.apps", "device-secret-2e6b", kDesktopId, kDesktopSecret},
    };
    for (Case const& c : cases) {
        qputenv("KORVEL_GOOGLE_DEVICE_CLIENT_ID", c.deviceId);
        qputenv("KORVEL_GOOGLE_DEVICE_CLIENT_SECRET", c.deviceSecret);
        auto accounts = make(true, c.device);
        int const before = int(fake.requests().size());
        QList<TokenAnswer> tokens;
        accounts->withToken(QStringLiteral("UC1"), into(tokens));
        ASSERT_TRUE(waitFor([&] { return tokens.size() == 1; }, 10000));
        FakeRequest const r = fake.requests().value(before);
        EXPECT_EQ(r.formValue("client_id"), c.sentId) << c.deviceId << c.device;
        EXPECT_EQ(r.formValue("client_secret"), c.sentSecret) << c.deviceId << c.device;
        EXPECT_TRUE(r.form().contains(qMakePair(QStringLiteral("client_secret"), c.sentSecret)));
    }
}

TEST_F(Google, DisconnectUnknownChannelDoesNothing)
{
    auto accounts = make();
    QString const stored = QSettings().value(kKey).toString();
    QSignalSpy changed(accounts.get(), &ConnectedAccounts::youtubeChanged);
    accounts->disconnectYoutube(QStringLiteral("UC2"));
    accounts->disconnectYoutube(QStringLiteral("uc1"));
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(ConnectedAccountsInspector(*accounts).channels().size(), 1);
    EXPECT_EQ(QSettings().value(kKey).toString(), stored);
    EXPECT_TRUE(DasminSecrets::exists(QStringLiteral("KORVEL/youtube/UC1")));
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(Google, DisconnectRevokesAndForgets)
{
    for (bool const withToken : {true, false}) {
        auto accounts = make(withToken);
        fake.requests(); // earlier rounds stay in the record
        int const revokesBefore = int(fake.requests("POST", QStringLiteral("/revoke")).size());
        QSignalSpy changed(accounts.get(), &ConnectedAccounts::youtubeChanged);
        accounts->disconnectYoutube(QStringLiteral("UC1"));
        EXPECT_EQ(changed.size(), 1);
        EXPECT_TRUE(ConnectedAccountsInspector(*accounts).channels().isEmpty());
        EXPECT_FALSE(accounts->youtubeConnected());
        EXPECT_EQ(QSettings().value(kKey).toString(), QStringLiteral("[]"));
        EXPECT_TRUE(korvel::test::lookupTarget(QStringLiteral("KORVEL/youtube/UC1")).output.isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube disconnected channel UC1")));
        if (withToken) {
            ASSERT_TRUE(waitFor([&] { return log.countWith(QStringLiteral("accounts: youtube revoke UC1 http")) == 1; },
                                10000));
            EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube revoke UC1 http 200")));
            QList<FakeRequest> const revokes = fake.requests("POST", QStringLiteral("/revoke"));
            ASSERT_EQ(revokes.size(), revokesBefore + 1);
            EXPECT_EQ(revokes.last().form(), (korvel::test::Pairs {{QStringLiteral("token"), kRefresh}}));
        } else {
            EXPECT_EQ(fake.requests("POST", QStringLiteral("/revoke")).size(), revokesBefore);
        }
        log.clear();
    }
}

TEST_F(Google, DisconnectDuringARefresh)
{
    auto accounts = make();
    ConnectedAccountsInspector(*accounts).setTransferTimeout(300);
    fake.queue("POST", QStringLiteral("/token"), FakeReply {200, {}, {}, 0, true, false});
    QList<TokenAnswer> tokens;
    QList<ApiAnswer> answers;
    accounts->withToken(QStringLiteral("UC1"), into(tokens));
    accounts->api(QStringLiteral("UC1"), "GET", QStringLiteral("channels"), {}, {}, into(answers));
    ASSERT_TRUE(waitFor([&] { return tokenPosts() == 1; }, 10000));
    accounts->disconnectYoutube(QStringLiteral("UC1"));
    EXPECT_TRUE(tokens.isEmpty());
    ASSERT_TRUE(waitFor([&] { return tokens.size() == 1 && answers.size() == 1; }, 10000));
    EXPECT_EQ(tokens[0].error, QStringLiteral("no-channel"));
    EXPECT_EQ(answers[0].status, 0);
    EXPECT_EQ(answers[0].reason, QStringLiteral("no-channel"));
}

TEST_F(Google, RedirectsAreNotFollowed)
{
    FakeGoogle second;
    ASSERT_TRUE(second.listen());
    for (int const status : {302, 307, 308}) {
        auto accounts = make();
        FakeReply redirect = json(status, {});
        redirect.headers = {{"Location", (second.base() + QStringLiteral("/token")).toUtf8()}};
        fake.queue("POST", QStringLiteral("/token"), redirect);
        QList<TokenAnswer> tokens;
        accounts->withToken(QStringLiteral("UC1"), into(tokens));
        ASSERT_TRUE(waitFor([&] { return tokens.size() == 1; }, 10000)) << status;
        EXPECT_EQ(tokens[0].error, QStringLiteral("network")) << status;
        EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube token refresh failed for UC1: http %1 ").arg(status)))
            << log.lines().join('\n').toStdString();

        // An API request redirected elsewhere: the bearer stays here.
        channel(*accounts).accessToken = QStringLiteral("cached-token");
        channel(*accounts).accessExpiresMs = QDateTime::currentMSecsSinceEpoch() + 3'000'000;
        FakeReply moved = json(status, {});
        moved.headers = {{"Location", (second.base() + QStringLiteral("/youtube/v3/channels")).toUtf8()}};
        fake.queue("GET", QStringLiteral("/youtube/v3/channels"), moved);
        QList<ApiAnswer> answers;
        accounts->api(QStringLiteral("UC1"), "GET", QStringLiteral("channels"), {}, {}, into(answers));
        ASSERT_TRUE(waitFor([&] { return answers.size() == 1; }, 10000)) << status;
        EXPECT_EQ(answers[0].status, status);
        log.clear();
    }
    EXPECT_TRUE(second.requests().isEmpty());
    EXPECT_EQ(second.connections(), 0);
}

TEST_F(Google, AStalledServerTimesOut)
{
    auto accounts = make();
    ConnectedAccountsInspector(*accounts).setTransferTimeout(300);
    channel(*accounts).accessToken = QStringLiteral("cached-token");
    channel(*accounts).accessExpiresMs = QDateTime::currentMSecsSinceEpoch() + 3'000'000;
    fake.queue("GET", QStringLiteral("/youtube/v3/channels"), FakeReply {200, {}, {}, 0, true, false});
    QList<ApiAnswer> answers;
    accounts->api(QStringLiteral("UC1"), "GET", QStringLiteral("channels"), {}, {}, into(answers));
    ASSERT_TRUE(waitFor([&] { return answers.size() == 1; }, 10000));
    EXPECT_EQ(answers[0].status, 0);
    EXPECT_EQ(fake.requests().size(), 1);
    EXPECT_EQ(log.countWith(QStringLiteral("accounts: youtube channels http 0")), 1);
    // The time-out is 20 s unless a test shortens it.
    ConnectedAccounts fresh(nullptr, nullptr, {});
    int status = -1;
    fresh.postForm(fresh.revokeUrl(), {{"token", "t"}}, [&](int s, QJsonObject) { status = s; });
    QNetworkReply* reply = ConnectedAccountsInspector(fresh).net()->findChild<QNetworkReply*>();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->request().transferTimeout(), 20000);
    QVariant const policy = reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute);
    ASSERT_TRUE(policy.isValid());
    EXPECT_EQ(policy.toInt(), int(QNetworkRequest::ManualRedirectPolicy));
    EXPECT_EQ(ConnectedAccountsInspector(fresh).net()->redirectPolicy(), QNetworkRequest::ManualRedirectPolicy);
    ASSERT_TRUE(waitFor([&] { return status >= 0; }, 10000));
}

TEST_F(Google, TlsErrorsAreNotIgnored)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString const cert = dir.filePath("cert.pem");
    QString const key = dir.filePath("key.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                   "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    QFile certFile(cert);
    QFile keyFile(key);
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    FakeGoogle secure;
    ASSERT_TRUE(secure.listenTls(QSslCertificate(&certFile), QSslKey(&keyFile, QSsl::Rsa)));
    qputenv("KORVEL_GOOGLE_BASE", secure.base().toUtf8());
    auto accounts = make();
    EXPECT_EQ(accounts->tokenUrl().toString(), secure.base() + "/token");
    QList<TokenAnswer> tokens;
    accounts->withToken(QStringLiteral("UC1"), into(tokens));
    ASSERT_TRUE(waitFor([&] { return tokens.size() == 1; }, 15000));
    EXPECT_EQ(tokens[0].error, QStringLiteral("network"));
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube token refresh failed for UC1: http 0 ")));
    EXPECT_TRUE(secure.requests().isEmpty());
}

TEST_F(Google, DestroyedWithARefreshInFlight)
{
    auto accounts = make();
    fake.queue("POST", QStringLiteral("/token"), FakeReply {200, {}, {}, 0, true, false});
    QList<TokenAnswer> tokens;
    accounts->withToken(QStringLiteral("UC1"), into(tokens));
    ASSERT_TRUE(waitFor([&] { return tokenPosts() == 1; }, 10000));
    // The reply goes with the object, and with it every waiting callback.
    QPointer<QNetworkReply> reply = ConnectedAccountsInspector(*accounts).net()->findChild<QNetworkReply*>();
    ASSERT_FALSE(reply.isNull());
    accounts.reset();
    EXPECT_TRUE(reply.isNull());
    EXPECT_TRUE(tokens.isEmpty());
}
