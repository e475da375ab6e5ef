// The secrets on the test desktop's keyring (the Secret Service): empty
// targets, the size limit in UTF-8 bytes, texts that must come back exactly,
// missing credentials, the target names, and a store double that refuses.
#include "accounts/dasminsecrets.h"
#include "accounts/dasminsecrets_inspector.h"

#include "credential_store_double.h"
#include "secret_tool.h"

#include <QString>

#include <gtest/gtest.h>

using korvel::test::CredentialStoreDouble;

namespace {

class Secrets : public ::testing::Test {
protected:
    QString target(char const* name) const { return QStringLiteral("KORVEL/test-secrets/") + QLatin1String(name); }
    void TearDown() override
    {
        for (char const* name : {"limit", "text", "zero", "missing", "empty", "kept"})
            DasminSecrets::remove(target(name));
    }
};

} // namespace

TEST_F(Secrets, EmptyTargetFailsWithoutAskingTheStore)
{
    auto state = std::make_shared<CredentialStoreDouble::State>();
    DasminSecretsInspector seam(std::make_unique<CredentialStoreDouble>(state));
    QString error;
    EXPECT_EQ(DasminSecrets::read(QString(), nullptr, &error), DasminSecrets::Failed);
    EXPECT_EQ(error, QStringLiteral("empty target"));
    error.clear();
    EXPECT_EQ(DasminSecrets::write(QString(), QStringLiteral("s"), &error), DasminSecrets::Failed);
    EXPECT_EQ(error, QStringLiteral("empty target"));
    error.clear();
    EXPECT_EQ(DasminSecrets::remove(QString(), &error), DasminSecrets::Failed);
    EXPECT_EQ(error, QStringLiteral("empty target"));
    EXPECT_FALSE(DasminSecrets::exists(QString()));
    EXPECT_EQ(state->calls, 0);
    // No error pointer: the result alone.
    EXPECT_EQ(DasminSecrets::write(QString(), QStringLiteral("s")), DasminSecrets::Failed);
}

TEST_F(Secrets, EmptySecretToATargetWithoutOneIsOk)
{
    ASSERT_FALSE(DasminSecrets::exists(target("empty")));
    QString error = QStringLiteral("before");
    EXPECT_EQ(DasminSecrets::write(target("empty"), QString(), &error), DasminSecrets::Ok);
    EXPECT_EQ(error, QStringLiteral("before"));
    // An empty secret removes a stored one.
    ASSERT_EQ(DasminSecrets::write(target("empty"), QStringLiteral("token")), DasminSecrets::Ok);
    ASSERT_TRUE(DasminSecrets::exists(target("empty")));
    EXPECT_EQ(DasminSecrets::write(target("empty"), QString()), DasminSecrets::Ok);
    EXPECT_FALSE(DasminSecrets::exists(target("empty")));
}

TEST_F(Secrets, LimitCountsUtf8Bytes)
{
    QString const most(2560, QLatin1Char('k'));
    QString error;
    ASSERT_EQ(DasminSecrets::write(target("limit"), most, &error), DasminSecrets::Ok) << error.toStdString();
    QString back;
    ASSERT_EQ(DasminSecrets::read(target("limit"), &back, &error), DasminSecrets::Ok);
    EXPECT_EQ(back, most);

    EXPECT_EQ(DasminSecrets::write(target("limit"), most + QLatin1Char('k'), &error), DasminSecrets::Failed);
    EXPECT_EQ(error, QStringLiteral("secret too long (2561 bytes, max 2560)"));
    // 1000 characters of three bytes each.
    EXPECT_EQ(DasminSecrets::write(target("limit"), QString(1000, QChar(0x20ac)), &error), DasminSecrets::Failed);
    EXPECT_EQ(error, QStringLiteral("secret too long (3000 bytes, max 2560)"));
    // The refused writes left the stored secret alone.
    ASSERT_EQ(DasminSecrets::read(target("limit"), &back), DasminSecrets::Ok);
    EXPECT_EQ(back, most);
}

TEST_F(Secrets, TextsComeBackExactlyAndOtherProgramsReadTheBytes)
{
    struct Case {
        char const* name;
        QString secret;
    } const cases[] = {
        {"text", QStringLiteral("Zo\u00eb \U0001F3AE")},
        {"zero", QString::fromUtf8("a\0b", 3)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        ASSERT_EQ(DasminSecrets::write(target(c.name), c.secret, &error), DasminSecrets::Ok) << error.toStdString();
        QString back;
        ASSERT_EQ(DasminSecrets::read(target(c.name), &back, &error), DasminSecrets::Ok);
        EXPECT_EQ(back, c.secret);
        EXPECT_EQ(back.size(), c.secret.size());
        korvel::test::SecretToolResult const seen = korvel::test::lookupTarget(target(c.name));
        EXPECT_EQ(seen.exitCode, 0);
        EXPECT_EQ(seen.output, c.secret.toUtf8());
    }
    // The item is labelled with its target and carries the user and our
    // schema.
    korvel::test::SecretToolResult const found =
        korvel::test::secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("target"),
                                  target("text"), QStringLiteral("user"), QStringLiteral("KORVEL")});
    QString const listing = QString::fromUtf8(found.output);
    EXPECT_TRUE(listing.contains(QStringLiteral("label = ") + target("text"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("schema = Dasmin.KORVEL.Credential"))) << listing.toStdString();
}

TEST_F(Secrets, MissingCredential)
{
    QString secret = QStringLiteral("untouched");
    QString error = QStringLiteral("as it was");
    EXPECT_EQ(DasminSecrets::read(target("missing"), &secret, &error), DasminSecrets::NotFound);
    EXPECT_EQ(error, QStringLiteral("as it was"));
    EXPECT_EQ(DasminSecrets::read(target("missing")), DasminSecrets::NotFound);
    EXPECT_FALSE(DasminSecrets::exists(target("missing")));
    EXPECT_EQ(DasminSecrets::remove(target("missing"), &error), DasminSecrets::Ok);
    EXPECT_EQ(error, QStringLiteral("as it was"));
}

TEST_F(Secrets, ReadWithoutSecretPointerOnlyLooksUp)
{
    ASSERT_EQ(DasminSecrets::write(target("kept"), QStringLiteral("v")), DasminSecrets::Ok);
    EXPECT_EQ(DasminSecrets::read(target("kept")), DasminSecrets::Ok);
    EXPECT_TRUE(DasminSecrets::exists(target("kept")));
    EXPECT_EQ(DasminSecrets::remove(target("kept")), DasminSecrets::Ok);
    EXPECT_FALSE(DasminSecrets::exists(target("kept")));
}

TEST(SecretTargets, LiveTargetMakesEachPartSafe)
{
    struct Case {
        QString id;
        QString profile;
        char const* target;
    } const cases[] = {
        {QStringLiteral("yt-1"), QString(), "KORVEL/live/yt-1"},
        {QStringLiteral("yt-1"), QStringLiteral("Work PC"), "KORVEL/live/Work_PC/yt-1"},
        {QString(), QString(), "KORVEL/live/_"},
        {QStringLiteral("a/b:c"), QString(), "KORVEL/live/a_b_c"},
        {QStringLiteral("\u00e9"), QString(), "KORVEL/live/_"},
        {QStringLiteral("x.y-z_1"), QString(), "KORVEL/live/x.y-z_1"},
        // Each half of a surrogate pair becomes one underscore.
        {QStringLiteral("\U0001F3AE"), QStringLiteral("p/q"), "KORVEL/live/p_q/__"},
        {QStringLiteral("chat-youtube-api"), QStringLiteral("Work_PC"), "KORVEL/live/Work_PC/chat-youtube-api"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(DasminSecrets::liveTarget(c.id, c.profile), QString::fromUtf8(c.target)) << c.target;
}

TEST(SecretsDouble, RefusedWriteKeepsTheEarlierSecret)
{
    auto state = std::make_shared<CredentialStoreDouble::State>();
    DasminSecretsInspector seam(std::make_unique<CredentialStoreDouble>(state));
    QString const target = QStringLiteral("KORVEL/live/yt-1");
    ASSERT_EQ(DasminSecrets::write(target, QStringLiteral("first")), DasminSecrets::Ok);
    state->refuseWrite = korvel::platform::CredentialFailure {"CredWriteW", 5, "Access is denied."};
    QString error;
    EXPECT_EQ(DasminSecrets::write(target, QStringLiteral("second"), &error), DasminSecrets::Failed);
    EXPECT_EQ(error, QStringLiteral("CredWriteW failed (0x00000005): Access is denied."));
    QString back;
    ASSERT_EQ(DasminSecrets::read(target, &back), DasminSecrets::Ok);
    EXPECT_EQ(back, QStringLiteral("first"));

    state->refuseRemove = korvel::platform::CredentialFailure {"CredDeleteW", 1223, ""};
    EXPECT_EQ(DasminSecrets::remove(target, &error), DasminSecrets::Failed);
    EXPECT_EQ(error, QStringLiteral("CredDeleteW failed (0x000004c7)"));
    state->refuseRead = korvel::platform::CredentialFailure {"CredReadW", 87, "The parameter is incorrect."};
    EXPECT_EQ(DasminSecrets::read(target, &back, &error), DasminSecrets::Failed);
    EXPECT_EQ(error, QStringLiteral("CredReadW failed (0x00000057): The parameter is incorrect."));
    // exists answers false for a store that cannot be read.
    state->secrets.clear();
    EXPECT_FALSE(DasminSecrets::exists(target));
    state->available = false;
    EXPECT_FALSE(DasminSecrets::isAvailable());
}

TEST(SecretsDouble, TheSystemStoreIsBackWhenTheInspectorGoes)
{
    DasminSecretsInspector system;
    korvel::platform::CredentialStore* const before = &system.store();
    {
        DasminSecretsInspector seam(
            std::make_unique<CredentialStoreDouble>(std::make_shared<CredentialStoreDouble::State>()));
        EXPECT_NE(&system.store(), before);
    }
    EXPECT_EQ(&system.store(), before);
    // The desktop's keyring answers.
    EXPECT_TRUE(DasminSecrets::isAvailable());
}
