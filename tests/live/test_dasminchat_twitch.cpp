// The live chat's Twitch reader against a scripted chat server on 127.0.0.1
// over real TLS, trusted through the test process's default TLS settings:
// the login block, chat lines with their tags, badges and colours, line
// framing, PING, reconnecting after a close, a refused certificate and no
// server, stop and start, an endless line, the channel names refused and
// the password setting.
#include "live/dasminchat.h"
#include "live/dasminchat_inspector.h"
#include "live/livesettings.h"

#include "log_capture.h"
#include "qt_print.h"
#include "twitch_peer.h"
#include "wait.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <memory>

// Texts in failure messages.
std::ostream& operator<<(std::ostream& os, QString const& text) { return os << text.toStdString(); }
std::ostream& operator<<(std::ostream& os, QByteArray const& bytes) { return os << bytes.toStdString(); }
std::ostream& operator<<(std::ostream& os, QVariant const& value) { return os << value.toString(); }

using korvel::test::LogCapture;
using korvel::test::TestCa;
using korvel::test::TwitchPeer;
using korvel::test::waitFor;

namespace {

QString const kConnecting = QStringLiteral("Twitch: connecting\u2026");
QString const kReconnecting = QStringLiteral("Twitch: reconnecting\u2026");
QString const kCantConnect = QStringLiteral("Twitch: can't connect \u2014 retrying");
constexpr int kReconnectMs = 150;

// The trusted CA and one the reader knows nothing of, made once.
TestCa* trusted = nullptr;
TestCa* stranger = nullptr;

class TwitchChat : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        trusted = new TestCa(QStringLiteral("KORVEL test CA"));
        stranger = new TestCa(QStringLiteral("Another test CA"));
        ASSERT_TRUE(trusted->ok()) << trusted->error().toStdString();
        ASSERT_TRUE(stranger->ok()) << stranger->error().toStdString();
        // Trusted for this process only, beside the system's CAs.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromPath(trusted->caFile()));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    static void TearDownTestSuite()
    {
        delete trusted;
        delete stranger;
        trusted = stranger = nullptr;
    }
    void SetUp() override
    {
        QSettings().remove(QStringLiteral("chat"));
        ASSERT_TRUE(peer.listen(*trusted));
        chat = std::make_unique<DasminLiveChat>(nullptr, [this] { return &settings; });
        inspect().setTwitchServer(QStringLiteral("127.0.0.1"), peer.port());
        inspect().setTwitchReconnectMs(kReconnectMs);
        QObject::connect(chat.get(), &DasminLiveChat::statusChanged, [this] { statuses.append(chat->status()); });
    }
    void TearDown() override
    {
        chat.reset();
        QSettings().remove(QStringLiteral("chat"));
    }
    DasminLiveChatInspector inspect() { return DasminLiveChatInspector(*chat); }

    // Starts the reader on `channel` and waits for its login block.
    void join(QString const& channel = QStringLiteral("some_chan"))
    {
        chat->setTwitchChannel(channel);
        int const before = peer.connections();
        chat->start();
        ASSERT_TRUE(waitFor([&] { return peer.connections() > before && peer.currentLines().size() >= 4; }, 10000))
            << chat->status();
    }
    // Sends `lines` and waits for a last line of its own, so that whatever
    // the lines made is in the list.
    QVariantList messagesFrom(QByteArray const& lines)
    {
        qsizetype const before = chat->messages().size();
        QString const end = QStringLiteral("end of case %1").arg(++cases);
        peer.send(lines + ":end!end@end PRIVMSG #some_chan :" + end.toUtf8() + "\r\n");
        bool const done = waitFor(
            [&] {
                return !chat->messages().isEmpty() && chat->messages().last().toMap().value("text").toString() == end;
            },
            10000);
        EXPECT_TRUE(done);
        QVariantList const all = chat->messages();
        return all.mid(before, all.size() - before - 1);
    }
    // The palette's colours after the list's colour rule.
    QStringList paletteColours()
    {
        QStringList out;
        DasminLiveChat scratch(nullptr, [this] { return &settings; });
        for (char const* c : {"#ff6b6b", "#4dabf7", "#69db7c", "#ffd43b", "#da77f2", "#ff922b", "#38d9a9", "#f783ac"}) {
            DasminLiveChatInspector(scratch).addMessage("twitch", "a", c, "t", "", "");
            out.append(scratch.messages().last().toMap().value("color").toString());
        }
        return out;
    }
    int countOf(QString const& status) const { return int(statuses.count(status)); }

    Settings settings;
    TwitchPeer peer;
    std::unique_ptr<DasminLiveChat> chat;
    QStringList statuses;
    int cases = 0;
};

// The nick number of a "NICK justinfan<n>" line, -1 when it is not one.
int nickNumber(QByteArray const& line)
{
    static QRegularExpression const re(QStringLiteral("^NICK justinfan(\\d+)$"));
    QRegularExpressionMatch const m = re.match(QString::fromLatin1(line));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

TEST_F(TwitchChat, LogsInWithOneBlockAndShowsTheChannel)
{
    join(QStringLiteral("https://www.twitch.tv/Some_Chan/videos"));
    EXPECT_EQ(chat->twitchChannel(), "some_chan");
    QList<QByteArray> const lines = peer.currentLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0), "CAP REQ :twitch.tv/tags");
    EXPECT_EQ(lines.at(1), "PASS KLAVRENTOD");
    int const nick = nickNumber(lines.at(2));
    EXPECT_GE(nick, 10000) << lines.at(2);
    EXPECT_LE(nick, 99998) << lines.at(2);
    EXPECT_EQ(lines.at(3), "JOIN #some_chan");
    // One write: the block arrives as one piece.
    EXPECT_EQ(peer.chunks().first(), lines.join("\r\n") + "\r\n");
    ASSERT_TRUE(waitFor([&] { return chat->status() == "Twitch: #some_chan"; }, 5000)) << chat->status();
    EXPECT_EQ(statuses, (QStringList {kConnecting, "Twitch: #some_chan"}));
}

TEST_F(TwitchChat, ChatLinesBecomeMessages)
{
    join();
    QStringList const palette = paletteColours();
    struct Case {
        char const* line;
        char const* author;
        char const* badge;
        char const* text;
        char const* colour; // null: a palette colour
    } const cases[] = {
        {"@badges=moderator/1,subscriber/12;color=;display-name=Somebody;emotes= "
         ":somebody!somebody@somebody.tmi.twitch.tv PRIVMSG #some_chan :hello",
         "Somebody", "mod", "hello", nullptr},
        {":plain!plain@plain.tmi.twitch.tv PRIVMSG #some_chan :no tags", "plain", "", "no tags", nullptr},
        {"@badges=broadcaster/1,subscriber/0;display-name=Owner :owner!owner@x PRIVMSG #some_chan :mine", "Owner",
         "owner", "mine", nullptr},
        {"@badges=subscriber/3;display-name= :sub!sub@x PRIVMSG #some_chan :sub text", "sub", "member", "sub text",
         nullptr},
        {"@color=#FFD43B :y!y@x PRIVMSG #some_chan :bright", "y", "", "bright", "#ffd43b"},
        {"@color=notacolour :n!n@x PRIVMSG #some_chan :odd colour", "n", "", "odd colour", "notacolour"},
        {":a!a@x PRIVMSG #some_chan :\x01" "ACTION waves\x01", "a", "", "waves", nullptr},
        {":a!a@x PRIVMSG #some_chan :\x01" "ACTION no end", "a", "", "no end", nullptr},
        {":u!u@x PRIVMSG #some_chan :caf\xc3\xa9 \xe2\x9c\x93 a :colon", "u", "", "caf\u00e9 \u2713 a :colon",
         nullptr},
    };
    for (Case const& c : cases) {
        QVariantList const got = messagesFrom(QByteArray(c.line) + "\r\n");
        ASSERT_EQ(got.size(), 1) << c.line;
        QVariantMap const m = got.first().toMap();
        EXPECT_EQ(m.value("platform").toString(), "twitch") << c.line;
        EXPECT_EQ(m.value("author").toString(), QString::fromUtf8(c.author)) << c.line;
        EXPECT_EQ(m.value("badge").toString(), QString::fromUtf8(c.badge)) << c.line;
        EXPECT_EQ(m.value("text").toString(), QString::fromUtf8(c.text)) << c.line;
        EXPECT_FALSE(m.contains("avatar")) << c.line;
        if (c.colour)
            EXPECT_EQ(m.value("color").toString(), QString::fromUtf8(c.colour)) << c.line;
        else
            EXPECT_TRUE(palette.contains(m.value("color").toString())) << c.line << " " << m.value("color");
    }

    // One name keeps its colour; a display name is what is coloured.
    QByteArray const somebody = "@display-name=Somebody :other!other@x PRIVMSG #some_chan :again\r\n";
    QVariantList const twice = messagesFrom(somebody + somebody);
    ASSERT_EQ(twice.size(), 2);
    EXPECT_EQ(twice.at(0).toMap().value("color"), twice.at(1).toMap().value("color"));
    EXPECT_EQ(twice.at(0).toMap().value("color"), chat->messages().at(0).toMap().value("color"));

    // A dark colour of the sender's own is lightened, its hue kept.
    QVariantList const blue = messagesFrom("@color=#0000FF :b!b@x PRIVMSG #some_chan :blue\r\n");
    ASSERT_EQ(blue.size(), 1);
    QColor const lightened(blue.first().toMap().value("color").toString());
    ASSERT_TRUE(lightened.isValid());
    EXPECT_NEAR(lightened.lightnessF(), 0.66, 0.01);
    EXPECT_NEAR(lightened.hslHueF(), QColor(Qt::blue).hslHueF(), 0.01);

    // What is no chat message makes nothing.
    QVariantList const nothing = messagesFrom(":tmi.twitch.tv CAP * ACK :twitch.tv/tags\r\n"
                                              ":tmi.twitch.tv 001 justinfan12345 :Welcome, GLHF!\r\n"
                                              ":justinfan12345!justinfan12345@justinfan12345.tmi.twitch.tv "
                                              "JOIN #some_chan\r\n"
                                              ":tmi.twitch.tv 366 justinfan12345 #some_chan :End of /NAMES list\r\n"
                                              "@msg-id=x :tmi.twitch.tv NOTICE #some_chan :a notice\r\n"
                                              ":x!x@x PRIVMSG #some_chan\r\n"
                                              ":x!x@x PRIVMSG #some_chan :   \r\n"
                                              ":x!x@x privmsg #some_chan :lower case command\r\n"
                                              "\r\n");
    EXPECT_TRUE(nothing.isEmpty()) << nothing.size();
}

TEST_F(TwitchChat, SplitsLinesAcrossReads)
{
    join();
    QVariantList const two = messagesFrom(":a!a@x PRIVMSG #some_chan :one\r\n:b!b@x PRIVMSG #some_chan :two\r\n");
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(0).toMap().value("text"), "one");
    EXPECT_EQ(two.at(1).toMap().value("text"), "two");

    // A line in two writes, the cut inside a UTF-8 character: nothing until
    // its end arrives, then the text whole.
    QByteArray const line = ":c!c@x PRIVMSG #some_chan :tick \xe2\x9c\x93 done\r\n";
    qsizetype const cut = line.indexOf("\x9c");
    qsizetype const before = chat->messages().size();
    peer.send(line.left(cut));
    ASSERT_TRUE(waitFor([&] { return inspect().twitchBuffered() == cut; }, 5000)) << inspect().twitchBuffered();
    EXPECT_EQ(chat->messages().size(), before);
    QVariantList const one = messagesFrom(line.mid(cut));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.first().toMap().value("text").toString(), QString::fromUtf8("tick \xe2\x9c\x93 done"));
}

TEST_F(TwitchChat, AnswersPingWithTheFixedPong)
{
    join();
    qsizetype const before = peer.lines().size();
    peer.send("PING :whatever\r\n");
    ASSERT_TRUE(waitFor([&] { return peer.lines().size() > before; }, 5000));
    EXPECT_EQ(peer.lines().mid(before), (QList<QByteArray> {"PONG :tmi.twitch.tv"}));
    EXPECT_TRUE(messagesFrom("").isEmpty());
}

TEST_F(TwitchChat, ReconnectsAfterTheServerCloses)
{
    join();
    int const firstNick = nickNumber(peer.currentLines().at(2));
    statuses.clear();
    QElapsedTimer since;
    since.start();
    peer.hangUp();
    ASSERT_TRUE(waitFor([&] { return countOf(kReconnecting) == 1; }, 5000)) << statuses.join(" | ");
    ASSERT_TRUE(waitFor([&] { return peer.connections() == 2 && peer.currentLines().size() >= 4; }, 10000))
        << statuses.join(" | ");
    // Not before the delay (a coarse timer may fire up to 5 % early).
    EXPECT_GE(since.elapsed(), kReconnectMs * 95 / 100);
    QList<QByteArray> const login = peer.currentLines();
    EXPECT_EQ(login.at(0), "CAP REQ :twitch.tv/tags");
    int const secondNick = nickNumber(login.at(2));
    EXPECT_GE(secondNick, 10000);
    EXPECT_LE(secondNick, 99998);
    EXPECT_GE(firstNick, 10000);
    EXPECT_EQ(login.at(3), "JOIN #some_chan");
    ASSERT_TRUE(waitFor([&] { return chat->status() == "Twitch: #some_chan"; }, 5000));
    // reconnecting, then connecting, then the channel.
    qsizetype const r = statuses.indexOf(kReconnecting);
    EXPECT_EQ(statuses.mid(r), (QStringList {kReconnecting, kConnecting, "Twitch: #some_chan"}));
    // Chat goes on over the new connection.
    EXPECT_EQ(messagesFrom(":a!a@x PRIVMSG #some_chan :back\r\n").size(), 1);
}

TEST_F(TwitchChat, RetriesWhenItCannotConnect)
{
    for (bool const listening : {true, false}) {
        SCOPED_TRACE(listening ? "certificate of another CA" : "nothing listening");
        TwitchPeer other;
        ASSERT_TRUE(other.listen(*stranger));
        quint16 const port = other.port();
        if (!listening)
            other.close();
        inspect().setTwitchServer(QStringLiteral("127.0.0.1"), port);
        statuses.clear();
        chat->setTwitchChannel(QStringLiteral("some_chan"));
        QElapsedTimer since;
        since.start();
        chat->start();
        ASSERT_TRUE(waitFor([&] { return countOf(kConnecting) >= 3; }, 10000)) << statuses.join(" | ");
        // Two waits at least between the first and the third attempt.
        EXPECT_GE(since.elapsed(), 2 * kReconnectMs * 95 / 100);
        ASSERT_TRUE(waitFor([&] { return countOf(kCantConnect) >= 3; }, 10000)) << statuses.join(" | ");
        chat->stop();
        EXPECT_EQ(countOf(kReconnecting), 0) << statuses.join(" | ");
        EXPECT_EQ(statuses.last(), kCantConnect) << statuses.join(" | ");
        EXPECT_TRUE(other.lines().isEmpty());
        EXPECT_EQ(other.connections(), 0);
        if (listening) {
            EXPECT_GE(other.handshakes(), 3);
        }
    }
    EXPECT_EQ(peer.connections(), 0);
}

TEST_F(TwitchChat, StopEndsTheConnectionForGood)
{
    join();
    chat->stop();
    ASSERT_TRUE(waitFor([&] { return !peer.connected(); }, 5000));
    statuses.clear();
    korvel::test::spin(3 * kReconnectMs);
    EXPECT_TRUE(statuses.isEmpty()) << statuses.join(" | ");
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_FALSE(inspect().twitchReconnectPending());

    // A start soon after connects once.
    chat->start();
    ASSERT_TRUE(waitFor([&] { return peer.connections() == 2 && peer.currentLines().size() >= 4; }, 10000));
    korvel::test::spin(3 * kReconnectMs);
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_EQ(chat->status(), "Twitch: #some_chan");
}

TEST_F(TwitchChat, AnEndlessLineEndsTheConnection)
{
    join();
    statuses.clear();
    peer.send(QByteArray(20 * 1024, 'x'));
    ASSERT_TRUE(waitFor([&] { return peer.connections() == 2 && peer.currentLines().size() >= 4; }, 10000))
        << statuses.join(" | ");
    EXPECT_GE(countOf(kReconnecting), 1) << statuses.join(" | ");
    EXPECT_EQ(inspect().twitchBuffered(), 0);
    EXPECT_EQ(messagesFrom(":a!a@x PRIVMSG #some_chan :after\r\n").size(), 1);
}

TEST_F(TwitchChat, ChannelNames)
{
    struct Case {
        char const* in;
        char const* stored;
    } const cases[] = {
        {"TWITCH.TV/x", "x"},
        {"#Chan", "chan"},
        {"chan/", "chan"},
        {" http://twitch.tv/ABC ", "abc"},
        {"https://www.twitch.tv/Some_Chan/videos", "some_chan"},
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy"},
    };
    for (Case const& c : cases) {
        chat->setTwitchChannel(QStringLiteral("start"));
        chat->setTwitchChannel(QString::fromUtf8(c.in));
        EXPECT_EQ(chat->twitchChannel(), QString::fromUtf8(c.stored)) << c.in;
    }

    // What is no channel name is not stored.
    chat->setTwitchChannel(QStringLiteral("kept"));
    QSignalSpy changed(chat.get(), &DasminLiveChat::sourcesChanged);
    for (char const* in : {"bad chan", "a\r\nQUIT", "abcdefghijklmnopqrstuvwxyz", "ch\u00e4n", "a.b"}) {
        chat->setTwitchChannel(QString::fromUtf8(in));
        EXPECT_EQ(chat->twitchChannel(), "kept") << in;
    }
    EXPECT_EQ(changed.count(), 0);
    chat->setTwitchChannel(QStringLiteral("  "));
    EXPECT_EQ(chat->twitchChannel(), "");
    EXPECT_EQ(changed.count(), 1);

    // One that got into the settings by another way is not joined.
    for (char const* in : {"a\r\nQUIT", "bad chan"}) {
        LogCapture log;
        QSettings().setValue(QStringLiteral("chat/twitch"), QString::fromUtf8(in));
        chat->start();
        korvel::test::spin(2 * kReconnectMs);
        EXPECT_EQ(peer.handshakes(), 0) << in;
        EXPECT_EQ(chat->status(), QStringLiteral("Add a YouTube channel or Twitch channel in Settings \u203a Live chat."));
        EXPECT_EQ(log.countWith("QUIT"), 0);
        EXPECT_EQ(log.countWith("not joined"), 1) << log.lines().join("\n");
        chat->stop();
    }
}

TEST_F(TwitchChat, ThePasswordComesFromTheSettings)
{
    LogCapture log({false, true});
    QSettings().setValue(QStringLiteral("chat/twitch_pass"), QStringLiteral("OTHERPASS"));
    join();
    EXPECT_EQ(peer.currentLines().at(1), "PASS OTHERPASS");
    chat->stop();
    QSettings().remove(QStringLiteral("chat/twitch_pass"));
    join();
    EXPECT_EQ(peer.currentLines().at(1), "PASS KLAVRENTOD");
    EXPECT_EQ(log.countWith("OTHERPASS"), 0);
    EXPECT_EQ(log.countWith("KLAVRENTOD"), 0);
    EXPECT_GE(log.countWith("dasmin.chat: chat start: youtube off twitch some_chan"), 2) << log.lines().join("\n");
}
