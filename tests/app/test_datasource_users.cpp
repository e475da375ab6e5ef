// Users of the data sources: a source runs while it has users.
#include "app/appcontroller.h"
#include "live/dasminchat.h"
#include "app/datasourceusers.h"
#include "inputs/systemstats.h"

#include "support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

class FakeSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled)
public:
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on)
    {
        m_enabled = on;
        ++writes;
    }
    int writes = 0;

private:
    bool m_enabled = false;
};

class Card : public QObject {
public:
    int destroyedReceivers() const { return receivers(SIGNAL(destroyed(QObject*))); }
};

} // namespace

TEST(DataSourceUsers, SourceRunsWhileItHasUsers)
{
    DataSourceUsers users;
    FakeSource pad;
    auto first = std::make_unique<Card>();
    auto second = std::make_unique<Card>();
    LogCapture log;
    users.use(&pad, first.get(), true);
    users.use(&pad, second.get(), true);
    EXPECT_TRUE(pad.enabled());
    first.reset();
    EXPECT_TRUE(pad.enabled());
    EXPECT_EQ(users.userCount(&pad), 1);
    second.reset();
    EXPECT_FALSE(pad.enabled());
    EXPECT_EQ(users.userCount(&pad), 0);
    // The clean-up writes no log line.
    EXPECT_EQ(log.lines(), (QStringList{"device users: FakeSource = 1", "device users: FakeSource = 2"}));
}

TEST(DataSourceUsers, RepeatedUseKeepsOneUserAndSetsEnabledEveryTime)
{
    DataSourceUsers users;
    FakeSource stats;
    Card card;
    LogCapture log;
    users.use(&stats, &card, true);
    users.use(&stats, &card, true);
    EXPECT_EQ(users.userCount(&stats), 1);
    EXPECT_TRUE(stats.enabled());
    EXPECT_EQ(stats.writes, 2);
    EXPECT_EQ(log.lines(), (QStringList{"device users: FakeSource = 1", "device users: FakeSource = 1"}));
    // One destroyed connection, whatever the number of calls or sources.
    FakeSource radar;
    users.use(&radar, &card, true);
    users.use(&stats, &card, false);
    users.use(&stats, &card, true);
    EXPECT_EQ(card.destroyedReceivers(), 1);
    users.use(&stats, &card, false);
    users.use(&stats, &card, false); // not a user: stays off
    EXPECT_FALSE(stats.enabled());
    EXPECT_EQ(users.userCount(&stats), 0);
}

TEST(DataSourceUsers, DestroyedUserLeavesEverySource)
{
    DataSourceUsers users;
    FakeSource keys;
    FakeSource mic;
    Card other;
    {
        Card card;
        users.use(&keys, &card, true);
        users.use(&mic, &card, true);
        users.use(&mic, &other, true);
    }
    EXPECT_FALSE(keys.enabled());
    EXPECT_TRUE(mic.enabled());
}

TEST(DataSourceUsers, NullArgumentsDoNothing)
{
    DataSourceUsers users;
    FakeSource stats;
    Card card;
    LogCapture log;
    users.use(nullptr, &card, true);
    users.use(&stats, nullptr, true);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(stats.writes, 0);
}

TEST(DataSourceUsers, SourceWithoutEnabledGetsADynamicProperty)
{
    DataSourceUsers users;
    QObject plain;
    Card card;
    users.use(&plain, &card, true);
    EXPECT_TRUE(plain.property("enabled").toBool());
}

TEST(DataSourceUsers, SourceGoneBeforeItsUser)
{
    DataSourceUsers users;
    FakeSource pad;
    auto card = std::make_unique<Card>();
    QObject* gone = nullptr;
    {
        FakeSource shortLived;
        gone = &shortLived;
        users.use(&shortLived, card.get(), true);
        users.use(&pad, card.get(), true);
        EXPECT_EQ(users.userCount(gone), 1);
    }
    // The gone source's entry went with it, so the clean-up below has only
    // the sources that still exist to switch off.
    EXPECT_EQ(users.userCount(gone), 0);
    EXPECT_EQ(users.userCount(&pad), 1);
    int const writes = pad.writes;
    card.reset();
    EXPECT_FALSE(pad.enabled());
    EXPECT_EQ(pad.writes, writes + 1);
    EXPECT_EQ(users.userCount(&pad), 0);
}

TEST(DataSourceUsers, ChatStartsWithItsFirstUserAndStopsWithItsLast)
{
    DataSourceUsers users;
    int starts = 0;
    int stops = 0;
    Card stray;
    users.useChat(&stray, true); // no chat: nothing
    EXPECT_EQ(users.chatUserCount(), 0);

    users.setChat([&] { ++starts; }, [&] { ++stops; });
    LogCapture log;
    auto a = std::make_unique<Card>();
    auto b = std::make_unique<Card>();
    users.useChat(a.get(), true);
    users.useChat(b.get(), true);
    users.useChat(b.get(), true);   // unchanged count: no line
    users.useChat(&stray, false);   // never a user: nothing
    users.useChat(nullptr, true);   // nothing
    users.useChat(a.get(), false);
    users.useChat(b.get(), false);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(log.lines(), (QStringList{"chat users: 1", "chat users: 2", "chat users: 1", "chat users: 0"}));

    // Coming and going many times leaves one destroyed connection.
    for (int i = 0; i < 20; ++i) {
        users.useChat(a.get(), true);
        users.useChat(a.get(), false);
    }
    EXPECT_EQ(a->destroyedReceivers(), 1);

    // The last user destroyed stops the chat without a log line.
    users.useChat(a.get(), true);
    log.clear();
    a.reset();
    EXPECT_EQ(stops, 22);
    EXPECT_EQ(users.chatUserCount(), 0);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(DataSourceUsers, ControllerUseGoesToTheSource)
{
    clearSettings();
    AppController controller(nullptr);
    FakeSource gamepad;
    Card card;
    controller.use(&gamepad, &card, true);
    EXPECT_TRUE(gamepad.enabled());
    controller.use(&gamepad, &card, false);
    EXPECT_FALSE(gamepad.enabled());
    // The live chat's users: the first starts the reader, the last stops it.
    LogCapture log;
    controller.useChat(&card, true);
    EXPECT_TRUE(controller.liveChatReader()->running());
    controller.useChat(&card, false);
    EXPECT_FALSE(controller.liveChatReader()->running());
    EXPECT_EQ(log.linesWith(QStringLiteral("chat users:")), QStringList({"chat users: 1", "chat users: 0"}));
}

// The statistics sample once a second while a card shows them.
TEST(DataSourceUsers, StatisticsSampleWhileTheyHaveAUser)
{
    clearSettings();
    AppController controller(nullptr);
    auto* stats = qobject_cast<SystemStats*>(controller.stats());
    ASSERT_NE(stats, nullptr);
    EXPECT_FALSE(stats->enabled());
    QSignalSpy samples(stats, &SystemStats::updated);
    Card card;
    LogCapture log;
    controller.use(stats, &card, true);
    EXPECT_TRUE(log.contains(QStringLiteral("device users: SystemStats = 1")));
    EXPECT_TRUE(stats->enabled());
    EXPECT_EQ(samples.count(), 1);
    EXPECT_TRUE(samples.wait(3000));
    EXPECT_GT(stats->memTotal(), 0.0);
    controller.use(stats, &card, false);
    EXPECT_FALSE(stats->enabled());
    int const seen = samples.count();
    EXPECT_FALSE(samples.wait(1500));
    EXPECT_EQ(samples.count(), seen);
}

#include "test_datasource_users.moc"
