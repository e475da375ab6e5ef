// The file share's sessions on the WebRTC facade: phones played by aiortc,
// each in a network namespace of its own, answer its offers and fetch files
// by ranges over the "file" channel, checking every chunk's header against
// the range they asked for. The deadlines and the idle rule read a clock the
// test moves.
#include "deck/deckfileshare.h"
#include "deck/deckfileshare_inspector.h"

#include "log_capture.h"
#include "netbed.h"
#include "peer_process.h"
#include "rtc/rtc.h"
#include "wait.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace korvel::test;

namespace {

QCoreApplication* application()
{
    static int argc = 1;
    static char name[] = "korvel_deckfileshare_session_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? app : QCoreApplication::instance();
}

QByteArray noise(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

struct Phone {
    NetBed bed;
    PeerProcess process;
    // Given to the answer as its a=max-message-size when above 0.
    int maxMessageSize = 0;

    ~Phone()
    {
        process.stop();
        bed.down();
    }
    bool up(std::string* error)
    {
        if (!bed.up(error))
            return false;
        if (!process.start(bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py")}), error))
            return false;
        return !process.take("ready", 20000).isEmpty();
    }
    QStringList texts() const
    {
        QStringList list;
        for (QJsonObject const& e : process.events()) {
            if (e.value("t").toString() == "text")
                list << e.value("v").toString();
        }
        return list;
    }
};

class FileShareSessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(privateNetworkError(), "");
        application();
        ASSERT_TRUE(dir.isValid());
        share = std::make_unique<DeckFileShare>();
        share->sendToClient = [this](quint64 id, QJsonObject const& m) {
            sent.emplace_back(id, m);
            auto const it = phones.find(id);
            if (it == phones.end())
                return;
            QString const t = m.value("t").toString();
            if (t == "rtc-offer") {
                QJsonObject offer {{"t", "offer"}, {"sdp", m.value("sdp")}};
                if (it->second->maxMessageSize > 0)
                    offer.insert("max_message_size", it->second->maxMessageSize);
                it->second->process.send(offer);
            } else if (t == "rtc-cand") {
                it->second->process.send({{"t", "cand"}, {"c", m.value("c")}, {"mid", m.value("mid")}});
            }
        };
        share->otherSessions = [this] { return previews; };
        DeckFileShareInspector(*share).setClockMs([this] { return clockMs.load(); });
    }
    void TearDown() override { share.reset(); }

    QString file(QString const& name, QByteArray const& content)
    {
        QString const path = dir.filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(content);
        return path;
    }
    std::vector<QJsonObject> sentTo(quint64 id, QString const& type) const
    {
        std::vector<QJsonObject> list;
        for (auto const& [to, m] : sent) {
            if (to == id && m.value("t").toString() == type)
                list.push_back(m);
        }
        return list;
    }
    std::shared_ptr<DeckFileShare::Peer> session(quint64 id) { return DeckFileShareInspector(*share).session(id); }

    Phone& addPhone(quint64 id, int maxMessageSize = 0)
    {
        auto phone = std::make_unique<Phone>();
        phone->maxMessageSize = maxMessageSize;
        std::string error;
        EXPECT_TRUE(phone->up(&error)) << error << phone->process.errors();
        Phone& ref = *phone;
        phones[id] = std::move(phone);
        return ref;
    }
    // The phone's answer to the offer it was sent.
    QJsonObject phoneAnswer(quint64 id)
    {
        if (!waitFor([&] { return !sentTo(id, "rtc-offer").empty(); }, 10000))
            return {};
        return phones.at(id)->process.take("answer", 20000);
    }
    // A phone asks for a file, answers, connects and reads the opening
    // text.
    void fetchFrom(quint64 id, QString const& path, int maxMessageSize = 0)
    {
        Phone& phone = addPhone(id, maxMessageSize);
        ASSERT_EQ(share->start(id, QStringLiteral("phone %1").arg(id), path, {}), "");
        QJsonObject const answer = phoneAnswer(id);
        ASSERT_FALSE(answer.isEmpty()) << phone.process.errors();
        share->answer(id, answer.value("sdp").toString());
        ASSERT_TRUE(waitFor([&] { return session(id) && session(id)->connected && !phone.texts().isEmpty(); }, 20000))
            << phone.process.errors();
    }
    QJsonObject fetch(quint64 id, QJsonObject command, int ms = 60000)
    {
        Phone& phone = *phones.at(id);
        command.insert("t", "fetch");
        phone.process.send(command);
        // The event loop runs meanwhile: the file share's posts arrive.
        QJsonObject fetched;
        waitFor([&] {
            fetched = phone.process.take("fetched", 0);
            return !fetched.isEmpty();
        }, ms);
        return fetched;
    }

    QTemporaryDir dir;
    std::unique_ptr<DeckFileShare> share;
    std::map<quint64, std::unique_ptr<Phone>> phones;
    std::vector<std::pair<quint64, QJsonObject>> sent;
    int previews = 0;
    std::atomic<qint64> clockMs {1000000};
    LogCapture log;
};

QString hex(QByteArray const& bytes) { return QString::fromLatin1(bytes.toHex()); }

TEST_F(FileShareSessions, APhoneFetchesAFileByRangesWithCheckedChunks)
{
    QByteArray const content = noise(3000000, 11);
    QString const path = file("shot.png", content);
    ASSERT_NO_FATAL_FAILURE(fetchFrom(1, path));
    Phone& phone = *phones[1];

    std::vector<QJsonObject> const offers = sentTo(1, "rtc-offer");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].value("kind").toString(), "file");
    EXPECT_EQ(offers[0].value("ice").toArray(), QJsonArray());
    std::vector<QJsonObject> const cands = sentTo(1, "rtc-cand");
    EXPECT_FALSE(cands.empty());
    for (QJsonObject const& c : cands) {
        EXPECT_EQ(c.value("kind").toString(), "file");
        EXPECT_TRUE(deck::sendableCandidate(c.value("c").toString().toStdString()));
    }
    EXPECT_EQ(phone.texts().at(0), R"({"mime":"image/png","size":3000000})");
    QJsonObject const channel = phone.process.take("dc-open", 0);
    EXPECT_EQ(channel.value("label").toString(), "file");
    EXPECT_TRUE(channel.value("ordered").toBool());
    EXPECT_TRUE(channel.value("maxRetransmits").isNull());

    // One mebibyte: 17 chunks of 61440 bytes and one of 4096, in order,
    // each header naming request 1 and its offset.
    QJsonObject got = fetch(1, {{"ranges", QJsonArray {QJsonArray {1, 0, 1048576}}}});
    ASSERT_FALSE(got.isEmpty()) << phone.process.errors();
    EXPECT_EQ(got.value("bad").toInt(), 0);
    EXPECT_EQ(got.value("chunks").toInt(), 18);
    EXPECT_EQ(got.value("max").toInt(), 61440);
    EXPECT_EQ(got.value("bytes").toInt(), 1048576);
    EXPECT_EQ(got.value("sha").toString(),
              hex(QCryptographicHash::hash(content.left(1048576), QCryptographicHash::Sha256)));

    // The whole file, four ranges asked for at a time.
    got = fetch(1, {{"whole", true}, {"n", 1048576}, {"depth", 4}});
    ASSERT_FALSE(got.isEmpty()) << phone.process.errors();
    EXPECT_EQ(got.value("bad").toInt(), 0);
    EXPECT_EQ(got.value("errors").toArray(), QJsonArray());
    EXPECT_EQ(got.value("sha").toString(), hex(QCryptographicHash::hash(content, QCryptographicHash::Sha256)));

    // A range past the end is refused on the channel.
    phone.process.send({{"t", "send-text"}, {"label", "file"}, {"v", R"({"r":3,"o":3000000,"n":1})"}});
    ASSERT_TRUE(waitFor([&] { return phone.texts().contains(R"({"err":"range","r":3})"); }, 10000));

    EXPECT_TRUE(log.contains("deck: file share for phone 1: shot.png (2.9 MB)"));
    EXPECT_TRUE(log.contains("deck: file share answer from phone 1"));
    EXPECT_TRUE(log.contains("deck: file share connected phone 1 (ICE + DTLS ok)"));
    EXPECT_TRUE(log.contains("deck: file share channel open for phone 1 (max message 65536 B)"));
    share->stop(1, "phone left");
    EXPECT_EQ(share->sessionCount(), 0);
    EXPECT_FALSE(DeckFileShareInspector(*share).timerRunning());
    EXPECT_TRUE(log.contains(
        "deck: file share stopped phone 1 (phone left) · 4 requests (1 refused) · 3.9 MB sent · file closed"))
        << log.lines().join('\n').toStdString();
    // Nothing of the stop itself goes to the phone.
    EXPECT_TRUE(sentTo(1, "rtc-stop").empty());
    EXPECT_TRUE(sentTo(1, "rtc-error").empty());
}

TEST_F(FileShareSessions, APhoneNamingASmallerMessageSizeGetsSmallerChunks)
{
    QByteArray const content = noise(40000, 3);
    ASSERT_NO_FATAL_FAILURE(fetchFrom(1, file("clip.MP4", content), 16384));
    EXPECT_EQ(phones[1]->texts().at(0), R"({"mime":"video/mp4","size":40000})");
    // The line is written on the GUI thread once the channel's open is
    // posted there, which can come after the phone has read the first text.
    EXPECT_TRUE(waitFor([&] { return log.contains("deck: file share channel open for phone 1 (max message 16384 B)"); },
                        10000));
    QJsonObject const got = fetch(1, {{"ranges", QJsonArray {QJsonArray {1, 0, 40000}}}});
    ASSERT_FALSE(got.isEmpty()) << phones[1]->process.errors();
    EXPECT_EQ(got.value("bad").toInt(), 0);
    EXPECT_EQ(got.value("chunks").toInt(), 3);
    EXPECT_EQ(got.value("max").toInt(), 16368);
    EXPECT_EQ(got.value("sha").toString(), hex(QCryptographicHash::hash(content, QCryptographicHash::Sha256)));
}

TEST_F(FileShareSessions, TheLimitOfTwoCountsPreviewsButNotThePhonesOwnShare)
{
    QString const a = file("a.jpeg", noise(1000, 1));
    struct Case {
        char const* what;
        int previews;
        int shares;
        quint64 client;
        char const* code;
    };
    Case const cases[] = {
        {"a first share", 0, 0, 1, ""},
        {"a second phone", 0, 1, 2, ""},
        {"a third phone", 0, 2, 3, "busy"},
        {"a phone replacing its own", 0, 2, 2, ""},
        {"a preview of one phone and a share of another", 1, 1, 2, "busy"},
        {"the same phone replacing its share beside a preview", 1, 1, 1, ""},
        {"two previews", 2, 0, 1, "busy"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        for (quint64 id : {1, 2, 3})
            share->stop(id, "reset");
        for (int i = 0; i < c.shares; ++i)
            ASSERT_EQ(share->start(quint64(i + 1), "phone", a, {}), "");
        previews = c.previews;
        int const sessions = share->sessionCount();
        EXPECT_EQ(share->start(c.client, "phone", a, {}), c.code);
        if (QString(c.code).isEmpty())
            EXPECT_TRUE(session(c.client));
        else
            EXPECT_EQ(share->sessionCount(), sessions);
        previews = 0;
    }
    EXPECT_TRUE(log.contains("deck: file share stopped phone (restarted) · 0 requests (0 refused) · 0.0 MB sent · "
                             "file closed"));
    // A path that cannot be opened: its earlier share has still gone.
    ASSERT_EQ(share->start(1, "phone", a, {}), "");
    log.clear();
    EXPECT_EQ(share->start(1, "phone", dir.filePath("gone.png"), {}), "unknown_id");
    EXPECT_FALSE(session(1));
    EXPECT_EQ(log.countWith("deck: file share stopped phone (restarted)"), 1);
    EXPECT_TRUE(log.contains("deck: file share can't open gone.png"));
}

TEST_F(FileShareSessions, DeadlinesFailSilentAndUnconnectedPhones)
{
    QString const a = file("a.png", noise(1000, 1));
    // No answer: failed at the first tick after 20 s.
    ASSERT_EQ(share->start(1, "silent", a, {}), "");
    ASSERT_TRUE(waitFor([&] { return !sentTo(1, "rtc-offer").empty(); }, 10000));
    clockMs += 20000;
    DeckFileShareInspector(*share).tick();
    EXPECT_TRUE(session(1));
    clockMs += 1;
    DeckFileShareInspector(*share).tick();
    EXPECT_FALSE(session(1));
    ASSERT_EQ(sentTo(1, "rtc-error").size(), 1u);
    EXPECT_EQ(sentTo(1, "rtc-error")[0], (QJsonObject {{"t", "rtc-error"}, {"kind", "file"}, {"code", "failed"}}));
    EXPECT_TRUE(log.find("deck: file share stopped silent (no answer)").size() > 0);

    // Answered, but nothing gets through: "connect timeout" 30 s after the
    // answer.
    Phone& phone = addPhone(2);
    std::string error;
    ASSERT_TRUE(dropAllUdp(phone.bed, &error)) << error;
    ASSERT_EQ(share->start(2, "walled", a, {}), "");
    QJsonObject const answer = phoneAnswer(2);
    ASSERT_FALSE(answer.isEmpty()) << phone.process.errors();
    clockMs += 15000;
    share->answer(2, answer.value("sdp").toString());
    clockMs += 29000;
    DeckFileShareInspector(*share).tick();
    EXPECT_TRUE(session(2));
    clockMs += 1001;
    DeckFileShareInspector(*share).tick();
    EXPECT_FALSE(session(2));
    EXPECT_EQ(sentTo(2, "rtc-error").size(), 1u);
    EXPECT_TRUE(log.find("deck: file share stopped walled (connect timeout)").size() > 0);
    // Late posts of the gone sessions change nothing.
    spin(0);
    EXPECT_EQ(sentTo(1, "rtc-error").size() + sentTo(2, "rtc-error").size(), 2u);
}

TEST_F(FileShareSessions, AConnectedPhoneThatAsksNothingForAMinuteIsToldToStop)
{
    ASSERT_NO_FATAL_FAILURE(fetchFrom(1, file("a.png", noise(5000, 1))));
    EXPECT_EQ(DeckFileShareInspector(*share).idleMs(), 60000);
    // A request resets the minute.
    clockMs += 59000;
    QJsonObject const got = fetch(1, {{"ranges", QJsonArray {QJsonArray {1, 0, 5000}}}});
    ASSERT_FALSE(got.isEmpty());
    clockMs += 59000;
    DeckFileShareInspector(*share).tick();
    EXPECT_TRUE(session(1));
    EXPECT_TRUE(sentTo(1, "rtc-stop").empty());
    clockMs += 1001;
    DeckFileShareInspector(*share).tick();
    EXPECT_FALSE(session(1));
    ASSERT_EQ(sentTo(1, "rtc-stop").size(), 1u);
    EXPECT_EQ(sentTo(1, "rtc-stop")[0], (QJsonObject {{"t", "rtc-stop"}, {"kind", "file"}}));
    EXPECT_TRUE(sentTo(1, "rtc-error").empty());
    EXPECT_TRUE(log.find("deck: file share stopped phone 1 (idle)").size() > 0);
}

TEST_F(FileShareSessions, ReleasingAFileEndsOnlyTheSharesOfThatPathAndClosesIt)
{
    QString const a = file("a.mp4", noise(4 * 1048576, 1));
    QByteArray const bContent = noise(2 * 1048576, 2);
    QString const b = file("b.png", bContent);
    ASSERT_NO_FATAL_FAILURE(fetchFrom(1, a));
    ASSERT_NO_FATAL_FAILURE(fetchFrom(2, b));
    // Phone 1 reads slowly: its ranges are still on their way.
    phones[1]->process.send({{"t", "slow"}, {"ms", 20}});
    ASSERT_FALSE(phones[1]->process.take("ok", 10000).isEmpty());
    phones[1]->process.send({{"t", "fetch"}, {"whole", true}, {"n", 1048576}, {"depth", 4}});
    std::shared_ptr<DeckFileShare::Peer> const one = session(1);
    ASSERT_TRUE(waitFor([&] { return one->bytesSent.load() > 0; }, 20000));

    share->release(a);
    EXPECT_FALSE(session(1));
    EXPECT_FALSE(one->file.isOpen());
    EXPECT_FALSE(one->reader.joinable());
    EXPECT_EQ(sentTo(1, "rtc-stop").size(), 1u);
    EXPECT_TRUE(log.find("deck: file share stopped phone 1 (file deleted)").size() > 0);
    // Another path, even one that names the same file, is not released.
    share->release(dir.path() + "/./b.png");
    ASSERT_TRUE(session(2));
    QJsonObject const got = fetch(2, {{"whole", true}, {"n", 1048576}, {"depth", 4}});
    ASSERT_FALSE(got.isEmpty()) << phones[2]->process.errors();
    EXPECT_EQ(got.value("sha").toString(), hex(QCryptographicHash::hash(bContent, QCryptographicHash::Sha256)));
    EXPECT_TRUE(sentTo(2, "rtc-stop").empty());
}

TEST_F(FileShareSessions, StoppingWhileThePhoneReadsNothingReturnsAtOnce)
{
    QString const a = file("a.mp4", noise(4 * 1048576, 1));
    ASSERT_NO_FATAL_FAILURE(fetchFrom(1, a));
    // The phone takes its first chunk and then stands still: what the PC
    // sends piles up in SCTP's buffers until they are full.
    phones[1]->process.send({{"t", "slow"}, {"ms", 30000}});
    ASSERT_FALSE(phones[1]->process.take("ok", 10000).isEmpty());
    phones[1]->process.send({{"t", "fetch"}, {"whole", true}, {"n", 1048576}, {"depth", 4}});
    std::shared_ptr<DeckFileShare::Peer> const one = session(1);
    // Full: the reader has sent more than the high water and waits.
    ASSERT_TRUE(waitFor([&] { return one->bytesSent.load() > DeckFileShare::kHighWater; }, 20000));
    std::uint64_t const sent = one->bytesSent.load();
    ASSERT_TRUE(pollUntil([&] { return one->dc->bufferedAmount() > DeckFileShare::kHighWater; }, 20000));
    EXPECT_FALSE(waitFor([&] { return one->bytesSent.load() > sent + 4 * 61440; }, 500));
    QElapsedTimer took;
    took.start();
    share->release(a);
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_FALSE(session(1));
    EXPECT_FALSE(one->file.isOpen());
}

TEST_F(FileShareSessions, AChannelThePhoneClosesFailsTheSession)
{
    ASSERT_NO_FATAL_FAILURE(fetchFrom(1, file("a.png", noise(5000, 1))));
    phones[1]->process.send({{"t", "close-channel"}, {"label", "file"}});
    ASSERT_TRUE(waitFor([&] { return !session(1); }, 20000));
    ASSERT_EQ(sentTo(1, "rtc-error").size(), 1u);
    EXPECT_EQ(sentTo(1, "rtc-error")[0].value("code").toString(), "failed");
    EXPECT_TRUE(log.find("deck: file share stopped phone 1 (channel closed)").size() > 0)
        << log.lines().join('\n').toStdString();
}

} // namespace
