// The settings window's Friends page on the real controller, Link and root
// document, on the test session's X server: the Link card with the program's
// own host key and a game attached; the room mode; each play mode the system offers, the
// picture source, frame rate, cards and pointer picked through the page land
// in the controller's settings with their log lines; and the game size row
// resizes a stand-in game with a resizable window and "Original" gives it its
// size back, as xwininfo sees the window. Pictures of the page go to
// test-shots.
#include "link/dasminlink.h"

#include "log_capture.h"

#include <QProcess>
#include <QRegularExpression>

#include "config_pages_rig.h"
#include "tree_paths.h"

using configpages::ConfigPages;
using configpages::waitFor;
using korvel::test::LogCapture;

namespace {

// The size of the window titled `title`, as xwininfo reports it.
QSize windowSize(QString const& title)
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    QString const out = QString::fromUtf8(p.readAllStandardOutput());
    QRegularExpressionMatch const w = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(out);
    QRegularExpressionMatch const h = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(out);
    if (!w.hasMatch() || !h.hasMatch())
        return {};
    return QSize(w.captured(1).toInt(), h.captured(1).toInt());
}

class FriendsPage : public ConfigPages {
protected:
    QQuickItem* page() { return item(QStringLiteral("friendsPage")); }
    // The options of a choice, in their order.
    QList<QQuickItem*> options(QQuickItem* choice)
    {
        QList<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* it) {
            for (QQuickItem* c : it->childItems()) {
                if (c->metaObject()->indexOfProperty("selected") >= 0 && c->property("modelData").isValid())
                    found << c;
                else
                    walk(c);
            }
        };
        walk(choice);
        return found;
    }
    QList<QQuickItem*> buttons(QQuickItem* under)
    {
        QList<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* it) {
            for (QQuickItem* c : it->childItems()) {
                if (c->inherits("QQuickAbstractButton"))
                    found << c;
                walk(c);
            }
        };
        walk(under);
        return found;
    }
    static QString setting(char const* key) { return QSettings().value(QString::fromLatin1(key)).toString(); }
};

} // namespace

TEST_F(FriendsPage, PageWritesTheLinkSettingsAndResizesTheGame)
{
    start();
    QString const title = QStringLiteral("KORVEL Friends Game");
    QProcess game;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    game.setProcessEnvironment(env);
    game.start(korveltest::qTreePath(KORVEL_TEST_GAME), {title});
    ASSERT_TRUE(game.waitForStarted(30000));
    struct End {
        QProcess& p;
        ~End()
        {
            p.terminate();
            if (!p.waitForFinished(30000)) {
                p.kill();
                p.waitForFinished();
            }
        }
    } const end {game};
    ASSERT_TRUE(attachProcess(game.processId())) << "the game's window was not found";
    QSize const before = windowSize(title);
    ASSERT_TRUE(before.isValid());
    LogCapture log({.passWarnings = true});
    open(5);
    QQuickItem* p = page();
    ASSERT_NE(p, nullptr);

    // The program's own host key: the Link can start once a game is
    // attached (it is not started here: that would reach the Link server).
    ASSERT_TRUE(controller->friendsLink()->available());
    EXPECT_EQ(item(QStringLiteral("linkCaption"), p)->property("text").toString(),
              QStringLiteral("Friends open a link in their browser to watch your game with the overlay cards, talk, chat, react — and play with a controller when you hand it over. Uses the KORVEL Link server (link.korvel.gg)."));
    EXPECT_EQ(item(QStringLiteral("linkState"), p)->property("text").toString(), QStringLiteral("Off"));
    EXPECT_EQ(item(QStringLiteral("linkToggle"), p)->property("text").toString(), QStringLiteral("Start Link"));
    EXPECT_TRUE(item(QStringLiteral("linkToggle"), p)->property("enabled").toBool());
    EXPECT_FALSE(item(QStringLiteral("attachFirst"), p)->isVisible());
    EXPECT_FALSE(item(QStringLiteral("inviteCard"), p)->isVisible());
    EXPECT_FALSE(item(QStringLiteral("friendsCard"), p)->isVisible());
    grab(config, QStringLiteral("friends-real-top"));

    // The room mode, chosen while the Link is off, is the Link's own setting.
    QList<QQuickItem*> roomOptions = options(item(QStringLiteral("roomMode"), p));
    ASSERT_EQ(roomOptions.size(), 3);
    click(roomOptions[1]);
    ASSERT_TRUE(waitFor([&] { return controller->friendsLink()->mode() == QLatin1String("stage"); }));
    EXPECT_EQ(setting("dasmin/link_mode"), QStringLiteral("stage"));
    click(roomOptions[0]);
    ASSERT_TRUE(waitFor([&] { return controller->friendsLink()->mode() == QLatin1String("direct"); }));

    // The play modes of a system without the virtual controller.
    QQuickItem* modes = item(QStringLiteral("playMode"), p);
    QList<QQuickItem*> modeOptions = options(modes);
    ASSERT_EQ(modeOptions.size(), 3);
    QStringList const names {QStringLiteral("direct"), QStringLiteral("kbm"), QStringLiteral("off")};
    for (int i : {2, 0, 1}) {
        click(modeOptions[i]);
        ASSERT_TRUE(waitFor([&] { return setting("link/play_mode") == names[i]; }))
            << i << " " << setting("link/play_mode").toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("link play mode: ") + names[i])) << names[i].toStdString();
        EXPECT_EQ(controller->property("linkPlayMode").toString(), names[i]);
        EXPECT_EQ(modes->property("current").toInt(), i);
    }
    // The mapped mode shows the mapper's key card.
    EXPECT_TRUE(waitFor([&] { return item(QStringLiteral("keysCard"), p)->isVisible(); }));
    grab(config, QStringLiteral("friends-real-keys"));

    click(options(item(QStringLiteral("captureSource"), p))[1]);
    ASSERT_TRUE(waitFor([&] { return setting("link/capture_source") == QLatin1String("screen"); }));
    EXPECT_TRUE(log.contains(QStringLiteral("link capture source: screen (applies on the next Start Link)")));
    click(options(item(QStringLiteral("linkFps"), p))[1]);
    ASSERT_TRUE(waitFor([&] { return setting("link/fps") == QLatin1String("120"); }));
    EXPECT_TRUE(log.contains(QStringLiteral("link fps: 120 (applies on the next Start Link)")));
    click(item(QStringLiteral("shareCards"), p));
    ASSERT_TRUE(waitFor([&] { return setting("link/cards") == QLatin1String("false"); }));
    EXPECT_TRUE(log.contains(QStringLiteral("link: cards to friends private")));
    click(item(QStringLiteral("showCursor"), p));
    ASSERT_TRUE(waitFor([&] { return setting("link/cursor") == QLatin1String("false"); }));
    EXPECT_TRUE(log.contains(QStringLiteral("link: show cursor to friends off")));

    // The game size row: 1280 × 720, then back.
    QList<QQuickItem*> sizes = buttons(item(QStringLiteral("gameSizeRow"), p));
    ASSERT_EQ(sizes.size(), 5);
    EXPECT_EQ(sizes[0]->property("text").toString(), QStringLiteral("HD  1280×720"));
    click(sizes[0]);
    EXPECT_TRUE(waitFor([&] { return windowSize(title) == QSize(1280, 720); }, 10000)) << windowSize(title).width();
    grab(config, QStringLiteral("friends-real-bottom"));
    ASSERT_TRUE(waitFor([&] { return sizes[4]->property("enabled").toBool(); }));
    click(sizes[4]);
    EXPECT_TRUE(waitFor([&] { return windowSize(title) == before; }, 10000)) << windowSize(title).width();
}
