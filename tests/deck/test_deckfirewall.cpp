// The firewall rule for phones at home: the rule evaluation over netsh's
// listings (the platform's fixtures and rules made here), and the checker
// object against the stand-in for netsh (KORVEL_TEST_NETSH naming
// korvel_fake_netsh), whose answers and exit codes the tests choose.
#include "deck/deckfirewall.h"
#include "platform/platform_texts.h"
#include "deck/deckfirewall_inspector.h"

#include "log_capture.h"
#include "wait.h"

#include "platform/linux/firewall_linux.h"
#include "platform/process_logic.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr char kExe[] = R"(C:\Program Files\KORVEL\korvel.exe)";
constexpr int kPort = 47290;

QString fixture(char const* name) { return korveltest::qTreePath(KORVEL_NETSH_FIXTURES "/") + QLatin1String(name); }
QString deckFixture(char const* name) { return korveltest::qTreePath(KORVEL_DECK_NETSH_FIXTURES "/") + QLatin1String(name); }

QString readFile(QString const& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    return QString::fromUtf8(f.readAll());
}

// One rule as netsh's verbose listing prints it; the fields not given are
// those of an enabled inbound TCP allow rule of this program for both ports
// on private networks.
struct RuleText {
    QString enabled = "Yes";
    QString direction = "In";
    QString profiles = "Private";
    QString protocol = "TCP";
    QString localport = "47290,47291";
    QString program = kExe;
    QString action = "Allow";

    QString text() const
    {
        return QStringLiteral("\r\nRule Name:                            Test rule\r\n"
                              "----------------------------------------------------------------------\r\n"
                              "Enabled:                              %1\r\nDirection:                            %2\r\n"
                              "Profiles:                             %3\r\nProtocol:                             %4\r\n"
                              "LocalPort:                            %5\r\nProgram:                              %6\r\n"
                              "Action:                               %7\r\n")
            .arg(enabled, direction, profiles, protocol, localport, program, action);
    }
};

QString profileOn() { return readFile(fixture("profile_private_on.txt")); }

} // namespace

TEST(DeckFirewallRules, WhichRulesLetPhonesInOnBothPorts)
{
    RuleText const allow;
    auto changed = [](auto&& edit) {
        RuleText r;
        edit(r);
        return r.text();
    };
    struct Case {
        char const* name;
        QString rules;
        QString profile;
        int status;
        char const* reason;
    } const cases[] = {
        {"the listing of a real system", readFile(fixture("rules_mixed.txt")), profileOn(), 0, "allow_rule"},
        {"firewall off beats a block rule",
         changed([](RuleText& r) { r.action = "Block"; }), readFile(fixture("profile_private_off.txt")), 0,
         "firewall_off"},
        {"no rules", readFile(fixture("rules_none.txt")), profileOn(), 2, "unreadable"},
        {"a German listing", readFile(fixture("rules_german.txt")), readFile(fixture("profile_german.txt")), 2,
         "unreadable"},
        {"nothing from netsh", QString(), QString(), 2, "unreadable"},
        {"a range of both ports", changed([](RuleText& r) { r.localport = "47290-47291"; }), profileOn(), 0,
         "allow_rule"},
        {"the Deck port alone", changed([](RuleText& r) { r.localport = "47290"; }), profileOn(), 1, "no_rule"},
        {"an Any block of the gallery port",
         allow.text() + changed([](RuleText& r) {
             r.program = "Any";
             r.localport = "47291";
             r.action = "Block";
         }),
         profileOn(), 1, "block_rule"},
        {"another program", changed([](RuleText& r) { r.program = R"(C:\Games\other.exe)"; }), profileOn(), 1,
         "no_rule"},
        {"letter case and dot parts",
         changed([](RuleText& r) { r.program = R"(  c:\program files\KORVEL\.\bin\..\\KORVEL.EXE )"; }),
         profileOn(), 0, "allow_rule"},
        {"any program", changed([](RuleText& r) { r.program = "any"; }), profileOn(), 0, "allow_rule"},
        {"no program", changed([](RuleText& r) { r.program = QString(); }), profileOn(), 0, "allow_rule"},
        {"domain and public only", changed([](RuleText& r) { r.profiles = "Domain,Public"; }), profileOn(), 1,
         "no_rule"},
        {"all profiles", changed([](RuleText& r) { r.profiles = "Domain,Private,Public"; }), profileOn(), 0,
         "allow_rule"},
        {"any profile", changed([](RuleText& r) { r.profiles = " Any "; }), profileOn(), 0, "allow_rule"},
        {"UDP", changed([](RuleText& r) { r.protocol = "UDP"; }), profileOn(), 1, "no_rule"},
        {"any protocol", changed([](RuleText& r) { r.protocol = "Any"; }), profileOn(), 0, "allow_rule"},
        {"disabled", changed([](RuleText& r) { r.enabled = "No"; }), profileOn(), 1, "no_rule"},
        {"outbound", changed([](RuleText& r) { r.direction = "Out"; }), profileOn(), 1, "no_rule"},
        {"an unknown action", changed([](RuleText& r) { r.action = "Bypass"; }), profileOn(), 1, "no_rule"},
        {"a disabled block rule is no block",
         allow.text() + changed([](RuleText& r) {
             r.enabled = "no";
             r.action = "Block";
         }),
         profileOn(), 0, "allow_rule"},
        {"profile state missing: the rules decide", allow.text(), QStringLiteral("Ok.\r\n"), 0, "allow_rule"},
    };
    for (Case const& c : cases) {
        fw::Result const r = fw::evaluate(c.rules, c.profile, QString::fromLatin1(kExe), kPort);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
    }
}

TEST(DeckFirewallRules, TheWrappersAreThePlatformsParsers)
{
    QList<fw::Rule> const rules = fw::parseNetshRules(readFile(fixture("rules_mixed.txt")));
    ASSERT_FALSE(rules.isEmpty());
    EXPECT_EQ(rules.first().name, "KORVEL Deck");
    EXPECT_EQ(rules.first().localport, "47290,47291");
    EXPECT_EQ(rules.first().program, kExe);
    EXPECT_EQ(rules.first().action, "Allow");
    EXPECT_TRUE(fw::parseNetshRules(readFile(fixture("rules_german.txt"))).isEmpty());
    EXPECT_TRUE(fw::portCovered(" any ", 5));
    EXPECT_TRUE(fw::portCovered("80, 100-200", 150));
    EXPECT_FALSE(fw::portCovered("80, 100-200", 99));
    EXPECT_FALSE(fw::portCovered("100-", 100));
    bool on = true;
    EXPECT_TRUE(fw::parseProfileState(readFile(fixture("profile_private_off.txt")), &on));
    EXPECT_FALSE(on);
    EXPECT_FALSE(fw::parseProfileState(readFile(fixture("profile_german.txt")), &on));
}

namespace {

// The checker against the stand-in for netsh; the variables are set before
// a check starts and only changed once none runs.
class DeckFirewallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KORVEL_TEST_NETSH", korveltest::treePath(KORVEL_FAKE_NETSH).c_str());
        useRules(deckFixture("rules_any_program.txt"));
        qputenv("FAKE_NETSH_PROFILE", QFile::encodeName(fixture("profile_private_on.txt")));
        log = std::make_unique<korvel::test::LogCapture>();
        firewall = std::make_unique<DeckFirewall>();
        QObject::connect(firewall.get(), &DeckFirewall::changed, firewall.get(), [this] { ++changes; });
    }
    void TearDown() override
    {
        // Whatever still runs is waited for before the variables go.
        if (firewall)
            EXPECT_TRUE(idle());
        firewall.reset();
        log.reset();
        for (char const* v : {"KORVEL_TEST_NETSH", "FAKE_NETSH_RULES", "FAKE_NETSH_PROFILE", "FAKE_NETSH_MODE",
                              "FAKE_NETSH_EXIT", "FAKE_NETSH_HOLD", "KORVEL_TEST_FIREWALL_DRYRUN"})
            qunsetenv(v);
    }
    static bool until(std::function<bool()> const& done, int ms = 20000) { return korvel::test::waitFor(done, ms); }
    void useRules(QString const& path) { qputenv("FAKE_NETSH_RULES", QFile::encodeName(path)); }
    int checksLogged() const { return int(log->linesWith("deck firewall: ports ").size()); }
    bool idle(int ms = 20000)
    {
        DeckFirewallInspector const inspector(*firewall);
        return until([&] { return !inspector.checking() && !firewall->busy(); }, ms);
    }
    QString ownPath() const { return QDir::toNativeSeparators(QCoreApplication::applicationFilePath()); }

    std::unique_ptr<korvel::test::LogCapture> log;
    std::unique_ptr<DeckFirewall> firewall;
    int changes = 0;
};

} // namespace

TEST_F(DeckFirewallTest, AChecksResultAndTheRefreshesFoldedIntoOne)
{
    // No port: nothing.
    firewall->refresh();
    EXPECT_EQ(firewall->status(), "checking");
    EXPECT_FALSE(DeckFirewallInspector(*firewall).checking());
    EXPECT_EQ(changes, 0);

    // A port before any check is only stored.
    firewall->setPort(kPort);
    EXPECT_FALSE(DeckFirewallInspector(*firewall).checking());
    firewall->refresh();
    firewall->refresh();
    firewall->refresh();
    firewall->refresh();
    ASSERT_TRUE(until([&] { return checksLogged() == 2 && idle(0); }, 20000));
    korvel::test::spin(100);
    EXPECT_EQ(checksLogged(), 2);
    EXPECT_EQ(firewall->status(), "allowed");
    EXPECT_EQ(firewall->reason(), "allow_rule");
    QString const line = log->linesWith("deck firewall: ports ").first();
    EXPECT_TRUE(line.contains(QStringLiteral("deck firewall: ports 47290,47291 for %1 → allowed (allow_rule, ")
                                  .arg(ownPath())))
        << qPrintable(line);

    // The same port: nothing; another one after a check: checked again,
    // the old reason kept meanwhile.
    firewall->setPort(kPort);
    EXPECT_FALSE(DeckFirewallInspector(*firewall).checking());
    firewall->setPort(kPort + 1);
    EXPECT_EQ(firewall->status(), "checking");
    EXPECT_EQ(firewall->reason(), "allow_rule");
    ASSERT_TRUE(idle());
    EXPECT_EQ(firewall->status(), "blocked");
    EXPECT_EQ(firewall->reason(), "no_rule");
    EXPECT_EQ(log->linesWith(QStringLiteral("deck firewall: ports 47291,47292 for %1 → blocked (no_rule, ")
                                 .arg(ownPath()))
                  .size(),
              1);
}

TEST_F(DeckFirewallTest, WithoutNetshTheStatusIsUnknown)
{
    qunsetenv("KORVEL_TEST_NETSH");
    firewall->setPort(kPort);
    firewall->refresh();
    ASSERT_TRUE(idle());
    EXPECT_EQ(firewall->status(), "unknown");
    EXPECT_EQ(firewall->reason(), "unreadable");
}

TEST_F(DeckFirewallTest, AddingTheRuleReportsNetshsAnswerAndChecksAgain)
{
    firewall->setPort(kPort);
    QString const arguments = QStringLiteral(
        R"(advfirewall firewall add rule name="KORVEL Deck" dir=in action=allow program="%1" protocol=TCP )"
        "localport=47290,47291 profile=private enable=yes")
                                  .arg(ownPath());
    EXPECT_EQ(fw::allowRuleArguments(ownPath(), kPort), arguments);

    auto const& words = korvel::platform::platform_texts();
    QString const asking = QStringLiteral("deck firewall: asking %1 to run: netsh ").arg(words.elevation_prompt);
    struct Case {
        char const* exit;
        QString message;
        char const* logged;
    } const cases[] = {
        {"0", "Rule added. Phones on your home Wi-Fi can connect directly now.", "ok"},
        {"5", QStringLiteral("%1 didn't accept the rule (code 5).").arg(words.firewall), "failed (5)"},
    };
    for (Case const& c : cases) {
        qputenv("FAKE_NETSH_EXIT", c.exit);
        log->clear();
        int const before = changes;
        firewall->allow();
        EXPECT_TRUE(firewall->busy());
        EXPECT_EQ(firewall->message(), QString());
        EXPECT_GT(changes, before);
        firewall->allow(); // while busy: nothing
        ASSERT_TRUE(until([&] { return checksLogged() == 1 && idle(0); })) << c.exit;
        EXPECT_EQ(firewall->message(), c.message);
        EXPECT_EQ(log->countWith(asking), 1);
        EXPECT_TRUE(log->contains(asking + arguments));
        QStringList const lines = log->lines();
        qsizetype const added = lines.indexOf(QStringLiteral("deck firewall: add rule → ") + c.logged);
        ASSERT_GE(added, 0) << c.exit;
        // The check comes after the answer.
        EXPECT_TRUE(lines.mid(added).join('\n').contains("deck firewall: ports 47290,47291")) << c.exit;
    }

    // netsh is given exactly these arguments (the stand-in echoes them).
    qputenv("FAKE_NETSH_MODE", "echo");
    std::vector<std::string> const argv = korvel::platform::split_arguments(arguments.toStdString());
    korvel::platform::linux_layer::ProgramRun const run =
        korvel::platform::linux_layer::run_collecting(korveltest::treePath(KORVEL_FAKE_NETSH), argv, 10000);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(QString::fromStdString(run.output).split('\n', Qt::SkipEmptyParts),
              (QStringList {"advfirewall", "firewall", "add", "rule", "name=KORVEL Deck", "dir=in", "action=allow",
                            "program=" + ownPath(), "protocol=TCP", "localport=47290,47291", "profile=private",
                            "enable=yes"}));
    qunsetenv("FAKE_NETSH_MODE");

    // A declined prompt, which no process can answer here.
    log->clear();
    DeckFirewallInspector(*firewall).finishAllow(-2);
    EXPECT_EQ(firewall->message(),
              QStringLiteral("Cancelled — %1 asked for permission and it wasn't given.").arg(words.system));
    EXPECT_TRUE(log->contains(QStringLiteral("deck firewall: add rule → cancelled at %1").arg(words.elevation_short)));
    ASSERT_TRUE(until([&] { return checksLogged() == 1 && idle(0); }));
}

TEST_F(DeckFirewallTest, TestModeChangesNothing)
{
    qputenv("KORVEL_TEST_FIREWALL_DRYRUN", "1");
    firewall->setPort(kPort);
    firewall->allow();
    EXPECT_FALSE(firewall->busy());
    EXPECT_EQ(firewall->message(), "test mode: nothing changed");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(log->contains(QStringLiteral("deck firewall: test mode — would run elevated: netsh ") +
                              fw::allowRuleArguments(ownPath(), kPort)));
    korvel::test::spin(100);
    EXPECT_EQ(checksLogged(), 0);
    EXPECT_EQ(log->countWith("deck firewall: asking "), 0);
    // Only "1" is the test mode.
    qputenv("KORVEL_TEST_FIREWALL_DRYRUN", "yes");
    firewall->allow();
    EXPECT_TRUE(firewall->busy());
    ASSERT_TRUE(idle());
}

TEST_F(DeckFirewallTest, AThreadThatOutlivesTheCheckerDropsItsResult)
{
    // netsh answers only once the checker is gone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString const go = dir.filePath(QStringLiteral("go"));
    qputenv("FAKE_NETSH_HOLD", QFile::encodeName(go));
    firewall->setPort(kPort);
    firewall->refresh();
    DeckFirewallInspector const inspector(*firewall);
    ASSERT_TRUE(inspector.checking());
    std::weak_ptr<DeckFirewall::Guard> const guard = inspector.guard();
    firewall.reset();
    {
        QFile file(go);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The worker reads both answers, then finds no owner.
    ASSERT_TRUE(until([&] { return guard.expired(); }, 60000));
    korvel::test::spin(50);
    EXPECT_EQ(checksLogged(), 0);
}
