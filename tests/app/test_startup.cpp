// Start-up rules: profile names and the tray pop-up hook's point.
#include "app/startup.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ProfileName, OnlyPlainNamesAreTaken)
{
    struct Case {
        char const* name;
        bool ok;
    } const cases[] = {
        {"test", true},    {"Test_2", true},  {"a-b", true},      {"0", true},      {"_", true},
        {"", false},       {"../x", false},   {"a/b", false},     {"a\\b", false},  {"..", false},
        {".", false},      {"a b", false},    {"a.b", false},     {"x:y", false},   {"-\n", false},
        {"t\u00e9st", false}, {"a*", false}, {"~", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(korvel::startup::isValidProfileName(QString::fromUtf8(c.name)), c.ok) << c.name;
    // A name must fit into folder and file names.
    EXPECT_TRUE(korvel::startup::isValidProfileName(QString(64, QLatin1Char('a'))));
    EXPECT_FALSE(korvel::startup::isValidProfileName(QString(65, QLatin1Char('a'))));
    EXPECT_FALSE(korvel::startup::isValidProfileName(QString(300, QLatin1Char('a'))));
}

TEST(CommandLine, BadCommandLinesAreRefusedWithExitCodeTwo)
{
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL"));
    struct Case {
        QStringList arguments;
        int code;
        QString message;
    } const cases[] = {
        {{}, 0, QString()},
        {{"--profile", "test", "--show", "picker"}, 0, QString()},
        {{"--profile", ""}, 0, QString()},
        {{"--profile", QString(64, QLatin1Char('p'))}, 0, QString()},
        {{"--help"}, 0, QString()},
        {{"--bogus"}, 2, "KORVEL: Unknown option 'bogus'."},
        {{"--attach"}, 2, "KORVEL: Missing value after '--attach'."},
        {{"--profile", "bad/name"}, 2,
         "korvel: invalid profile name \"bad/name\": use one to 64 letters, digits, '-' or '_'"},
        {{"--profile", QString(65, QLatin1Char('p'))}, 2,
         "korvel: invalid profile name \"" + QString(65, QLatin1Char('p'))
             + "\": use one to 64 letters, digits, '-' or '_'"},
    };
    for (auto const& c : cases) {
        korvel::startup::CommandLineCheck const check
            = korvel::startup::checkCommandLine(QStringList{"korvel"} + c.arguments);
        EXPECT_EQ(check.exitCode, c.code) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(check.message, c.message) << c.arguments.join(' ').toStdString();
    }
}

TEST(DataFolder, MadeWithItsParentsOrTheReasonWhyNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString const deep = dir.filePath("a/b/c");
    EXPECT_EQ(korvel::startup::makeFolder(deep), QString());
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_EQ(korvel::startup::makeFolder(deep), QString()); // already there
    {
        QFile file(dir.filePath("file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(korvel::startup::makeFolder(dir.filePath("file")).isEmpty());
    EXPECT_FALSE(korvel::startup::makeFolder(dir.filePath("file/below")).isEmpty());
    EXPECT_FALSE(korvel::startup::makeFolder(dir.filePath(QString(300, QLatin1Char('n')))).isEmpty());
}

TEST(TrayPopupPoint, PartsAreReadAsDecimalIntegers)
{
    struct Case {
        char const* value;
        int x;
        int y;
    } const cases[] = {
        {"100,200", 100, 200}, {"1500", 1500, 0}, {"a,b", 0, 0},    {",5", 0, 5},  {"-3,-4", -3, -4},
        {"0x10,7", 0, 7},      {"12,", 12, 0},    {" 8 , 9 ", 8, 9}, {"1,2,3", 1, 2}, {"1.5,2", 0, 2},
    };
    for (auto const& c : cases) {
        QPoint const p = korvel::startup::trayPopupPoint(QString::fromUtf8(c.value));
        EXPECT_EQ(p.x(), c.x) << c.value;
        EXPECT_EQ(p.y(), c.y) << c.value;
    }
}

TEST(CommandLine, HelpAndVersionAreAskedForBeforeTheGui)
{
    struct Case {
        QStringList arguments;
        bool text;
    } const cases[] = {
        {{"--version"}, true},
        {{"-v"}, true},
        {{"--help"}, true},
        {{"-h"}, true},
        {{"--help-all"}, true},
        {{"--profile", "test", "--help"}, true},
        {{}, false},
        {{"--profile", "test"}, false},
        {{"--show", "picker"}, false},
        {{"--versions"}, false},
        {{"--", "--help"}, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(korvel::startup::asksForText(c.arguments), c.text) << c.arguments.join(' ').toStdString();
}

TEST(CommandLine, OptionsAndTheirValues)
{
    korvel::startup::CommandLine commandLine;
    ASSERT_TRUE(commandLine.parser.parse({"korvel", "--attach", "--help", "--profile", "", "--show", "output"}));
    // "--help" here is the value of --attach, not a request for the help.
    EXPECT_EQ(commandLine.parser.value(commandLine.attach), "--help");
    EXPECT_TRUE(commandLine.parser.isSet(commandLine.profile));
    EXPECT_EQ(commandLine.parser.value(commandLine.profile), "");
    EXPECT_EQ(commandLine.parser.value(commandLine.show), "output");
    EXPECT_EQ(commandLine.attach.valueName(), "exe");
    EXPECT_EQ(commandLine.show.valueName(), "window");
    EXPECT_EQ(commandLine.profile.valueName(), "name");
}
