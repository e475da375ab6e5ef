// The diagnostics report, its log lines and what is kept out of them, the log
// folder, and the window snapshot with its folder fallback.
#include "app/appcontroller.h"
#include "app/diagnostics.h"

#include "call_window_system.h"
#include "qt_print.h"
#include "support.h"

#include "url_catcher.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

QByteArray numberedLines(int count, QByteArray const& tail = "\n")
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += "line " + QByteArray::number(i) + (i < count ? "\n" : tail);
    return out;
}

} // namespace

TEST(DiagnosticsText, LastLinesOfTheLog)
{
    using korvel::diag::lastLines;
    QStringList const last = lastLines(numberedLines(500), 80);
    ASSERT_EQ(last.size(), 80);
    EXPECT_EQ(last.first(), "line 421");
    EXPECT_EQ(last.last(), "line 500");
    // Blank lines at the end go before the 80 are counted.
    QStringList const blanks = lastLines(numberedLines(100, "\n \n\t\n\n"), 80);
    EXPECT_EQ(blanks.first(), "line 21");
    EXPECT_EQ(blanks.last(), "line 100");
    EXPECT_EQ(lastLines("a\n\n  b  \n", 80), (QStringList{"a", "", "  b  "})) << "lines are kept as they are";
    EXPECT_EQ(lastLines("", 80), QStringList{});
    EXPECT_EQ(lastLines("only", 80), QStringList{"only"});
    EXPECT_EQ(lastLines(QString::fromUtf8("caf\xC3\xA9 \xE2\x80\xA2").toUtf8(), 80),
              QStringList{QString::fromUtf8("caf\xC3\xA9 \xE2\x80\xA2")});
}

TEST(DiagnosticsText, CredentialsAreMasked)
{
    struct Case {
        char const* in;
        char const* out;
    };
    std::vector<Case> const cases = {
        {"youtube: PUT https://x.example/upload?uploadType=resumable&access_token=ya29.a0Af&x=1",
         "youtube: PUT https://x.example/upload?uploadType=resumable&access_token=[hidden]&x=1"},
        {"accounts: header Authorization: Bearer ya29.a0AfH6SMBxyz", "accounts: header Authorization: Bearer [hidden]"},
        {"live: rtmp://a.rtmp.youtube.com/live2/abcd-efgh-ijkl-mnop: I/O error",
         "live: rtmp://a.rtmp.youtube.com/live2/[hidden] I/O error"},
        {"live: connecting rtmps://live-api-s.example.com:443/rtmp/FB-1234?s_bl=1",
         "live: connecting rtmps://live-api-s.example.com:443/rtmp/[hidden]"},
        {"accounts: body client_secret=GOCSPX-abc&code=4/0AdQt&grant_type=authorization_code",
         "accounts: body client_secret=[hidden]&code=[hidden]&grant_type=authorization_code"},
        {"link: WSS wss://rv.example/ws/host?key=0123abcd", "link: WSS wss://rv.example/ws/host?key=[hidden]"},
        {"deck: relay token: abc123def", "deck: relay token: [hidden]"},
        {"config PASSWORD=hunter2 next", "config PASSWORD=[hidden] next"},
        // Ordinary lines stay as they are.
        {"link: host key saved (64 characters)", "link: host key saved (64 characters)"},
        {"overlay: cards shown", "overlay: cards shown"},
        {"capture: saved KORVEL 2026-01-02 10-11-12.mp4", "capture: saved KORVEL 2026-01-02 10-11-12.mp4"},
        {"shortcuts: Ctrl+Shift+R ok · Ctrl+Shift+S FAILED (another app holds the key)",
         "shortcuts: Ctrl+Shift+R ok · Ctrl+Shift+S FAILED (another app holds the key)"},
        {"gallery: 12 files, keyboard layout us", "gallery: 12 files, keyboard layout us"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(korvel::diag::maskSecrets(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// ---------------------------------------------------------------------------
// The controller

namespace {

using korvel::test::UrlCatcher;

QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }

void writeLog(QByteArray const& contents)
{
    QDir().mkpath(dataFolder());
    QFile f(dataFolder() + QStringLiteral("/KORVEL.log"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(contents);
}

class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSettings();
        QFile::remove(dataFolder() + QStringLiteral("/KORVEL.log"));
        log = std::make_shared<CallLog>();
        log->windows = {
            korvel::CaptureTarget{0, "1a", "Peak %2 %1", "peak.exe", "/games/peak.exe", 42, 0, true, ""}};
        controller = std::make_unique<AppController>(std::make_unique<CallWindowSystem>(log));
        controller->initCapture(nullptr);
    }
    void TearDown() override
    {
        controller.reset();
        QFile::remove(dataFolder() + QStringLiteral("/KORVEL.log"));
        clearSettings();
    }
    QStringList report() const { return controller->diagnostics().split(QLatin1Char('\n')); }
    std::shared_ptr<CallLog> log;
    std::unique_ptr<AppController> controller;
};

} // namespace

TEST_F(Diagnostics, HeaderLines)
{
    QStringList const lines = report();
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], QStringLiteral("KORVEL 1.4.0 · %1 · Qt %2")
                            .arg(QString::fromLatin1(korvel::platform::name()), QString::fromLatin1(qVersion())));
    EXPECT_EQ(lines[1], QStringLiteral("Linux: %1 · CPU: %2")
                            .arg(QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture()));
    EXPECT_EQ(lines[2], "Game: none");
    EXPECT_EQ(lines[3], QStringLiteral("Capture: quality 0 · fps 60 · recording no · replay off"));
    EXPECT_EQ(lines[4], QStringLiteral("Link: off · play mode kbm · relay window"));
    EXPECT_EQ(lines[5], "Go Live: off");
    EXPECT_EQ(lines[6], "Discord presence: no app id");
    EXPECT_EQ(lines[7], "Log: " + QDir::toNativeSeparators(dataFolder()));
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], "--- last 80 log lines ---");
    EXPECT_EQ(lines[10], "(log file not readable)");
    EXPECT_FALSE(controller->diagnostics().endsWith('\n'));

    // A game title with "%" sequences is shown as it is.
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("1a")));
    controller->setLinkCaptureSource(QStringLiteral("screen"));
    controller->setDiscordAppId(QStringLiteral("123456"));
    EXPECT_EQ(report()[2], "Game: Peak %2 %1 (peak.exe)");
    EXPECT_EQ(report()[4], QStringLiteral("Link: off · play mode kbm · relay screen"));
    EXPECT_EQ(report()[6], "Discord presence: on");
    controller->setDiscordEnabled(false);
    EXPECT_EQ(report()[6], "Discord presence: off");
    controller->setDiscordAppId(QString());
    controller->setDiscordEnabled(true);
    EXPECT_EQ(report()[6], "Discord presence: no app id");
}

TEST_F(Diagnostics, LastEightyLogLines)
{
    writeLog(numberedLines(500) + "\n\n");
    QStringList const lines = report();
    ASSERT_EQ(lines.size(), 10 + 80);
    EXPECT_EQ(lines[10], "line 421");
    EXPECT_EQ(lines.last(), "line 500");
    QFile::remove(dataFolder() + QStringLiteral("/KORVEL.log.1"));
    writeLog("just one\n");
    EXPECT_EQ(report().last(), "just one");
    // A credential that slipped into a log line stays behind.
    writeLog("live: rtmp://a.rtmp.example.com/live2/sk-live-1234\n");
    EXPECT_EQ(report().last(), "live: rtmp://a.rtmp.example.com/live2/[hidden]");
    EXPECT_FALSE(controller->diagnostics().contains("sk-live-1234"));
}

TEST_F(Diagnostics, SettingsValuesNeverReachTheLog)
{
    // The one account value the controller handles today is the Discord
    // application id: its log lines say "set" or "cleared", never the id.
    QString const id = QStringLiteral("987654321012345678");
    LogCapture lines;
    controller->setDiscordAppId(QStringLiteral("  ") + id + QStringLiteral(" "));
    controller->setDiscordEnabled(false);
    controller->setDiscordEnabled(true);
    controller->setDiscordAppId(QString());
    ASSERT_FALSE(lines.lines().isEmpty());
    for (QString const& line : lines.lines())
        EXPECT_FALSE(line.contains(id)) << line.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("discord presence: app id set")));
    controller->setDiscordAppId(id);
    EXPECT_FALSE(controller->diagnostics().contains(id));
}

TEST_F(Diagnostics, CopyAndLogFolder)
{
    writeLog("first\nsecond\n");
    LogCapture lines;
    controller->copyDiagnostics();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), controller->diagnostics());
    EXPECT_EQ(lines.lines(), QStringList{"diagnostics copied to the clipboard"}) << "no balloon before the tray";
    controller->setupTray(QIcon());
    lines.clear();
    controller->copyDiagnostics();
    EXPECT_EQ(lines.lines(), (QStringList{"tray: message \"Paste it into a message to the KORVEL team.\"",
                                          "diagnostics copied to the clipboard"}));

    UrlCatcher urls;
    controller->openLogFolder();
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls[0], QUrl::fromLocalFile(dataFolder()));
}

// ---------------------------------------------------------------------------
// Window snapshots

namespace {

class Snapshot : public Diagnostics {
protected:
    void SetUp() override
    {
        // Before the controller starts its threads: the Link's start reads
        // the environment on its own thread (GStreamer's start), and a change
        // of the environment meanwhile may move it from under that read.
        ASSERT_TRUE(temp.isValid());
        previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toUtf8());
        Diagnostics::SetUp();
        for (auto location : {QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation,
                              QStandardPaths::AppLocalDataLocation, QStandardPaths::TempLocation})
            QDir(QStandardPaths::writableLocation(location) + QStringLiteral("/KORVEL")).removeRecursively();
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/KORVEL"));
        window.setColor(QColor(20, 200, 90));
        window.resize(64, 48);
        window.show();
        controller->setupTray(QIcon());
    }
    void TearDown() override
    {
        Diagnostics::TearDown();
        qputenv("TMPDIR", previousTemp);
    }
    static QString folder(QStandardPaths::StandardLocation location)
    {
        return QStandardPaths::writableLocation(location) + QStringLiteral("/KORVEL");
    }
    static QStringList shots(QString const& path)
    {
        return QDir(path).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    }
    // Puts a regular file where the folder would be made.
    static void block(QStandardPaths::StandardLocation location)
    {
        QString const base = QStandardPaths::writableLocation(location);
        QDir().mkpath(base);
        QDir(base + QStringLiteral("/KORVEL")).removeRecursively();
        QFile f(base + QStringLiteral("/KORVEL"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QTemporaryDir temp;
    QByteArray previousTemp;
    QQuickWindow window;
};

QRegularExpression const kShotName(QStringLiteral("^KORVEL (Shot|window) .+\\.(png|jpe?g)$"),
                                   QRegularExpression::CaseInsensitiveOption);

} // namespace

TEST_F(Snapshot, SavedInPicturesAndCopied)
{
    LogCapture lines;
    controller->snapshotWindow(&window);
    QStringList const files = shots(folder(QStandardPaths::PicturesLocation));
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(kShotName.match(files[0]).hasMatch()) << files[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^KORVEL window \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d-\\d{3}\\.png$"))
                    .match(files[0])
                    .hasMatch())
        << files[0].toStdString();
    QString const path = QDir::toNativeSeparators(folder(QStandardPaths::PicturesLocation) + "/" + files[0]);
    QImage const saved(path);
    EXPECT_EQ(saved.size(), QSize(64, 48) * window.devicePixelRatio());
    EXPECT_EQ(QColor(saved.pixel(5, 5)), QColor(20, 200, 90));
    QImage const copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), saved.size());
    EXPECT_EQ(lines.lines(), (QStringList{QStringLiteral("window snapshot: %1x%2 → clipboard + %3")
                                              .arg(saved.width())
                                              .arg(saved.height())
                                              .arg(path),
                                          "tray: message \"" + path + "\""}));
}

TEST_F(Snapshot, TwoInOneSecondBothStay)
{
    for (int i = 0; i < 3; ++i)
        controller->snapshotWindow(&window);
    EXPECT_EQ(shots(folder(QStandardPaths::PicturesLocation)).size(), 3);
}

TEST_F(Snapshot, FallsBackAcrossTheFolders)
{
    block(QStandardPaths::PicturesLocation);
    LogCapture lines;
    controller->snapshotWindow(&window);
    EXPECT_EQ(shots(folder(QStandardPaths::MoviesLocation)).size(), 1);
    ASSERT_FALSE(lines.lines().isEmpty());
    EXPECT_TRUE(lines.lines()[0].startsWith(
        "window snapshot: could not write to " + QDir::toNativeSeparators(folder(QStandardPaths::PicturesLocation)) + " ("))
        << lines.lines()[0].toStdString();
    EXPECT_TRUE(lines.lines().last().contains(QDir::toNativeSeparators(folder(QStandardPaths::MoviesLocation))));

    // Nothing accepts it: still on the clipboard, no path in the balloon.
    block(QStandardPaths::MoviesLocation);
    block(QStandardPaths::AppLocalDataLocation);
    block(QStandardPaths::TempLocation);
    QGuiApplication::clipboard()->clear();
    lines.clear();
    controller->snapshotWindow(&window);
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
    QStringList const out = lines.lines();
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].count(QStringLiteral(" · ")), 3) << out[0].toStdString();
    EXPECT_TRUE(out[1].endsWith(QStringLiteral("→ clipboard (file not saved)"))) << out[1].toStdString();
    EXPECT_EQ(out[2], "tray: message \"\"");
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + "/KORVEL");
    QFile::remove(dataFolder() + "/KORVEL");
}

TEST_F(Snapshot, NotAQuickWindowDoesNothing)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    LogCapture lines;
    QObject other;
    controller->snapshotWindow(&other);
    controller->snapshotWindow(nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_TRUE(lines.lines().isEmpty());
}

