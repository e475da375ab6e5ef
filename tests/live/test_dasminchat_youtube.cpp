// The live chat's YouTube reader against the local fake of Google: the
// source forms, the request chain and its query items, the first page and
// seen ids, badges, poll delays, the error table and retries, the 15
// searches, the account's token, late replies, the address base rule,
// redirects refused, and that neither key nor token reaches the log.
#include "live/dasminchat.h"
#include "live/dasminchat_inspector.h"
#include "live/livesettings.h"

#include "accounts/dasminsecrets.h"

#include "fake_google.h"
#include "log_capture.h"
#include "qt_print.h"
#include "wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

using korvel::test::FakeGoogle;
using korvel::test::FakeReply;
using korvel::test::FakeRequest;
using korvel::test::jsonReply;
using korvel::test::Pairs;
using korvel::test::waitFor;

namespace {

QString const kKey = QStringLiteral("key-secret-7f3a");
QString const kToken = QStringLiteral("T");
QString const kVideo = QStringLiteral("abcdefghijk");
QString const kChannel = QStringLiteral("UCabcdefghijklmnopqrstuv");

FakeReply error(int status, QString const& reason, QString const& message = QStringLiteral("nope"))
{
    QJsonObject e {{QStringLiteral("code"), status}, {QStringLiteral("message"), message}};
    if (!reason.isEmpty())
        e.insert(QStringLiteral("errors"), QJsonArray {QJsonObject {{QStringLiteral("reason"), reason}}});
    return jsonReply(status, {{QStringLiteral("error"), e}});
}

QJsonObject item(QString const& id, QString const& text, QJsonObject author = {}, QString const& type = {})
{
    if (!author.contains(QStringLiteral("displayName")))
        author.insert(QStringLiteral("displayName"), QStringLiteral("viewer ") + id);
    QJsonObject snippet {{QStringLiteral("displayMessage"), text}};
    if (!type.isEmpty())
        snippet.insert(QStringLiteral("type"), type);
    return {{QStringLiteral("id"), id}, {QStringLiteral("snippet"), snippet}, {QStringLiteral("authorDetails"), author}};
}

FakeReply page(QJsonArray const& items, QJsonValue interval = QJsonValue(), QString const& next = QStringLiteral("p2"))
{
    QJsonObject o {{QStringLiteral("items"), items}, {QStringLiteral("nextPageToken"), next}};
    if (!interval.isUndefined() && !interval.isNull())
        o.insert(QStringLiteral("pollingIntervalMillis"), interval);
    return jsonReply(200, o);
}

QStringList names(Pairs const& pairs)
{
    QStringList out;
    for (auto const& [n, v] : pairs)
        out.append(n);
    return out;
}

QString value(Pairs const& pairs, QString const& name)
{
    for (auto const& [n, v] : pairs) {
        if (n == name)
            return v;
    }
    return {};
}

class YoutubeChat : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().remove(QStringLiteral("chat"));
        ASSERT_TRUE(fake.listen());
        qputenv("KORVEL_GOOGLE_BASE", fake.base().toUtf8());
        chat = make();
        ASSERT_TRUE(chat->setYoutubeApiKey(QStringLiteral("  ") + kKey + QStringLiteral(" ")));
        ASSERT_TRUE(chat->youtubeKeySaved());
    }
    void TearDown() override
    {
        if (chat)
            chat->setYoutubeApiKey(QString());
        chat.reset();
        qunsetenv("KORVEL_GOOGLE_BASE");
        QSettings().remove(QStringLiteral("chat"));
        QString const all = log.lines().join(QLatin1Char('\n'));
        EXPECT_FALSE(all.contains(kKey)) << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("Bearer"))) << all.toStdString();
    }
    std::unique_ptr<DasminLiveChat> make()
    {
        auto c = std::make_unique<DasminLiveChat>(nullptr, [this] { return &settings; });
        // Retries and the time-out scaled down; the poll floor as it is.
        DasminLiveChatInspector(*c).setDelays(40, 60, 5000, 3000);
        return c;
    }
    DasminLiveChatInspector inspect() { return DasminLiveChatInspector(*chat); }
    void useAccount(bool ready = true)
    {
        chat->accountReady = [ready] { return ready; };
        chat->tokenProvider = [this](std::function<void(QString)> give) {
            ++tokenAsks;
            give(token);
        };
        chat->tokenRejected = [this] {
            rejectedWhileArmed = inspect().timerActive();
            ++rejected;
        };
    }
    QList<FakeRequest> got(QString const& path) const
    {
        return fake.requests("GET", QStringLiteral("/youtube/v3/") + path);
    }
    bool waitRequests(QString const& path, int n, int ms = 10000)
    {
        return waitFor([&] { return got(path).size() >= n; }, ms);
    }
    bool waitStatus(QString const& text, int ms = 10000)
    {
        return waitFor([&] { return chat->status() == text; }, ms);
    }
    void run(QString const& source)
    {
        chat->setYoutubeSource(source);
        chat->start();
    }
    QStringList texts() const
    {
        QStringList out;
        for (QVariant const& m : chat->messages())
            out.append(m.toMap().value(QStringLiteral("text")).toString());
        return out;
    }

    korvel::test::LogCapture log;
    FakeGoogle fake;
    Settings settings;
    std::unique_ptr<DasminLiveChat> chat;
    QString token = kToken;
    int tokenAsks = 0;
    int rejected = 0;
    bool rejectedWhileArmed = true;
};

} // namespace

TEST_F(YoutubeChat, HandleChainWithTheKey)
{
    EXPECT_EQ(inspect().youtubeBase(), fake.base() + QStringLiteral("/youtube/v3/"));
    run(QStringLiteral("@handle "));
    EXPECT_EQ(chat->youtubeSource(), QStringLiteral("@handle"));
    EXPECT_EQ(chat->status(), QStringLiteral("YouTube: finding @handle\u2026"));
    ASSERT_TRUE(waitRequests(QStringLiteral("liveChat/messages"), 1));
    EXPECT_EQ(chat->status(), QStringLiteral("YouTube: Fake Channel"));

    QList<FakeRequest> const all = fake.requests();
    ASSERT_EQ(all.size(), 4);
    struct Expect {
        char const* path;
        QStringList query;
    } const expect[] = {
        {"/youtube/v3/channels", {"part", "forHandle", "key"}},
        {"/youtube/v3/search", {"part", "channelId", "eventType", "type", "maxResults", "key"}},
        {"/youtube/v3/videos", {"part", "id", "key"}},
        {"/youtube/v3/liveChat/messages", {"liveChatId", "part", "maxResults", "key"}},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all[i].path, QString::fromLatin1(expect[i].path));
        EXPECT_EQ(names(all[i].query), expect[i].query) << expect[i].path;
        EXPECT_EQ(value(all[i].query, "key"), kKey);
        EXPECT_FALSE(all[i].hasHeader("Authorization"));
    }
    EXPECT_EQ(value(all[0].query, "part"), "id");
    EXPECT_EQ(value(all[0].query, "forHandle"), "@handle");
    EXPECT_EQ(value(all[1].query, "channelId"), FakeGoogle::channelId());
    EXPECT_EQ(value(all[1].query, "eventType"), "live");
    EXPECT_EQ(value(all[1].query, "type"), "video");
    EXPECT_EQ(value(all[1].query, "maxResults"), "1");
    EXPECT_EQ(value(all[2].query, "part"), "liveStreamingDetails,snippet");
    EXPECT_EQ(value(all[2].query, "id"), "fakeVideo1");
    EXPECT_EQ(value(all[3].query, "liveChatId"), FakeGoogle::liveChatId());
    EXPECT_EQ(value(all[3].query, "part"), "snippet,authorDetails");
    EXPECT_EQ(value(all[3].query, "maxResults"), "200");

    // The next poll carries the page token before the key.
    ASSERT_TRUE(waitFor([&] { return inspect().timerActive(); }, 5000));
    chat->stop();
    DasminLiveChatInspector(*chat).setDelays(40, 60, 20, 3000);
    int const polls = int(got(QStringLiteral("liveChat/messages")).size());
    fake.queue("GET", "/youtube/v3/liveChat/messages", page({}, 0, "pageTwo"));
    chat->start();
    ASSERT_TRUE(waitRequests(QStringLiteral("liveChat/messages"), polls + 2));
    FakeRequest const third = got(QStringLiteral("liveChat/messages")).at(polls + 1);
    EXPECT_EQ(names(third.query), QStringList({"liveChatId", "part", "maxResults", "pageToken", "key"}));
    EXPECT_EQ(value(third.query, "pageToken"), "pageTwo");
}

TEST_F(YoutubeChat, SourceForms)
{
    struct Case {
        QString source;
        char const* path; // null: no request
        char const* item;
        QString wanted;
    } const cases[] = {
        {"https://www.youtube.com/watch?v=" + kVideo + "&t=12", "videos", "id", kVideo},
        {"https://youtu.be/" + kVideo, "videos", "id", kVideo},
        {"https://www.youtube.com/live/" + kVideo + "?si=x", "videos", "id", kVideo},
        {"https://www.youtube.com/shorts/" + kVideo, "videos", "id", kVideo},
        {kVideo, "videos", "id", kVideo},
        {"https://www.youtube.com/channel/" + kChannel + "/streams", "search", "channelId", kChannel},
        {"https://www.youtube.com/@some.one/live", "channels", "forHandle", "@some.one"},
        {"abcdefghij", nullptr, nullptr, {}},
    };
    for (Case const& c : cases) {
        // What the last case sent before its stop is answered first.
        ASSERT_TRUE(waitFor([&] { return inspect().pendingReplies() == 0; }, 10000));
        int const before = int(fake.requests().size());
        run(c.source);
        if (!c.path) {
            EXPECT_EQ(chat->status(), QStringLiteral("YouTube: use @handle, a channel ID (UC\u2026) or a live video link."));
            EXPECT_EQ(inspect().pendingReplies(), 0);
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return fake.requests().size() > before; }, 10000)) << c.source.toStdString();
        FakeRequest const r = fake.requests().at(before);
        EXPECT_EQ(r.path, QStringLiteral("/youtube/v3/") + QLatin1String(c.path)) << c.source.toStdString();
        EXPECT_EQ(value(r.query, QLatin1String(c.item)), c.wanted) << c.source.toStdString();
        chat->stop();
    }
}

TEST_F(YoutubeChat, FirstPageSeenIdsAndBadges)
{
    QJsonArray first;
    for (int i = 0; i < 30; ++i)
        first.append(item(QStringLiteral("m%1").arg(i), QStringLiteral("text %1").arg(i)));
    QJsonArray second {
        item("m28", "text 28"),
        item("m30", "from the owner", {{"isChatOwner", true}, {"displayName", "Owner"}}),
        item("m31", "from a mod", {{"isChatModerator", true}, {"isChatSponsor", true}}),
        item("m32", "from a member", {{"isChatSponsor", true}, {"profileImageUrl", "https://yt3.ggpht.com/m.jpg"}}),
        item("m33", "money", {{"isChatSponsor", true}}, "superChatEvent"),
        item("m34", "sticker", {}, "superStickerEvent"),
        item("", "no id"),
        item("m29", "text 29"),
    };
    fake.queue("GET", "/youtube/v3/liveChat/messages", page(first));
    fake.queue("GET", "/youtube/v3/liveChat/messages", page(second));
    inspect().setDelays(40, 60, 20, 3000);
    run(kVideo);
    ASSERT_TRUE(waitFor([&] { return chat->messages().size() >= 8 + 6; }, 10000)) << texts().join('|').toStdString();
    QStringList wanted;
    for (int i = 22; i < 30; ++i)
        wanted.append(QStringLiteral("text %1").arg(i));
    wanted << "from the owner" << "from a mod" << "from a member" << "money" << "sticker" << "no id";
    EXPECT_EQ(texts(), wanted) << texts().join(QLatin1Char('|')).toStdString();

    QVariantList const list = chat->messages();
    auto at = [&](int i) { return list.at(i).toMap(); };
    EXPECT_EQ(at(0).value("badge").toString(), "");
    EXPECT_EQ(at(0).value("color").toString(), "#e8edf2");
    EXPECT_EQ(at(0).value("platform").toString(), "youtube");
    EXPECT_EQ(at(0).value("author").toString(), "viewer m22");
    EXPECT_EQ(at(8).value("badge").toString(), "owner");
    EXPECT_EQ(at(8).value("color").toString(), "#ffd43b");
    EXPECT_EQ(at(8).value("author").toString(), "Owner");
    EXPECT_EQ(at(9).value("badge").toString(), "mod");
    EXPECT_EQ(at(9).value("color").toString(), "#5e9eff");
    EXPECT_EQ(at(10).value("badge").toString(), "member");
    // The member green is dark: lightened, not taken as it is.
    EXPECT_NE(at(10).value("color").toString(), "#2ba640");
    EXPECT_NEAR(QColor(at(10).value("color").toString()).lightnessF(), 0.66, 0.01);
    EXPECT_EQ(at(10).value("avatar").toString(), "https://yt3.ggpht.com/m.jpg");
    EXPECT_EQ(at(11).value("badge").toString(), "super");
    EXPECT_EQ(at(11).value("color").toString(), at(10).value("color").toString());
    EXPECT_EQ(at(12).value("badge").toString(), "super");
    EXPECT_EQ(at(12).value("color").toString(), "#e8edf2");
    EXPECT_FALSE(at(0).contains("avatar"));

    // The third page repeats nothing already shown, also after a restart.
    int const polls = int(got("liveChat/messages").size());
    chat->stop();
    fake.queue("GET", "/youtube/v3/liveChat/messages", page(second));
    chat->start();
    ASSERT_TRUE(waitRequests("liveChat/messages", polls + 1));
    ASSERT_TRUE(waitFor([&] { return inspect().timerActive(); }, 5000));
    // Only the item without an id comes again.
    wanted << "no id";
    EXPECT_EQ(texts(), wanted) << texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(YoutubeChat, PollDelays)
{
    struct Case {
        QJsonValue interval;
        int delay;
    } const cases[] = {{2000, 5000}, {12000, 12000}, {QJsonValue(), 5000}};
    for (Case const& c : cases) {
        fake.queue("GET", "/youtube/v3/liveChat/messages", page({}, c.interval));
        int const before = int(got("liveChat/messages").size());
        run(kVideo);
        ASSERT_TRUE(waitRequests("liveChat/messages", before + 1));
        ASSERT_TRUE(waitFor([&] { return inspect().timerActive(); }, 5000));
        EXPECT_EQ(inspect().timerInterval(), c.delay);
        chat->stop();
        EXPECT_FALSE(inspect().timerActive());
    }
}

TEST_F(YoutubeChat, ErrorTable)
{
    QString const key = QStringLiteral("YouTube: the API key isn't valid \u2014 check it in Settings \u203a Live chat.");
    struct Case {
        FakeReply reply;
        QString status;
        int retry; // 0: none; else the scaled delay
    } const cases[] = {
        {error(403, "quotaExceeded"), "YouTube: API quota used up for today (resets at midnight Pacific time).", 0},
        {error(403, "dailyLimitExceeded"), "YouTube: API quota used up for today (resets at midnight Pacific time).", 0},
        {error(400, "keyInvalid"), key, 0},
        {error(400, "liveChatEnded"), key, 0},
        {error(404, ""), QStringLiteral("YouTube: live chat ended \u2014 looking for the next live\u2026"), 1500},
        {error(403, "liveChatNotFound"), QStringLiteral("YouTube: live chat ended \u2014 looking for the next live\u2026"), 1500},
        {error(403, "liveChatDisabled"), "YouTube: live chat is turned off for this broadcast.", 0},
        {error(403, "forbidden"), "YouTube: access denied (forbidden).", 0},
        {error(403, ""), "YouTube: access denied (403).", 0},
        // A 401 with the API key is no sign-in problem.
        {error(401, ""), QStringLiteral("YouTube: network problem \u2014 retrying"), 1000},
        {error(500, "backendError"), QStringLiteral("YouTube: network problem \u2014 retrying"), 1000},
        {FakeReply {200, "not json", {}, 0, false, true}, QStringLiteral("YouTube: network problem \u2014 retrying"), 1000},
    };
    // Retries long enough to be seen armed.
    inspect().setDelays(1000, 1500, 5000, 3000);
    for (Case const& c : cases) {
        fake.queue("GET", "/youtube/v3/videos", c.reply);
        // The network layer sends a request again once when the connection
        // closes without an answer.
        if (c.reply.drop)
            fake.queue("GET", "/youtube/v3/videos", c.reply);
        int const before = int(got("videos").size());
        run(kVideo);
        // The line shows the new run's part from its first change.
        ASSERT_TRUE(waitFor([&] { return inspect().pendingReplies() == 0; }, 10000));
        EXPECT_EQ(chat->status(), c.status);
        EXPECT_EQ(inspect().timerActive(), c.retry != 0) << c.status.toStdString();
        if (c.retry) {
            EXPECT_EQ(inspect().timerInterval(), c.retry);
            // The retry fetches the video's chat id again.
            ASSERT_TRUE(waitRequests("videos", before + 2)) << c.status.toStdString();
        }
        chat->stop();
    }
    // The warning line names the status, the reason and the message.
    EXPECT_GE(log.countWith(QStringLiteral("youtube videos http 403 reason forbidden nope")), 1)
        << log.lines().join('\n').toStdString();
}

TEST_F(YoutubeChat, AFailedHandleLookupIsRetried)
{
    // Dropped twice: the network layer sends it again once by itself.
    fake.queue("GET", "/youtube/v3/channels", FakeReply {200, {}, {}, 0, false, true});
    fake.queue("GET", "/youtube/v3/channels", FakeReply {200, {}, {}, 0, false, true});
    inspect().setDelays(1000, 1500, 5000, 3000);
    run(QStringLiteral("@handle"));
    ASSERT_TRUE(waitStatus(QStringLiteral("YouTube: network problem \u2014 retrying")));
    EXPECT_EQ(inspect().timerInterval(), 1000);
    ASSERT_TRUE(waitRequests("channels", 3));
    EXPECT_EQ(value(got("channels").at(2).query, "forHandle"), "@handle");
    fake.queue("GET", "/youtube/v3/channels", jsonReply(200, {{"items", QJsonArray {}}}));
    chat->start();
    ASSERT_TRUE(waitStatus(QStringLiteral("YouTube: no channel called @handle.")));
    EXPECT_FALSE(inspect().timerActive());
}

TEST_F(YoutubeChat, AtMostFifteenSearches)
{
    fake.setDefault("GET", "/youtube/v3/search", [](FakeRequest const&) { return jsonReply(200, {{"items", QJsonArray {}}}); });
    inspect().setDelays(40, 5, 5000, 3000);
    run(kChannel);
    ASSERT_TRUE(waitStatus(
        QStringLiteral("YouTube: no live broadcast found \u2014 turn Chat off and on again once you are live."), 20000));
    EXPECT_EQ(got("search").size(), 15);
    EXPECT_FALSE(inspect().timerActive());
    EXPECT_EQ(inspect().pendingReplies(), 0);
}

TEST_F(YoutubeChat, TheAccount)
{
    useAccount();
    // No source: the account's active broadcast.
    run(QString());
    EXPECT_EQ(chat->status(), QStringLiteral("YouTube: looking for your live stream\u2026"));
    ASSERT_TRUE(waitRequests("liveChat/messages", 1));
    FakeRequest const mine = got("liveBroadcasts").value(0);
    EXPECT_EQ(names(mine.query), QStringList({"part", "broadcastStatus", "broadcastType", "maxResults"}));
    EXPECT_EQ(mine.header("Authorization"), "Bearer T");
    EXPECT_EQ(chat->status(), QStringLiteral("YouTube: Fake Live"));
    FakeRequest const poll = got("liveChat/messages").value(0);
    EXPECT_EQ(poll.header("Authorization"), "Bearer T");
    EXPECT_FALSE(names(poll.query).contains("key"));
    chat->stop();

    // A source and a key: the key is preferred.
    run(kVideo);
    ASSERT_TRUE(waitRequests("videos", 1));
    EXPECT_EQ(value(got("videos").at(0).query, "key"), kKey);
    EXPECT_FALSE(got("videos").at(0).hasHeader("Authorization"));
    chat->stop();

    // A source and no key: the account reads it.
    chat->setYoutubeApiKey(QString());
    EXPECT_FALSE(chat->youtubeKeySaved());
    chat->start();
    ASSERT_TRUE(waitRequests("videos", 2));
    EXPECT_EQ(got("videos").at(1).header("Authorization"), "Bearer T");
    EXPECT_FALSE(names(got("videos").at(1).query).contains("key"));
    chat->stop();

    // The own broadcast: polled at once, no search.
    ASSERT_TRUE(waitFor([&] { return inspect().pendingReplies() == 0; }, 10000));
    int const before = int(fake.requests().size());
    chat->useYoutubeLiveChat(QStringLiteral("ownChat9"));
    chat->start();
    EXPECT_EQ(chat->status(), QStringLiteral("YouTube: your live stream"));
    ASSERT_TRUE(waitFor([&] { return fake.requests().size() > before; }, 10000));
    FakeRequest const own = fake.requests().at(before);
    EXPECT_EQ(own.path, "/youtube/v3/liveChat/messages");
    EXPECT_EQ(value(own.query, "liveChatId"), "ownChat9");
    chat->stop();

    // Without any credential.
    chat->useYoutubeLiveChat(QString());
    chat->accountReady = [] { return false; };
    chat->start();
    EXPECT_EQ(chat->status(), QStringLiteral("YouTube: connect YouTube in Settings \u203a Connected accounts, or add "
                                             "an API key in Settings \u203a Live chat."));
    EXPECT_FALSE(inspect().timerActive());
}

TEST_F(YoutubeChat, RefusedAndEmptyTokens)
{
    chat->setYoutubeApiKey(QString());
    useAccount();
    token.clear();
    run(kVideo);
    EXPECT_EQ(chat->status(), QStringLiteral("YouTube: sign in again in Settings \u203a Connected accounts."));
    EXPECT_TRUE(inspect().timerActive());
    EXPECT_EQ(inspect().timerInterval(), 60);
    EXPECT_EQ(rejected, 0);
    EXPECT_EQ(fake.requests().size(), 0);
    chat->stop();

    token = kToken;
    fake.queue("GET", "/youtube/v3/videos", error(401, "authError"));
    inspect().setDelays(1000, 1500, 5000, 3000);
    chat->start();
    ASSERT_TRUE(waitFor([&] { return rejected > 0; }, 10000));
    EXPECT_EQ(chat->status(), QStringLiteral("YouTube: sign in again in Settings \u203a Connected accounts."));
    EXPECT_EQ(rejected, 1);
    EXPECT_FALSE(rejectedWhileArmed) << "the token is refused before the retry is armed";
    EXPECT_TRUE(inspect().timerActive());
    EXPECT_EQ(inspect().timerInterval(), 1500);
    // The retry asks for a token again.
    int const asks = tokenAsks;
    ASSERT_TRUE(waitRequests("videos", 2));
    EXPECT_GT(tokenAsks, asks);
}

TEST_F(YoutubeChat, NothingOfAnEarlierRunArrives)
{
    // A reply that comes after the stop.
    fake.queue("GET", "/youtube/v3/videos", jsonReply(200, {{"items", QJsonArray {}}}, 300));
    run(kVideo);
    ASSERT_TRUE(waitRequests("videos", 1));
    QString const status = chat->status();
    chat->stop();
    ASSERT_TRUE(waitFor([&] { return inspect().pendingReplies() == 0; }, 10000));
    EXPECT_EQ(chat->status(), status);
    EXPECT_FALSE(inspect().timerActive());

    // A retry armed before the stop never runs.
    fake.queue("GET", "/youtube/v3/videos", error(500, ""));
    chat->start();
    ASSERT_TRUE(waitFor([&] { return inspect().timerActive(); }, 10000));
    chat->stop();
    EXPECT_FALSE(inspect().timerActive());

    // A token handed back after a restart sends nothing.
    chat->setYoutubeApiKey(QString());
    std::function<void(QString)> late;
    chat->accountReady = [] { return true; };
    chat->tokenProvider = [&late](std::function<void(QString)> give) { late = std::move(give); };
    chat->start();
    ASSERT_TRUE(late);
    std::function<void(QString)> const old = late;
    chat->stop();
    chat->start();
    int const requests = int(fake.requests().size());
    QString const line = chat->status();
    old(kToken);
    EXPECT_EQ(inspect().pendingReplies(), 0);
    EXPECT_EQ(chat->status(), line);
    late(kToken);
    EXPECT_EQ(inspect().pendingReplies(), 1);
    ASSERT_TRUE(waitFor([&] { return fake.requests().size() > requests; }, 10000));
    EXPECT_EQ(fake.requests().size(), requests + 1);
}

TEST_F(YoutubeChat, RedirectsAreNotFollowed)
{
    FakeGoogle other;
    ASSERT_TRUE(other.listen());
    FakeReply moved;
    moved.status = 302;
    moved.headers = {{"Location", (other.base() + "/youtube/v3/videos?x=1").toUtf8()}};
    fake.queue("GET", "/youtube/v3/videos", moved);
    run(kVideo);
    ASSERT_TRUE(waitStatus(QStringLiteral("YouTube: network problem \u2014 retrying")));
    EXPECT_EQ(other.requests().size(), 0);
    EXPECT_EQ(other.connections(), 0);
}

TEST(YoutubeChatBase, OnlyALoopbackServerStandsInForGoogle)
{
    korvel::test::LogCapture log;
    qputenv("KORVEL_GOOGLE_BASE", "http://example.com");
    Settings settings;
    DasminLiveChat chat(nullptr, [&settings] { return &settings; });
    EXPECT_EQ(DasminLiveChatInspector(chat).youtubeBase(), QStringLiteral("https://www.googleapis.com/youtube/v3/"));
    EXPECT_EQ(log.countWith(QStringLiteral("KORVEL_GOOGLE_BASE ignored")), 1);
    EXPECT_EQ(DasminLiveChatInspector(chat).pendingReplies(), 0);
    qunsetenv("KORVEL_GOOGLE_BASE");
    DasminLiveChat plain(nullptr, [&settings] { return &settings; });
    EXPECT_EQ(DasminLiveChatInspector(plain).youtubeBase(), QStringLiteral("https://www.googleapis.com/youtube/v3/"));
    EXPECT_EQ(log.countWith(QStringLiteral("KORVEL_GOOGLE_BASE")), 1);
}
