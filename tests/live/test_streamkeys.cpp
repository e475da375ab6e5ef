// Stream keys in the test desktop's keyring, read back with secret-tool as
// another program would: saving trimmed keys, the size limit, blank keys,
// clearing, showing, refused removals, the freeze while live, profiles, and
// that no key ever reaches the settings file, the log or standard error.
#include "live_fixture.h"

#include "live/dasminlive_inspector.h"

#include "accounts/dasminsecrets.h"
#include "accounts/dasminsecrets_inspector.h"
#include "credential_store_double.h"
#include "log_capture.h"
#include "secret_tool.h"
#include "stderr_capture.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

using korvel::test::CredentialStoreDouble;
using korvel::test::LogCapture;
using korvel::test::lookupTarget;
using korvel::test::makeGoLive;
using korvel::test::setStoredDestinations;
using korvel::test::StderrCapture;
using Row = DasminLiveDestinations::Row;

namespace {

const char kKey[] = "k3y";

class StreamKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        setStoredDestinations(QStringLiteral(R"([{"id":"yt-keys","platform":"youtube"},)"
                                             R"({"id":"tw-keys","platform":"twitch"}])"));
        live = makeGoLive();
        for (const char* id : {"yt-keys", "tw-keys"})
            DasminSecrets::remove(live->target(QString::fromLatin1(id)));
        live->load();
    }
    void TearDown() override
    {
        QByteArray const err = stderrCapture.take();
        for (const QByteArray& key : usedKeys) {
            EXPECT_FALSE(err.contains(key)) << "a key on standard error";
            for (const QString& line : log.lines())
                EXPECT_FALSE(line.toUtf8().contains(key)) << line.toStdString();
            QSettings().sync();
            QFile settings(QSettings().fileName());
            ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << settings.fileName().toStdString();
            EXPECT_FALSE(settings.readAll().contains(key)) << "a key in the settings file";
        }
        for (const char* id : {"yt-keys", "tw-keys"})
            DasminSecrets::remove(live->target(QString::fromLatin1(id)));
        live.reset();
        korvel::test::clearStoredDestinations();
    }
    const Row& row(const char* id) { return *live->destinations()->find(QString::fromLatin1(id)); }

    LogCapture log;
    StderrCapture stderrCapture;
    std::unique_ptr<DasminGoLive> live;
    QList<QByteArray> usedKeys {kKey};
};

} // namespace

TEST_F(StreamKeys, SavedTrimmedAndShown)
{
    live->destinations()->update("yt-keys", [](Row& r) {
        r.status = 4;
        r.statusText = "Timed out connecting to a.rtmps.youtube.com:443.";
    });
    live->setLastError("Couldn't remove the stream key: CredDeleteW failed (0x00000005)");
    QSignalSpy rowChanged(live->destinations(), &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(live->setStreamKey("yt-keys", QStringLiteral(" k3y ")));
    EXPECT_EQ(lookupTarget(live->target("yt-keys")).output, QByteArray(kKey));
    EXPECT_EQ(live->revealStreamKey("yt-keys"), "k3y");
    EXPECT_TRUE(row("yt-keys").keySaved);
    EXPECT_EQ(row("yt-keys").status, 0);
    EXPECT_EQ(row("yt-keys").statusText, QString());
    EXPECT_EQ(live->lastError(), QString());
    EXPECT_EQ(rowChanged.count(), 1);
    EXPECT_FALSE(row("tw-keys").keySaved);
    EXPECT_EQ(live->revealStreamKey("tw-keys"), QString());
    EXPECT_TRUE(live->secureStoreAvailable());
    EXPECT_TRUE(live->property("secureStoreAvailable").toBool());
}

TEST_F(StreamKeys, TooLongIsRefused)
{
    ASSERT_TRUE(live->setStreamKey("yt-keys", QString::fromLatin1(kKey)));
    QString const longKey = QString(2559, QLatin1Char('k')) + QChar(0xe9);  // 2561 UTF-8 bytes
    usedKeys << longKey.toUtf8();
    QSignalSpy errorChanged(live.get(), &DasminGoLive::lastErrorChanged);
    EXPECT_FALSE(live->setStreamKey("yt-keys", longKey));
    EXPECT_EQ(live->lastError(), "Couldn't save the stream key: secret too long (2561 bytes, max 2560)");
    EXPECT_EQ(errorChanged.count(), 1);
    EXPECT_TRUE(row("yt-keys").keySaved);
    EXPECT_EQ(lookupTarget(live->target("yt-keys")).output, QByteArray(kKey));
    // Unchanged the other way round too.
    EXPECT_FALSE(live->setStreamKey("tw-keys", longKey));
    EXPECT_FALSE(row("tw-keys").keySaved);
}

TEST_F(StreamKeys, BlankKeyRemovesTheStoredOne)
{
    ASSERT_TRUE(live->setStreamKey("yt-keys", QString::fromLatin1(kKey)));
    EXPECT_TRUE(live->setStreamKey("yt-keys", QStringLiteral("   ")));
    EXPECT_NE(lookupTarget(live->target("yt-keys")).exitCode, 0);
    EXPECT_FALSE(DasminSecrets::exists(live->target("yt-keys")));
    EXPECT_FALSE(row("yt-keys").keySaved);
}

TEST_F(StreamKeys, ClearingKeepsAnEarlierError)
{
    live->clearStreamKey("yt-keys");
    EXPECT_FALSE(row("yt-keys").keySaved);
    ASSERT_TRUE(live->setStreamKey("yt-keys", QString::fromLatin1(kKey)));
    live->setLastError("earlier");
    live->clearStreamKey("yt-keys");
    EXPECT_FALSE(row("yt-keys").keySaved);
    EXPECT_FALSE(DasminSecrets::exists(live->target("yt-keys")));
    EXPECT_EQ(live->lastError(), "earlier");
}

TEST_F(StreamKeys, RefusedRemoval)
{
    ASSERT_TRUE(live->setStreamKey("yt-keys", QString::fromLatin1(kKey)));
    auto state = std::make_shared<CredentialStoreDouble::State>();
    state->secrets[live->target("yt-keys").toStdString()] = kKey;
    state->refuseRemove = CredentialStoreDouble::Failure {"CredDeleteW", 5, "Access is denied."};
    {
        DasminSecretsInspector seam(std::make_unique<CredentialStoreDouble>(state));
        live->clearStreamKey("yt-keys");
        EXPECT_TRUE(row("yt-keys").keySaved);
        EXPECT_EQ(live->lastError(), "Couldn't remove the stream key: CredDeleteW failed (0x00000005): Access is denied.");
        live->setLastError(QString());
        live->removeDestination("yt-keys");
        EXPECT_EQ(live->destinations()->find("yt-keys"), nullptr);
        EXPECT_EQ(live->lastError(), "Couldn't remove the stream key: CredDeleteW failed (0x00000005): Access is denied.");
    }
    // The keyring's own key was never touched by the double.
    EXPECT_EQ(lookupTarget(live->target("yt-keys")).output, QByteArray(kKey));
}

TEST_F(StreamKeys, UnknownIdsAreIgnored)
{
    QSignalSpy errorChanged(live.get(), &DasminGoLive::lastErrorChanged);
    QSignalSpy rowChanged(live->destinations(), &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(live->setStreamKey("nope", QString::fromLatin1(kKey)));
    live->clearStreamKey("nope");
    EXPECT_EQ(live->revealStreamKey("nope"), QString());
    EXPECT_FALSE(DasminSecrets::exists(live->target("nope")));
    EXPECT_EQ(errorChanged.count(), 0);
    EXPECT_EQ(rowChanged.count(), 0);
}

TEST_F(StreamKeys, FrozenWhileLive)
{
    ASSERT_TRUE(live->setStreamKey("yt-keys", QString::fromLatin1(kKey)));
    DasminGoLiveInspector(*live).setLive(true);
    EXPECT_FALSE(live->setStreamKey("tw-keys", QStringLiteral("other")));
    EXPECT_FALSE(DasminSecrets::exists(live->target("tw-keys")));
    EXPECT_EQ(live->revealStreamKey("yt-keys"), QString());
    live->clearStreamKey("yt-keys");
    EXPECT_EQ(lookupTarget(live->target("yt-keys")).output, QByteArray(kKey));
    EXPECT_TRUE(row("yt-keys").keySaved);
    EXPECT_EQ(live->addDestination("youtube"), QString());
    live->removeDestination("yt-keys");
    EXPECT_NE(live->destinations()->find("yt-keys"), nullptr);
    DasminGoLiveInspector(*live).setLive(false);
    EXPECT_EQ(live->revealStreamKey("yt-keys"), "k3y");
}

TEST_F(StreamKeys, ANewGoLiveReadsTheStoreAndProfilesAreSeparate)
{
    ASSERT_TRUE(live->setStreamKey("yt-keys", QString::fromLatin1(kKey)));
    auto again = makeGoLive();
    EXPECT_TRUE(again->destinations()->find("yt-keys")->keySaved);
    EXPECT_FALSE(again->destinations()->find("tw-keys")->keySaved);

    QCoreApplication::setApplicationName("KORVEL-Test");
    setStoredDestinations(QStringLiteral(R"([{"id":"yt-keys","platform":"youtube"}])"));
    {
        auto profile = makeGoLive();
        EXPECT_EQ(profile->target("yt-keys"), "KORVEL/live/Test/yt-keys");
        DasminSecrets::remove(profile->target("yt-keys"));
        profile->load();
        EXPECT_FALSE(profile->destinations()->find("yt-keys")->keySaved);
        EXPECT_EQ(profile->revealStreamKey("yt-keys"), QString());
        EXPECT_TRUE(profile->setStreamKey("yt-keys", QStringLiteral("profile-key")));
        usedKeys << "profile-key";
        EXPECT_EQ(lookupTarget("KORVEL/live/Test/yt-keys").output, QByteArray("profile-key"));
        DasminSecrets::remove(profile->target("yt-keys"));
        korvel::test::clearStoredDestinations();
    }
    QCoreApplication::setApplicationName("KORVEL");
    EXPECT_EQ(live->revealStreamKey("yt-keys"), "k3y");
}
