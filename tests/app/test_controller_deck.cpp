// The controller's Deck command bridge and state document over the recording
// window system, with test doubles for the Link and Go Live: every command as
// the Deck server passes it (the whole command object, a reply object), its
// code and its effect on the controller and its components, and the state
// document's bytes.
#include "capture_rig.h"
#include "controller_fixture.h"
#include "deck_command.h"
#include "deck_sides.h"
#include "icon_desktop.h"

#include "app/appiconprovider.h"
#include "capture/verticalcapture.h"
#include "deck/deckcamera.h"
#include "deck/deckserver.h"
#include "deck/deckserver_inspector.h"
#include "games/gamelauncher.h"
#include "link/dasminlink_inspector.h"
#include "inputs/miccapture.h"
#include "live/dasminlive.h"
#include "log_capture.h"
#include "tree_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {

std::string str(QString const& s) { return s.toStdString(); }

korvel::CaptureTarget window(std::string id, std::string title, bool game, std::string path = {}, unsigned pid = 0)
{
    korvel::CaptureTarget t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.path = std::move(path);
    t.exe = t.path.empty() ? std::string("tool") : QFileInfo(QString::fromStdString(t.path)).fileName().toStdString();
    t.pid = pid;
    t.game = game;
    return t;
}

class ControllerDeck : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        state->windows = {window("1a", "Hollow Peak", true), window("2b", "Notes", false)};
        state->sizes["1a"] = korvel::ScreenRect {0, 0, 1600, 900};
    }
    // The command as the server hands it over: the frame with its type, id
    // and action beside the arguments ("golive.dest" names its destination
    // in the frame's "id").
    QString cmd(QString const& action, QJsonObject args = {}, QJsonObject* reply = nullptr)
    {
        return deckCommand(*controller, action, std::move(args), reply);
    }
    void attachGame()
    {
        controller->refreshWindows();
        ASSERT_TRUE(controller->attach(QStringLiteral("1a")));
    }
    QByteArray stateBytes() const { return QJsonDocument(controller->deckState()).toJson(QJsonDocument::Compact); }
    QJsonObject link() const { return controller->deckState().value(QStringLiteral("link")).toObject(); }
    QJsonObject cfg() const { return link().value(QStringLiteral("cfg")).toObject(); }

    FakeDeckLink linkSide;
    FakeDeckLive liveSide;
};

// With a desktop of icons and applications of its own, made before the
// controller: the environment that points at it is set while no thread of the
// controller runs (the Link's WebRTC start reads it on a thread of its own).
class ControllerDeckIcons : public ControllerDeck {
protected:
    IconDesktop desktop;
};

QJsonObject on(bool value) { return {{"on", value}}; }

} // namespace

TEST_F(ControllerDeck, TheServerGetsTheBridgeAndTheFeatures)
{
    ASSERT_NE(controller->deckServer(), nullptr);
    // Go Live and the Link exist, so the Deck sees them from the start.
    EXPECT_NE(controller->deckLiveSide(), nullptr);
    EXPECT_EQ(str(controller->deckServer()->features().join(QLatin1Char(' '))),
              "cards link2 golive replay vertical chat preview camera screen voice link-config avatars gallery "
              "gallery-cover gallery-edit bar gallery-remote games launch icons");
}

TEST_F(ControllerDeck, TheAvatarHookListsUpToEightFriendsWithoutStaff)
{
    DasminLink* const link = controller->friendsLink();
    ASSERT_NE(link, nullptr);
    DeckServerInspector server(*controller->deckServer());
    EXPECT_TRUE(server.avatarList().isEmpty());
    DasminLinkInspector inspector(link);
    for (int i = 0; i < 10; ++i) {
        auto peer = std::make_shared<DasminLink::Peer>();
        peer->id = QStringLiteral("f%1").arg(i);
        peer->avatar = i == 3 ? QString() : QStringLiteral("data:image/png;base64,A%1").arg(i);
        peer->staff = i == 0;
        inspector.addPeer(peer);
    }
    QList<QPair<QString, QString>> const list = server.avatarList();
    ASSERT_EQ(list.size(), 8);
    EXPECT_EQ(list.first(), qMakePair(QStringLiteral("f1"), QStringLiteral("data:image/png;base64,A1")));
    EXPECT_EQ(list.at(2), qMakePair(QStringLiteral("f3"), QString()));
    EXPECT_EQ(list.last().first, "f8");
    // Every change of the Link schedules the pictures' push.
    ASSERT_FALSE(server.avatarTimerActive());
    emit link->changed();
    EXPECT_TRUE(server.avatarTimerActive());
}

TEST_F(ControllerDeck, ThePhoneSessionsAreTheServersSlotsAndGoFirstAtShutdown)
{
    auto* const cam = qobject_cast<DeckCamera*>(controller->phoneCam());
    auto* const screen = qobject_cast<DeckCamera*>(controller->phoneScreen());
    auto* const voice = qobject_cast<DeckCamera*>(controller->phoneVoice());
    ASSERT_TRUE(cam && screen && voice);
    EXPECT_EQ(controller->property("phoneCam").value<QObject*>(), cam);
    DeckServerInspector server(*controller->deckServer());
    EXPECT_EQ(server.camRtc(), static_cast<DeckCamRtc*>(cam));
    EXPECT_EQ(server.screenRtc(), static_cast<DeckCamRtc*>(screen));
    EXPECT_EQ(server.voiceRtc(), static_cast<DeckCamRtc*>(voice));
    EXPECT_EQ(QString::fromLatin1(cam->name()), "phone camera");
    EXPECT_TRUE(screen->screen());
    EXPECT_EQ(QString::fromLatin1(voice->name()), "phone voice");
    EXPECT_EQ(cam->parent(), controller.get());
    EXPECT_TRUE(cam->sendToPhone && screen->sendToPhone && voice->sendToPhone);

    // A session still running when the program quits ends with it. (The
    // Link of a controller destroyed earlier in the same process would have
    // ended the WebRTC library for good; ctest runs each case on its own.)
    korvel::test::LogCapture log;
    ASSERT_EQ(screen->start(5, QStringLiteral("Test phone"), {QStringLiteral("720p30"), 720, 30, 2500}, true, {}), "");
    controller.reset();
    EXPECT_EQ(log.countWith("deck: phone screen stopped Test phone #5 (shutting down)"), 1);
    // The three pacer threads are over (the system threads end a moment
    // after QThread::wait returns).
    auto const pacers = [] {
        int n = 0;
        QDir const tasks(QStringLiteral("/proc/self/task"));
        for (QString const& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "deck-pacer")
                ++n;
        }
        return n;
    };
    EXPECT_TRUE(korvel::test::pollUntil([&] { return pacers() == 0; }, 5000)) << pacers() << " pacer threads";
}

TEST_F(ControllerDeck, CaptureCommandsWithoutAGame)
{
    EXPECT_EQ(cmd(QStringLiteral("record.toggle")), QStringLiteral("no_game"));
    EXPECT_EQ(cmd(QStringLiteral("screenshot")), QStringLiteral("no_game"));
    EXPECT_EQ(cmd(QStringLiteral("replay.save")), QStringLiteral("not_running"));
    EXPECT_EQ(cmd(QStringLiteral("marker.add")), QStringLiteral("not_recording"));
    EXPECT_EQ(cmd(QStringLiteral("vertical.record")), QStringLiteral("no_game"));

    VerticalCapture* const vertical = qobject_cast<VerticalCapture*>(controller->vertical());
    ASSERT_NE(vertical, nullptr);
    struct Case {
        QJsonValue x;
        char const* code;
        double cropX;
    } const cases[] = {
        {1.7, "ok", 1.0}, {-3, "ok", 0.0}, {0.25, "ok", 0.25}, {"0.5", "bad_args", 0.25},
        {QJsonValue(), "bad_args", 0.25},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(str(cmd(QStringLiteral("vertical.crop"), {{"x", c.x}})), c.code);
        EXPECT_DOUBLE_EQ(vertical->cropX(), c.cropX);
    }

    // Without the capture objects: "unavailable" before the arguments.
    AppController bare(nullptr);
    QJsonObject reply;
    EXPECT_EQ(bare.deckCommand(QStringLiteral("vertical.crop"), {{"x", "0.5"}}, &reply),
              QStringLiteral("unavailable"));
    EXPECT_EQ(bare.deckCommand(QStringLiteral("record.toggle"), {}, &reply), QStringLiteral("unavailable"));
    EXPECT_EQ(bare.deckCommand(QStringLiteral("vertical.record"), {}, &reply), QStringLiteral("unavailable"));
    EXPECT_EQ(bare.deckCommand(QStringLiteral("replay.save"), {}, &reply), QStringLiteral("not_running"));
    EXPECT_TRUE(reply.isEmpty());
}

TEST_F(ControllerDeck, OverlayAndMicrophoneCommands)
{
    // "on" is checked before the card.
    EXPECT_EQ(cmd(QStringLiteral("card.set"), {{"card", "nope"}}),
              QStringLiteral("bad_args"));
    EXPECT_EQ(cmd(QStringLiteral("card.set"), {{"card", "Zoom"}, {"on", true}}),
              QStringLiteral("unknown_card"));
    controller->setOverlayValue(QStringLiteral("zoom_on"), true);
    QSignalSpy values(controller.get(), &AppController::overlayValueChanged);
    EXPECT_EQ(cmd(QStringLiteral("card.set"), {{"card", "zoom"}, {"on", false}}),
              QStringLiteral("ok"));
    EXPECT_FALSE(controller->overlayValue(QStringLiteral("zoom_on"), true).toBool());
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.first().first().toString(), QStringLiteral("zoom_on"));
    EXPECT_FALSE(controller->deckState().value("cards").toObject().value("zoom").toBool());

    EXPECT_EQ(cmd(QStringLiteral("crosshair.set"), on(true)), QStringLiteral("ok"));
    EXPECT_TRUE(controller->overlayValue(QStringLiteral("crosshair_on"), false).toBool());
    EXPECT_TRUE(controller->deckState().value(QStringLiteral("crosshair")).toBool());
    EXPECT_EQ(cmd(QStringLiteral("bar.set"), on(false)), QStringLiteral("ok"));
    EXPECT_FALSE(controller->statusBarOn());
    EXPECT_EQ(cmd(QStringLiteral("overlay.set"), on(false)), QStringLiteral("ok"));
    EXPECT_FALSE(controller->overlayEnabled());
    EXPECT_EQ(cmd(QStringLiteral("overlay.set"), {{"on", 1}}), QStringLiteral("bad_args"));
    EXPECT_FALSE(controller->overlayEnabled());

    auto* const mic = qobject_cast<MicCapture*>(controller->mic());
    ASSERT_NE(mic, nullptr);
    for (bool const muted : {true, false}) {
        EXPECT_EQ(cmd(QStringLiteral("mic.mute"), on(muted)), QStringLiteral("ok"));
        EXPECT_EQ(mic->muted(), muted);
        EXPECT_EQ(controller->deckState().value(QStringLiteral("micMuted")).toBool(), muted);
    }
    EXPECT_EQ(cmd(QStringLiteral("mic.mute"), {{"on", "true"}}),
              QStringLiteral("bad_args"));
    EXPECT_FALSE(mic->muted());
    EXPECT_EQ(cmd(QStringLiteral("Mic.mute"), on(true)), QStringLiteral("unknown_action"));
}

TEST_F(ControllerDeck, GameResize)
{
    EXPECT_EQ(cmd(QStringLiteral("game.resize"), {{"size", "HD"}}),
              QStringLiteral("bad_args"));
    EXPECT_EQ(cmd(QStringLiteral("game.resize"), {{"size", "hd"}}),
              QStringLiteral("no_game"));
    EXPECT_EQ(cmd(QStringLiteral("game.resize"), {{"size", "xx"}}),
              QStringLiteral("bad_args"));
    attachGame();
    QSignalSpy sizes(controller.get(), &AppController::gameSizeStateChanged);
    // Never resized: nothing to restore, and no resize call.
    EXPECT_EQ(cmd(QStringLiteral("game.resize"), {{"size", "original"}}),
              QStringLiteral("ok"));
    EXPECT_EQ(state->log.count("resize"), 0);
    EXPECT_GE(sizes.count(), 1);
    EXPECT_EQ(cmd(QStringLiteral("game.resize"), {{"size", "hd"}}), QStringLiteral("ok"));
    EXPECT_EQ(state->log.count("resize 1a 1280x720"), 1);
    EXPECT_TRUE(controller->gameResized());
    EXPECT_EQ(cmd(QStringLiteral("game.resize"), {{"size", "original"}}),
              QStringLiteral("ok"));
    EXPECT_EQ(state->log.count("resize 1a 1600x900"), 1);
    state->resizeRefused["1a"] = true;
    EXPECT_EQ(cmd(QStringLiteral("game.resize"), {{"size", "4k"}}),
              QStringLiteral("refused"));
}

TEST_F(ControllerDeck, GameAttachAndDetach)
{
    struct Case {
        QJsonValue target;
        char const* code;
    } const cases[] = {
        {QJsonValue(), "bad_args"},
        {7, "bad_args"},
        {QString(), "bad_args"},
        {QString(65, QLatin1Char('a')), "bad_args"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(str(cmd(QStringLiteral("game.attach"), {{"target", c.target}})), c.code);
    EXPECT_EQ(state->log.count("enumerate"), 0);

    // An unknown id: one refresh, then "unknown_target".
    EXPECT_EQ(cmd(QStringLiteral("game.attach"), {{"target", "ff"}}),
              QStringLiteral("unknown_target"));
    EXPECT_EQ(state->log.count("enumerate"), 1);

    // A window that is not in the list yet is found by that refresh.
    state->windows.push_back(window("3c", "New Game", true));
    EXPECT_EQ(cmd(QStringLiteral("game.attach"), {{"target", "3c"}}),
              QStringLiteral("ok"));
    EXPECT_EQ(controller->attachedId(), QStringLiteral("3c"));
    int const watches = state->log.count("watch");
    EXPECT_EQ(cmd(QStringLiteral("game.attach"), {{"target", "3c"}}),
              QStringLiteral("ok"));
    EXPECT_EQ(state->log.count("watch"), watches);
    // Another game switches; one that cannot be watched fails.
    EXPECT_EQ(cmd(QStringLiteral("game.attach"), {{"target", "1a"}}),
              QStringLiteral("ok"));
    EXPECT_EQ(controller->attachedId(), QStringLiteral("1a"));
    state->unwatchable = {"2b"};
    EXPECT_EQ(cmd(QStringLiteral("game.attach"), {{"target", "2b"}}),
              QStringLiteral("attach_failed"));

    EXPECT_EQ(cmd(QStringLiteral("game.detach")), QStringLiteral("ok"));
    EXPECT_FALSE(controller->attached());
    EXPECT_EQ(cmd(QStringLiteral("game.detach")), QStringLiteral("ok"));
}

TEST_F(ControllerDeck, GameListOfFortyWindows)
{
    state->windows.clear();
    for (int i = 0; i < 40; ++i)
        state->windows.push_back(window(QString::number(0x100 + i, 16).toStdString(), "Window " + std::to_string(i),
                                        i % 8 == 3));
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("103")));
    QJsonObject reply;
    EXPECT_EQ(cmd(QStringLiteral("game.list"), {}, &reply), QStringLiteral("ok"));
    QJsonArray const items = reply.value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 30);
    EXPECT_EQ(reply.value(QStringLiteral("attached")).toString(), QStringLiteral("103"));
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("target")).toString(), QStringLiteral("103"));
    EXPECT_EQ(items[4].toObject().value(QStringLiteral("target")).toString(), QStringLiteral("123"));
    EXPECT_EQ(items[5].toObject().value(QStringLiteral("target")).toString(), QStringLiteral("100"));
    EXPECT_LE(QJsonDocument(reply).toJson(QJsonDocument::Compact).size(), 12240);
    EXPECT_EQ(reply.size(), 2);
}

TEST_F(ControllerDeckIcons, GameIcon)
{
    QString const program = desktop.program(QStringLiteral("deck-icon-game"));
    desktop.icon(QStringLiteral("deck-icon-game-icon"), Qt::green);
    desktop.entry(QStringLiteral("deckgame.desktop"), program, QStringLiteral("deck-icon-game-icon"));
    state->windows = {window("1a", "Icon Game", true, program.toStdString(), 300), window("2b", "Bare", false)};
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("1a")));
    ASSERT_EQ(controller->gameLauncher()->recent().size(), 1);
    QString const key = controller->gameLauncher()->recent().first().toMap().value(QStringLiteral("key")).toString();

    auto pngOf = [](QJsonObject const& reply) {
        return QByteArray::fromBase64(reply.value(QStringLiteral("png")).toString().toLatin1(),
                                      QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    };
    for (QJsonObject const& args : {QJsonObject {{"key", key}},
                                    QJsonObject {{"target", "1a"}}}) {
        QJsonObject reply;
        ASSERT_EQ(cmd(QStringLiteral("game.icon"), args, &reply), QStringLiteral("ok"));
        QString const text = reply.value(QStringLiteral("png")).toString();
        EXPECT_FALSE(text.contains(QLatin1Char('=')) || text.contains(QLatin1Char('+'))
                     || text.contains(QLatin1Char('/')));
        QByteArray const png = pngOf(reply);
        ASSERT_FALSE(png.isEmpty());
        EXPECT_LE(png.size(), 6144);
        QImage const image = QImage::fromData(png, "PNG");
        ASSERT_FALSE(image.isNull());
        int const size = reply.value(QStringLiteral("size")).toInt();
        EXPECT_TRUE(size == 64 || size == 48 || size == 32) << size;
        EXPECT_EQ(image.width(), size);
        EXPECT_EQ(QColor(image.pixel(size / 2, size / 2)), QColor(Qt::green));
    }

    struct Case {
        QJsonObject args;
        char const* code;
    } const cases[] = {
        // A key too long to be one: the target decides.
        {{{"key", QString(65, QLatin1Char('k'))}, {"target", "2b"}},
         "no_icon"},
        {{{"key", "no-such-key"}, {"target", "1a"}},
         "unknown_key"},
        {{}, "bad_args"},
        {{{"key", 5}}, "bad_args"},
        {{{"target", QString(65, QLatin1Char('t'))}}, "bad_args"},
        {{{"target", "99"}}, "unknown_target"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(str(cmd(QStringLiteral("game.icon"), c.args)), c.code)
            << QJsonDocument(c.args).toJson(QJsonDocument::Compact).toStdString();
}

TEST_F(ControllerDeckIcons, LauncherCommandsPassThrough)
{
    QString const program = desktop.program(QStringLiteral("deck-launch-game"));
    state->windows = {window("1a", "Launch Game", true, program.toStdString(), 300)};
    attachGame();
    controller->detach();
    GameLauncher* const games = controller->gameLauncher();
    QString const key = games->recent().first().toMap().value(QStringLiteral("key")).toString();

    QJsonObject bridged;
    QJsonObject direct;
    EXPECT_EQ(cmd(QStringLiteral("game.recent"), {}, &bridged), QStringLiteral("ok"));
    games->deckCommand(QStringLiteral("game.recent"), {}, &direct);
    EXPECT_EQ(bridged, direct);
    EXPECT_FALSE(bridged.isEmpty());
    for (char const* action : {"game.launch", "game.close", "game.kill"}) {
        QJsonObject const args {{"key", "nope"}};
        QString const expected = games->deckCommand(QString::fromLatin1(action), args, nullptr);
        ASSERT_FALSE(expected.isEmpty()) << action;
        EXPECT_EQ(cmd(QString::fromLatin1(action), args), expected) << action;
    }
    // A launch waits for its window, and the phone sees it; the state
    // carries the launcher's members.
    // A started launch waits for its window, and the phone sees it: the
    // state carries the launcher's members.
    state->launches = true;
    EXPECT_EQ(cmd(QStringLiteral("game.launch"), {{"key", key}}), QStringLiteral("ok"));
    EXPECT_EQ(state->log.count("launch " + program.toStdString()), 1);
    QJsonObject const document = controller->deckState();
    EXPECT_EQ(document.value(QStringLiteral("launching")).toObject().value(QStringLiteral("key")).toString(), key);
    QJsonObject withLauncher;
    games->addDeckState(withLauncher);
    ASSERT_FALSE(withLauncher.isEmpty());
    for (auto it = withLauncher.begin(); it != withLauncher.end(); ++it)
        EXPECT_EQ(document.value(it.key()), it.value()) << str(it.key());
}

TEST_F(ControllerDeck, LinkCommandsWithTheDouble)
{
    // Without a Link.
    controller->setDeckLinkSide(nullptr);
    EXPECT_EQ(cmd(QStringLiteral("link.set"), on(true)), QStringLiteral("unavailable"));
    EXPECT_EQ(cmd(QStringLiteral("link.set"), {}), QStringLiteral("bad_args"));
    EXPECT_EQ(cmd(QStringLiteral("link.config"), {{"key", "volume"}}),
              QStringLiteral("bad_args"));
    EXPECT_EQ(cmd(QStringLiteral("link.config"), {{"key", "fps"}, {"value", 120}}),
              QStringLiteral("unavailable"));
    EXPECT_EQ(cmd(QStringLiteral("link.take")), QStringLiteral("link_off"));
    EXPECT_EQ(cmd(QStringLiteral("link.x")), QStringLiteral("link_off"));

    controller->setDeckLinkSide(&linkSide);
    // link.config by key.
    struct Config {
        char const* key;
        QJsonValue value;
        char const* code;
        char const* call; // null: none
    } const configs[] = {
        {"fps", 90, "bad_args", nullptr},
        {"fps", 120, "ok", nullptr},
        {"scale", 1.23, "ok", "scale 1.25"},
        {"scale", 0.2, "bad_args", nullptr},
        {"scale", 3, "ok", "scale 3"},
        {"front", true, "ok", "front 1"},
        {"clip", false, "ok", "clip 0"},
        {"mode", QStringLiteral("both"), "ok", "mode both"},
        {"play", QStringLiteral("pad"), "unavailable", nullptr},
        {"play", QStringLiteral("direct"), "ok", nullptr},
        {"source", QStringLiteral("screen"), "ok", nullptr},
        {"cards", false, "ok", nullptr},
        {"pointer", false, "ok", nullptr},
    };
    for (Config const& c : configs) {
        linkSide.calls.clear();
        EXPECT_EQ(str(cmd(QStringLiteral("link.config"),
                          {{"key", QString::fromLatin1(c.key)}, {"value", c.value}})),
                  c.code)
            << c.key;
        EXPECT_EQ(str(linkSide.calls.join(QLatin1Char(','))), c.call ? c.call : "") << c.key;
    }
    EXPECT_EQ(controller->linkFps(), 120);
    EXPECT_EQ(controller->linkPlayMode(), QStringLiteral("direct"));
    EXPECT_EQ(controller->linkCaptureSource(), QStringLiteral("screen"));
    EXPECT_FALSE(controller->linkShareCards());
    EXPECT_FALSE(controller->linkShowCursor());
    // With a supported pad "pad" is taken; without the mapper nothing is.
    linkSide.pad = linkSide.padIsSupported = true;
    EXPECT_EQ(cmd(QStringLiteral("link.config"), {{"key", "play"}, {"value", "pad"}}),
              QStringLiteral("ok"));
    EXPECT_EQ(controller->linkPlayMode(), QStringLiteral("pad"));
    linkSide.mapper = false;
    EXPECT_EQ(cmd(QStringLiteral("link.config"), {{"key", "mode"}, {"value", "stage"}}),
              QStringLiteral("unavailable"));

    // link.set.
    linkSide.calls.clear();
    linkSide.isAvailable = false;
    EXPECT_EQ(cmd(QStringLiteral("link.set"), on(false)), QStringLiteral("ok"));
    EXPECT_EQ(cmd(QStringLiteral("link.set"), on(true)), QStringLiteral("no_key"));
    linkSide.isAvailable = true;
    EXPECT_EQ(cmd(QStringLiteral("link.set"), on(true)), QStringLiteral("no_game"));
    EXPECT_TRUE(linkSide.calls.isEmpty());
    attachGame();
    EXPECT_EQ(cmd(QStringLiteral("link.set"), on(true)), QStringLiteral("ok"));
    EXPECT_EQ(str(linkSide.calls.join(QLatin1Char(','))), "start");
    linkSide.isActive = true;
    controller->detach();
    linkSide.calls.clear();
    // Already on: nothing called, even with no game.
    EXPECT_EQ(cmd(QStringLiteral("link.set"), on(true)), QStringLiteral("ok"));
    EXPECT_TRUE(linkSide.calls.isEmpty());

    // The other link actions while active.
    linkSide.friendMaps = {QVariantMap {{"peer", "p1"}}};
    struct Action {
        char const* action;
        QJsonObject args;
        char const* code;
        char const* call;
    } const actions[] = {
        {"link.x", {}, "unknown_action", nullptr},
        {"link.give", {}, "bad_args", nullptr},
        {"link.give", {{"peer", "p9"}}, "unknown_peer", nullptr},
        {"link.give", {{"peer", "p1"}}, "ok", "give p1"},
        {"link.kick", {{"peer", "p1"}}, "ok", "kick p1"},
        {"link.mute", {{"peer", "p1"}}, "bad_args", nullptr},
        {"link.mute", {{"peer", "p1"}, {"on", true}}, "ok", "mute p1 1"},
        {"link.star", {{"peer", "p9"}, {"on", true}}, "unknown_peer",
         nullptr},
        {"link.star", {{"peer", "p1"}, {"on", false}}, "ok", "star p1 0"},
        {"link.take", {}, "ok", "take"},
        {"link.answer", {}, "bad_args", nullptr},
        {"link.answer", {{"allow", true}}, "ok", "answer 1"},
        {"link.reset_invite", {}, "ok", "reset_invite"},
        {"link.invite", {}, "not_ready", nullptr},
    };
    for (Action const& a : actions) {
        linkSide.calls.clear();
        EXPECT_EQ(str(cmd(QString::fromLatin1(a.action), a.args)), a.code) << a.action;
        EXPECT_EQ(str(linkSide.calls.join(QLatin1Char(','))), a.call ? a.call : "") << a.action;
    }
    linkSide.invite = QStringLiteral("https://link.example/i/abc");
    QJsonObject reply;
    EXPECT_EQ(cmd(QStringLiteral("link.invite"), {}, &reply), QStringLiteral("ok"));
    EXPECT_EQ(reply.value(QStringLiteral("invite")).toString(), linkSide.invite);

    // Turning off, then the others are "link_off".
    EXPECT_EQ(cmd(QStringLiteral("link.set"), on(false)), QStringLiteral("ok"));
    EXPECT_EQ(str(linkSide.calls.join(QLatin1Char(','))), "stop");
    linkSide.isActive = false;
    EXPECT_EQ(cmd(QStringLiteral("link.x")), QStringLiteral("link_off"));
    EXPECT_EQ(cmd(QStringLiteral("link.invite")), QStringLiteral("link_off"));
}

TEST_F(ControllerDeck, GoLiveCommandsWithTheDouble)
{
    controller->setDeckLiveSide(nullptr);
    EXPECT_EQ(cmd(QStringLiteral("golive.set"), on(true)), QStringLiteral("unavailable"));
    EXPECT_EQ(cmd(QStringLiteral("golive.dest"), {{"id", "d1"}, {"on", true}}),
              QStringLiteral("unavailable"));
    controller->setDeckLiveSide(&liveSide);
    deck::DestInfo dest;
    dest.id = QStringLiteral("d1");
    liveSide.dests = {dest};

    EXPECT_EQ(cmd(QStringLiteral("golive.set"), {}), QStringLiteral("bad_args"));
    EXPECT_EQ(cmd(QStringLiteral("golive.set"), on(false)), QStringLiteral("ok"));
    EXPECT_EQ(cmd(QStringLiteral("golive.set"), on(true)), QStringLiteral("no_destinations"));
    liveSide.enabled = 1;
    EXPECT_EQ(cmd(QStringLiteral("golive.set"), on(true)), QStringLiteral("no_game"));
    EXPECT_TRUE(liveSide.calls.isEmpty());
    attachGame();
    liveSide.startResult = false;
    EXPECT_EQ(cmd(QStringLiteral("golive.set"), on(true)), QStringLiteral("start_failed"));
    liveSide.startResult = true;
    EXPECT_EQ(cmd(QStringLiteral("golive.set"), on(true)), QStringLiteral("ok"));

    EXPECT_EQ(cmd(QStringLiteral("golive.dest"), {{"id", "d1"}}), QStringLiteral("bad_args"));
    EXPECT_EQ(cmd(QStringLiteral("golive.dest"), {{"id", "zz"}, {"on", false}}),
              QStringLiteral("unknown_dest"));
    EXPECT_EQ(cmd(QStringLiteral("golive.dest"), {{"id", "d1"}, {"on", false}}),
              QStringLiteral("ok"));
    liveSide.isLive = true;
    EXPECT_EQ(cmd(QStringLiteral("golive.dest"), {{"id", "d1"}, {"on", true}}),
              QStringLiteral("live_locked"));
    EXPECT_EQ(cmd(QStringLiteral("golive.set"), on(true)), QStringLiteral("ok"));
    EXPECT_EQ(cmd(QStringLiteral("golive.set"), on(false)), QStringLiteral("ok"));
    EXPECT_EQ(str(liveSide.calls.join(QLatin1Char(','))), "start,start,dest d1 0,stop");
}

TEST_F(ControllerDeckIcons, RepliesWithoutAReplyObject)
{
    controller->setDeckLinkSide(&linkSide);
    linkSide.isActive = true;
    linkSide.invite = QStringLiteral("https://link.example/i/abc");
    QString const program = desktop.program(QStringLiteral("deck-null-game"));
    desktop.icon(QStringLiteral("deck-null-game-icon"), Qt::red);
    desktop.entry(QStringLiteral("decknull.desktop"), program, QStringLiteral("deck-null-game-icon"));
    state->windows = {window("1a", "Null Game", true, program.toStdString(), 300)};
    controller->refreshWindows();
    for (auto const& [action, args] :
         std::vector<std::pair<QString, QJsonObject>> {{"link.invite", {}},
                                                       {"game.list", {}},
                                                       {"game.icon", {{"target", "1a"}}}})
        EXPECT_EQ(controller->deckCommand(action, args, nullptr), QString()) << str(action);
}

// The capture commands on a working capture path (fake capture sources).
TEST(ControllerDeckCapture, RecordingScreenshotAndMarkerFromThePhone)
{
    CaptureRig rig;
    AppController* const app = rig.controller.get();
    ExportCapture* const capture = rig.capture();
    auto run = [app](char const* action) {
        QString const code = app->deckCommand(QString::fromLatin1(action), {}, nullptr);
        return code.isEmpty() ? std::string("ok") : code.toStdString();
    };
    ASSERT_TRUE(rig.attach());
    QSignalSpy shots(capture, &ExportCapture::screenshotSaved);
    QSignalSpy saved(capture, &ExportCapture::recordingSaved);
    QSignalSpy markers(capture, &ExportCapture::markerAdded);

    EXPECT_EQ(run("screenshot"), "ok");
    ASSERT_TRUE(exporttest::waitFor([&] { return shots.count() == 1; }, 15000));
    EXPECT_TRUE(QFileInfo(shots.first().first().toString()).fileName().startsWith(QStringLiteral("KORVEL Shot ")));
    EXPECT_TRUE(shots.first().first().toString().endsWith(QStringLiteral(".png")));

    EXPECT_EQ(run("record.toggle"), "ok");
    ASSERT_TRUE(exporttest::waitFor([&] { return capture->recording() && !capture->busy(); }, 15000));
    EXPECT_TRUE(app->deckState().value(QStringLiteral("recording")).toBool());
    ASSERT_TRUE(rig.framesArrive(20));
    EXPECT_EQ(run("marker.add"), "ok");
    ASSERT_TRUE(exporttest::waitFor([&] { return markers.count() == 1; }, 5000));

    // With the game gone a running recording can still be stopped; while
    // the recorder winds down, a toggle is "busy".
    app->detach();
    std::vector<std::string> whileBusy;
    QObject context;
    QObject::connect(capture, &ExportCapture::recordingChanged, &context, [&] {
        if (capture->busy())
            whileBusy.push_back(run("record.toggle"));
    });
    EXPECT_EQ(run("record.toggle"), "ok");
    ASSERT_TRUE(exporttest::waitFor([&] { return saved.count() == 1; }, 30000));
    ASSERT_FALSE(whileBusy.empty());
    EXPECT_EQ(whileBusy, std::vector<std::string>(whileBusy.size(), "busy"));
    QString const file = saved.first().first().toString();
    EXPECT_TRUE(QFileInfo(file).size() > 0) << file.toStdString();
    EXPECT_EQ(run("record.toggle"), "no_game");
    EXPECT_EQ(run("marker.add"), "not_recording");
    EXPECT_FALSE(app->deckState().value(QStringLiteral("recording")).toBool());
    EXPECT_EQ(app->deckState().value(QStringLiteral("recSeconds")).toInt(), 0);
}

namespace {

// The golden document `name`, compact JSON without the final line break.
QByteArray golden(char const* name)
{
    QFile f(korveltest::qTreePath(KORVEL_DECK_STATE_DIR "/%1.json").arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().trimmed();
}

} // namespace

TEST_F(ControllerDeck, StateWithoutAGame)
{
    controller->setDeckLiveSide(nullptr);
    QByteArray const bytes = stateBytes();
    EXPECT_EQ(bytes.toStdString(), golden("no_game").toStdString());
    EXPECT_EQ(stateBytes(), bytes);
    // Without a Link its group holds only the defaults.
    controller->setDeckLinkSide(nullptr);
    EXPECT_EQ(QJsonDocument(link()).toJson(QJsonDocument::Compact).toStdString(),
              R"({"active":false,"available":false,"friends":0,"state":"off"})");
}

TEST_F(ControllerDeck, StateWithTheLinkAndGoLive)
{
    state->windows = {window("1a", std::string(300, 'T'), true)};
    attachGame();
    controller->setOverlayValue(QStringLiteral("clock_x"), QStringLiteral("abc"));
    controller->setOverlayValue(QStringLiteral("clock_y"), 1.4);
    controller->setOverlayValue(QStringLiteral("mic_x"), 0.33333);
    controller->setOverlayValue(QStringLiteral("chat_on"), true);

    // An inactive Link with an old net map, ten friends of whom two are
    // staff, a pad that is supported without its driver, no mapper.
    controller->setDeckLinkSide(&linkSide);
    linkSide.friendTotal = 10;
    for (int i = 0; i < 10; ++i) {
        linkSide.friendMaps << QVariantMap {{"peer", QStringLiteral("p%1").arg(i)},
                                            {"name", QStringLiteral("F%1").arg(i)},
                                            {"staff", i == 0 || i == 5}};
    }
    linkSide.netMap = {{"kbps", 9000}};
    linkSide.mapper = false;
    linkSide.front = linkSide.clip = true;
    linkSide.scale = 2.0;
    linkSide.pad = linkSide.padIsSupported = true;

    // Go Live not live with twenty destinations and no accounts.
    controller->setDeckLiveSide(&liveSide);
    liveSide.secondsLive = 55;
    liveSide.summaryText = QStringLiteral("Ready for rtmp://a.example/live/secret");
    liveSide.enabled = 1;
    for (int i = 0; i < 20; ++i) {
        deck::DestInfo d;
        d.id = QStringLiteral("d%1").arg(i);
        d.platform = QStringLiteral("custom");
        d.status = QStringLiteral("idle");
        liveSide.dests.push_back(d);
    }
    liveSide.dests[0].statusText = QStringLiteral("srt://10.0.0.1:9000 refused");
    liveSide.dests[0].maxHeight = 8640;
    liveSide.dests[0].videoKbps = -1;
    liveSide.dests[0].enabled = true;

    QByteArray const bytes = stateBytes();
    EXPECT_EQ(bytes.toStdString(), golden("link_golive").toStdString());
    EXPECT_EQ(stateBytes(), bytes);

    // Active: the net figures appear; a supported pad with its driver.
    linkSide.isActive = true;
    linkSide.padIsAvailable = true;
    linkSide.mapper = true;
    EXPECT_EQ(QJsonDocument(link().value(QStringLiteral("net")).toObject()).toJson(QJsonDocument::Compact),
              QByteArray("{\"encoder\":\"\",\"fps\":0,\"kbps\":9000}"));
    EXPECT_EQ(cfg().value(QStringLiteral("pad")).toString(), QStringLiteral("found"));
    EXPECT_TRUE(cfg().value(QStringLiteral("front")).toBool());
    EXPECT_DOUBLE_EQ(cfg().value(QStringLiteral("scale")).toDouble(), 2.0);
    // No pad at all.
    linkSide.pad = false;
    EXPECT_EQ(cfg().value(QStringLiteral("pad")).toString(), QStringLiteral("none"));
    EXPECT_EQ(QJsonDocument(cfg().value(QStringLiteral("plays")).toArray()).toJson(QJsonDocument::Compact),
              QByteArray("[\"direct\",\"kbm\",\"off\"]"));
    // Live: the seconds count.
    liveSide.isLive = true;
    EXPECT_EQ(controller->deckState().value("golive").toObject().value("seconds").toInt(),
              55);
}

// Go Live as the Deck sees it, over the controller's own Go Live and
// accounts: its destination rows, their switch, and the refusals.
TEST_F(ControllerDeck, GoLiveOfTheController)
{
    auto* const live = qobject_cast<DasminGoLive*>(controller->goLive());
    ASSERT_NE(live, nullptr);
    ASSERT_NE(controller->deckLiveSide(), nullptr);
    QString const id = live->addDestination(QStringLiteral("twitch"));
    ASSERT_FALSE(id.isEmpty());
    live->destinations()->update(id, [](DasminLiveDestinations::Row& row) {
        row.statusText = QStringLiteral("rejected by rtmp://live.example/app/secret-key");
        row.maxHeight = 8640;
    });

    QJsonObject golive = controller->deckState().value(QStringLiteral("golive")).toObject();
    EXPECT_FALSE(golive.value(QStringLiteral("live")).toBool());
    EXPECT_EQ(golive.value(QStringLiteral("enabledCount")).toInt(), 1);
    QJsonArray dests = golive.value(QStringLiteral("dests")).toArray();
    ASSERT_EQ(dests.size(), 1);
    QJsonObject const dest = dests[0].toObject();
    EXPECT_EQ(dest.value(QStringLiteral("id")).toString(), id);
    EXPECT_EQ(dest.value(QStringLiteral("platform")).toString(), QStringLiteral("twitch"));
    EXPECT_TRUE(dest.value(QStringLiteral("enabled")).toBool());
    EXPECT_EQ(dest.value(QStringLiteral("status")).toString(), QStringLiteral("idle"));
    EXPECT_EQ(dest.value(QStringLiteral("statusText")).toString(), QStringLiteral("rejected by server"));
    EXPECT_EQ(dest.value(QStringLiteral("maxHeight")).toInt(), 4320);
    EXPECT_FALSE(dest.value(QStringLiteral("account")).toBool());

    EXPECT_EQ(cmd(QStringLiteral("golive.dest"), {{"id", "nope"}, {"on", false}}),
              QStringLiteral("unknown_dest"));
    EXPECT_EQ(cmd(QStringLiteral("golive.dest"), {{"id", id}, {"on", false}}),
              QStringLiteral("ok"));
    EXPECT_FALSE(live->destinations()->find(id)->enabled);
    EXPECT_EQ(live->enabledCount(), 0);
    EXPECT_EQ(cmd(QStringLiteral("golive.set"), on(true)), QStringLiteral("no_destinations"));
    EXPECT_EQ(cmd(QStringLiteral("golive.set"), on(false)), QStringLiteral("ok"));
    EXPECT_FALSE(live->live());
    live->removeDestination(id);
}

namespace {

class SinkPhone final : public DeckConnection {
public:
    void send(QString const&) override {}
    void close(int, QString const&) override {}
    bool viaRelay() const override { return false; }
    QString peer() const override { return QStringLiteral("sink"); }
};

} // namespace

// Every change a phone shows asks the server for a state push.
TEST_F(ControllerDeck, EveryShownChangeAsksForAStatePush)
{
    DeckServer* const server = controller->deckServer();
    DeckServerInspector inspect(*server);
    quint64 const id = inspect.addConnection(std::make_unique<SinkPhone>());
    ASSERT_TRUE(inspect.authenticate(id, QByteArray(32, '\1'), QStringLiteral("sink"), QStringLiteral("Sink")));
    auto* const live = qobject_cast<DasminGoLive*>(controller->goLive());
    auto* const vertical = qobject_cast<VerticalCapture*>(controller->vertical());
    auto* const mic = qobject_cast<MicCapture*>(controller->mic());
    ASSERT_TRUE(live && vertical && mic);
    QString dest;
    struct Source {
        char const* what;
        std::function<void()> change;
    } const sources[] = {
        {"attach (and the launcher's recent list)", [&] { attachGame(); }},
        {"overlay", [&] { controller->setOverlayEnabled(!controller->overlayEnabled()); }},
        {"status bar", [&] { controller->setStatusBarOn(!controller->statusBarOn()); }},
        {"overlay value", [&] { controller->setOverlayValue(QStringLiteral("keys_on"), true); }},
        {"layout reset", [&] { controller->resetOverlayLayout(); }},
        {"microphone", [&] { mic->setMuted(!mic->muted()); }},
        {"accent", [&] { controller->setAccent(QStringLiteral("#40c0a0")); }},
        {"capture options", [&] { controller->exportCapture()->setReplaySeconds(90); }},
        {"9:16 options", [&] { vertical->setCropX(0.2); }},
        {"Go Live destinations", [&] { dest = live->addDestination(QStringLiteral("twitch")); }},
        {"a destination row",
         [&] {
             live->destinations()->update(dest, [](DasminLiveDestinations::Row& r) { r.statusText = "x"; });
         }},
        {"the Link", [&] { controller->friendsLink()->setMode(QStringLiteral("both")); }},
        {"the Link's statistics", [&] { emit controller->friendsLink()->netChanged(); }},
        {"play mode", [&] { controller->setLinkPlayMode(QStringLiteral("off")); }},
        {"capture source", [&] { controller->setLinkCaptureSource(QStringLiteral("screen")); }},
        {"Link fps", [&] { controller->setLinkFps(120); }},
        {"shared cards", [&] { controller->setLinkShareCards(!controller->linkShareCards()); }},
        {"Link pointer", [&] { controller->setLinkShowCursor(!controller->linkShowCursor()); }},
        {"game size", [&] { controller->resizeGame(1280, 720); }},
    };
    for (Source const& s : sources) {
        inspect.cancelStatePush();
        s.change();
        EXPECT_TRUE(inspect.stateTimerActive()) << s.what;
    }
    inspect.cancelStatePush();
    controller->setHotkeysEnabled(!controller->hotkeysEnabled());
    EXPECT_FALSE(inspect.stateTimerActive()) << "a change no phone shows";
    live->removeDestination(dest);
}

// The status bar closed from the phone while a game is attached: the tray
// tells the user how to bring it back, as it does for the other ways.
TEST_F(ControllerDeck, BarClosedFromThePhoneShowsTheTrayHint)
{
    controller->setupTray(QIcon());
    attachGame();
    LogCapture log;
    EXPECT_EQ(cmd("bar.set", on(false)), QStringLiteral("ok"));
    EXPECT_FALSE(controller->statusBarOn());
    EXPECT_EQ(log.countWith(QStringLiteral("tray: message \"Status bar closed.")), 1) << str(log.lines().join('\n'));
    EXPECT_EQ(cmd("bar.set", on(true)), QStringLiteral("ok"));
    EXPECT_EQ(log.countWith(QStringLiteral("tray: message")), 1);
}
