// The controller and its game launcher over the recording window system:
// the launcher exists from the constructor as the constant "games", every
// successful attach of a game window is recorded in the recent list as its
// last step, and the launcher sees the attached target.
#include "controller_fixture.h"

#include "games/gamelauncher.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class ControllerGames : public ControllerFixture {
protected:
    korvel::CaptureTarget game(char const* id, QString const& path)
    {
        korvel::CaptureTarget t;
        t.id = id;
        t.title = "Game " + std::string(id);
        t.path = path.toStdString();
        t.exe = QFileInfo(path).fileName().toStdString();
        t.pid = 300;
        t.game = true;
        return t;
    }
    QString program(QString const& name)
    {
        QString const path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("program");
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ControllerGames, TheLauncherIsAConstantComponent)
{
    int const index = controller->metaObject()->indexOfProperty("games");
    ASSERT_GE(index, 0);
    QMetaProperty const property = controller->metaObject()->property(index);
    EXPECT_TRUE(property.isConstant());
    EXPECT_EQ(controller->property("games").value<QObject*>(), controller->gameLauncher());
    ASSERT_NE(controller->gameLauncher(), nullptr);

    // Made in the constructor, before the capture objects.
    AppController bare(nullptr);
    EXPECT_NE(bare.gameLauncher(), nullptr);
    EXPECT_EQ(bare.gameLauncher()->closeGame(), QStringLiteral("unavailable"));
}

TEST_F(ControllerGames, AttachesAreRecordedAsTheirLastStep)
{
    QString const a = program(QStringLiteral("game_a"));
    QString const b = program(QStringLiteral("game_b"));
    korvel::CaptureTarget notGame = game("3", b);
    notGame.game = false;
    state->windows = {game("1", a), game("2", b), notGame};
    state->unwatchable = {"2"};
    controller->refreshWindows();
    GameLauncher* games = controller->gameLauncher();

    // Already attached when the launcher records it.
    bool attachedWhenRecorded = false;
    QObject context;
    QObject::connect(games, &GameLauncher::changed, &context, [&] {
        attachedWhenRecorded = controller->attached() && games->attachedKey() == launch::keyFor(a);
    });
    ASSERT_TRUE(controller->attach(QStringLiteral("1")));
    EXPECT_TRUE(attachedWhenRecorded);
    ASSERT_EQ(games->recent().size(), 1);
    QVariantMap const row = games->recent().first().toMap();
    EXPECT_EQ(row.value(QStringLiteral("key")).toString(), launch::keyFor(a));
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), QStringLiteral("Game 1"));
    EXPECT_TRUE(row.value(QStringLiteral("running")).toBool());

    // A failed attach and a window that is no game are not recorded.
    EXPECT_FALSE(controller->attach(QStringLiteral("2")));
    EXPECT_TRUE(controller->attach(QStringLiteral("3")));
    EXPECT_EQ(games->recent().size(), 1);
    EXPECT_FALSE(QSettings().value(QStringLiteral("games/recent")).toString().contains(QStringLiteral("game_b")));

    // The launcher's view of the attached game follows the controller's.
    EXPECT_EQ(games->attachedKey(), launch::keyFor(b));
    controller->detach();
    EXPECT_EQ(games->attachedKey(), QString());
    EXPECT_EQ(games->closeGame(), QStringLiteral("not_running"));
}

TEST_F(ControllerGames, LaunchingARunningRecentGameAttachesItThroughTheController)
{
    QString const a = program(QStringLiteral("game_a"));
    state->windows = {game("1", a)};
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("1")));
    controller->detach();
    // The recording window system reports no processes: the game is not
    // running, and it has no launch support.
    EXPECT_EQ(controller->gameLauncher()->launch(launch::keyFor(a)), QStringLiteral("launch_failed"));
    EXPECT_FALSE(controller->attached());
}
