// Going live through the connected accounts against the fake of Google: a
// real Go Live (destinations added through its own API) and a real live chat
// reader, their hooks called as Go Live and the chat call them. The
// preparation's requests and their bodies, failures and cancelling, the
// ingest hand-over, the live options, the chat channel and its token, the
// viewer count and the end of the broadcasts.
#include "signin_rig.h"

#include "live/dasminchat.h"
#include "live/dasminchat_inspector.h"
#include "live/dasminlive.h"
#include "live/dasminlive_inspector.h"
#include "live_fixture.h"
#include "url_catcher.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

using korvel::test::FakeGoogle;
using korvel::test::FakeReply;
using korvel::test::FakeRequest;
using korvel::test::jsonReply;
using korvel::test::Pairs;
using korvel::test::waitFor;

namespace {

QString const broadcasts = QStringLiteral("/youtube/v3/liveBroadcasts");
QString const streams = QStringLiteral("/youtube/v3/liveStreams");
QString const binds = QStringLiteral("/youtube/v3/liveBroadcasts/bind");
QString const transitions = QStringLiteral("/youtube/v3/liveBroadcasts/transition");
QString const videos = QStringLiteral("/youtube/v3/videos");

QString const signInAgain = QStringLiteral("Sign in to YouTube again in Settings \u203a Connected accounts.");

QJsonObject bodyOf(FakeRequest const& r) { return QJsonDocument::fromJson(r.body).object(); }

QJsonObject refusal(QString const& reason)
{
    return {{QStringLiteral("error"),
             QJsonObject {{QStringLiteral("code"), 403},
                          {QStringLiteral("errors"), QJsonArray {QJsonObject {{QStringLiteral("reason"), reason}}}}}}};
}

QJsonObject streamReply(QString const& id, QString const& rtmps, QString const& rtmp, QString const& name)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("cdn"),
             QJsonObject {{QStringLiteral("ingestionInfo"),
                           QJsonObject {{QStringLiteral("rtmpsIngestionAddress"), rtmps},
                                        {QStringLiteral("ingestionAddress"), rtmp},
                                        {QStringLiteral("streamName"), name}}}}}};
}

// A viewer reply with a count (absent when `count` is undefined).
QJsonObject viewerReply(QJsonValue const& count)
{
    QJsonObject details;
    if (!count.isUndefined())
        details.insert(QStringLiteral("concurrentViewers"), count);
    return {{QStringLiteral("items"),
             QJsonArray {QJsonObject {{QStringLiteral("liveStreamingDetails"), details}}}}};
}

// What `prepareLive` answered, as Go Live would receive it.
struct Replies {
    QStringList texts;
    std::function<void(QString const&)> callback()
    {
        return [this](QString const& text) { texts << text; };
    }
};

class GoingLive : public korvel::test::SigninRig {
protected:
    void SetUp() override
    {
        SigninRig::SetUp();
        clearSettings();
        QSettings().setValue(QStringLiteral("accounts/youtube"),
                             QStringLiteral("[{\"id\":\"UC1\",\"title\":\"One\"},{\"id\":\"UC2\",\"title\":\"Two\"}]"));
        goLive = korvel::test::makeGoLive();
        chat = std::make_unique<DasminLiveChat>(nullptr, [] { return korvel::test::liveSettings(); });
        accounts = std::make_unique<ConnectedAccounts>(goLive.get(), chat.get(), [this] { return game; });
        for (ConnectedAccounts::Channel& c : inside().channels()) {
            c.expired = false;
            c.accessToken = QStringLiteral("token-") + c.id;
            c.accessExpiresMs = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
            extraSecrets << c.accessToken;
        }
        // Every broadcast and stream of the fake gets ids of its own.
        fake.setDefault("POST", broadcasts, [this](FakeRequest const&) {
            QString const id = QStringLiteral("b%1").arg(++made);
            return jsonReply(200, {{QStringLiteral("id"), id},
                              {QStringLiteral("snippet"), QJsonObject {{QStringLiteral("liveChatId"), "chat-" + id}}}});
        });
        fake.setDefault("POST", streams, [this](FakeRequest const&) {
            QString const id = QStringLiteral("s%1").arg(++madeStreams);
            return jsonReply(200, streamReply(id, {}, QStringLiteral("rtmp://127.0.0.1/live2"), "streamkey-" + id));
        });
        extraSecrets << QStringLiteral("streamkey-");
    }
    void TearDown() override
    {
        accounts.reset();
        chat.reset();
        goLive.reset();
        clearSettings();
        SigninRig::TearDown();
    }
    static void clearSettings()
    {
        QSettings s;
        s.beginGroup(QStringLiteral("accounts"));
        for (QString const& key : s.childKeys()) {
            if (key.startsWith(QLatin1String("live_")) || key == QLatin1String("chat_channel"))
                s.remove(key);
        }
        s.endGroup();
        korvel::test::clearStoredDestinations();
    }
    ConnectedAccountsInspector inside() const { return ConnectedAccountsInspector(*accounts); }

    QString youtubeDestination()
    {
        QString const id = goLive->addDestination(QStringLiteral("youtube"));
        EXPECT_FALSE(id.isEmpty());
        return id;
    }
    // Prepares and waits for the answer.
    QString prepare(Replies& replies)
    {
        EXPECT_TRUE(accounts->prepareLive(replies.callback()));
        EXPECT_TRUE(waitFor([&] { return !replies.texts.isEmpty(); }, 10000));
        return replies.texts.value(0, QStringLiteral("<none>"));
    }
    bool settled()
    {
        return waitFor([&] { return inside().repliesInFlight() == 0; }, 10000);
    }
    QList<FakeRequest> sent(QByteArray const& method, QString const& path) const
    {
        return fake.requests(method, path);
    }

    QString game;
    int made = 0;
    int madeStreams = 0;
    std::unique_ptr<DasminGoLive> goLive;
    std::unique_ptr<DasminLiveChat> chat;
    std::unique_ptr<ConnectedAccounts> accounts;
};

} // namespace

TEST_F(GoingLive, NothingToPrepareWhenNoDestinationUsesTheAccount)
{
    struct Case {
        char const* name;
        std::function<void()> arrange;
    } const cases[] = {
        {"custom platform", [this] { goLive->addDestination(QStringLiteral("custom")); }},
        {"use off", [this] { accounts->setLiveOption(youtubeDestination(), QStringLiteral("use"), false); }},
        {"destination disabled",
         [this] { goLive->setDestinationValue(youtubeDestination(), QStringLiteral("enabled"), false); }},
        {"no channel",
         [this] {
             youtubeDestination();
             inside().channels().clear();
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel::test::clearStoredDestinations();
        goLive->load();
        c.arrange();
        Replies replies;
        EXPECT_FALSE(accounts->prepareLive(replies.callback()));
        EXPECT_TRUE(inside().livePrep().isEmpty());
        EXPECT_FALSE(goLive->prepareHook(replies.callback()));
        korvel::test::spin(50);
        EXPECT_TRUE(replies.texts.isEmpty());
        EXPECT_TRUE(sent("POST", broadcasts).isEmpty());
    }
}

TEST_F(GoingLive, TwoDestinationsOnOneChannelAreCreatedStreamedAndBound)
{
    QString const a = youtubeDestination();
    QString const b = youtubeDestination();
    // The second bind answers later: the answer must wait for it.
    fake.queue("POST", binds, jsonReply(200, {{QStringLiteral("id"), QStringLiteral("x")}}));
    fake.queue("POST", binds, jsonReply(200, {{QStringLiteral("id"), QStringLiteral("x")}}, 200));
    int readyAtAnswer = -1;
    Replies replies;
    EXPECT_TRUE(goLive->prepareHook([&](QString const& text) {
        readyAtAnswer = log.countWith(QStringLiteral("accounts: youtube live ready for"));
        replies.texts << text;
    }));
    ASSERT_TRUE(waitFor([&] { return !replies.texts.isEmpty(); }, 10000));
    EXPECT_EQ(replies.texts, QStringList {QString()});
    EXPECT_EQ(readyAtAnswer, 2);

    QRegularExpression const iso(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    ASSERT_EQ(sent("POST", broadcasts).size(), 2);
    for (FakeRequest const& r : sent("POST", broadcasts)) {
        EXPECT_EQ(r.query, (Pairs {{"part", "snippet,status,contentDetails"}}));
        EXPECT_EQ(r.header("Authorization"), "Bearer token-UC1");
        QJsonObject const body = bodyOf(r);
        EXPECT_EQ(body.keys(), (QStringList {"contentDetails", "snippet", "status"}));
        QJsonObject const snippet = body.value("snippet").toObject();
        EXPECT_EQ(snippet.value("title").toString(), QStringLiteral("Live with KORVEL"));
        EXPECT_TRUE(iso.match(snippet.value("scheduledStartTime").toString()).hasMatch())
            << snippet.value("scheduledStartTime").toString().toStdString();
        EXPECT_EQ(body.value("status").toObject(),
                  (QJsonObject {{"privacyStatus", "public"}, {"selfDeclaredMadeForKids", false}}));
        EXPECT_EQ(body.value("contentDetails").toObject(),
                  (QJsonObject {{"enableAutoStart", true},
                                {"enableAutoStop", true},
                                {"enableDvr", true},
                                {"recordFromStart", true}}));
    }
    ASSERT_EQ(sent("POST", streams).size(), 2);
    for (FakeRequest const& r : sent("POST", streams)) {
        EXPECT_EQ(r.query, (Pairs {{"part", "snippet,cdn,contentDetails"}}));
        EXPECT_EQ(bodyOf(r),
                  (QJsonObject {{"snippet", QJsonObject {{"title", "KORVEL"}}},
                                {"cdn", QJsonObject {{"ingestionType", "rtmp"},
                                                     {"resolution", "variable"},
                                                     {"frameRate", "variable"}}},
                                {"contentDetails", QJsonObject {{"isReusable", false}}}}));
    }
    QSet<QString> bound;
    for (FakeRequest const& r : sent("POST", binds)) {
        ASSERT_EQ(r.query.size(), 3);
        EXPECT_EQ(r.query.at(0).first, QStringLiteral("id"));
        EXPECT_EQ(r.query.at(1).first, QStringLiteral("streamId"));
        EXPECT_EQ(r.query.at(2), (QPair<QString, QString> {"part", "id,contentDetails"}));
        EXPECT_TRUE(r.body.isEmpty());
        bound << r.query.at(0).second + "/" + r.query.at(1).second;
    }
    EXPECT_EQ(bound.size(), 2);

    // Each destination streams to its own prepared stream.
    QSet<QString> keys;
    for (QString const& dest : {a, b}) {
        ConnectedAccounts::LivePrep const prep = inside().livePrep().value(dest);
        EXPECT_EQ(prep.channelId, QStringLiteral("UC1"));
        EXPECT_TRUE(bound.contains(prep.broadcastId + "/" + prep.streamId));
        EXPECT_EQ(prep.liveChatId, "chat-" + prep.broadcastId);
        QString url, key;
        EXPECT_TRUE(goLive->resolveIngestHook(dest, &url, &key));
        EXPECT_EQ(url, QStringLiteral("rtmp://127.0.0.1/live2"));
        EXPECT_EQ(key, prep.streamName);
        keys << key;
    }
    EXPECT_EQ(keys.size(), 2);
    // One broadcast's chat goes to the chat reader.
    EXPECT_EQ(inside().liveChatChannel(), QStringLiteral("UC1"));
    EXPECT_EQ(log.countWith(QStringLiteral("youtube chat: own broadcast set")), 1);
    EXPECT_TRUE(accounts->liveProblem().isEmpty());
}

TEST_F(GoingLive, AFailedBindEndsBothBroadcastsAndAnswersOnce)
{
    youtubeDestination();
    youtubeDestination();
    // The first bind to arrive answers late; the second is refused at once.
    fake.queue("POST", binds, jsonReply(200, {{QStringLiteral("id"), QStringLiteral("x")}}, 300));
    fake.queue("POST", binds, jsonReply(403, refusal(QStringLiteral("forbidden"))));
    Replies replies;
    EXPECT_EQ(prepare(replies), QStringLiteral("YouTube said no (forbidden)."));
    ASSERT_TRUE(waitFor([&] { return sent("POST", transitions).size() == 2; }, 10000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(replies.texts.size(), 1);
    QSet<QString> ended;
    for (FakeRequest const& r : sent("POST", transitions)) {
        EXPECT_EQ(r.query.value(0), (QPair<QString, QString> {"broadcastStatus", "complete"}));
        EXPECT_EQ(r.query.value(1).first, QStringLiteral("id"));
        EXPECT_EQ(r.query.value(2), (QPair<QString, QString> {"part", "status"}));
        ended << r.query.value(1).second;
    }
    EXPECT_EQ(ended, (QSet<QString> {"b1", "b2"}));
    EXPECT_EQ(log.countWith(QStringLiteral("accounts: youtube live ready for")), 0);
    EXPECT_EQ(log.countWith(QStringLiteral("accounts: youtube live setup failed: YouTube said no (forbidden).")), 1);
    EXPECT_TRUE(inside().livePrep().isEmpty());
    EXPECT_EQ(accounts->liveProblem(), QStringLiteral("other"));
}

TEST_F(GoingLive, AnExpiredChannelFailsAtOnceAndStartsNoLaterDestination)
{
    QString const first = youtubeDestination();
    QString const second = youtubeDestination();
    accounts->setLiveOption(first, QStringLiteral("channel"), QStringLiteral("UC2"));
    inside().channels()[1].expired = true;
    Replies replies;
    EXPECT_TRUE(accounts->prepareLive(replies.callback()));
    EXPECT_EQ(replies.texts, QStringList {signInAgain});
    EXPECT_EQ(accounts->liveProblem(), QStringLiteral("expired"));
    korvel::test::spin(50);
    EXPECT_TRUE(sent("POST", broadcasts).isEmpty());

    // Failing at the second: the first's broadcast, made after the failure,
    // is ended and goes no further.
    inside().channels()[1].expired = false;
    accounts->setLiveOption(first, QStringLiteral("channel"), QStringLiteral("UC1"));
    accounts->setLiveOption(second, QStringLiteral("channel"), QStringLiteral("UC2"));
    inside().channels()[1].expired = true;
    Replies again;
    EXPECT_TRUE(accounts->prepareLive(again.callback()));
    EXPECT_EQ(again.texts, QStringList {signInAgain});
    ASSERT_TRUE(waitFor([&] { return sent("POST", transitions).size() == 1; }, 10000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(sent("POST", broadcasts).size(), 1);
    EXPECT_EQ(sent("POST", transitions).at(0).query.value(1).second, QStringLiteral("b1"));
    EXPECT_TRUE(sent("POST", streams).isEmpty());
    EXPECT_TRUE(inside().livePrep().isEmpty());
    EXPECT_EQ(again.texts.size(), 1);
}

TEST_F(GoingLive, TitleAndPrivacyOfTheBroadcast)
{
    QString const dest = youtubeDestination();
    QString const longGame = QStringLiteral("<Game> ") + QString(123, QLatin1Char('g'));
    struct Case {
        QString title;
        QString game;
        QVariant gameTitle; // invalid: not stored
        QVariant privacy;   // invalid: not stored
        QString wantTitle;
        QString wantPrivacy;
    } const cases[] = {
        {"My stream", "Forza", {}, {}, QStringLiteral("Forza \u2014 My stream"), "public"},
        {"forza night", "Forza", {}, "Unlisted", "forza night", "unlisted"},
        {"", "", {}, "PRIVATE", "Live with KORVEL", "private"},
        {"", longGame, {}, "weird", (QStringLiteral("Game ") + QString(123, QLatin1Char('g'))).left(100), "unlisted"},
        {"  <b>My stream</b>  ", "Forza", false, "public", "bMy stream/b", "public"},
        {QString(120, QLatin1Char('t')), "Forza", {}, {}, (QStringLiteral("Forza \u2014 ") + QString(120, 't')).left(100),
         "public"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.wantTitle.toStdString());
        QSettings().remove("accounts/live_" + dest);
        accounts->setLiveOption(dest, QStringLiteral("title"), c.title);
        if (c.gameTitle.isValid())
            accounts->setLiveOption(dest, QStringLiteral("gameTitle"), c.gameTitle);
        if (c.privacy.isValid())
            accounts->setLiveOption(dest, QStringLiteral("privacy"), c.privacy);
        game = c.game;
        Replies replies;
        EXPECT_EQ(prepare(replies), QString());
        QJsonObject const body = bodyOf(sent("POST", broadcasts).last());
        EXPECT_EQ(body.value("snippet").toObject().value("title").toString(), c.wantTitle);
        EXPECT_EQ(body.value("status").toObject().value("privacyStatus").toString(), c.wantPrivacy);
        accounts->liveStopped();
    }
    // Audience and recording follow their options.
    accounts->setLiveOption(dest, QStringLiteral("kids"), true);
    accounts->setLiveOption(dest, QStringLiteral("vod"), false);
    Replies replies;
    EXPECT_EQ(prepare(replies), QString());
    QJsonObject const body = bodyOf(sent("POST", broadcasts).last());
    EXPECT_TRUE(body.value("status").toObject().value("selfDeclaredMadeForKids").toBool());
    EXPECT_FALSE(body.value("contentDetails").toObject().value("recordFromStart").toBool(true));
}

TEST_F(GoingLive, TheStreamReplyGivesTheIngestOrFails)
{
    QString const dest = youtubeDestination();
    struct Case {
        FakeReply reply;
        QString answer;
        QString url;
        QString problem;
    } const cases[] = {
        {jsonReply(200, streamReply("s", "", "rtmp://in.example/a", "k-1")), "", "rtmp://in.example/a", ""},
        {jsonReply(200, streamReply("s", "rtmps://in.example/b", "rtmp://in.example/a", "k-2")), "", "rtmps://in.example/b",
         ""},
        {jsonReply(200, streamReply("s", "file:///x", "", "k-3")), "YouTube said no (200).", "", "other"},
        {jsonReply(200, streamReply("s", "", "pipe:1", "k-4")), "YouTube said no (200).", "", "other"},
        {jsonReply(200, streamReply("s", "", "rtmp://in.example/a", "")), "YouTube said no (200).", "", "other"},
        {jsonReply(200, streamReply("", "", "rtmp://in.example/a", "k-5")), "YouTube said no (200).", "", "other"},
        {jsonReply(403, refusal("quotaExceeded")),
         "YouTube is busy for KORVEL today (daily limit). Go live with a stream key instead, or try again tomorrow.",
         "", "quota"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.answer.toStdString() + " " + c.url.toStdString());
        fake.queue("POST", streams, c.reply);
        Replies replies;
        EXPECT_EQ(prepare(replies), c.answer);
        EXPECT_EQ(accounts->liveProblem(), c.problem);
        QString url = QStringLiteral("saved"), key = QStringLiteral("saved-key");
        EXPECT_EQ(accounts->resolveIngest(dest, &url, &key), !c.url.isEmpty());
        EXPECT_EQ(url, c.url.isEmpty() ? QStringLiteral("saved") : c.url);
        accounts->liveStopped();
        ASSERT_TRUE(settled());
    }
}

TEST_F(GoingLive, ResolveIngestLeavesOtherDestinationsAlone)
{
    QString const prepared = youtubeDestination();
    QString const other = goLive->addDestination(QStringLiteral("custom"));
    QString url = QStringLiteral("rtmp://saved/app"), key = QStringLiteral("saved-key");
    EXPECT_FALSE(accounts->resolveIngest(prepared, &url, &key));

    // A stream reply that never came.
    fake.queue("POST", streams, FakeReply {200, {}, {}, 0, true, false});
    Replies replies;
    EXPECT_TRUE(accounts->prepareLive(replies.callback()));
    ASSERT_TRUE(waitFor([&] { return inside().livePrep().contains(prepared); }, 10000));
    EXPECT_FALSE(accounts->resolveIngest(prepared, &url, &key));
    EXPECT_FALSE(accounts->resolveIngest(other, &url, &key));
    EXPECT_EQ(url, QStringLiteral("rtmp://saved/app"));
    EXPECT_EQ(key, QStringLiteral("saved-key"));
    EXPECT_TRUE(replies.texts.isEmpty());
}

TEST_F(GoingLive, LiveErrorTexts)
{
    struct Case {
        char const* reason;
        int status;
        QString text;
        QString problem;
    } const cases[] = {
        {"liveStreamingNotEnabled", 403,
         "This channel can't go live yet. Ask for live streaming in YouTube Studio \u2014 YouTube turns it on about 24 "
         "hours later.",
         "not-enabled"},
        {"livePermissionBlocked", 403, "", "not-enabled"},
        {"insufficientLivePermissions", 403, "", "not-enabled"},
        {"quotaExceeded", 403,
         "YouTube is busy for KORVEL today (daily limit). Go live with a stream key instead, or try again tomorrow.",
         "quota"},
        {"dailyLimitExceeded", 403, "", "quota"},
        {"rateLimitExceeded", 429, "", "quota"},
        {"expired", 401, signInAgain, "expired"},
        {"no-channel", 0, signInAgain, "expired"},
        {"", 401, signInAgain, "expired"},
        {"QuotaExceeded", 403, "YouTube said no (QuotaExceeded).", "other"},
        {"", 500, "YouTube said no (500).", "other"},
        {"network", 0, "Couldn't reach YouTube. Check the internet connection.", "other"},
    };
    QSignalSpy changed(accounts.get(), &ConnectedAccounts::liveProblemChanged);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.reason);
        QString const text = accounts->liveErrorText(QString::fromLatin1(c.reason), c.status);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(accounts->liveProblem(), c.problem);
    }
    // Changed only when the kind changed: four kinds, three rows each.
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(GoingLive, TheCompletionHandsAChatOnlyWhenChatIsOn)
{
    QString const dest = youtubeDestination();
    accounts->setLiveOption(dest, QStringLiteral("chat"), false);
    Replies replies;
    EXPECT_EQ(prepare(replies), QString());
    EXPECT_TRUE(inside().liveChatChannel().isEmpty());
    EXPECT_EQ(log.countWith(QStringLiteral("youtube chat: own broadcast")), 0);
    accounts->liveStopped();

    accounts->setLiveOption(dest, QStringLiteral("chat"), true);
    accounts->setLiveOption(dest, QStringLiteral("channel"), QStringLiteral("UC2"));
    Replies again;
    EXPECT_EQ(prepare(again), QString());
    EXPECT_EQ(inside().liveChatChannel(), QStringLiteral("UC2"));
    EXPECT_EQ(inside().chatTokenChannel(), QStringLiteral("UC2"));
    EXPECT_EQ(log.countWith(QStringLiteral("youtube chat: own broadcast set")), 1);
}

TEST_F(GoingLive, ACancelBeforeAnyReplyLeavesNoBroadcastBehind)
{
    youtubeDestination();
    fake.queue("POST", broadcasts,
               jsonReply(200, {{QStringLiteral("id"), QStringLiteral("late1")},
                          {QStringLiteral("snippet"), QJsonObject {{QStringLiteral("liveChatId"), QStringLiteral("c")}}}},
                    200));
    Replies replies;
    EXPECT_TRUE(goLive->prepareHook(replies.callback()));
    // Go Live's stop while it waits.
    goLive->stoppedHook();
    ASSERT_TRUE(waitFor([&] { return sent("POST", transitions).size() == 1; }, 10000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(sent("POST", transitions).at(0).query.value(1).second, QStringLiteral("late1"));
    EXPECT_TRUE(sent("POST", streams).isEmpty());
    EXPECT_TRUE(replies.texts.isEmpty());
    EXPECT_TRUE(inside().livePrep().isEmpty());
    EXPECT_TRUE(inside().liveChatChannel().isEmpty());
    EXPECT_EQ(log.countWith(QStringLiteral("youtube chat: own broadcast")), 0);
}

TEST_F(GoingLive, ViewersAreSummedOverTheBroadcasts)
{
    youtubeDestination();
    youtubeDestination();
    Replies replies;
    ASSERT_EQ(prepare(replies), QString());
    QHash<QString, QJsonValue> counts {{"b1", QStringLiteral("12")}, {"b2", 30}};
    fake.setDefault("GET", videos, [&](FakeRequest const& r) {
        return jsonReply(200, viewerReply(counts.value(r.query.value(1).second, QJsonValue(QJsonValue::Undefined))));
    });
    QSignalSpy changed(accounts.get(), &ConnectedAccounts::viewersChanged);
    EXPECT_EQ(accounts->viewers(), -1);
    inside().pollViewers();
    ASSERT_TRUE(waitFor([&] { return accounts->viewers() == 42; }, 10000));
    for (FakeRequest const& r : sent("GET", videos)) {
        EXPECT_EQ(r.query.value(0), (QPair<QString, QString> {"part", "liveStreamingDetails"}));
        EXPECT_EQ(r.query.value(1).first, QStringLiteral("id"));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube viewers 42")));

    // Only one broadcast counted; a refused request or a count that is none
    // adds nothing.
    struct Case {
        QJsonValue b1;
        QJsonValue b2;
        int viewers;
    } const cases[] = {
        {QStringLiteral("0"), 0, 0},
        {QJsonValue(QJsonValue::Undefined), 7, 7},
        {QStringLiteral("x12"), 5, 5},
        {QStringLiteral("99999999999"), 3, 3},
        {2.5, QStringLiteral("4"), 4},
        {1e30, 6, 6},
    };
    for (Case const& c : cases) {
        counts = {{"b1", c.b1}, {"b2", c.b2}};
        inside().pollViewers();
        ASSERT_TRUE(waitFor([&] { return accounts->viewers() == c.viewers; }, 10000)) << c.viewers;
        ASSERT_TRUE(settled());
    }
    // Nothing counted at all: the count stays.
    fake.queue("GET", videos, jsonReply(403, refusal("forbidden")));
    fake.queue("GET", videos, jsonReply(200, viewerReply(QJsonValue(QJsonValue::Undefined))));
    inside().pollViewers();
    ASSERT_TRUE(waitFor([&] { return sent("GET", videos).size() == 16; }, 10000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(accounts->viewers(), 6);

    // An older poll that completes after a newer one says nothing.
    counts = {{"b1", 100}, {"b2", 100}};
    int const before = int(sent("GET", videos).size());
    fake.setDefault("GET", videos, [&, before](FakeRequest const& r) {
        int const delay = fake.requests("GET", videos).size() <= before + 2 ? 300 : 0;
        int const n = delay ? 500 : counts.value(r.query.value(1).second).toInt();
        return jsonReply(200, viewerReply(n), delay);
    });
    inside().pollViewers();
    ASSERT_TRUE(waitFor([&] { return sent("GET", videos).size() == before + 2; }, 10000));
    inside().pollViewers();
    ASSERT_TRUE(waitFor([&] { return accounts->viewers() == 200; }, 10000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(accounts->viewers(), 200);

    // Replies that come after the stop are dropped.
    fake.setDefault("GET", videos, [](FakeRequest const&) { return jsonReply(200, viewerReply(9), 200); });
    inside().pollViewers();
    accounts->liveStopped();
    EXPECT_EQ(accounts->viewers(), -1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(accounts->viewers(), -1);
}

TEST_F(GoingLive, ViewerPollingStartsWithGoingLive)
{
    youtubeDestination();
    DasminGoLiveInspector golive(*goLive);
    // Not live yet, or nothing prepared: nothing starts.
    golive.setLive(true);
    EXPECT_FALSE(inside().viewersTimer()->isActive());
    EXPECT_FALSE(inside().firstViewerPoll()->isActive());
    golive.setLive(false);

    Replies replies;
    ASSERT_EQ(prepare(replies), QString());
    EXPECT_EQ(inside().firstViewerPoll()->interval(), 8000);
    EXPECT_TRUE(inside().firstViewerPoll()->isSingleShot());
    EXPECT_EQ(inside().viewersTimer()->interval(), 30000);
    EXPECT_FALSE(inside().viewersTimer()->isSingleShot());
    golive.setLive(true);
    EXPECT_TRUE(inside().firstViewerPoll()->isActive());
    EXPECT_TRUE(inside().viewersTimer()->isActive());

    // Shortened: the first poll comes from the timer, the next from the other.
    fake.setDefault("GET", videos, [](FakeRequest const&) { return jsonReply(200, viewerReply(QStringLiteral("5"))); });
    inside().setViewerDelays(10, 60);
    golive.setLive(false);
    EXPECT_TRUE(inside().viewersTimer()->isActive()); // turning off starts nothing and stops nothing
    accounts->liveStopped();
    Replies again;
    ASSERT_EQ(prepare(again), QString());
    golive.setLive(true);
    ASSERT_TRUE(waitFor([&] { return accounts->viewers() == 5; }, 10000));
    ASSERT_TRUE(waitFor([&] { return sent("GET", videos).size() >= 3; }, 10000));

    // The stop ends the count, the timers, the table and the broadcast chat.
    QSignalSpy changed(accounts.get(), &ConnectedAccounts::viewersChanged);
    QString const broadcast = inside().livePrep().cbegin()->broadcastId;
    int const transitionsBefore = int(sent("POST", transitions).size());
    goLive->stoppedHook();
    EXPECT_FALSE(inside().viewersTimer()->isActive());
    EXPECT_FALSE(inside().firstViewerPoll()->isActive());
    EXPECT_EQ(accounts->viewers(), -1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(inside().livePrep().isEmpty());
    EXPECT_TRUE(inside().liveChatChannel().isEmpty());
    EXPECT_EQ(log.countWith(QStringLiteral("youtube chat: own broadcast cleared")), 2);
    ASSERT_TRUE(waitFor([&] { return sent("POST", transitions).size() == transitionsBefore + 1; }, 10000));
    EXPECT_EQ(sent("POST", transitions).last().query.value(1).second, broadcast);
    ASSERT_TRUE(settled());

    // A stop with nothing prepared sends nothing.
    int const sentBefore = int(fake.requests().size());
    int const gen = inside().liveGen();
    accounts->liveStopped();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(inside().liveGen(), gen + 1);
    korvel::test::spin(50);
    EXPECT_EQ(fake.requests().size(), sentBefore);
}

TEST_F(GoingLive, LiveOptionsAndTheChatChannel)
{
    QString const dest = youtubeDestination();
    QVariantMap const defaults {{"use", true},   {"channel", "UC1"}, {"title", ""},  {"privacy", "public"},
                                {"gameTitle", true}, {"kids", false}, {"chat", true}, {"vod", true}};
    EXPECT_EQ(accounts->liveOptions(dest), defaults);
    EXPECT_EQ(accounts->liveOptions(QStringLiteral("not-a-destination")), defaults);
    QSettings().setValue("accounts/live_" + dest, QStringLiteral("[1,2]"));
    EXPECT_EQ(accounts->liveOptions(dest), defaults);
    QSettings().remove("accounts/live_" + dest);

    accounts->setLiveOption(dest, QStringLiteral("title"), QStringLiteral("Night run"));
    accounts->setLiveOption(dest, QStringLiteral("Title"), QStringLiteral("ignored"));
    accounts->setLiveOption(dest, QStringLiteral("colour"), QStringLiteral("ignored"));
    accounts->setLiveOption(QString(), QStringLiteral("title"), QStringLiteral("ignored"));
    accounts->setLiveOption(dest, QStringLiteral("kids"), true);
    EXPECT_EQ(QSettings().value("accounts/live_" + dest).toString(),
              QStringLiteral("{\"kids\":true,\"title\":\"Night run\"}"));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("accounts/live_")));

    // A stored channel that is gone gives the first one; none connected, "".
    accounts->setLiveOption(dest, QStringLiteral("channel"), QStringLiteral("UC2"));
    EXPECT_EQ(accounts->liveOptions(dest).value("channel"), QStringLiteral("UC2"));
    accounts->setLiveOption(dest, QStringLiteral("channel"), QStringLiteral("UCgone"));
    EXPECT_EQ(accounts->liveOptions(dest).value("channel"), QStringLiteral("UC1"));
    EXPECT_TRUE(accounts->usesAccount(dest));
    QString const custom = goLive->addDestination(QStringLiteral("custom"));
    accounts->setLiveOption(custom, QStringLiteral("use"), true);
    EXPECT_FALSE(accounts->usesAccount(custom));
    EXPECT_FALSE(accounts->usesAccount(QStringLiteral("youtube-none")));
    QList<ConnectedAccounts::Channel> const kept = inside().channels();
    inside().channels().clear();
    EXPECT_EQ(accounts->liveOptions(dest).value("channel"), QString());
    EXPECT_FALSE(accounts->usesAccount(dest));
    EXPECT_EQ(accounts->chatChannel(), QString());
    inside().channels() = kept;

    // The chat channel: stored only when it changes.
    QSignalSpy changed(accounts.get(), &ConnectedAccounts::youtubeChanged);
    EXPECT_EQ(accounts->chatChannel(), QStringLiteral("UC1"));
    accounts->setChatChannel(QStringLiteral("UC1"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("accounts/chat_channel")));
    EXPECT_TRUE(accounts->setProperty("chatChannel", QStringLiteral("UC2")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(accounts->chatChannel(), QStringLiteral("UC2"));
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: chat channel UC2")));
    accounts->setChatChannel(QStringLiteral("UCgone"));
    EXPECT_EQ(QSettings().value(QStringLiteral("accounts/chat_channel")).toString(), QStringLiteral("UCgone"));
    EXPECT_EQ(accounts->chatChannel(), QStringLiteral("UC1"));
    EXPECT_EQ(inside().chatTokenChannel(), QStringLiteral("UC1"));
}

TEST_F(GoingLive, AnotherChatChannelRestartsARunningChatWithoutABroadcastChat)
{
    DasminLiveChatInspector reader(*chat);
    qint32 gen = reader.generation();
    accounts->setChatChannel(QStringLiteral("UC2")); // not running: not started
    EXPECT_FALSE(chat->running());
    EXPECT_EQ(reader.generation(), gen);

    chat->start();
    ASSERT_TRUE(chat->running());
    gen = reader.generation();
    accounts->setChatChannel(QStringLiteral("UC1"));
    EXPECT_TRUE(chat->running());
    EXPECT_GT(reader.generation(), gen);

    // While a broadcast's chat is read, the choice waits.
    youtubeDestination();
    Replies replies;
    ASSERT_EQ(prepare(replies), QString());
    ASSERT_FALSE(inside().liveChatChannel().isEmpty());
    gen = reader.generation();
    accounts->setChatChannel(QStringLiteral("UC2"));
    EXPECT_EQ(reader.generation(), gen);
    chat->stop();
}

TEST_F(GoingLive, TheChatReadsThroughTheChatChannel)
{
    ASSERT_TRUE(chat->accountReady && chat->tokenProvider && chat->tokenRejected);
    accounts->setChatChannel(QStringLiteral("UC2"));
    EXPECT_TRUE(chat->accountReady());
    inside().channels()[1].expired = true;
    EXPECT_FALSE(chat->accountReady());

    // A broadcast's chat on the first channel is read with that channel.
    QString const dest = youtubeDestination();
    Replies replies;
    ASSERT_EQ(prepare(replies), QString());
    ASSERT_EQ(inside().liveChatChannel(), QStringLiteral("UC1"));
    EXPECT_TRUE(chat->accountReady());
    QStringList tokens;
    chat->tokenProvider([&](QString token) { tokens << token; });
    EXPECT_EQ(tokens, QStringList {QStringLiteral("token-UC1")});
    accounts->liveStopped();
    EXPECT_FALSE(chat->accountReady());

    // A channel without a usable token gives "".
    inside().channels()[1].accessExpiresMs = 0;
    tokens.clear();
    chat->tokenProvider([&](QString token) { tokens << token; });
    EXPECT_EQ(tokens, QStringList {QString()});

    // After a refused token the next ask refreshes, once.
    accounts->setChatChannel(QStringLiteral("UC1"));
    ASSERT_EQ(DasminSecrets::write(accounts->secretTarget(QStringLiteral("UC1")), FakeGoogle::refreshToken()),
              DasminSecrets::Ok);
    tokens.clear();
    chat->tokenRejected();
    chat->tokenProvider([&](QString token) { tokens << token; });
    ASSERT_TRUE(waitFor([&] { return !tokens.isEmpty(); }, 10000));
    EXPECT_EQ(tokens, QStringList {FakeGoogle::accessToken()});
    chat->tokenProvider([&](QString token) { tokens << token; });
    EXPECT_EQ(tokens.size(), 2);
    EXPECT_EQ(sent("POST", QStringLiteral("/token")).size(), 1);

    inside().channels().clear();
    EXPECT_FALSE(chat->accountReady());
}

TEST_F(GoingLive, YoutubeStudioOpensInTheBrowser)
{
    korvel::test::UrlCatcher urls({QStringLiteral("https")});
    accounts->openYoutubeStudio();
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: (test) would open YouTube Studio")));
    EXPECT_TRUE(urls.urls.isEmpty());
    qunsetenv("KORVEL_TEST_OAUTH_URL_FILE");
    accounts->openYoutubeStudio();
    EXPECT_EQ(urls.urls, QList<QUrl> {QUrl(QStringLiteral("https://studio.youtube.com/"))});
}

TEST_F(GoingLive, HooksLiveAsLongAsTheAccounts)
{
    EXPECT_TRUE(goLive->prepareHook && goLive->resolveIngestHook && goLive->stoppedHook);
    EXPECT_TRUE(chat->accountReady && chat->tokenProvider && chat->tokenRejected);
    accounts.reset();
    EXPECT_FALSE(goLive->prepareHook || goLive->resolveIngestHook || goLive->stoppedHook);
    EXPECT_FALSE(chat->accountReady || chat->tokenProvider || chat->tokenRejected);

    // Without Go Live or a chat nothing is installed, and nothing breaks.
    youtubeDestination();
    ConnectedAccounts alone(nullptr, nullptr, {});
    Replies replies;
    EXPECT_FALSE(alone.prepareLive(replies.callback()));
    EXPECT_FALSE(alone.usesAccount(goLive->destinations()->rows().front().id));
    alone.liveStopped();
    alone.setChatChannel(QStringLiteral("UC2"));
    EXPECT_EQ(alone.viewers(), -1);
    EXPECT_FALSE(goLive->prepareHook || chat->accountReady);
}
