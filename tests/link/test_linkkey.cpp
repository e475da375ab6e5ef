// Where the Link host key comes from: the ".secret" files and their lines,
// the places searched, the order of the sources and the built-in key, with
// no key text in the log.
#include "link/linkkey.h"

#include "accounts/dasminsecrets.h"
#include "log_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using korvel::test::LogCapture;

namespace {

QString const kOwnTarget = QStringLiteral("KORVEL/link/host-key");
QString const kSiblingTarget = QStringLiteral("DASMIN/link/host-key");

QString hex(int digits, char c = 'a') { return QString(digits, QLatin1Char(c)); }

void writeFile(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QString besideProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/.secret"); }
QString inSettingsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/.secret");
}

// Each test starts with no key anywhere: no environment, no files in the
// searched places, nothing stored, the built-in key as shipped. The keys a
// test uses are listed, and no log line may hold one of them.
class LinkKey : public testing::Test {
protected:
    void SetUp() override
    {
        clearAll();
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
        used = {linkkey::builtInBetaKey()};
    }
    void TearDown() override
    {
        for (QString const& line : log.lines()) {
            for (QString const& key : used)
                EXPECT_FALSE(!key.isEmpty() && line.contains(key)) << "key in the log: " << line.toStdString();
        }
        clearAll();
    }
    static void clearAll()
    {
        qunsetenv("KORVEL_SECRET_FILE");
        qunsetenv("DASMIN_LINK_USE_BETA");
        qunsetenv("DASMIN_LINK_HOST_KEY");
        QFile::remove(besideProgram());
        QDir(besideProgram()).removeRecursively();
        QFile::remove(inSettingsFolder());
        QSettings().remove(QLatin1String(linkkey::kBetaKeySetting));
        DasminSecrets::remove(kOwnTarget);
        DasminSecrets::remove(kSiblingTarget);
    }
    QString use(QString key)
    {
        used << key;
        return key;
    }

    LogCapture log {LogCapture::Options {false, true}};
    QTemporaryDir dir;
    QStringList used;
};

TEST_F(LinkKey, SecretFileLines)
{
    struct Case {
        char const* name;
        QByteArray text;
        QString key;   // empty: no key
        QString label; // in the info line
    };
    QString const k32 = hex(32, 'b');
    std::vector<Case> const cases {
        {"host beats link_key", "link_key=" + hex(40, 'c').toUtf8() + "\nHOST = hostvalue123\n", "hostvalue123",
         "name 'HOST'"},
        {"link before key: first of a rank", "link: first-one\nkey: second-one\n", "first-one", "name 'link'"},
        {"quoted with a comment", "host_key = \"quoted-value\" # from the admin\n", "quoted-value", "name 'host_key'"},
        {"a value with a space", "host = two words\n", "", ""},
        {"a name of none of them", "token=" + k32.toUtf8() + "\n", "", ""},
        {"31 hex digits", hex(31).toUtf8() + "\n", "", ""},
        {"32 hex digits", "  " + k32.toUtf8() + "  \n", k32, "bare hex line"},
        {"128 hex digits", hex(128, 'D').toUtf8(), hex(128, 'D'), "bare hex line"},
        {"129 hex digits", hex(129).toUtf8(), "", ""},
        {"name/value beats an earlier hex line", hex(64).toUtf8() + "\nlinkkey=later\n", "later", "name 'linkkey'"},
        {"CRLF", "# comment\r\n\r\nhost=crlf-value\r\n", "crlf-value", "name 'host'"},
        {"comments only", "# host=commented\n   # " + k32.toUtf8() + "\n", "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QString const path = dir.filePath(QStringLiteral("case.secret"));
        writeFile(path, c.text);
        qputenv("KORVEL_SECRET_FILE", path.toUtf8());
        if (!c.key.isEmpty())
            use(c.key);
        log.clear();
        EXPECT_EQ(korvelLinkHostKeyFromSecretFile(), c.key);
        QString const shown = QDir::toNativeSeparators(path);
        if (c.key.isEmpty()) {
            EXPECT_EQ(log.lines(),
                      QStringList {"korvel.link.key: found " + shown
                                   + " but no usable key line (want name=value or a hex line)"});
        } else {
            EXPECT_EQ(log.lines(), QStringList {QStringLiteral("korvel.link.key: host key from %1 ( %2 , length %3 )")
                                                    .arg(shown, c.label)
                                                    .arg(c.key.size())});
        }
    }
}

TEST_F(LinkKey, SecretFilePlaces)
{
    // Nothing anywhere: no key and not a line.
    EXPECT_EQ(korvelLinkHostKeyFromSecretFile(), QString());
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

    // Set but empty: not a candidate; the settings folder's file is read.
    qputenv("KORVEL_SECRET_FILE", "");
    writeFile(inSettingsFolder(), "host=" + use("settings-folder-key").toUtf8());
    EXPECT_EQ(korvelLinkHostKeyFromSecretFile(), "settings-folder-key");

    // The program's folder comes before the settings folder.
    writeFile(besideProgram(), "host=" + use("program-folder-key").toUtf8());
    EXPECT_EQ(korvelLinkHostKeyFromSecretFile(), "program-folder-key");

    // The first file without a usable line is said, and the next one used.
    QString const commentsOnly = dir.filePath(QStringLiteral("comments.secret"));
    writeFile(commentsOnly, "# nothing here\n");
    qputenv("KORVEL_SECRET_FILE", commentsOnly.toUtf8());
    log.clear();
    EXPECT_EQ(korvelLinkHostKeyFromSecretFile(), "program-folder-key");
    ASSERT_EQ(log.lines().size(), 2) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().at(0).startsWith("korvel.link.key: found " + QDir::toNativeSeparators(commentsOnly)));

    // A folder named ".secret" is passed over; a missing named file too.
    QFile::remove(besideProgram());
    ASSERT_TRUE(QDir().mkpath(besideProgram()));
    qputenv("KORVEL_SECRET_FILE", dir.filePath(QStringLiteral("missing")).toUtf8());
    log.clear();
    EXPECT_EQ(korvelLinkHostKeyFromSecretFile(), "settings-folder-key");
    EXPECT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();

    // The named file is only read: still there, unchanged, and none made.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));
}

TEST_F(LinkKey, LookupOrder)
{
    QString const beta = linkkey::builtInBetaKey();
    QString const envKey = use(QStringLiteral("environment-key-0001"));
    QString const fileKey = use(QStringLiteral("file-key-0000000002"));
    QString const ownKey = use(QStringLiteral("own-stored-key-0003"));
    QString const siblingKey = use(QStringLiteral("sibling-stored-0004"));

    struct Case {
        char const* name;
        char const* useBeta; // null: unset
        char const* hostKey; // null: unset
        bool file;
        bool own;
        bool sibling;
        QString key;
        QString label;
    };
    std::vector<Case> const cases {
        {"everything: the built-in key asked for", "1", "environment-key-0001", true, true, true, beta,
         "beta (built in)"},
        {"USE_BETA set but empty", "", nullptr, true, true, true, beta, "beta (built in)"},
        {"environment", nullptr, "  environment-key-0001  ", true, true, true, envKey, "env"},
        {"environment of spaces only", nullptr, "   ", true, true, true, fileKey, ".secret"},
        {"file", nullptr, nullptr, true, true, true, fileKey, ".secret"},
        {"own store", nullptr, nullptr, false, true, true, ownKey, "Credential Manager (KORVEL)"},
        {"sibling store", nullptr, nullptr, false, false, true, siblingKey, "Credential Manager (DASMIN)"},
        {"built-in key", nullptr, nullptr, false, false, false, beta, "beta (built in)"},
    };
    QString const path = dir.filePath(QStringLiteral("lookup.secret"));
    writeFile(path, "host=" + fileKey.toUtf8());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        c.useBeta ? qputenv("DASMIN_LINK_USE_BETA", c.useBeta) : qunsetenv("DASMIN_LINK_USE_BETA");
        c.hostKey ? qputenv("DASMIN_LINK_HOST_KEY", c.hostKey) : qunsetenv("DASMIN_LINK_HOST_KEY");
        c.file ? qputenv("KORVEL_SECRET_FILE", path.toUtf8()) : qunsetenv("KORVEL_SECRET_FILE");
        ASSERT_EQ(DasminSecrets::write(kOwnTarget, c.own ? ownKey : QString()), DasminSecrets::Ok);
        ASSERT_EQ(DasminSecrets::write(kSiblingTarget, c.sibling ? siblingKey : QString()), DasminSecrets::Ok);
        QString source = QStringLiteral("before");
        EXPECT_EQ(korvelLinkFindHostKey(&source), c.key);
        EXPECT_EQ(source, c.label);
    }

    // Nothing at all and the built-in key emptied: no key, the label untouched.
    clearAll();
    QSettings().setValue(QLatin1String(linkkey::kBetaKeySetting), QString());
    QString source = QStringLiteral("before");
    EXPECT_EQ(korvelLinkFindHostKey(&source), QString());
    EXPECT_EQ(source, "before");
    EXPECT_EQ(korvelLinkFindHostKey(nullptr), QString());
}

TEST_F(LinkKey, BuiltInKeySetting)
{
    QString const shipped = linkkey::builtInBetaKey();
    EXPECT_EQ(shipped.size(), 48);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{48}$")).match(shipped).hasMatch());
    EXPECT_EQ(korvelLinkBetaKey(), shipped);

    struct Case {
        char const* name;
        QString value;
        QString key;
    };
    std::vector<Case> const cases {
        {"a key of the user's own form", hex(48, 'e'), hex(48, 'e')},
        {"upper case", hex(48, 'E'), ""},
        {"47 characters", hex(47), ""},
        {"not hexadecimal", hex(47) + "g", ""},
        {"emptied", "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().setValue(QLatin1String(linkkey::kBetaKeySetting), use(c.value));
        EXPECT_EQ(korvelLinkBetaKey(), c.key);
    }
}

} // namespace
