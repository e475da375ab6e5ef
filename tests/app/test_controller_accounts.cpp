// The controller's connected accounts: made in initCapture with the attached
// title as their game title, and deleted after the 9:16 capture and before
// the capture crop and the capture-to-file object, saying nothing; its
// messages, a finished upload's among them, become tray balloons.
#include "app/appcontroller.h"

#include "accounts/accounts.h"
#include "accounts/accounts_inspector.h"
#include "fake_google.h"
#include "recording_window_system.h"
#include "support.h"
#include "wait.h"

#include <QDateTime>
#include <QIcon>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

TEST(ControllerAccounts, MadeInInitCaptureAndDeletedInMemberOrder)
{
    clearSettings();
    auto state = std::make_shared<WindowSystemState>();
    state->windows = {korvel::CaptureTarget {0, "1a", "Hollow Peak", "peak.exe", "/games/peak.exe", 42, 0, true, ""}};
    auto controller = std::make_unique<AppController>(std::make_unique<RecordingWindowSystem>(state));
    EXPECT_EQ(controller->accounts(), nullptr);
    controller->initCapture(nullptr);
    ConnectedAccounts* const accounts = controller->connectedAccounts();
    ASSERT_NE(accounts, nullptr);
    EXPECT_EQ(controller->accounts(), accounts);
    EXPECT_EQ(accounts->parent(), nullptr);

    ConnectedAccountsInspector const inside(*accounts);
    EXPECT_EQ(inside.gameTitle(), QString());
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("1a")));
    EXPECT_EQ(inside.gameTitle(), QStringLiteral("Hollow Peak"));

    QStringList order;
    auto note = [&order](QObject* object, char const* name) {
        QObject::connect(object, &QObject::destroyed, [&order, name] { order << QLatin1String(name); });
    };
    note(controller->vertical(), "vertical");
    note(accounts, "accounts");
    note(controller->crop(), "crop");
    note(controller->capture(), "capture");
    LogCapture lines;
    controller.reset();
    EXPECT_EQ(order, (QStringList {"vertical", "accounts", "crop", "capture"}));
    EXPECT_TRUE(lines.linesWith(QStringLiteral("accounts")).isEmpty()) << lines.lines().join('\n').toStdString();
    EXPECT_TRUE(lines.linesWith(QStringLiteral("tray:")).isEmpty()) << lines.lines().join('\n').toStdString();
    clearSettings();
}

TEST(ControllerAccounts, StartLineAndMessagesAsTrayBalloons)
{
    clearSettings();
    LogCapture lines;
    auto controller = std::make_unique<AppController>(std::make_unique<RecordingWindowSystem>(
        std::make_shared<WindowSystemState>()));
    controller->initCapture(nullptr);
    EXPECT_EQ(lines.count(QStringLiteral("accounts: youtube not configured in this build \u00b7 0 channel(s)")), 1)
        << lines.lines().join('\n').toStdString();

    // Before the tray icon exists a message is dropped.
    lines.clear();
    emit controller->connectedAccounts()->notify(QStringLiteral("YouTube"), QStringLiteral("Sign in again"));
    EXPECT_TRUE(lines.linesWith(QStringLiteral("tray:")).isEmpty()) << lines.lines().join('\n').toStdString();

    controller->setupTray(QIcon());
    lines.clear();
    emit controller->connectedAccounts()->notify(QStringLiteral("YouTube"), QStringLiteral("Sign in again"));
    EXPECT_EQ(lines.linesWith(QStringLiteral("tray:")), QStringList {QStringLiteral("tray: message \"Sign in again\"")});
    controller.reset();
    clearSettings();
}

// A finished upload, against the fake of Google, shows one tray balloon
// with the clip's name.
TEST(ControllerAccounts, FinishedUploadShowsOneTrayBalloon)
{
    clearSettings();
    korvel::test::FakeGoogle fake;
    ASSERT_TRUE(fake.listen());
    qputenv("KORVEL_GOOGLE_BASE", fake.base().toUtf8());
    QTemporaryDir dir;
    QString const clip = dir.filePath(QStringLiteral("Peak moment.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=1",
                                            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);

    auto controller = std::make_unique<AppController>(std::make_unique<RecordingWindowSystem>(
        std::make_shared<WindowSystemState>()));
    controller->initCapture(nullptr);
    controller->setupTray(QIcon());
    ConnectedAccounts* const accounts = controller->connectedAccounts();
    ConnectedAccounts::Channel channel;
    channel.id = QStringLiteral("UC1");
    channel.accessToken = QStringLiteral("token-UC1");
    channel.accessExpiresMs = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    ConnectedAccountsInspector(*accounts).channels().append(channel);
    LogCapture lines;
    ASSERT_TRUE(accounts->upload(clip, {}));
    ASSERT_TRUE(korvel::test::waitFor([&] { return accounts->uploadState() != QLatin1String("uploading"); }, 30000));
    EXPECT_EQ(accounts->uploadState(), QStringLiteral("done")) << accounts->uploadError().toStdString();
    EXPECT_EQ(lines.linesWith(QStringLiteral("tray:")), QStringList {QStringLiteral("tray: message \"Peak moment.mp4\"")});
    EXPECT_FALSE(lines.lines().join('\n').contains(QStringLiteral("token-UC1")));
    controller.reset();
    qunsetenv("KORVEL_GOOGLE_BASE");
    clearSettings();
}
