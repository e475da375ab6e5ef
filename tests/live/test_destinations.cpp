// The destination list: loading a stored list (its limits, defaults and bad
// input), storing it back, the edits of the settings page within the
// platform's limits, the summaries, the credential targets and the freeze
// while live.
#include "live_fixture.h"

#include "live/dasminlive_inspector.h"

#include "accounts/dasminsecrets.h"
#include "accounts/dasminsecrets_inspector.h"
#include "credential_store_double.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using korvel::test::clearStoredDestinations;
using korvel::test::CredentialStoreDouble;
using korvel::test::liveSettings;
using korvel::test::makeGoLive;
using korvel::test::setStoredDestinations;
using korvel::test::storedDestinations;
using Row = DasminLiveDestinations::Row;

namespace {

// Every test runs against a credential store of its own in memory, so that
// loading finds no key of another test.
class Destinations : public ::testing::Test {
protected:
    void SetUp() override { clearStoredDestinations(); }
    void TearDown() override { clearStoredDestinations(); }
    std::shared_ptr<CredentialStoreDouble::State> keys = std::make_shared<CredentialStoreDouble::State>();
    DasminSecretsInspector seam {std::make_unique<CredentialStoreDouble>(keys)};
};

QString row(const char* members) { return QStringLiteral("[{%1}]").arg(QString::fromUtf8(members)); }

} // namespace

TEST_F(Destinations, StoredValuesAreBroughtIntoRange)
{
    struct Case {
        const char* stored;
        std::function<void(const Row&)> check;
    } const cases[] = {
        {R"("id":"a","platform":"youtube","videoKbps":60000)", [](const Row& r) { EXPECT_EQ(r.videoKbps, 51000); }},
        {R"("id":"a","platform":"youtube","videoKbps":500)", [](const Row& r) { EXPECT_EQ(r.videoKbps, 1000); }},
        {R"("id":"a","platform":"youtube","audioKbps":500)", [](const Row& r) { EXPECT_EQ(r.audioKbps, 320); }},
        {R"("id":"a","platform":"youtube","audioKbps":8)", [](const Row& r) { EXPECT_EQ(r.audioKbps, 64); }},
        {R"("id":"a","platform":"youtube")",
         [](const Row& r) {
             EXPECT_TRUE(r.enabled);
             EXPECT_EQ(r.videoKbps, 6000);
             EXPECT_EQ(r.audioKbps, 160);
             EXPECT_FALSE(r.vertical);
             EXPECT_EQ(r.server, QString());
         }},
        {R"("id":"a","platform":"tiktok")", [](const Row& r) { EXPECT_TRUE(r.vertical); }},
        {R"("id":"a","platform":"tiktok","vertical":"no")", [](const Row& r) { EXPECT_TRUE(r.vertical); }},
        {R"("id":"a","platform":"youtube","maxFps":45)", [](const Row& r) { EXPECT_EQ(r.maxFps, 0); }},
        {R"("id":"a","platform":"youtube","maxFps":30)", [](const Row& r) { EXPECT_EQ(r.maxFps, 30); }},
        {R"("id":"a","platform":"youtube","codec":"vp9")", [](const Row& r) { EXPECT_EQ(r.codec, "h264"); }},
        {R"("id":"a","platform":"facebook","maxHeight":4000)", [](const Row& r) { EXPECT_EQ(r.maxHeight, 1080); }},
        {R"("id":"a","platform":"youtube","maxHeight":-3)", [](const Row& r) { EXPECT_EQ(r.maxHeight, 0); }},
        {R"("id":"a","platform":"kick","enabled":false,"server":" rtmp://h/app ")",
         [](const Row& r) {
             EXPECT_FALSE(r.enabled);
             EXPECT_EQ(r.server, " rtmp://h/app ");  // not trimmed when loading
         }},
        {R"("id":"a","platform":"instagram","videoKbps":"9000")", [](const Row& r) { EXPECT_EQ(r.videoKbps, 4500); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        setStoredDestinations(row(c.stored));
        auto live = makeGoLive();
        ASSERT_EQ(live->destinations()->count(), 1);
        const Row& r = live->destinations()->rows()[0];
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.keySaved);
        c.check(r);
    }
}

TEST_F(Destinations, BadRowsAreDroppedAndGoneAfterTheNextStore)
{
    setStoredDestinations(QStringLiteral(R"([{"id":"a","platform":"nope"},{"id":"","platform":"x"},)"
                                         R"({"platform":"x"},7,{"id":"k","platform":"kick"},{"id":3,"platform":"x"}])"));
    auto live = makeGoLive();
    ASSERT_EQ(live->destinations()->count(), 1);
    EXPECT_EQ(live->destinations()->rows()[0].id, "k");
    live->store();
    EXPECT_EQ(storedDestinations().toString(),
              R"([{"audioKbps":160,"codec":"h264","enabled":true,"id":"k","maxFps":0,"maxHeight":0,)"
              R"("platform":"kick","server":"","vertical":false,"videoKbps":6000}])");
}

TEST_F(Destinations, UnreadableSettingGivesAnEmptyList)
{
    for (const char* text : {"", "{}", "[1,2]", "not json", "[{\"id\":"}) {
        SCOPED_TRACE(text);
        setStoredDestinations(QString::fromUtf8(text));
        DasminGoLive live(nullptr, nullptr, [] { return liveSettings(); }, nullptr);
        EXPECT_EQ(live.destinations()->count(), 0);
        QSignalSpy changed(&live, &DasminGoLive::destinationsChanged);
        live.load();
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(live.destinations()->count(), 0);
        // The setting keeps its text until something is stored.
        EXPECT_EQ(storedDestinations().toString(), QString::fromUtf8(text));
    }
    clearStoredDestinations();
    auto live = makeGoLive();
    EXPECT_EQ(live->destinations()->count(), 0);
    live->store();
    EXPECT_EQ(storedDestinations().toString(), "[]");
}

TEST_F(Destinations, RowsWithOneIdBothLoadAndTheFirstIsUsed)
{
    setStoredDestinations(QStringLiteral(R"([{"id":"d","platform":"kick","videoKbps":2000},)"
                                         R"({"id":"d","platform":"x","videoKbps":3000}])"));
    auto live = makeGoLive();
    DasminLiveDestinations* model = live->destinations();
    ASSERT_EQ(model->count(), 2);
    EXPECT_EQ(model->find("d"), &model->rows()[0]);
    EXPECT_EQ(model->indexOf("d"), 0);
    EXPECT_TRUE(model->update("d", [](Row& r) { r.statusText = "first"; }));
    EXPECT_EQ(model->rows()[1].statusText, QString());
    live->setDestinationValue("d", "videoBitrate", 4000);
    EXPECT_EQ(model->rows()[0].videoKbps, 4000);
    EXPECT_EQ(model->rows()[1].videoKbps, 3000);
    live->removeDestination("d");
    ASSERT_EQ(model->count(), 1);
    EXPECT_EQ(model->rows()[0].platform, "x");
}

TEST_F(Destinations, StoreWritesTheTenMembersSorted)
{
    auto live = makeGoLive();
    QString const id = live->addDestination("youtube");
    live->setDestinationValue(id, "server", QStringLiteral("  rtmp://127.0.0.1:1935/live  "));
    live->setDestinationValue(id, "maxFps", 60);
    live->setDestinationValue(id, "enabled", false);
    live->destinations()->update(id, [](Row& r) {
        r.status = 2;
        r.statusText = "Live";
        r.keySaved = true;
    });
    live->setDestinationValue(id, "vertical", true);
    EXPECT_EQ(storedDestinations().toString(),
              QStringLiteral(R"([{"audioKbps":160,"codec":"h264","enabled":false,"id":"%1","maxFps":60,)"
                             R"("maxHeight":0,"platform":"youtube","server":"rtmp://127.0.0.1:1935/live",)"
                             R"("vertical":true,"videoKbps":6000}])")
                  .arg(id));
    live->removeDestination(id);
    EXPECT_EQ(storedDestinations().toString(), "[]");
}

TEST_F(Destinations, ValuesAreKeptWithinTheLimits)
{
    setStoredDestinations(QStringLiteral(R"([{"id":"y","platform":"youtube"},{"id":"t","platform":"twitch"},)"
                                         R"({"id":"f","platform":"facebook"}])"));
    auto live = makeGoLive();
    DasminLiveDestinations* model = live->destinations();
    struct Case {
        const char* id;
        const char* key;
        QVariant value;
        std::function<int(const Row&)> field;
        int expected;
    } const cases[] = {
        {"y", "videoBitrate", 1234, [](const Row& r) { return r.videoKbps; }, 1200},
        {"y", "videoBitrate", 999, [](const Row& r) { return r.videoKbps; }, 1000},
        {"y", "videoBitrate", -5, [](const Row& r) { return r.videoKbps; }, 1000},
        {"t", "videoBitrate", 7000, [](const Row& r) { return r.videoKbps; }, 6000},
        {"y", "videoBitrate", 51050, [](const Row& r) { return r.videoKbps; }, 51000},
        {"y", "videoBitrate", QStringLiteral("x"), [](const Row& r) { return r.videoKbps; }, 1000},
        {"y", "audioBitrate", 500, [](const Row& r) { return r.audioKbps; }, 320},
        {"y", "audioBitrate", 8, [](const Row& r) { return r.audioKbps; }, 64},
        {"f", "maxHeight", 4000, [](const Row& r) { return r.maxHeight; }, 1080},
        {"f", "maxHeight", -1, [](const Row& r) { return r.maxHeight; }, 0},
        {"y", "maxHeight", 4000, [](const Row& r) { return r.maxHeight; }, 2160},
        {"y", "maxFps", 50, [](const Row& r) { return r.maxFps; }, 0},
        {"y", "maxFps", 30, [](const Row& r) { return r.maxFps; }, 30},
        {"y", "vertical", true, [](const Row& r) { return int(r.vertical); }, 1},
        {"y", "enabled", false, [](const Row& r) { return int(r.enabled); }, 0},
        {"y", "enabled", true, [](const Row& r) { return int(r.enabled); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.key + " " + c.value.toString().toStdString());
        QSignalSpy changed(live.get(), &DasminGoLive::destinationsChanged);
        live->setDestinationValue(c.id, c.key, c.value);
        EXPECT_EQ(c.field(*model->find(c.id)), c.expected);
        EXPECT_EQ(changed.count(), 1);
    }
    live->setDestinationValue("y", "codec", QStringLiteral("x"));
    EXPECT_EQ(model->find("y")->codec, "h264");
    EXPECT_EQ(model->data(model->index(0), DasminLiveDestinations::CodecRole).toString(), "h264");
    // Unknown ids change nothing and say nothing.
    QSignalSpy changed(live.get(), &DasminGoLive::destinationsChanged);
    live->setDestinationValue("nope", "enabled", false);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Destinations, AnyEditClearsAShownError)
{
    setStoredDestinations(row(R"("id":"k","platform":"kick","videoKbps":3000,"server":"rtmp://h/a")"));
    auto live = makeGoLive();
    DasminLiveDestinations* model = live->destinations();
    model->update("k", [](Row& r) {
        r.status = 4;
        r.statusText = "The server rejected the stream — check the stream key.";
    });
    QSignalSpy changed(live.get(), &DasminGoLive::destinationsChanged);
    QSignalSpy rowChanged(model, &QAbstractItemModel::dataChanged);
    live->setDestinationValue("k", "colour", 5);
    const Row& r = *model->find("k");
    EXPECT_EQ(r.videoKbps, 3000);
    EXPECT_EQ(r.server, "rtmp://h/a");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.statusText, QString());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rowChanged.count(), 1);
    EXPECT_TRUE(storedDestinations().toString().contains("\"videoKbps\":3000"));
}

TEST_F(Destinations, AddingGivesThePlatformsDefaults)
{
    auto live = makeGoLive();
    DasminLiveDestinations* model = live->destinations();
    QString const kick = live->addDestination("kick");
    ASSERT_TRUE(kick.startsWith("kick-")) << kick.toStdString();
    EXPECT_EQ(kick.size(), 9);
    EXPECT_EQ(kick.mid(5), kick.mid(5).toLower());
    EXPECT_EQ(model->find(kick)->server, QString());
    EXPECT_EQ(model->find(kick)->videoKbps, 6000);
    QString const ig = live->addDestination("instagram");
    EXPECT_TRUE(model->find(ig)->vertical);
    EXPECT_EQ(model->find(ig)->videoKbps, 4500);
    QString const yt1 = live->addDestination("youtube");
    QString const yt2 = live->addDestination("youtube");
    EXPECT_NE(yt1, yt2);
    QVariantMap const youtube = live->platforms()[0].toMap();
    EXPECT_EQ(model->find(yt1)->server, youtube["servers"].toList()[0].toMap()["url"].toString());
    EXPECT_EQ(model->find(yt1)->audioKbps, 160);
    EXPECT_TRUE(model->find(yt1)->enabled);
    QSignalSpy changed(live.get(), &DasminGoLive::destinationsChanged);
    EXPECT_EQ(live->addDestination("nope"), QString());
    EXPECT_EQ(live->addDestination("YouTube"), QString());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model->count(), 4);
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->rowCount(model->index(0)), 0);
}

TEST_F(Destinations, ALeftoverKeyUnderTheNewIdIsRemoved)
{
    auto live = makeGoLive();
    // Every possible id of the platform "x" holds a leftover key.
    for (int v = 0; v < 0x10000; ++v)
        keys->secrets[DasminSecrets::liveTarget(QStringLiteral("x-%1").arg(v, 4, 16, QLatin1Char('0')), QString())
                          .toStdString()] = "old";
    QString const id = live->addDestination("x");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(keys->secrets.count(live->target(id).toStdString()), 0u);
    EXPECT_FALSE(live->destinations()->find(id)->keySaved);
    EXPECT_EQ(keys->secrets.size(), 0xffffu);
    // A refused removal is reported nowhere and the destination is added.
    keys->refuseRemove = CredentialStoreDouble::Failure {"CredDeleteW", 5, "Access is denied."};
    EXPECT_FALSE(live->addDestination("x").isEmpty());
    EXPECT_EQ(live->lastError(), QString());
}

TEST_F(Destinations, SummariesOfTheEnabledRows)
{
    struct Case {
        const char* rows;
        bool parity;
        int total;
        int enabled;
    } const cases[] = {
        {R"({"id":"t","platform":"twitch","videoKbps":6000},{"id":"y","platform":"youtube","videoKbps":8000})", true,
         14320, 2},
        {R"({"id":"t","platform":"twitch","videoKbps":6000},{"id":"y","platform":"youtube","videoKbps":8000,"vertical":true})",
         false, 14320, 2},
        {R"({"id":"t","platform":"twitch","videoKbps":6000},{"id":"y","platform":"youtube","videoKbps":8000,"enabled":false})",
         false, 6160, 1},
        {R"({"id":"t","platform":"twitch","videoKbps":6000},{"id":"y","platform":"youtube","videoKbps":6000})", false,
         12320, 2},
        {R"({"id":"t","platform":"twitch","videoKbps":6000,"enabled":false},{"id":"y","platform":"youtube","videoKbps":8000})",
         false, 8160, 1},
        {R"({"id":"t","platform":"twitch","videoKbps":4000},{"id":"u","platform":"twitch","videoKbps":6000},)"
         R"({"id":"y","platform":"youtube","videoKbps":5000})",
         false, 15480, 3},
        {R"({"id":"t","platform":"twitch","videoKbps":4000},{"id":"y","platform":"youtube","videoKbps":5000})", true,
         9320, 2},
        {R"({"id":"y","platform":"youtube","videoKbps":6000},{"id":"z","platform":"youtube","videoKbps":8000,"enabled":false})",
         false, 6160, 1},
        {R"({"id":"y","platform":"youtube","enabled":false})", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        setStoredDestinations(QStringLiteral("[%1]").arg(QString::fromUtf8(c.rows)));
        auto live = makeGoLive();
        EXPECT_EQ(live->twitchParityWarning(), c.parity);
        EXPECT_EQ(live->totalKbps(), c.total);
        EXPECT_EQ(live->enabledCount(), c.enabled);
        EXPECT_EQ(live->property("totalKbps").toInt(), c.total);
    }
}

TEST_F(Destinations, ModelRolesAndStatusWords)
{
    setStoredDestinations(row(R"("id":"k","platform":"kick","server":"rtmp://h/a","maxFps":60)"));
    auto live = makeGoLive();
    DasminLiveDestinations* model = live->destinations();
    QHash<int, QByteArray> const names = model->roleNames();
    ASSERT_EQ(names.size(), 13);
    QList<QByteArray> const expected = {"destId", "platform", "destEnabled", "server", "keySaved",
                                        "videoBitrate", "audioBitrate", "codec", "vertical", "maxHeight",
                                        "maxFps", "status", "statusText"};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(names.value(257 + i), expected[i]);
    QModelIndex const at = model->index(0);
    EXPECT_EQ(model->data(at, 257).toString(), "k");
    EXPECT_EQ(model->data(at, 260).toString(), "rtmp://h/a");
    EXPECT_EQ(model->data(at, 267).toInt(), 60);
    EXPECT_FALSE(model->data(at, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model->data(at, 270).isValid());
    EXPECT_FALSE(model->data(model->index(1), 257).isValid());
    const char* const words[] = {"idle", "connecting", "live", "reconnecting", "error", "idle", "idle"};
    int const codes[] = {0, 1, 2, 3, 4, 7, -1};
    for (int i = 0; i < 7; ++i) {
        model->update("k", [&](Row& r) { r.status = codes[i]; });
        EXPECT_EQ(model->data(at, 268).toString(), words[i]) << codes[i];
    }
    EXPECT_NE(QMetaType::fromName("DasminLiveDestinations*").id(), 0);
    EXPECT_EQ(live->property("destinations").value<QObject*>(), model);
}

TEST_F(Destinations, CredentialTargetsFollowTheProfile)
{
    auto live = makeGoLive();
    EXPECT_EQ(live->target("youtube-3fa2"), "KORVEL/live/youtube-3fa2");
    EXPECT_EQ(live->profileName(), QString());
    QCoreApplication::setApplicationName("KORVEL-Test");
    EXPECT_EQ(live->profileName(), "Test");
    EXPECT_EQ(live->target("youtube-3fa2"), "KORVEL/live/Test/youtube-3fa2");
    DasminGoLive none(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(none.profileName(), QString());
    EXPECT_EQ(none.target("youtube-3fa2"), "KORVEL/live/youtube-3fa2");
    QCoreApplication::setApplicationName("korvel-Test");
    EXPECT_EQ(live->profileName(), QString());
    QCoreApplication::setApplicationName("KORVEL");
}

TEST_F(Destinations, WithoutSettingsNothingIsRead)
{
    setStoredDestinations(row(R"("id":"k","platform":"kick")"));
    for (bool provider : {false, true}) {
        SCOPED_TRACE(provider);
        std::function<Settings*()> settings;
        if (provider)
            settings = [] { return static_cast<Settings*>(nullptr); };
        DasminGoLive live(nullptr, nullptr, settings, nullptr);
        EXPECT_EQ(live.destinations()->count(), 0);
        QString const id = live.addDestination("twitch");
        EXPECT_FALSE(id.isEmpty());
        live.setDestinationValue(id, "videoBitrate", 3000);
        EXPECT_EQ(live.destinations()->find(id)->videoKbps, 3000);
        live.store();
        EXPECT_EQ(storedDestinations().toString(), row(R"("id":"k","platform":"kick")"));
        EXPECT_EQ(live.profileName(), QString());
    }
}

TEST_F(Destinations, ReloadOnlyForOtherSettings)
{
    Settings other;
    Settings* current = liveSettings();
    setStoredDestinations(row(R"("id":"k","platform":"kick")"));
    DasminGoLive live(nullptr, nullptr, [&] { return current; }, nullptr);
    ASSERT_EQ(live.destinations()->count(), 1);
    setStoredDestinations(QStringLiteral("[]"));
    QSignalSpy changed(&live, &DasminGoLive::destinationsChanged);
    live.reloadIfSettingsChanged();
    EXPECT_EQ(changed.count(), 0);
    current = &other;
    DasminGoLiveInspector(live).setLive(true);
    live.reloadIfSettingsChanged();
    EXPECT_EQ(changed.count(), 0);
    DasminGoLiveInspector(live).setLive(false);
    live.reloadIfSettingsChanged();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(live.destinations()->count(), 0);
    // Remembered: no second load for the same object.
    live.reloadIfSettingsChanged();
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Destinations, FrozenWhileLive)
{
    setStoredDestinations(row(R"("id":"k","platform":"kick","videoKbps":3000)"));
    auto live = makeGoLive();
    QString const before = storedDestinations().toString();
    DasminGoLiveInspector(*live).setLive(true);
    QSignalSpy changed(live.get(), &DasminGoLive::destinationsChanged);
    EXPECT_EQ(live->addDestination("kick"), QString());
    live->removeDestination("k");
    live->setDestinationValue("k", "videoBitrate", 5000);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(live->destinations()->count(), 1);
    EXPECT_EQ(live->destinations()->rows()[0].videoKbps, 3000);
    EXPECT_EQ(storedDestinations().toString(), before);
    // The session still reports through the rows.
    EXPECT_TRUE(live->destinations()->update("k", [](Row& r) { r.status = 2; }));
}
