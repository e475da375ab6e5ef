// Channel information against the fake of Google (which channel is asked,
// late replies of an earlier call, playlist titles, the long-upload status,
// failed replies), opening addresses in the desktop's browser and copying to
// the X clipboard, read back by another X client.
#include "signin_rig.h"

#include "test_browser.h"
#include "url_catcher.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QVariantMap>

using korvel::test::FakeGoogle;
using korvel::test::FakeReply;
using korvel::test::FakeRequest;
using korvel::test::waitFor;

namespace {

class ChannelInfo : public korvel::test::SigninRig {
protected:
    // Channels UC1 "One" and UC2 "Two", each with an access token of its own
    // that lasts, so that every request names its channel by its bearer.
    std::unique_ptr<ConnectedAccounts> makeWithChannels()
    {
        QSettings().setValue(QStringLiteral("accounts/youtube"),
                             QStringLiteral("[{\"id\":\"UC1\",\"title\":\"One\"},{\"id\":\"UC2\",\"title\":\"Two\"}]"));
        auto accounts = make();
        for (ConnectedAccounts::Channel& c : ConnectedAccountsInspector(*accounts).channels()) {
            c.expired = false;
            c.accessToken = QStringLiteral("token-") + c.id;
            c.accessExpiresMs = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
        }
        return accounts;
    }
    // Waits until both replies of the last call have come and gone.
    static bool settled(ConnectedAccounts& accounts)
    {
        return waitFor([&] { return ConnectedAccountsInspector(accounts).repliesInFlight() == 0; }, 20000);
    }
    static FakeReply status(QString const& longUploads)
    {
        QJsonObject item {{QStringLiteral("id"), QStringLiteral("UC1")}};
        if (!longUploads.isNull())
            item.insert(QStringLiteral("status"), QJsonObject {{QStringLiteral("longUploadsStatus"), longUploads}});
        return reply(200, QJsonDocument(QJsonObject {{QStringLiteral("items"), QJsonArray {item}}}).toJson());
    }
    static FakeReply lists(QStringList const& titles)
    {
        QJsonArray items;
        for (QString const& t : titles)
            items.append(QJsonObject {{QStringLiteral("id"), QStringLiteral("PL") + QString::number(items.size())},
                                      {QStringLiteral("snippet"), QJsonObject {{QStringLiteral("title"), t}}}});
        return reply(200, QJsonDocument(QJsonObject {{QStringLiteral("items"), items}}).toJson());
    }
    static QStringList titles(ConnectedAccounts const& accounts)
    {
        QStringList out;
        for (QVariant const& p : accounts.playlists())
            out << p.toMap().value(QStringLiteral("title")).toString();
        return out;
    }
};

} // namespace

TEST_F(ChannelInfo, WhichChannelIsAsked)
{
    auto accounts = makeWithChannels();
    QSignalSpy changes(accounts.get(), &ConnectedAccounts::channelInfoChanged);
    for (auto const& [asked, bearer] : QList<QPair<QString, QByteArray>> {
             {QStringLiteral("UC2"), "Bearer token-UC2"}, {QStringLiteral("nope"), "Bearer token-UC1"}}) {
        int const before = int(fake.requests().size());
        accounts->loadChannelInfo(asked);
        ASSERT_TRUE(settled(*accounts));
        QList<FakeRequest> const sent = fake.requests().mid(before);
        ASSERT_EQ(sent.size(), 2) << asked.toStdString();
        for (FakeRequest const& r : sent) {
            EXPECT_EQ(r.method, "GET");
            EXPECT_EQ(r.header("Authorization"), bearer) << asked.toStdString();
            if (r.path == QLatin1String("/youtube/v3/channels")) {
                EXPECT_EQ(r.query, (korvel::test::Pairs {{"part", "status"}, {"mine", "true"}}));
            } else {
                EXPECT_EQ(r.path, QStringLiteral("/youtube/v3/playlists"));
                EXPECT_EQ(r.query, (korvel::test::Pairs {{"part", "snippet"}, {"mine", "true"}, {"maxResults", "50"}}));
            }
        }
    }
    EXPECT_EQ(accounts->channelVerified(), QStringLiteral("yes"));
    EXPECT_EQ(titles(*accounts), QStringList {QStringLiteral("Fake Playlist")});
    EXPECT_EQ(accounts->playlists().first().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("PLfake1"));
    EXPECT_EQ(changes.count(), 6); // each call: emptied, then one per reply
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: channel long uploads allowed")));
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: 1 playlist(s)")));
}

TEST_F(ChannelInfo, WithoutChannelsOnlyEmpties)
{
    auto accounts = make();
    QSignalSpy changes(accounts.get(), &ConnectedAccounts::channelInfoChanged);
    accounts->loadChannelInfo(QStringLiteral("UC1"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(accounts->playlists().isEmpty());
    EXPECT_EQ(accounts->channelVerified(), QString());
    EXPECT_EQ(ConnectedAccountsInspector(*accounts).repliesInFlight(), 0);
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(ChannelInfo, OnlyTheLastCallShows)
{
    FakeReply slowStatus = status(QStringLiteral("eligible"));
    slowStatus.delayMs = 300;
    FakeReply slowLists = lists({QStringLiteral("Old list")});
    slowLists.delayMs = 300;
    fake.queue("GET", QStringLiteral("/youtube/v3/channels"), slowStatus);
    fake.queue("GET", QStringLiteral("/youtube/v3/playlists"), slowLists);
    auto accounts = makeWithChannels();
    accounts->loadChannelInfo(QStringLiteral("UC1"));
    accounts->loadChannelInfo(QStringLiteral("UC1"));
    ASSERT_TRUE(settled(*accounts));
    EXPECT_EQ(fake.requests().size(), 4);
    EXPECT_EQ(accounts->channelVerified(), QStringLiteral("yes"));
    EXPECT_EQ(titles(*accounts), QStringList {QStringLiteral("Fake Playlist")});
    EXPECT_EQ(log.countWith(QStringLiteral("accounts: channel long uploads")), 1);
}

TEST_F(ChannelInfo, WhatTheRepliesGive)
{
    struct Case {
        QString longUploads; // null: no status at all
        QString verified;
    };
    QList<Case> const cases {{QStringLiteral("allowed"), QStringLiteral("yes")},
                             {QStringLiteral("eligible"), QStringLiteral("no")},
                             {QStringLiteral("disallowed"), QStringLiteral("no")},
                             {QString(), QString()},
                             {QStringLiteral(""), QString()}};
    auto accounts = makeWithChannels();
    for (Case const& c : cases) {
        fake.queue("GET", QStringLiteral("/youtube/v3/channels"), status(c.longUploads));
        fake.queue("GET", QStringLiteral("/youtube/v3/playlists"),
                   lists({QStringLiteral("<b>Best</b> of"), QString(101, QLatin1Char('x')),
                          QStringLiteral("  spaced  ")}));
        accounts->loadChannelInfo(QStringLiteral("UC1"));
        ASSERT_TRUE(settled(*accounts));
        EXPECT_EQ(accounts->channelVerified(), c.verified) << c.longUploads.toStdString();
        EXPECT_EQ(titles(*accounts),
                  (QStringList {QStringLiteral("bBest/b of"), QString(100, QLatin1Char('x')), QStringLiteral("spaced")}));
    }
    EXPECT_EQ(log.count(QStringLiteral("accounts: channel long uploads ?")), 2);
    EXPECT_EQ(log.count(QStringLiteral("accounts: 3 playlist(s)")), int(cases.size()));
}

TEST_F(ChannelInfo, FailedRepliesLeaveItEmpty)
{
    auto accounts = makeWithChannels();
    QSignalSpy notices(accounts.get(), &ConnectedAccounts::notify);
    QSignalSpy signins(accounts.get(), &ConnectedAccounts::connectChanged);
    // The playlists refused, the channel's status never answered.
    FakeReply stalled = reply(200, {});
    stalled.stall = true;
    fake.queue("GET", QStringLiteral("/youtube/v3/playlists"),
               reply(403, R"({"error":{"code":403,"errors":[{"reason":"forbidden"}]}})"));
    fake.queue("GET", QStringLiteral("/youtube/v3/channels"), stalled);
    ConnectedAccountsInspector(*accounts).setTransferTimeout(300);
    QSignalSpy changes(accounts.get(), &ConnectedAccounts::channelInfoChanged);
    accounts->loadChannelInfo(QStringLiteral("UC1"));
    ASSERT_TRUE(settled(*accounts));
    EXPECT_TRUE(accounts->playlists().isEmpty());
    EXPECT_EQ(accounts->channelVerified(), QString());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(notices.count(), 0);
    EXPECT_EQ(signins.count(), 0);
}

TEST_F(ChannelInfo, OpeningAWebAddress)
{
    qunsetenv("KORVEL_TEST_OAUTH_URL_FILE");
    auto accounts = make();
    {
        // In the program: exactly that address to the desktop's https handler.
        korvel::test::UrlCatcher catcher({QStringLiteral("https")});
        accounts->openUrl(QStringLiteral("https://youtu.be/x"));
        EXPECT_EQ(catcher.urls, QList<QUrl> {QUrl(QStringLiteral("https://youtu.be/x"))});
    }
    // Through xdg-open to the default browser.
    korvel::test::TestBrowser browser;
    ASSERT_TRUE(browser.ready());
    accounts->openUrl(QStringLiteral("https://youtu.be/x"));
    EXPECT_EQ(browser.waitResult(), QStringLiteral("https://youtu.be/x"));
}

TEST_F(ChannelInfo, NothingButWebAddressesIsOpened)
{
    qunsetenv("KORVEL_TEST_OAUTH_URL_FILE");
    korvel::test::UrlCatcher catcher({QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file"),
                                      QStringLiteral("javascript"), QStringLiteral("foo")});
    auto accounts = make();
    QStringList const refused {QStringLiteral("file:///etc/hostname"), QStringLiteral("/etc/hostname"),
                               QStringLiteral("setup.exe"), QStringLiteral("javascript:x"), QStringLiteral("foo://x"),
                               QStringLiteral("http://youtu.be/x"), QStringLiteral("https:///nohost"),
                               QStringLiteral("https://exa mple.com/"), QString()};
    for (QString const& address : refused) {
        log.clear();
        accounts->openUrl(address);
        // Refused before anything is handed to the desktop.
        EXPECT_EQ(log.lines(), QStringList {QStringLiteral("accounts: not opening a non-https address")})
            << address.toStdString();
    }
    EXPECT_TRUE(catcher.urls.isEmpty());
}

TEST_F(ChannelInfo, WithTheTestHookNothingOpens)
{
    korvel::test::UrlCatcher catcher({QStringLiteral("https")});
    auto accounts = make();
    log.clear();
    accounts->openUrl(QStringLiteral("https://youtu.be/x"));
    EXPECT_TRUE(catcher.urls.isEmpty());
    EXPECT_EQ(log.lines(), QStringList {QStringLiteral("accounts: (test) would open https://youtu.be/x")});
}

TEST_F(ChannelInfo, CopyingToTheClipboard)
{
    auto accounts = make();
    accounts->copyText(QStringLiteral("Zo\u00eb"));
    // Another X client reads the clipboard (not the selection) while this
    // one serves it.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(waitFor([&] { return xclip.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), QStringLiteral("Zo\u00eb"));
}
