// The connected accounts' channel list: loading the settings value as it is
// stored (odd elements included), the expired rule against the desktop's
// keyring, the exact stored form, lookups, target names per profile and the
// text cleaners.
#include "accounts/accounts.h"
#include "accounts/accounts_inspector.h"
#include "accounts/dasminsecrets.h"

#include "log_capture.h"
#include "secret_tool.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QString const kKey = QStringLiteral("accounts/youtube");

// Renames the application (the profile) while it exists.
class ApplicationName {
public:
    explicit ApplicationName(QString const& name) : m_previous(QCoreApplication::applicationName())
    {
        QCoreApplication::setApplicationName(name);
    }
    ~ApplicationName() { QCoreApplication::setApplicationName(m_previous); }

private:
    QString m_previous;
};

class Accounts : public ::testing::Test {
protected:
    void SetUp() override { QSettings().remove(kKey); }
    void TearDown() override
    {
        QSettings().remove(kKey);
        for (char const* id : {"UC1", "UC2", "UC3", "UC9"}) {
            DasminSecrets::remove(QStringLiteral("KORVEL/youtube/") + QLatin1String(id));
            DasminSecrets::remove(QStringLiteral("KORVEL/youtube/Work_PC/") + QLatin1String(id));
        }
    }
    static void seed(QString const& json) { QSettings().setValue(kKey, json); }
    static void storeToken(ConnectedAccounts const& accounts, QString const& id)
    {
        QString error;
        ASSERT_EQ(DasminSecrets::write(accounts.secretTarget(id), QStringLiteral("refresh-") + id, &error),
                  DasminSecrets::Ok)
            << error.toStdString();
    }
};

} // namespace

TEST_F(Accounts, NoStoredValue)
{
    korvel::test::LogCapture log;
    ConnectedAccounts accounts(nullptr, nullptr, [] { return QStringLiteral("Hollow Peak"); });
    EXPECT_TRUE(accounts.youtube().isEmpty());
    EXPECT_FALSE(accounts.youtubeConnected());
    EXPECT_EQ(accounts.primaryId(), QString());
    EXPECT_EQ(accounts.channelTitle(QStringLiteral("UC1")), QString());
    EXPECT_EQ(accounts.find(QString()), nullptr);
    EXPECT_EQ(log.lines(), QStringList {QStringLiteral("accounts: youtube not configured in this build \u00b7 0 channel(s)")});
    ConnectedAccountsInspector inside(accounts);
    EXPECT_EQ(inside.gameTitle(), QStringLiteral("Hollow Peak"));
    EXPECT_EQ(inside.goLive(), nullptr);
    EXPECT_EQ(inside.liveChat(), nullptr);
    EXPECT_FALSE(QSettings().contains(kKey));
}

TEST_F(Accounts, MalformedValuesGiveAnEmptyList)
{
    for (char const* stored : {"", "not json", "{\"id\":\"UC1\"}", "[1, \"UC1\", null]", "42"}) {
        seed(QString::fromUtf8(stored));
        ConnectedAccounts accounts(nullptr, nullptr, {});
        EXPECT_TRUE(accounts.youtube().isEmpty()) << stored;
        EXPECT_FALSE(accounts.youtubeConnected()) << stored;
    }
}

TEST_F(Accounts, LoadsTheStoredListAsItStands)
{
    QString const stored = QStringLiteral(
        "[{\"id\":\"\",\"title\":\"Empty id\"},{\"title\":\"No id\"},7,"
        "{\"avatar\":\"https://a/1.jpg\",\"client\":\"device\",\"expired\":false,\"handle\":\"@one\",\"id\":\"UC1\","
        "\"title\":\"One\"},"
        "{\"id\":\"UC2\",\"title\":\"Two\",\"expired\":false,\"handle\":5},"
        "{\"id\":\"UC3\",\"title\":\"Three\",\"expired\":true,\"client\":\"desktop\"}]");
    seed(stored);
    {
        // Refresh tokens for all three; UC2's is then deleted outside the
        // program.
        ConnectedAccounts names(nullptr, nullptr, {});
        for (char const* id : {"UC1", "UC2", "UC3"})
            storeToken(names, QLatin1String(id));
    }
    ASSERT_TRUE(korvel::test::clearTarget(QStringLiteral("KORVEL/youtube/UC2")));

    korvel::test::LogCapture log;
    ConnectedAccounts accounts(nullptr, nullptr, {});
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: youtube not configured in this build \u00b7 3 channel(s)")))
        << log.lines().join('\n').toStdString();
    QList<ConnectedAccounts::Channel> const& list = ConnectedAccountsInspector(accounts).channels();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].id, QStringLiteral("UC1"));
    EXPECT_EQ(list[0].title, QStringLiteral("One"));
    EXPECT_EQ(list[0].handle, QStringLiteral("@one"));
    EXPECT_EQ(list[0].avatar, QStringLiteral("https://a/1.jpg"));
    EXPECT_TRUE(list[0].device);
    EXPECT_FALSE(list[0].expired);
    // No "client": the desktop client; its token is gone: expired; a
    // handle that is no string reads as empty.
    EXPECT_EQ(list[1].id, QStringLiteral("UC2"));
    EXPECT_FALSE(list[1].device);
    EXPECT_TRUE(list[1].expired);
    EXPECT_EQ(list[1].handle, QString());
    // Stored as expired: stays so although its token is in the store.
    EXPECT_EQ(list[2].id, QStringLiteral("UC3"));
    EXPECT_TRUE(list[2].expired);
    for (ConnectedAccounts::Channel const& c : list) {
        EXPECT_TRUE(c.accessToken.isEmpty());
        EXPECT_EQ(c.accessExpiresMs, 0);
    }
    EXPECT_TRUE(accounts.youtubeConnected());
    EXPECT_EQ(accounts.primaryId(), QStringLiteral("UC1"));

    // The QML's maps: no client kind, no tokens.
    QVariantList const published = accounts.youtube();
    ASSERT_EQ(published.size(), 3);
    EXPECT_EQ(published[1].toMap(),
              (QVariantMap {{"id", "UC2"}, {"title", "Two"}, {"handle", ""}, {"avatar", ""}, {"expired", true}}));

    // Loading wrote nothing back (the dropped elements and the new expired
    // flag reach the settings with the next store()).
    EXPECT_EQ(QSettings().value(kKey).toString(), stored);

    accounts.store();
    EXPECT_EQ(QSettings().value(kKey).toString(),
              QStringLiteral("[{\"avatar\":\"https://a/1.jpg\",\"client\":\"device\",\"expired\":false,"
                             "\"handle\":\"@one\",\"id\":\"UC1\",\"title\":\"One\"},"
                             "{\"avatar\":\"\",\"client\":\"desktop\",\"expired\":true,\"handle\":\"\",\"id\":\"UC2\","
                             "\"title\":\"Two\"},"
                             "{\"avatar\":\"\",\"client\":\"desktop\",\"expired\":true,\"handle\":\"\",\"id\":\"UC3\","
                             "\"title\":\"Three\"}]"));
}

TEST_F(Accounts, LoadEmitsNothing)
{
    seed(QStringLiteral("[{\"id\":\"UC1\",\"title\":\"One\"}]"));
    ConnectedAccounts accounts(nullptr, nullptr, {});
    QSignalSpy changed(&accounts, &ConnectedAccounts::youtubeChanged);
    QSignalSpy problem(&accounts, &ConnectedAccounts::liveProblemChanged);
    QSignalSpy notices(&accounts, &ConnectedAccounts::notify);
    seed(QStringLiteral("[{\"id\":\"UC2\",\"title\":\"Two\"}]"));
    accounts.load();
    EXPECT_EQ(accounts.primaryId(), QStringLiteral("UC2"));
    EXPECT_EQ(changed.count() + problem.count() + notices.count(), 0);
}

TEST_F(Accounts, StoreThenLoadKeepsTheRecordsAndDropsTheTokens)
{
    seed(QStringLiteral("[{\"id\":\"UC1\",\"title\":\"One\",\"handle\":\"@one\",\"avatar\":\"a1\",\"client\":"
                        "\"device\"},{\"id\":\"UC2\",\"title\":\"Zo\u00eb \U0001F3AE\",\"expired\":true}]"));
    ConnectedAccounts accounts(nullptr, nullptr, {});
    storeToken(accounts, QStringLiteral("UC1"));
    accounts.load();
    ConnectedAccounts::Channel* one = accounts.find(QStringLiteral("UC1"));
    ASSERT_NE(one, nullptr);
    one->accessToken = QStringLiteral("ya29.access");
    one->accessExpiresMs = 1234;
    one->title = QStringLiteral("One renamed");
    QList<ConnectedAccounts::Channel> const before = ConnectedAccountsInspector(accounts).channels();
    accounts.store();
    EXPECT_FALSE(QSettings().value(kKey).toString().contains(QStringLiteral("ya29")));
    accounts.load();
    QList<ConnectedAccounts::Channel> const after = ConnectedAccountsInspector(accounts).channels();
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].title, before[i].title);
        EXPECT_EQ(after[i].handle, before[i].handle);
        EXPECT_EQ(after[i].avatar, before[i].avatar);
        EXPECT_EQ(after[i].expired, before[i].expired);
        EXPECT_EQ(after[i].device, before[i].device);
        EXPECT_TRUE(after[i].accessToken.isEmpty());
        EXPECT_EQ(after[i].accessExpiresMs, 0);
    }
}

TEST_F(Accounts, Lookups)
{
    seed(QStringLiteral("[{\"id\":\"UC1\",\"title\":\"One\"},{\"id\":\"UC2\",\"title\":\"Two\"}]"));
    ConnectedAccounts accounts(nullptr, nullptr, {});
    EXPECT_EQ(accounts.channelTitle(QStringLiteral("UC2")), QStringLiteral("Two"));
    EXPECT_EQ(accounts.channelTitle(QStringLiteral("UC7")), QStringLiteral("One"));
    EXPECT_EQ(accounts.find(QStringLiteral("uc1")), nullptr);
    EXPECT_EQ(accounts.find(QStringLiteral("UC1 ")), nullptr);
    ASSERT_NE(accounts.find(QStringLiteral("UC2")), nullptr);
    EXPECT_EQ(accounts.find(QStringLiteral("UC2"))->title, QStringLiteral("Two"));
    // Changes through find() change the list.
    accounts.find(QStringLiteral("UC2"))->title = QStringLiteral("Deux");
    EXPECT_EQ(accounts.youtube()[1].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Deux"));
}

TEST_F(Accounts, SecretTargetFollowsTheProfile)
{
    ConnectedAccounts accounts(nullptr, nullptr, {});
    struct Case {
        char const* application;
        char const* id;
        char const* target;
    } const cases[] = {
        {"KORVEL", "UC1", "KORVEL/youtube/UC1"},
        {"KORVEL-Work PC", "UC1", "KORVEL/youtube/Work_PC/UC1"},
        {"KORVEL-Work_PC", "a/b", "KORVEL/youtube/Work_PC/a_b"},
        // Compared case-sensitively: no profile.
        {"korvel-Work_PC", "UC1", "KORVEL/youtube/UC1"},
        {"KORVEL", "", "KORVEL/youtube/_"},
    };
    for (Case const& c : cases) {
        ApplicationName const name(QString::fromUtf8(c.application));
        EXPECT_EQ(accounts.secretTarget(QString::fromUtf8(c.id)), QString::fromUtf8(c.target)) << c.application;
    }
}

TEST_F(Accounts, ProfilesKeepTheirSecretsApart)
{
    ConnectedAccounts accounts(nullptr, nullptr, {});
    {
        ApplicationName const work(QStringLiteral("KORVEL-Work_PC"));
        ASSERT_EQ(DasminSecrets::write(accounts.secretTarget(QStringLiteral("UC9")), QStringLiteral("work")),
                  DasminSecrets::Ok);
    }
    EXPECT_EQ(DasminSecrets::read(accounts.secretTarget(QStringLiteral("UC9"))), DasminSecrets::NotFound);
    ASSERT_EQ(DasminSecrets::write(accounts.secretTarget(QStringLiteral("UC3")), QStringLiteral("home")),
              DasminSecrets::Ok);
    {
        ApplicationName const work(QStringLiteral("KORVEL-Work_PC"));
        EXPECT_EQ(DasminSecrets::read(accounts.secretTarget(QStringLiteral("UC3"))), DasminSecrets::NotFound);
        QString secret;
        ASSERT_EQ(DasminSecrets::read(accounts.secretTarget(QStringLiteral("UC9")), &secret), DasminSecrets::Ok);
        EXPECT_EQ(secret, QStringLiteral("work"));
    }
}

TEST(AccountsText, CleanText)
{
    QString const ninetyNine(99, QLatin1Char('t'));
    struct Case {
        QString text;
        int max;
        QString expected;
    } const cases[] = {
        // A cut inside a surrogate pair keeps the text before it.
        {ninetyNine + QStringLiteral("\U0001F3AE"), 100, ninetyNine},
        {ninetyNine + QStringLiteral("\U0001F3AE"), 101, ninetyNine + QStringLiteral("\U0001F3AE")},
        {QStringLiteral("<b>a</b>"), 100, QStringLiteral("ba/b")},
        {QStringLiteral("  <Hollow Peak>  "), 100, QStringLiteral("Hollow Peak")},
        // No second trim after the cut.
        {QStringLiteral("ab cd"), 3, QStringLiteral("ab ")},
        {QStringLiteral("abc"), 0, QString()},
        {QString(), 10, QString()},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ConnectedAccounts::cleanText(c.text, c.max), c.expected) << c.text.toStdString();
}

TEST(AccountsText, CleanPart)
{
    EXPECT_EQ(ConnectedAccounts::cleanPart(QString()), QStringLiteral("_"));
    EXPECT_EQ(ConnectedAccounts::cleanPart(QStringLiteral("Work PC")), QStringLiteral("Work_PC"));
    EXPECT_EQ(ConnectedAccounts::cleanPart(QStringLiteral("a/b:c")), QStringLiteral("a_b_c"));
    EXPECT_EQ(ConnectedAccounts::cleanPart(QStringLiteral("\u00e9")), QStringLiteral("_"));
    EXPECT_EQ(ConnectedAccounts::cleanPart(QStringLiteral("x.y-z_1")), QStringLiteral("x.y-z_1"));
    EXPECT_EQ(ConnectedAccounts::cleanPart(QStringLiteral("\U0001F3AE")), QStringLiteral("__"));
}

TEST(AccountsProblem, SetLiveProblemSignalsChangesOnly)
{
    ConnectedAccounts accounts(nullptr, nullptr, {});
    QSignalSpy problem(&accounts, &ConnectedAccounts::liveProblemChanged);
    accounts.setLiveProblem(QString());
    EXPECT_EQ(problem.count(), 0);
    accounts.setLiveProblem(QStringLiteral("quota"));
    accounts.setLiveProblem(QStringLiteral("quota"));
    EXPECT_EQ(problem.count(), 1);
    EXPECT_EQ(accounts.liveProblem(), QStringLiteral("quota"));
    accounts.setLiveProblem(QString());
    EXPECT_EQ(problem.count(), 2);
}
