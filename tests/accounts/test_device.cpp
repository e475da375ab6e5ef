// The device-code sign-in against the fake of Google, its timers run faster
// through the inspector and its clock set by the test: the code request,
// the reply's fields and fallbacks, polling and its reply table, the
// countdown, restarts and the browser sign-in beside it; and the QR picture,
// compared with qrcodegen's grid and read back by zbarimg.
#include "signin_rig.h"

#include "accounts/qrsvg.h"
#include "secret_tool.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QSvgRenderer>

#include <qrcodegen.hpp>

using korvel::test::FakeGoogle;
using korvel::test::FakeReply;
using korvel::test::FakeRequest;
using korvel::test::waitFor;

namespace {

QString const kDeviceId = QStringLiteral("device-client.apps");
QString const kDeviceSecret = QStringLiteral("device-secret-2e6b");

class Device : public korvel::test::SigninRig {
protected:
    void SetUp() override
    {
        SigninRig::SetUp();
        qputenv("KORVEL_GOOGLE_DEVICE_CLIENT_ID", kDeviceId.toUtf8());
        qputenv("KORVEL_GOOGLE_DEVICE_CLIENT_SECRET", kDeviceSecret.toUtf8());
        extraSecrets << QStringLiteral("fake-device-code") << kDeviceSecret;
    }
    // Accounts whose clock the test moves.
    std::unique_ptr<ConnectedAccounts> makeTimed()
    {
        auto accounts = make();
        ConnectedAccountsInspector(*accounts).setClock([this] { return now; });
        return accounts;
    }
    // Starts the device sign-in and waits for the code (or the failure).
    static bool codeShown(ConnectedAccounts& accounts)
    {
        accounts.connectYoutubeOnDevice();
        return waitFor([&] { return !accounts.deviceCode().isEmpty() || !accounts.connectError().isEmpty(); }, 20000)
            && !accounts.deviceCode().isEmpty();
    }
    // One poll and its reply handled: the poll timer runs again or the
    // sign-in went on.
    bool pollOnce(ConnectedAccounts& accounts)
    {
        ConnectedAccountsInspector const inside(accounts);
        int const before = polls();
        inside.pollDevice();
        return waitFor([&] { return polls() > before && inside.repliesInFlight() == 0; }, 20000);
    }
    int polls() const { return int(fake.requests("POST", QStringLiteral("/token")).size()); }
    static QByteArray codeReply(QJsonObject extra = {}, QStringList const& without = {})
    {
        QJsonObject o {{QStringLiteral("device_code"), QStringLiteral("fake-device-code")},
                       {QStringLiteral("user_code"), QStringLiteral("ABCD-EFGH")},
                       {QStringLiteral("verification_url"), QStringLiteral("https://www.google.com/device")},
                       {QStringLiteral("expires_in"), 1800},
                       {QStringLiteral("interval"), 5}};
        for (QString const& name : without)
            o.remove(name);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            o.insert(it.key(), it.value());
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    static FakeReply oauthError(int status, QString const& error)
    {
        return reply(status, QJsonDocument(QJsonObject {{QStringLiteral("error"), error}}).toJson());
    }
    // What a phone's camera reads from the QR picture (zbarimg).
    static QString scanned(QString const& dataUrl, QString const& folder)
    {
        QString const prefix = QStringLiteral("data:image/svg+xml;base64,");
        if (!dataUrl.startsWith(prefix))
            return QStringLiteral("<no data address>");
        QSvgRenderer svg(QByteArray::fromBase64(dataUrl.mid(prefix.size()).toLatin1()));
        QSize const size = svg.viewBox().size() * 8;
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QPainter painter(&picture);
        svg.render(&painter);
        painter.end();
        QString const file = folder + QStringLiteral("/qr.png");
        picture.save(file);
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        zbar.waitForFinished(30000);
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }

    qint64 now = 1'800'000'000'000;
};

} // namespace

TEST_F(Device, TheCodeRequestAndTheCodeShown)
{
    auto accounts = makeTimed();
    ConnectedAccountsInspector const inside(*accounts);
    QSignalSpy ticks(accounts.get(), &ConnectedAccounts::deviceTick);
    accounts->connectYoutubeOnDevice();
    EXPECT_EQ(accounts->step(), QStringLiteral("device"));
    EXPECT_EQ(accounts->deviceCode(), QString());
    EXPECT_EQ(accounts->deviceSecondsLeft(), 0);
    ASSERT_TRUE(waitFor([&] { return !accounts->deviceCode().isEmpty(); }, 20000));
    QList<FakeRequest> const asked = fake.requests("POST", QStringLiteral("/device/code"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().form(), (korvel::test::Pairs {{QStringLiteral("client_id"), kDeviceId},
                                                          {QStringLiteral("scope"), QStringLiteral("https://www.googleapis.com/auth/youtube")}}));
    EXPECT_EQ(accounts->deviceCode(), QStringLiteral("FAKE-CODE"));
    EXPECT_EQ(accounts->deviceUrl(), fake.base() + QStringLiteral("/device"));
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_EQ(accounts->deviceSecondsLeft(), 1800);
    EXPECT_EQ(inside.devicePollMs(), 5000);
    EXPECT_TRUE(inside.devicePollTimer()->isActive());
    EXPECT_EQ(inside.devicePollTimer()->interval(), 5000);
    EXPECT_TRUE(inside.deviceTickTimer()->isActive());
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube sign-in started (device code, poll 5 s)")));
    // Read by a phone: the page with the code added.
    QTemporaryDir folder;
    EXPECT_EQ(scanned(accounts->deviceQr(), folder.path()), fake.base() + QStringLiteral("/device?user_code=FAKE-CODE"));

    // 59,999 ms left is 59 seconds; less than one is none.
    now = inside.deviceExpiresMs() - 59999;
    EXPECT_EQ(accounts->deviceSecondsLeft(), 59);
    now = inside.deviceExpiresMs() - 999;
    EXPECT_EQ(accounts->deviceSecondsLeft(), 0);

    // Cancelled: the code and its picture go, the address stays, no poll.
    accounts->cancelConnect();
    EXPECT_EQ(accounts->deviceCode(), QString());
    EXPECT_EQ(accounts->deviceQr(), QString());
    EXPECT_EQ(accounts->deviceUrl(), fake.base() + QStringLiteral("/device"));
    EXPECT_EQ(accounts->deviceSecondsLeft(), 0);
    EXPECT_EQ(inside.devicePollCode(), QString());
    EXPECT_FALSE(inside.devicePollTimer()->isActive());
    EXPECT_FALSE(inside.deviceTickTimer()->isActive());
    int const inFlight = inside.repliesInFlight();
    inside.pollDevice();
    EXPECT_EQ(inside.repliesInFlight(), inFlight); // nothing sent
    EXPECT_EQ(polls(), 0);
}

TEST_F(Device, WithoutADeviceClientTheDesktopOneAsks)
{
    qunsetenv("KORVEL_GOOGLE_DEVICE_CLIENT_ID");
    fake.queue("POST", QStringLiteral("/token"), oauthError(428, QStringLiteral("authorization_pending")));
    auto accounts = make();
    ASSERT_TRUE(codeShown(*accounts));
    EXPECT_EQ(fake.requests("POST", QStringLiteral("/device/code")).first().form(),
              (korvel::test::Pairs {{QStringLiteral("client_id"), desktopId()},
                                    {QStringLiteral("scope"), QStringLiteral("https://www.googleapis.com/auth/youtube")}}));
    ASSERT_TRUE(pollOnce(*accounts));
    FakeRequest const poll = fake.requests("POST", QStringLiteral("/token")).first();
    EXPECT_EQ(poll.formValue("client_id"), desktopId());
    EXPECT_EQ(poll.formValue("client_secret"), desktopSecret());

    // Without the desktop client nothing is asked.
    qunsetenv("KORVEL_GOOGLE_CLIENT_ID");
    int const before = int(fake.requests().size());
    accounts->connectYoutubeOnDevice();
    EXPECT_EQ(accounts->connectError(), QStringLiteral("YouTube sign-in isn't set up in this build of KORVEL."));
    EXPECT_EQ(accounts->step(), QString());
    EXPECT_EQ(ConnectedAccountsInspector(*accounts).repliesInFlight(), 0);
    EXPECT_EQ(int(fake.requests().size()), before);
}

TEST_F(Device, NoCode)
{
    FakeReply stalled = reply(200, {});
    stalled.stall = true;
    QList<QPair<FakeReply, QString>> const cases {
        {oauthError(400, QStringLiteral("invalid_client")), QStringLiteral("Google didn't give a code (invalid_client).")},
        {reply(500, ""), QStringLiteral("Google didn't give a code (500).")},
        {stalled, QStringLiteral("Google didn't give a code (0).")}};
    auto accounts = make();
    ConnectedAccountsInspector(*accounts).setTransferTimeout(300);
    for (auto const& [answer, message] : cases) {
        fake.queue("POST", QStringLiteral("/device/code"), answer);
        EXPECT_FALSE(codeShown(*accounts));
        EXPECT_EQ(accounts->connectError(), message);
        EXPECT_EQ(accounts->step(), QString());
    }
}

TEST_F(Device, TheReplysFieldsAndTheirFallbacks)
{
    struct Case {
        char const* name;
        QByteArray body;
        int pollMs;
        qint64 expiresMs;
        QString url;
        QString scannedAddress;
    };
    QString const google = QStringLiteral("https://www.google.com/device");
    QList<Case> const cases {
        {"interval 0", codeReply({{QStringLiteral("interval"), 0}}), 1000, 1800000, google, google + "?user_code=ABCD-EFGH"},
        {"no interval, no expiry", codeReply({}, {QStringLiteral("interval"), QStringLiteral("expires_in")}), 5000,
         1800000, google, google + "?user_code=ABCD-EFGH"},
        {"a fraction", codeReply({{QStringLiteral("interval"), 2.5}, {QStringLiteral("expires_in"), 600}}), 5000,
         600000, google, google + "?user_code=ABCD-EFGH"},
        {"both names", codeReply({{QStringLiteral("verification_uri"), QStringLiteral("https://other.example/x")}}),
         5000, 1800000, google, google + "?user_code=ABCD-EFGH"},
        {"the other name", codeReply({{QStringLiteral("verification_uri"), QStringLiteral("https://other.example/x")}},
                                     {QStringLiteral("verification_url")}),
         5000, 1800000, QStringLiteral("https://other.example/x"), QStringLiteral("https://other.example/x?user_code=ABCD-EFGH")},
        {"its own query", codeReply({{QStringLiteral("verification_url"), QStringLiteral("https://www.google.com/device?hl=de")}}),
         5000, 1800000, QStringLiteral("https://www.google.com/device?hl=de"),
         QStringLiteral("https://www.google.com/device?hl=de&user_code=ABCD-EFGH")},
        {"no address", codeReply({}, {QStringLiteral("verification_url")}), 5000, 1800000, QString(),
         google + "?user_code=ABCD-EFGH"},
        {"a complete address",
         codeReply({{QStringLiteral("verification_uri_complete"), QStringLiteral("https://g.co/d?c=ABCD-EFGH")}}), 5000,
         1800000, google, QStringLiteral("https://g.co/d?c=ABCD-EFGH")},
    };
    QTemporaryDir folder;
    auto accounts = makeTimed();
    ConnectedAccountsInspector const inside(*accounts);
    for (Case const& c : cases) {
        fake.queue("POST", QStringLiteral("/device/code"), reply(200, c.body));
        ASSERT_TRUE(codeShown(*accounts)) << c.name;
        EXPECT_EQ(inside.devicePollMs(), c.pollMs) << c.name;
        EXPECT_EQ(inside.devicePollTimer()->interval(), c.pollMs) << c.name;
        EXPECT_EQ(inside.deviceExpiresMs() - now, c.expiresMs) << c.name;
        EXPECT_EQ(accounts->deviceUrl(), c.url) << c.name;
        EXPECT_EQ(scanned(accounts->deviceQr(), folder.path()), c.scannedAddress) << c.name;
    }
}

TEST_F(Device, PollingAndItsIntervals)
{
    FakeReply stalled = reply(200, {});
    stalled.stall = true;
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    inside.setTransferTimeout(300);
    ASSERT_TRUE(codeShown(*accounts));
    // Pending keeps 5 s; two "slow down" make it 15 s; no answer waits
    // twice the interval once.
    struct Step {
        FakeReply answer;
        int pollMs;
        int timerMs;
    };
    QList<Step> const steps {{oauthError(428, QStringLiteral("authorization_pending")), 5000, 5000},
                             {oauthError(400, QStringLiteral("slow_down")), 10000, 10000},
                             {oauthError(400, QStringLiteral("slow_down")), 15000, 15000},
                             {stalled, 15000, 30000},
                             {oauthError(428, QStringLiteral("authorization_pending")), 15000, 15000}};
    for (Step const& s : steps) {
        fake.queue("POST", QStringLiteral("/token"), s.answer);
        ASSERT_TRUE(pollOnce(*accounts)) << s.pollMs;
        EXPECT_EQ(accounts->step(), QStringLiteral("device"));
        EXPECT_EQ(inside.devicePollMs(), s.pollMs);
        ASSERT_TRUE(inside.devicePollTimer()->isActive());
        EXPECT_EQ(inside.devicePollTimer()->interval(), s.timerMs);
    }
    // Every poll: the device client with its secret, the device code.
    for (FakeRequest const& poll : fake.requests("POST", QStringLiteral("/token"))) {
        QStringList names;
        for (auto const& [name, value] : poll.form())
            names << name;
        EXPECT_EQ(names, (QStringList {"client_id", "client_secret", "device_code", "grant_type"}));
        EXPECT_EQ(poll.formValue("client_id"), kDeviceId);
        EXPECT_EQ(poll.formValue("client_secret"), kDeviceSecret);
        EXPECT_EQ(poll.formValue("device_code"), QStringLiteral("fake-device-code"));
        EXPECT_EQ(poll.formValue("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code"));
    }
}

TEST_F(Device, TheTimersRunTheirCourse)
{
    // Run 100 times faster: polls every 50 ms, ticks every 10 ms.
    fake.queue("POST", QStringLiteral("/token"), oauthError(428, QStringLiteral("authorization_pending")));
    fake.queue("POST", QStringLiteral("/token"), oauthError(428, QStringLiteral("authorization_pending")));
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    inside.setDeviceTimeDivisor(100);
    QSignalSpy ticks(accounts.get(), &ConnectedAccounts::deviceTick);
    ASSERT_TRUE(codeShown(*accounts));
    ASSERT_TRUE(waitFor([&] { return ticks.count() >= 4; }, 10000));
    // Pending twice, then granted: the channel is connected.
    ASSERT_TRUE(waitFor([&] { return accounts->step().isEmpty(); }, 20000));
    EXPECT_EQ(polls(), 3);
    EXPECT_EQ(accounts->connectError(), QString());
    EXPECT_EQ(accounts->justConnected(), QStringLiteral("Fake Channel"));
    EXPECT_FALSE(inside.deviceTickTimer()->isActive());
    EXPECT_FALSE(inside.devicePollTimer()->isActive());
    ASSERT_EQ(inside.channels().size(), 1);
    EXPECT_TRUE(inside.channels().first().device);
    EXPECT_TRUE(QSettings().value(QStringLiteral("accounts/youtube")).toString().contains(QLatin1String("\"client\":\"device\"")));
    EXPECT_EQ(korvel::test::lookupTarget(fakeTarget()).output, FakeGoogle::refreshToken().toUtf8());
    // Its next refresh goes with the device client.
    inside.channels().first().accessExpiresMs = 0;
    bool answered = false;
    accounts->withToken(FakeGoogle::channelId(), [&](QString const&, QString const&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }, 20000));
    FakeRequest const refresh = fake.requests("POST", QStringLiteral("/token")).last();
    EXPECT_EQ(refresh.formValue("grant_type"), QStringLiteral("refresh_token"));
    EXPECT_EQ(refresh.formValue("client_id"), kDeviceId);
}

TEST_F(Device, PollAnswersThatEndIt)
{
    QList<QPair<FakeReply, QString>> const cases {
        {oauthError(428, QStringLiteral("access_denied")), QStringLiteral("You said no on Google's page, so nothing was connected.")},
        {oauthError(400, QStringLiteral("expired_token")), QStringLiteral("The code expired. Get a new one.")},
        {oauthError(401, QStringLiteral("invalid_client")), QStringLiteral("Google stopped the sign-in (invalid_client).")},
        {reply(400, "{}"), QStringLiteral("Google stopped the sign-in (400).")}};
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);
    for (auto const& [answer, message] : cases) {
        ASSERT_TRUE(codeShown(*accounts));
        fake.queue("POST", QStringLiteral("/token"), answer);
        ASSERT_TRUE(pollOnce(*accounts)) << message.toStdString();
        EXPECT_EQ(accounts->connectError(), message);
        EXPECT_EQ(accounts->step(), QString());
        EXPECT_EQ(accounts->deviceCode(), QString());
        EXPECT_FALSE(inside.devicePollTimer()->isActive());
        EXPECT_TRUE(inside.channels().isEmpty());
    }
}

TEST_F(Device, TheCodeRunsOut)
{
    fake.queue("POST", QStringLiteral("/token"), oauthError(428, QStringLiteral("authorization_pending")));
    auto accounts = makeTimed();
    ConnectedAccountsInspector const inside(*accounts);
    ASSERT_TRUE(codeShown(*accounts));
    now = inside.deviceExpiresMs() - 1000;
    ASSERT_TRUE(pollOnce(*accounts)); // one second left still polls
    EXPECT_EQ(accounts->step(), QStringLiteral("device"));
    now += 1;
    inside.pollDevice();
    EXPECT_EQ(accounts->connectError(), QStringLiteral("The code expired. Get a new one."));
    EXPECT_EQ(accounts->step(), QString());
    EXPECT_EQ(polls(), 1);
}

TEST_F(Device, RestartsDropTheOldReplies)
{
    // A grant that comes back late belongs to a sign-in that was replaced.
    FakeReply lateGrant = reply(200, R"({"access_token":"fake-access-token","refresh_token":"fake-refresh-token"})");
    lateGrant.delayMs = 300;
    auto accounts = make();
    ConnectedAccountsInspector const inside(*accounts);

    // The device sign-in pressed again while a code shows.
    ASSERT_TRUE(codeShown(*accounts));
    fake.queue("POST", QStringLiteral("/token"), lateGrant);
    inside.pollDevice();
    fake.queue("POST", QStringLiteral("/device/code"), reply(200, codeReply()));
    ASSERT_TRUE(codeShown(*accounts));
    EXPECT_EQ(accounts->deviceCode(), QStringLiteral("ABCD-EFGH"));
    ASSERT_TRUE(waitFor([&] { return inside.repliesInFlight() == 0 && polls() == 1; }, 20000));
    EXPECT_EQ(accounts->step(), QStringLiteral("device"));
    EXPECT_TRUE(inside.channels().isEmpty());

    // The browser sign-in started meanwhile.
    fake.queue("POST", QStringLiteral("/token"), lateGrant);
    inside.pollDevice();
    accounts->connectYoutube();
    extraSecrets << inside.verifier();
    EXPECT_EQ(accounts->step(), QStringLiteral("browser"));
    EXPECT_FALSE(inside.devicePollTimer()->isActive());
    EXPECT_FALSE(inside.deviceTickTimer()->isActive());
    EXPECT_EQ(accounts->deviceCode(), QString());
    EXPECT_FALSE(inside.deviceSignIn());
    ASSERT_TRUE(waitFor([&] { return inside.repliesInFlight() == 0 && polls() == 2; }, 20000));
    EXPECT_EQ(accounts->step(), QStringLiteral("browser"));
    EXPECT_TRUE(inside.channels().isEmpty());

    // And the device sign-in during the browser one.
    quint16 const browserPort = port(*accounts);
    ASSERT_TRUE(codeShown(*accounts));
    EXPECT_EQ(inside.loopbackServer(), nullptr);
    EXPECT_FALSE(inside.connectTimerActive());
    EXPECT_TRUE(korvel::test::BrowserConnection(browserPort).refused());
    EXPECT_TRUE(inside.deviceSignIn());
}

TEST(QrPicture, OneSquarePerDarkModule)
{
    for (QString const& text : {QStringLiteral("https://www.google.com/device?user_code=ABCD-EFGH"),
                                QStringLiteral("Zo\u00eb"), QString(300, QLatin1Char('x'))}) {
        qrcodegen::QrCode const code =
            qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
        int const n = code.getSize();
        QString path;
        int dark = 0;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                if (code.getModule(x, y)) {
                    path += QStringLiteral("M%1,%2h1v1h-1z").arg(x + 2).arg(y + 2);
                    ++dark;
                }
            }
        }
        QString const expected = QStringLiteral(
                                     "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %1\" "
                                     "shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" "
                                     "fill=\"#fff\"/><path d=\"%2\" fill=\"#000\"/></svg>")
                                     .arg(n + 4)
                                     .arg(path);
        EXPECT_EQ(QString::fromUtf8(korvel::qr::svg(text)), expected);
        EXPECT_EQ(QString::fromUtf8(korvel::qr::svg(text)).count(QStringLiteral("h1v1h-1z")), dark);
        QString const url = korvel::qr::svgDataUrl(text);
        ASSERT_TRUE(url.startsWith(QLatin1String("data:image/svg+xml;base64,")));
        QByteArray const base64 = url.mid(26).toLatin1();
        // Standard Base64, "=" endings included.
        EXPECT_EQ(base64, expected.toUtf8().toBase64());
    }
    EXPECT_TRUE(korvel::qr::svg(QString()).isEmpty());
    EXPECT_TRUE(korvel::qr::svgDataUrl(QString(5000, QLatin1Char('x'))).isEmpty()); // longer than any QR code
}
