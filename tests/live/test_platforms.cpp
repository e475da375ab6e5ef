// The platform table: lookups by exact id, the published list with its
// servers and notes, the translation of the shown texts, and one table for
// threads that ask for it first at the same moment.
#include "live_fixture.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using korvel::test::makeGoLive;

namespace {

// Marks every text of the context "DasminGoLive" it is asked for.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) != "DasminGoLive")
            return QString();
        return QStringLiteral("<") + QString::fromUtf8(source) + QStringLiteral(">");
    }
    bool isEmpty() const override { return false; }
};

} // namespace

// First in the program, so that these are the table's first users.
TEST(LivePlatformsThreads, FirstCallsFromManyThreadsShareOneTable)
{
    // This test program's first use of the table.
    std::atomic<int> ready {0};
    std::atomic<bool> go {false};
    const std::vector<PlatformDef>* seen[8] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            seen[i] = &platformDefs();
        });
    while (ready.load() < 8)
        std::this_thread::yield();
    go = true;
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(seen[i]->size(), 8u);
    }
}

TEST(LivePlatforms, LookupIsExact)
{
    EXPECT_EQ(platformDef(QStringLiteral("YouTube")), nullptr);
    EXPECT_EQ(platformDef(QString()), nullptr);
    EXPECT_EQ(platformDef(QStringLiteral("youtube ")), nullptr);
    const PlatformDef* x = platformDef(QStringLiteral("x"));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->id, QByteArray("x"));
    EXPECT_STREQ(x->name, "X");
    EXPECT_EQ(platformDef(QStringLiteral("youtube")), &platformDefs()[0]);
}

TEST(LivePlatforms, PublishedList)
{
    auto live = makeGoLive();
    QVariantList const list = live->platforms();
    ASSERT_EQ(list.size(), 8);
    QStringList ids;
    for (const QVariant& v : list)
        ids << v.toMap().value(QStringLiteral("id")).toString();
    EXPECT_EQ(ids, (QStringList{"youtube", "twitch", "facebook", "kick", "tiktok", "instagram", "x", "custom"}));

    struct Expected {
        const char* name;
        int maxVideo, defaultVideo, maxHeight;
        bool vertical, keyPerSession;
        int servers;
    };
    Expected const table[] = {
        {"YouTube", 51000, 6000, 2160, false, false, 2},      {"Twitch", 6000, 6000, 1080, false, false, 1},
        {"Facebook", 9000, 6000, 1080, false, false, 1},      {"Kick", 8000, 6000, 1080, false, false, 0},
        {"TikTok LIVE", 6000, 6000, 1080, true, true, 0},     {"Instagram Live", 6000, 4500, 1080, true, true, 0},
        {"X", 9000, 6000, 1080, false, false, 0},             {"Custom RTMP(S)", 51000, 6000, 2160, false, false, 0},
    };
    for (int i = 0; i < 8; ++i) {
        QVariantMap const m = list[i].toMap();
        SCOPED_TRACE(ids[i].toStdString());
        EXPECT_EQ(m.size(), 10);
        EXPECT_EQ(m.value("name").toString(), QString::fromUtf8(table[i].name));
        EXPECT_EQ(m.value("codecs").toStringList(), QStringList{"h264"});
        EXPECT_EQ(m.value("maxVideoKbps").toInt(), table[i].maxVideo);
        EXPECT_EQ(m.value("defaultVideoKbps").toInt(), table[i].defaultVideo);
        EXPECT_EQ(m.value("maxHeight").toInt(), table[i].maxHeight);
        EXPECT_EQ(m.value("vertical").toBool(), table[i].vertical);
        EXPECT_EQ(m.value("keyPerSession").toBool(), table[i].keyPerSession);
        EXPECT_EQ(m.value("servers").toList().size(), table[i].servers);
        EXPECT_FALSE(m.value("note").toString().isEmpty());
    }
    QVariantList const yt = list[0].toMap().value("servers").toList();
    EXPECT_EQ(yt[0].toMap().value("label").toString(), "Primary (RTMPS)");
    EXPECT_TRUE(yt[0].toMap().value("url").toString().startsWith("rtmps://"));
    EXPECT_TRUE(yt[0].toMap().value("url").toString().endsWith(":443/live2"));
    EXPECT_EQ(yt[1].toMap().value("label").toString(), "Primary (RTMP)");
    EXPECT_TRUE(yt[1].toMap().value("url").toString().startsWith("rtmp://"));
    EXPECT_TRUE(yt[1].toMap().value("url").toString().endsWith("/live2"));
    QString const twitch = list[1].toMap().value("servers").toList()[0].toMap().value("url").toString();
    QString const facebook = list[2].toMap().value("servers").toList()[0].toMap().value("url").toString();
    EXPECT_TRUE(twitch.startsWith("rtmps://") && twitch.endsWith(":443/app")) << twitch.toStdString();
    EXPECT_TRUE(facebook.startsWith("rtmps://") && facebook.endsWith(":443/rtmp/")) << facebook.toStdString();
    EXPECT_EQ(list[2].toMap().value("note").toString(),
              "Facebook gives a new key for each broadcast unless you turn on \"Use a persistent stream key\" in "
              "Live Producer.");
    // The note names the control this program has.
    EXPECT_TRUE(list[0].toMap().value("note").toString().contains(
        QStringLiteral("Settings › Share & record › Video quality to 4K 2160p")));
}

TEST(LivePlatforms, ReadsAreSeparateAndOnlyShownTextsTranslate)
{
    auto live = makeGoLive();
    QVariantList first = live->platforms();
    QVariantList const second = live->platforms();
    EXPECT_EQ(first, second);
    first[0] = QVariant();
    EXPECT_NE(first, live->platforms());

    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    QVariantList const translated = live->platforms();
    QCoreApplication::removeTranslator(&translator);
    ASSERT_EQ(translated.size(), second.size());
    for (int i = 0; i < second.size(); ++i) {
        QVariantMap a = second[i].toMap();
        QVariantMap b = translated[i].toMap();
        EXPECT_EQ(b.value("name").toString(), "<" + a.value("name").toString() + ">");
        EXPECT_EQ(b.value("note").toString(), "<" + a.value("note").toString() + ">");
        QVariantList sa = a.take("servers").toList(), sb = b.take("servers").toList();
        ASSERT_EQ(sa.size(), sb.size());
        for (int s = 0; s < sa.size(); ++s) {
            EXPECT_EQ(sb[s].toMap().value("label").toString(), "<" + sa[s].toMap().value("label").toString() + ">");
            EXPECT_EQ(sb[s].toMap().value("url"), sa[s].toMap().value("url"));
        }
        a.remove("name"), a.remove("note"), b.remove("name"), b.remove("note");
        EXPECT_EQ(a, b);
    }
}
