// The friends' data channels on the host: the "input" channel's answers,
// pads, keyboard and mouse, motion and camera pictures; the "control"
// channel's identity, chat, reactions, pictures and requests; the picture
// decoder and the "linkcam" provider in a QML view. Messages are handed to
// the Link's handlers as the channels hand them over; replies to Stage
// viewers go through the test rendezvous.
#include "link_host_fixture.h"
#include "link_pictures.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryFile>

#include <cmath>

using namespace korvel::linktest;

namespace {

// A JPEG of exactly `size` bytes: a comment segment after the start marker
// takes up the difference.
QByteArray jpegOfSize(int size)
{
    QByteArray const jpeg = encoded(filled(32, 32, Qt::red), "JPG");
    int const length = size - int(jpeg.size()) - 2;
    EXPECT_GE(length, 2);
    EXPECT_LE(length, 65535);
    QByteArray out = jpeg.left(2);
    out += char(0xff);
    out += char(0xfe);
    out += char(length >> 8);
    out += char(length & 0xff);
    out += QByteArray(length - 2, 'x');
    out += jpeg.mid(2);
    return out;
}

QJsonObject parsed(QByteArray const& text)
{
    return QJsonDocument::fromJson(text).object();
}

QJsonObject relayData(QJsonObject const& relay)
{
    return relay.value("data").toObject();
}

} // namespace

// --- pure parts

TEST(LinkPadParse, ButtonsTriggersSticksAndMotion)
{
    struct Bit {
        int bit;
        std::uint32_t expected;
    };
    for (Bit const b : std::vector<Bit> {{0, 0x1}, {3, 0x8}, {4, 0x100}, {6, 0}, {7, 0}, {8, 0x2000}, {9, 0x1000},
                                         {12, 0x40}, {15, 0x20}, {16, 0x8000}, {17, 0x4000}, {18, 0}, {40, 0}}) {
        LinkPadState const s = dasminlink::padToState({{"b", double(std::int64_t(1) << b.bit)}}, nullptr);
        EXPECT_EQ(s.buttons, b.expected) << "bit " << b.bit;
    }
    struct Stick {
        double v;
        int expected;
    };
    for (Stick const c : std::vector<Stick> {{0.11, 0}, {-0.11, 0}, {0.12, 3932}, {1.5, 32767}, {-1, -32767},
                                             {0.5, 16384}}) {
        LinkPadState const s = dasminlink::padToState({{"a", QJsonArray {c.v, 0, 0, c.v}}}, nullptr);
        EXPECT_EQ(s.lx, c.expected) << c.v;
        EXPECT_EQ(s.ry, c.expected) << c.v;
    }
    struct Trigger {
        QJsonValue v;
        int expected;
    };
    for (Trigger const& c : std::vector<Trigger> {{0.5, 128}, {1.2, 255}, {-0.3, 0}, {"1", 0}, {QJsonValue(), 0}}) {
        LinkPadState const s = dasminlink::padToState({{"l2", c.v}, {"r2", c.v}}, nullptr);
        EXPECT_EQ(s.l2, c.expected);
        EXPECT_EQ(s.r2, c.expected);
    }
    // A missing stick entry, mistyped members.
    LinkPadState const few = dasminlink::padToState({{"a", QJsonArray {0.5}}, {"b", "3"}}, nullptr);
    EXPECT_EQ(few.lx, 16384);
    EXPECT_EQ(few.ly, 0);
    EXPECT_EQ(few.buttons, 0u);

    bool motion = true;
    LinkPadState const two = dasminlink::padToState(
        {{"g", QJsonArray {1, 2, 3}}, {"ac", QJsonArray {0.5, 0.5}}}, &motion);
    EXPECT_FALSE(motion);
    EXPECT_EQ(two.gyroX, 0.0f);
    EXPECT_EQ(two.accelY, 1.0f);
    EXPECT_EQ(two.orientW, 1.0f);
    LinkPadState const full = dasminlink::padToState(
        {{"g", QJsonArray {50, -2, 3}}, {"ac", QJsonArray {-9, 0.5, 1}}}, &motion);
    EXPECT_TRUE(motion);
    EXPECT_EQ(full.gyroX, 35.0f);
    EXPECT_EQ(full.gyroY, -2.0f);
    EXPECT_EQ(full.accelX, -8.0f);
    EXPECT_EQ(full.orientW, 1.0f);
}

TEST(LinkOrientation, SeedStepsAndResets)
{
    std::map<QString, LinkOrientationTracker> trackers;
    std::map<QString, double> times;
    // Gravity along up, turning about up at 1 rad/s (so gravity needs no
    // correction): each step adds the step's time as an angle about y.
    auto sample = [&](double t) {
        LinkPadState s = dasminlink::padToState({{"g", QJsonArray {0, 1.0, 0}}, {"ac", QJsonArray {0, 1, 0}}}, nullptr);
        LinkOrientationTracker const before = trackers.count("f") ? trackers["f"] : LinkOrientationTracker();
        dasminlink::trackOrientation(trackers, times, "f", t, s);
        LinkOrientationTracker const after = trackers["f"];
        // The angle added about z, as seconds at 1 rad/s.
        double const a0 = 2.0 * std::atan2(double(before.y), double(before.w));
        double const a1 = 2.0 * std::atan2(double(after.y), double(after.w));
        EXPECT_FLOAT_EQ(s.orientY, after.y);
        return std::pair<double, bool>(a1 - a0, after.seeded);
    };
    auto [first, seeded] = sample(1000.0);
    EXPECT_TRUE(seeded);
    EXPECT_NEAR(first, 0.010, 1e-4) << "first sample: dt 10 ms";
    EXPECT_NEAR(sample(1200.0).first, 0.050, 1e-4) << "a 200 ms gap integrates 50 ms";
    EXPECT_NEAR(sample(1200.4).first, 0.001, 1e-4) << "0.4 ms apart integrates 1 ms";
    EXPECT_NEAR(sample(1200.4).first, 0.0, 1e-9) << "a repeated sample adds nothing";
    double const before = 2.0 * std::atan2(double(trackers["f"].y), double(trackers["f"].w));
    ASSERT_GT(before, 0.05);
    // +600 ms and -2500 ms start afresh: the orientation is the seed's
    // plus one 10 ms step.
    for (double const t : {1800.4, 1800.4 - 2500.0}) {
        sample(t);
        double const angle = 2.0 * std::atan2(double(trackers["f"].y), double(trackers["f"].w));
        EXPECT_NEAR(angle, 0.010, 1e-4) << t;
    }

    // Gravity along x seeds a quarter turn that takes x onto up.
    LinkPadState s = dasminlink::padToState({{"g", QJsonArray {0, 0, 0}}, {"ac", QJsonArray {1, 0, 0}}}, nullptr);
    dasminlink::trackOrientation(trackers, times, "g", 5.0, s);
    EXPECT_NEAR(s.orientW, std::sqrt(0.5), 1e-5);
    EXPECT_NEAR(s.orientZ, std::sqrt(0.5), 1e-5);
    // Too little gravity: the stamps advance, the orientation stays.
    LinkPadState weak = dasminlink::padToState({{"g", QJsonArray {0, 0, 9}}, {"ac", QJsonArray {0.1, 0, 0}}}, nullptr);
    dasminlink::trackOrientation(trackers, times, "g", 20.0, weak);
    EXPECT_NEAR(weak.orientZ, std::sqrt(0.5), 1e-5);
    EXPECT_EQ(times["g"], 20.0);
}

TEST(LinkCamPicture, FramedDecodedAndRound)
{
    // The camera picture: 176 x 176, cut to the circle.
    QImage const round = dasminlink::cameraPicture(encoded(filled(320, 240, Qt::red), "JPG"));
    ASSERT_EQ(round.size(), QSize(176, 176));
    EXPECT_EQ(qAlpha(round.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(round.pixel(175, 175)), 0);
    EXPECT_EQ(qAlpha(round.pixel(88, 88)), 255);
    EXPECT_GT(qRed(round.pixel(88, 88)), 200);
    EXPECT_EQ(qAlpha(round.pixel(88, 3)), 255);
}

TEST(LinkControlParts, ChatCleaningQualityAndAvatars)
{
    struct Chat {
        QString in, out;
    };
    for (Chat const& c : std::vector<Chat> {{"  good\tgame\nwell played  ", "good game well played"},
                                            {"a\r\x01" "b", "ab"},
                                            {QString::fromUtf8("zero\u200bwidth \u202eback"), "zerowidth back"},
                                            {"\x01\x02\x1b", ""},
                                            {QString(250, 'x'), QString(200, 'x')},
                                            {QString(199, 'x') + QString::fromUtf8("😀"), QString(199, 'x')}})
        EXPECT_EQ(dasminlink::cleanChat(c.in), c.out) << c.in.toStdString();

    struct Tier {
        int h;
        bool hi;
        int tier;
    };
    for (Tier const t : std::vector<Tier> {{0, true, 1081}, {599, false, 480}, {1, false, 480}, {600, true, 720},
                                           {999, false, 720}, {1000, false, 1080}, {-5, true, 1081}})
        EXPECT_EQ(dasminlink::qualityTier(t.h, t.hi), t.tier) << t.h;

    auto uri = [](QByteArray const& bytes, char const* kind) {
        return QStringLiteral("data:image/%1;base64,").arg(kind) + QString::fromLatin1(bytes.toBase64());
    };
    EXPECT_TRUE(dasminlink::sanitizeAvatar(uri(encoded(filled(7, 100, Qt::red), "PNG"), "png")).isEmpty());
    EXPECT_TRUE(dasminlink::sanitizeAvatar(uri(encoded(filled(96, 96, Qt::red), "PNG"), "bmp")).isEmpty());
    EXPECT_TRUE(dasminlink::sanitizeAvatar(QStringLiteral("data:image/png;base64,")).isEmpty());
    EXPECT_TRUE(dasminlink::sanitizeAvatar(uri(QByteArray(65537, 'x'), "png")).isEmpty());
    EXPECT_TRUE(dasminlink::sanitizeAvatar(uri(QByteArray(70000, 'x'), "png")).isEmpty()) << "over 90,000 characters";

    // 300 x 200: red and green 50 px bands at the sides, blue between.
    QImage bands = filled(300, 200, Qt::blue);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 50; ++x) {
            bands.setPixel(x, y, qRgb(255, 0, 0));
            bands.setPixel(299 - x, y, qRgb(0, 255, 0));
        }
    QString const avatar = dasminlink::sanitizeAvatar(uri(encoded(bands, "JPG"), "jpeg"));
    ASSERT_TRUE(avatar.startsWith("data:image/png;base64,"));
    QImage const stored = QImage::fromData(QByteArray::fromBase64(avatar.mid(22).toLatin1()), "PNG");
    ASSERT_EQ(stored.size(), QSize(64, 64));
    for (QPoint const p : {QPoint(1, 32), QPoint(62, 32), QPoint(32, 32)}) {
        EXPECT_LT(qRed(stored.pixel(p)), 60) << p.x();
        EXPECT_LT(qGreen(stored.pixel(p)), 60) << p.x();
        EXPECT_GT(qBlue(stored.pixel(p)), 180) << p.x();
    }
}

// --- the handlers on a Link

class LinkChannelsTest : public LinkHostTest {
protected:
    std::shared_ptr<DasminLink::Peer> addFriend(QString const& id, QString const& name = "Mew", bool stage = false,
                                                bool staff = false)
    {
        auto peer = std::make_shared<DasminLink::Peer>();
        peer->id = id;
        peer->name = name;
        peer->color = "#34d399";
        peer->stage = stage;
        peer->staff = staff;
        DasminLinkInspector(link.get()).addPeer(peer);
        return peer;
    }
    std::vector<QByteArray> input(QString const& id, QByteArray const& text)
    {
        std::vector<QByteArray> replies;
        DasminLinkInspector(link.get()).inputText(DasminLinkInspector(link.get()).poster(), id, text, &replies);
        return replies;
    }
    void message(QString const& id, QJsonObject const& m) { DasminLinkInspector(link.get()).peerMessage(id, m); }
    void picture(QString const& id, QByteArray const& data)
    {
        DasminLinkInspector i(link.get());
        i.inputPicture(i.poster(), id, data);
    }
    int rev(QString const& id)
    {
        LinkCamStore& store = DasminLinkInspector(link.get()).camStore();
        std::lock_guard lock(store.mutex);
        auto const it = store.pictures.find(id);
        return it == store.pictures.end() ? 0 : it->second.rev;
    }
    void runPosted() { QCoreApplication::sendPostedEvents(); }
};

TEST_F(LinkChannelsTest, InputAnswersAndTheHolderCheck)
{
    makeLink();
    DasminLinkInspector inspector(link.get());
    addFriend("f1");
    qint64 const before = QDateTime::currentMSecsSinceEpoch();
    std::vector<QByteArray> r = input("f1", R"({"type":"ping"})");
    ASSERT_EQ(r.size(), 1u);
    QJsonObject const pong = parsed(r[0]);
    EXPECT_EQ(pong.keys(), (QStringList {"host", "type"}));
    EXPECT_EQ(pong.value("type"), "pong");
    EXPECT_GE(pong.value("host").toDouble(), double(before));
    EXPECT_FALSE(r[0].contains(' ')) << "compact text";

    for (char const* t : {"5", "\"x\"", "null", "true", "[1,{\"a\":2}]", "{\"a\":[]}", "1.5", "-3"}) {
        r = input("f1", QByteArray("{\"type\":\"ping\",\"t\":") + t + "}");
        ASSERT_EQ(r.size(), 1u) << t;
        EXPECT_EQ(parsed(r[0]).value("t"), QJsonDocument::fromJson(QByteArray("[") + t + "]").array().at(0)) << t;
    }
    // Not objects, unknown or missing types: no answer.
    for (char const* text : {"", "[1]", "ping", "{\"type\":5}", "{\"type\":\"pong\"}", "{\"t\":1}"})
        EXPECT_TRUE(input("f1", text).empty()) << text;

    // The host holds the controller: pads are acknowledged, then dropped;
    // keyboard and mouse are dropped without an answer.
    QSignalSpy raw(&session, &StreamSession::linkRawInputChanged);
    r = input("f1", R"({"type":"pad","b":1,"t":12.5,"g":[0,0,1],"ac":[0,1,0]})");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(parsed(r[0]), (QJsonObject {{"type", "pad-ack"}, {"t", 12.5}}));
    EXPECT_TRUE(input("f1", R"({"type":"kbm","k":["KeyW"],"m":[3,4]})").empty());
    runPosted();
    EXPECT_EQ(inspector.lastPadUs(), 0);
    EXPECT_FALSE(inspector.hasTracker("f1"));
    EXPECT_EQ(raw.count(), 0);

    // A holder's pad without "b" is acknowledged and dropped; with "b" and
    // motion it reaches the tracker; its keyboard and mouse reach the
    // session.
    inspector.setControllerPeer("f1");
    r = input("f1", R"({"type":"pad","g":[0,0,1],"ac":[0,1,0]})");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(parsed(r[0]), (QJsonObject {{"type", "pad-ack"}}));
    runPosted();
    EXPECT_EQ(inspector.lastPadUs(), 0);
    input("f1", R"({"type":"pad","b":0,"t":40,"g":[0,0,1],"ac":[0,1,0]})");
    EXPECT_NE(inspector.lastPadUs(), 0);
    runPosted();
    EXPECT_TRUE(inspector.hasTracker("f1"));
    EXPECT_TRUE(input("f1", R"({"type":"kbm","k":["KeyW",5,"Space"],"m":[3,-4],"b":1,"w":"x"})").empty());
    runPosted();
    ASSERT_EQ(raw.count(), 1);
    LinkRawInput const taken = session.takeLinkRawInput();
    EXPECT_EQ(taken.keys, (QList<QString> {"KeyW", "", "Space"}));
    EXPECT_EQ(taken.buttons, 1);
    EXPECT_EQ(taken.dx, 3);
    EXPECT_EQ(taken.dy, -4);
    EXPECT_EQ(taken.wheel, 0);

    // The controller went back to the host before the posted work ran.
    input("f1", R"({"type":"kbm","k":["KeyA"]})");
    inspector.setControllerPeer(QString());
    runPosted();
    EXPECT_EQ(raw.count(), 1);
}

TEST_F(LinkChannelsTest, ReportLinesOnlyWithTheDeveloperBarAndCleaned)
{
    QByteArray const report =
        R"({"type":"report","now":"12:00\nFAKE line","rows":{"b":"2 ms","a":"1 ms","n":7}})";
    makeLink();
    addFriend("f1");
    input("f1", report);
    EXPECT_EQ(log.countWith("[browser f1]"), 0);
    link.reset();
    qputenv("DASMIN_LINK_DEV", "1");
    makeLink();
    addFriend("f1");
    input("f1", report);
    ASSERT_EQ(log.countWith("[browser f1]"), 1);
    EXPECT_TRUE(log.find("[browser f1]").contains("[browser f1] latency 12:00\\x0aFAKE line | a: 1 ms | b: 2 ms | n: "))
        << log.find("[browser f1]").toStdString();
}

TEST_F(LinkChannelsTest, CameraPicturesFramingRateBlockingAndTheProvider)
{
    makeLink();
    DasminLinkInspector inspector(link.get());
    LinkClock& clock = inspector.clock();
    std::int64_t now = 1'000'000'000;
    clock.steadyFixedUs = now;
    auto later = [&](int ms) { clock.steadyFixedUs = now += std::int64_t(ms) * 1000; };
    addFriend("f1");
    auto blocked = addFriend("f2");
    blocked->camBlocked = true;

    QByteArray const exact = jpegOfSize(49152);
    ASSERT_EQ(exact.size(), 49152);
    picture("f1", exact);
    EXPECT_EQ(rev("f1"), 1) << "49,152 bytes framed as JPEG";
    later(1000);
    picture("f1", jpegOfSize(49153));
    QByteArray const tiny("\xff\xd8\xd9", 3);
    picture("f1", tiny);
    QByteArray unframed = exact;
    unframed[unframed.size() - 1] = 0;
    picture("f1", unframed);
    picture("f1", QByteArray());
    EXPECT_EQ(rev("f1"), 1) << "too large, too small, not framed, empty";
    picture("nobody", exact);
    picture("f2", exact);
    EXPECT_EQ(rev("nobody"), 0);
    EXPECT_EQ(rev("f2"), 0) << "blocked camera";

    QByteArray const jpeg = encoded(filled(320, 240, Qt::red), "JPG");
    picture("f1", jpeg);
    ASSERT_EQ(rev("f1"), 2);
    later(44);
    picture("f1", jpeg);
    EXPECT_EQ(rev("f1"), 2) << "44 ms after the last stored";
    later(1);
    picture("f1", jpeg);
    EXPECT_EQ(rev("f1"), 3) << "45 ms after";
    addFriend("f3");
    picture("f3", jpeg.left(jpeg.size() / 3) + QByteArray("\xff\xd9", 2));
    EXPECT_LE(rev("f3"), 1) << "a cut picture never faults";
    EXPECT_TRUE(inspector.camStore().dirty.load());

    std::unique_ptr<QQuickImageProvider> provider(link->createCamProvider());
    QSize size;
    QImage const bare = provider->requestImage("f1", &size, QSize(10, 10));
    EXPECT_EQ(size, QSize(176, 176));
    EXPECT_EQ(provider->requestImage("f1?7", nullptr, QSize()), bare);
    QImage const none = provider->requestImage("nobody?1", &size, QSize());
    EXPECT_EQ(size, QSize(1, 1));
    EXPECT_EQ(qAlpha(none.pixel(0, 0)), 0);

    // A QML view shows it round; after "cam" off the 1 x 1 picture.
    QTemporaryFile qml(QDir::tempPath() + "/linkcam-XXXXXX.qml");
    ASSERT_TRUE(qml.open());
    qml.write("import QtQuick\nRectangle { width: 200; height: 200; color: \"#000000\"\n"
              "  property alias source: picture.source\n  property alias status: picture.status\n"
              "  property alias painted: picture.sourceSize\n"
              "  Image { id: picture; x: 12; y: 12; cache: false; source: \"image://linkcam/f1?1\" } }\n");
    qml.close();
    QQuickView view;
    view.engine()->addImageProvider("linkcam", link->createCamProvider());
    view.setSource(QUrl::fromLocalFile(qml.fileName()));
    ASSERT_TRUE(view.rootObject()) << view.errors().value(0).toString().toStdString();
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.rootObject()->property("status").toInt() == 1; }, 10000));
    QImage grabbed;
    bool const shown = waitFor([&] {
        grabbed = view.grabWindow();
        return !grabbed.isNull() && qRed(grabbed.pixel(100, 100)) > 200;
    }, 10000);
    grabbed.save(QDir::tempPath() + "/korvel-linkcam.png");
    ASSERT_TRUE(shown);
    EXPECT_LT(qRed(grabbed.pixel(14, 14)), 30) << "outside the circle: the background";
    EXPECT_GT(qRed(grabbed.pixel(100, 14)), 200) << "the circle's top";
    message("f1", {{"type", "cam"}, {"on", false}});
    EXPECT_EQ(rev("f1"), 0);
    view.rootObject()->setProperty("source", "image://linkcam/f1?2");
    ASSERT_TRUE(waitFor([&] { return view.rootObject()->property("painted").toSize() == QSize(1, 1); }, 10000));
}

TEST_F(LinkChannelsTest, IdentityChatReactionsAndRequests)
{
    QString const letters(64, 'k');
    QString const key = dasminlink::identityKey(letters);
    EXPECT_EQ(key.size(), 32);
    QSettings().setValue("dasmin/link_starred", QVariantMap {{key, "Old name"}});
    startReady();
    DasminLinkInspector inspector(link.get());
    LinkClock& clock = inspector.clock();
    auto mew = addFriend("f1", "Mew");
    auto stage = addFriend("s1", "Viewer", true);
    auto staff = addFriend("x1", "Staff", false, true);
    QSignalSpy changed(link.get(), &DasminLink::changed);

    struct Ident {
        QString peer, id;
        bool accepted;
    };
    for (Ident const& c : std::vector<Ident> {{"f1", QString(15, 'a'), false},
                                              {"f1", "abcdefgh.ijklmnop", false},
                                              {"f1", QString(65, 'a'), false},
                                              {"x1", letters, false},
                                              {"nobody", letters, false},
                                              {"f1", "abc-DEF_0123456789", true}}) {
        int const n = changed.count();
        message(c.peer, {{"type", "ident"}, {"id", c.id}});
        EXPECT_EQ(changed.count() - n, c.accepted ? 1 : 0) << c.id.toStdString();
    }
    EXPECT_EQ(mew->identKey, dasminlink::identityKey("abc-DEF_0123456789"));
    EXPECT_FALSE(mew->starred);
    EXPECT_TRUE(staff->identKey.isEmpty());
    // A starred key: the star goes to the friend (a Stage viewer: through
    // the service), its stored name is renewed and saved.
    message("s1", {{"type", "ident"}, {"id", letters}});
    EXPECT_TRUE(stage->starred);
    ASSERT_TRUE(rendezvous.waitForHostMessages("relay", 1, 10000));
    EXPECT_EQ(rendezvous.hostMessages("relay").at(0),
              (QJsonObject {{"type", "relay"}, {"peer", "s1"}, {"data", QJsonObject {{"type", "star"}, {"on", true}}}}));
    EXPECT_EQ(QSettings().value("dasmin/link_starred").toMap().value(key).toString(), "Viewer");

    // Chat: five lines in any 10 s; cleaned; a line of control characters
    // counts without showing; the lines go on to the other friends.
    QSignalSpy chat(link.get(), &DasminLink::chatMessage);
    clock.steadyFixedUs = 5'000'000'000;
    message("f1", {{"type", "chat"}, {"text", " gg\twp\nall "}});
    ASSERT_EQ(chat.count(), 1);
    // The wall clock set back an hour from here on: the rate and the
    // reaction budget go on by the steady clock.
    clock.wallShiftMs = -3600 * 1000;
    EXPECT_EQ(chat.at(0), (QList<QVariant> {"Mew", "#34d399", "gg wp all", ""}));
    message("f1", {{"type", "chat"}, {"text", "\x01\x02"}});
    message("f1", {{"type", "chat"}, {"text", 5}});
    for (int i = 0; i < 3; ++i)
        message("f1", {{"type", "chat"}, {"text", QString("line %1").arg(i)}});
    EXPECT_EQ(chat.count(), 3) << "two lines counted without showing, the sixth dropped";
    clock.steadyFixedUs = 5'000'000'000 + 10'000'000;
    message("f1", {{"type", "chat"}, {"text", "still too soon"}});
    clock.steadyFixedUs = 5'000'000'000 + 10'001'000;
    message("f1", {{"type", "chat"}, {"text", "once the oldest is past"}});
    ASSERT_EQ(chat.count(), 4);
    EXPECT_EQ(chat.at(3).at(2).toString(), "once the oldest is past");
    message("nobody", {{"type", "chat"}, {"text", "hello"}});
    EXPECT_EQ(chat.count(), 4);
    ASSERT_TRUE(rendezvous.waitForHostMessages("relay", 4, 10000));
    EXPECT_EQ(relayData(rendezvous.hostMessages("relay").at(1)),
              (QJsonObject {{"type", "chat"}, {"name", "Mew"}, {"color", "#34d399"}, {"text", "gg wp all"}}));

    // Reactions: a budget of 20, refilled at 8 per second; unknown kinds
    // leave it alone; the signal comes after the handling.
    QSignalSpy reaction(link.get(), &DasminLink::reaction);
    message("f1", {{"type", "react"}, {"kind", "star"}, {"n", 5}});
    EXPECT_EQ(mew->reactAtMs, 0);
    message("f1", {{"type", "react"}, {"kind", "heart"}, {"n", 100}});
    EXPECT_EQ(reaction.count(), 0) << "queued";
    runPosted();
    ASSERT_EQ(reaction.count(), 1);
    EXPECT_EQ(reaction.at(0), (QList<QVariant> {"Mew", "#34d399", "heart", 20}));
    message("f1", {{"type", "react"}, {"kind", "wai"}, {"n", 1}});
    clock.steadyFixedUs = clock.steadyFixedUs.load() + 1'000'000;
    message("f1", {{"type", "react"}, {"kind", "rock"}, {"n", 100}});
    message("f1", {{"type", "react"}, {"kind", "flower"}, {"n", -4}});
    runPosted();
    ASSERT_EQ(reaction.count(), 2);
    EXPECT_EQ(reaction.at(1).at(3).toInt(), 8);

    // Microphone changes only; statistics; requests stored; a rejected
    // picture clears the friend's and is logged with the text's start.
    int n = changed.count();
    message("f1", {{"type", "mic"}, {"on", true}});
    message("f1", {{"type", "mic"}, {"on", true}});
    EXPECT_EQ(changed.count() - n, 1);
    EXPECT_EQ(log.countWith("friend f1 mic on"), 1);
    message("f1", {{"type", "stats"}, {"lat", 42}});
    EXPECT_EQ(mew->latency, 42);
    n = changed.count();
    message("f1", {{"type", "want-controller"}, {"on", true}});
    message("f1", {{"type", "want-controller"}, {"on", true}});
    EXPECT_TRUE(mew->wantsController);
    EXPECT_EQ(changed.count() - n, 1);
    message("x1", {{"type", "want-controller"}, {"on", true}});
    EXPECT_FALSE(staff->wantsController);
    message("f1", {{"type", "give-back"}});
    mew->avatar = "data:image/png;base64,AAAA";
    message("f1", {{"type", "profile"}, {"avatar", "data:image/png;base64,\n<not a picture>"}});
    EXPECT_TRUE(mew->avatar.isEmpty());
    EXPECT_EQ(log.countWith("friend f1 avatar rejected: data:image/png;base64,\\x0a< 38 chars"), 1)
        << log.find("avatar rejected").toStdString();
    message("f1", {{"type", "page"}, {"v", "https://example.org/very/long/page"}});
    EXPECT_EQ(log.countWith("friend f1 page https://example."), 1);

    // A Stage viewer's messages come in through "relay" and are answered
    // through it; a direct friend still connecting gets nothing.
    ASSERT_TRUE(rendezvous.sendToHost(
        {{"type", "relay"}, {"peer", "s1"}, {"data", QJsonObject {{"type", "chat"}, {"text", "from the Stage"}}}}));
    ASSERT_TRUE(rendezvous.sendToHost(
        {{"type", "relay"}, {"peer", "f1"}, {"data", QJsonObject {{"type", "chat"}, {"text", "not a Stage viewer"}}}}));
    ASSERT_TRUE(waitFor([&] { return chat.count() == 5; }, 10000));
    EXPECT_EQ(chat.at(4).at(0).toString(), "Viewer");
    ASSERT_TRUE(rendezvous.waitForHostMessages("relay", 5, 10000));
    int const relays = int(rendezvous.hostMessages("relay").size());
    inspector.sendControl(mew, {{"type", "star"}, {"on", false}});
    inspector.sendControl(stage, {{"type", "mic-muted"}, {"on", true}});
    ASSERT_TRUE(rendezvous.waitForHostMessages("relay", relays + 1, 10000));
    EXPECT_EQ(relayData(rendezvous.hostMessages("relay").last()), (QJsonObject {{"type", "mic-muted"}, {"on", true}}));
    for (QJsonObject const& r : rendezvous.hostMessages("relay"))
        EXPECT_NE(r.value("peer").toString(), "f1") << "nothing goes to a friend still connecting";
    EXPECT_EQ(chat.count(), 5) << "a relay for a direct friend is ignored";

    // After a restart the old channels' messages are dropped.
    LinkPoster const old = inspector.poster();
    link->stop();
    link->start();
    std::vector<QByteArray> replies;
    inspector.inputText(old, "f1", R"({"type":"ping"})", &replies);
    EXPECT_TRUE(replies.empty());
}
