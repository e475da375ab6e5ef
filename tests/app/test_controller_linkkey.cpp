// The controller's Link host key: saving the user's own key to the
// credential store with its checks, removing it, and the source the About
// page shows, on the test desktop's keyring. No key text reaches the log.
#include "app/appcontroller.h"

#include "accounts/dasminsecrets.h"
#include "accounts/dasminsecrets_inspector.h"
#include "credential_store_double.h"
#include "link/linkkey.h"
#include "recording_window_system.h"
#include "support.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

QString const kTarget = QStringLiteral("KORVEL/link/host-key");

class ControllerLinkKey : public testing::Test {
protected:
    void SetUp() override
    {
        clearSettings();
        qunsetenv("KORVEL_SECRET_FILE");
        qunsetenv("DASMIN_LINK_USE_BETA");
        qunsetenv("DASMIN_LINK_HOST_KEY");
        DasminSecrets::remove(kTarget);
        controller = std::make_unique<AppController>(
            std::make_unique<RecordingWindowSystem>(std::make_shared<WindowSystemState>()));
    }
    void TearDown() override
    {
        controller.reset();
        for (QString const& line : log.lines()) {
            for (QString const& key : used)
                EXPECT_FALSE(line.contains(key)) << "key in the log: " << line.toStdString();
        }
        DasminSecrets::remove(kTarget);
        clearSettings();
    }
    // Keys long enough to be told apart from the log's own words.
    QString use(QString key)
    {
        if (key.trimmed().size() >= 8)
            used << key.trimmed();
        return key;
    }
    static QString stored()
    {
        QString secret;
        return DasminSecrets::read(kTarget, &secret) == DasminSecrets::Ok ? secret : QStringLiteral("<none>");
    }

    LogCapture log;
    std::unique_ptr<AppController> controller;
    QStringList used;
};

TEST_F(ControllerLinkKey, SaveChecksInOrderAndStoresTheTrimmedKey)
{
    QString const lengthMessage = QStringLiteral("That doesn't look like a Link key (16–256 characters).");
    struct Case {
        char const* name;
        QString key;
        QString message; // empty: stored
        QString kept;    // what the store then holds
    };
    std::vector<Case> const cases {
        {"empty", "", "Paste the key first.", "<none>"},
        {"spaces only", "   \t ", "Paste the key first.", "<none>"},
        {"a space inside", "abcdefghij klmnopqrs", "The key can't contain spaces.", "<none>"},
        {"a space inside a short one", "ab cd", "The key can't contain spaces.", "<none>"},
        {"15 characters", QString(15, 'k'), lengthMessage, "<none>"},
        {"257 characters", QString(257, 'k'), lengthMessage, "<none>"},
        {"16 characters", QString(16, 'x'), "", QString(16, 'x')},
        {"256 characters", QString(256, 'y'), "", QString(256, 'y')},
        {"trimmed, with a pasted newline", "  pasted-key-with-a-newline-0123\n", "",
         "pasted-key-with-a-newline-0123"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DasminSecrets::remove(kTarget);
        QSignalSpy changed(controller.get(), &AppController::linkKeyChanged);
        log.clear();
        EXPECT_EQ(controller->saveLinkKey(use(c.key)), c.message);
        EXPECT_EQ(stored(), c.kept);
        EXPECT_EQ(changed.count(), c.message.isEmpty() ? 1 : 0);
        if (c.message.isEmpty()) {
            EXPECT_EQ(log.linesWith(QStringLiteral("link key:")),
                      QStringList {QStringLiteral("link key: saved to the keyring (length %1)").arg(c.kept.size())});
            EXPECT_EQ(controller->linkKeySource(), "Credential Manager (KORVEL)");
        } else {
            EXPECT_TRUE(log.linesWith(QStringLiteral("link key:")).isEmpty());
        }
    }
}

TEST_F(ControllerLinkKey, AStoreThatRefusesKeepsNothingAndSaysSo)
{
    auto state = std::make_shared<korvel::test::CredentialStoreDouble::State>();
    state->refuseWrite = korvel::platform::CredentialFailure {"store_item", 5, "The collection is locked."};
    DasminSecretsInspector seam(std::make_unique<korvel::test::CredentialStoreDouble>(state));
    QSignalSpy changed(controller.get(), &AppController::linkKeyChanged);
    EXPECT_EQ(controller->saveLinkKey(use(QStringLiteral("refused-key-0123456789"))),
              "Couldn't save it to the keyring.");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(state->secrets.empty());
    QStringList const lines = log.linesWith(QStringLiteral("link key:"));
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.at(0).startsWith("link key: couldn't save to the keyring: store_item failed"))
        << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(0).contains("The collection is locked.")) << lines.at(0).toStdString();
}

TEST_F(ControllerLinkKey, RemoveFallsBackToTheNextSource)
{
    // Nothing of the user's: the built-in key.
    EXPECT_EQ(controller->linkKeySource(), "beta (built in)");
    QSignalSpy changed(controller.get(), &AppController::linkKeyChanged);
    EXPECT_TRUE(controller->removeLinkKey());
    EXPECT_EQ(log.linesWith(QStringLiteral("link key:")),
              QStringList {QStringLiteral("link key: removed from the keyring (ok)")});
    EXPECT_EQ(changed.count(), 1);

    ASSERT_EQ(controller->saveLinkKey(use(QStringLiteral("users-own-key-000111"))), QString());
    EXPECT_EQ(controller->linkKeySource(), "Credential Manager (KORVEL)");
    // A key from the environment comes first.
    qputenv("DASMIN_LINK_HOST_KEY", use(QStringLiteral("environment-key-2222")).toUtf8());
    EXPECT_EQ(controller->linkKeySource(), "env");
    qunsetenv("DASMIN_LINK_HOST_KEY");

    EXPECT_TRUE(controller->removeLinkKey());
    EXPECT_EQ(stored(), "<none>");
    EXPECT_EQ(controller->linkKeySource(), "beta (built in)");
    EXPECT_EQ(changed.count(), 3);

    // The built-in key emptied and nothing stored: no key on this PC.
    QSettings().setValue(QLatin1String(linkkey::kBetaKeySetting), QString());
    EXPECT_EQ(controller->linkKeySource(), QString());

    // A store that cannot remove says so.
    auto state = std::make_shared<korvel::test::CredentialStoreDouble::State>();
    state->refuseRemove = korvel::platform::CredentialFailure {"clear", 5, "denied"};
    DasminSecretsInspector seam(std::make_unique<korvel::test::CredentialStoreDouble>(state));
    log.clear();
    EXPECT_FALSE(controller->removeLinkKey());
    EXPECT_EQ(log.linesWith(QStringLiteral("link key:")),
              QStringList {QStringLiteral("link key: removed from the keyring (not there)")});
}

} // namespace
