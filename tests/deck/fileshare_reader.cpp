// The file share's channel side without a network: a session's reader
// thread and request intake against a scripted data channel whose buffered
// amount, maximum message size and failures the test sets; the start checks
// that come before any peer connection (busy, a file that cannot be
// served).
#include "deck/deckfileshare.h"
#include "deck/deckfileshare_inspector.h"
#include "gallery/gallerykinds.h"

#include "log_capture.h"
#include "rtc/rtc.h"
#include "wait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using namespace korvel::test;

namespace {

QCoreApplication* application()
{
    static int argc = 1;
    static char name[] = "korvel_deckfileshare_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? app : QCoreApplication::instance();
}

using Clock = std::chrono::steady_clock;

// A data channel that records what is sent and reports what the test says.
class ScriptedChannel : public rtc::DataChannel {
public:
    struct Chunk {
        std::uint32_t id = 0;
        std::uint64_t offset = 0;
        std::uint16_t zero = 0;
        std::uint16_t length = 0;
        QByteArray data;
        Clock::time_point at;
    };

    std::string label() const override { return "file"; }
    bool send(std::string const& text, std::string* = nullptr) override
    {
        std::lock_guard lock(mutex);
        texts.push_back(QString::fromStdString(text));
        return true;
    }
    bool send(std::uint8_t const* data, std::size_t size, std::string* error = nullptr) override
    {
        ++sendAttempts;
        if (throwOnSend)
            throw std::runtime_error("scripted failure");
        if (failSend) {
            if (beforeFailing)
                beforeFailing();
            if (error)
                *error = "scripted failure";
            return false;
        }
        Chunk c;
        c.id = std::uint32_t(data[0]) << 24 | std::uint32_t(data[1]) << 16 | std::uint32_t(data[2]) << 8 | data[3];
        for (int i = 0; i < 8; ++i)
            c.offset = c.offset << 8 | data[4 + i];
        c.zero = std::uint16_t(data[12] << 8 | data[13]);
        c.length = std::uint16_t(data[14] << 8 | data[15]);
        c.data = QByteArray(reinterpret_cast<char const*>(data + 16), qsizetype(size - 16));
        c.at = Clock::now();
        std::lock_guard lock(mutex);
        chunks.push_back(c);
        if (holdAfter > 0 && int(chunks.size()) >= holdAfter)
            buffered = 2 * 1048576;
        return true;
    }
    bool isOpen() const override { return true; }
    void close() override {}
    std::size_t bufferedAmount() const override
    {
        std::lock_guard lock(mutex);
        polls.push_back(Clock::now());
        return buffered;
    }
    void setBufferedAmountLowThreshold(std::size_t) override {}
    std::size_t maxMessageSize() const override { return maxMessage; }
    void onOpen(std::function<void()>) override {}
    void onClosed(std::function<void()>) override {}
    void onText(std::function<void(std::string)>) override {}
    void onBinary(std::function<void(std::vector<std::uint8_t>)>) override {}
    void onBufferedAmountLow(std::function<void()>) override {}

    std::vector<Chunk> sentChunks() const
    {
        std::lock_guard lock(mutex);
        return chunks;
    }
    QStringList sentTexts() const
    {
        std::lock_guard lock(mutex);
        return texts;
    }
    int pollCount() const
    {
        std::lock_guard lock(mutex);
        return int(polls.size());
    }
    void setBuffered(std::size_t bytes)
    {
        std::lock_guard lock(mutex);
        buffered = bytes;
    }

    mutable std::mutex mutex;
    std::vector<Chunk> chunks;
    QStringList texts;
    mutable std::vector<Clock::time_point> polls;
    std::size_t buffered = 0;
    std::size_t maxMessage = 65536;
    // Once this many chunks went, the channel reports 2 MiB buffered.
    std::atomic<int> holdAfter {0};
    std::atomic<bool> throwOnSend {false};
    std::atomic<bool> failSend {false};
    std::atomic<int> sendAttempts {0};
    // Runs on the sending thread before a scripted failure.
    std::function<void()> beforeFailing;
};

QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 7;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// One session on a file of the test's, its channel scripted; the reader
// runs from `startReader` until the session goes.
class Session {
public:
    Session(QTemporaryDir const& dir, QString const& name, QByteArray const& content)
        : path(dir.filePath(name))
        , content(content)
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(content);
        out.close();
        peer->dc = channel;
        peer->file.setFileName(path);
        peer->file.open(QIODevice::ReadOnly);
        peer->size = peer->file.size();
        peer->mime = gallery::contentType(name);
        peer->clock = [this] { return clockMs.load(); };
        peer->readerFailed = [this] { ++readerFailures; };
    }
    ~Session() { end(); }

    void startReader()
    {
        DeckFileShare::Peer* const p = peer.get();
        peer->reader = std::thread([p] { p->run(); });
    }
    void open() { peer->channelOpen(); }
    void end()
    {
        {
            std::lock_guard lock(peer->mutex);
            peer->quit = true;
        }
        peer->wake.notify_all();
        if (peer->reader.joinable())
            peer->reader.join();
    }
    void ask(QJsonObject const& o) { peer->request(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString()); }
    bool waitChunks(std::size_t n)
    {
        return pollUntil([&] { return channel->sentChunks().size() >= n; }, 10000);
    }
    bool waitTexts(int n)
    {
        return pollUntil([&] { return channel->sentTexts().size() >= n; }, 10000);
    }
    std::size_t queued()
    {
        std::lock_guard lock(peer->mutex);
        return peer->jobs.size();
    }

    QString path;
    QByteArray content;
    std::shared_ptr<ScriptedChannel> channel = std::make_shared<ScriptedChannel>();
    std::shared_ptr<DeckFileShare::Peer> peer = std::make_shared<DeckFileShare::Peer>();
    std::atomic<qint64> clockMs {1000};
    std::atomic<int> readerFailures {0};
};

QJsonObject req(QJsonValue r, QJsonValue o, QJsonValue n)
{
    QJsonObject m;
    if (!r.isUndefined())
        m.insert("r", r);
    if (!o.isUndefined())
        m.insert("o", o);
    if (!n.isUndefined())
        m.insert("n", n);
    return m;
}

class FileShareReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

TEST(DeckFileShareChunk, HeaderIsBigEndianWithTwoZeroBytes)
{
    unsigned char h[16];
    DeckFileShare::Peer::chunkHeader(h, 0x01020304u, 0x0000000a0b0c0d0eull, 0xf000);
    unsigned char const want[16] = {1, 2, 3, 4, 0, 0, 0, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0, 0, 0xf0, 0x00};
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(h), 16), QByteArray(reinterpret_cast<char const*>(want), 16));
}

TEST_F(FileShareReader, OpeningTextThenAMebibyteInChunksAndTheWholeFileByRanges)
{
    Session s(dir, "shot.png", pattern(3000000));
    s.startReader();
    s.open();
    ASSERT_TRUE(s.waitTexts(1));
    EXPECT_EQ(s.channel->sentTexts().at(0), R"({"mime":"image/png","size":3000000})");
    EXPECT_EQ(s.peer->lastActivity.load(), 1000);

    s.ask(req(1, 0, 1048576));
    ASSERT_TRUE(s.waitChunks(18));
    std::vector<ScriptedChannel::Chunk> chunks = s.channel->sentChunks();
    ASSERT_EQ(chunks.size(), 18u);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chunks[i].id, 1u);
        EXPECT_EQ(chunks[i].offset, i * 61440);
        EXPECT_EQ(chunks[i].zero, 0);
        EXPECT_EQ(chunks[i].length, i < 17 ? 61440 : 4096);
        EXPECT_EQ(chunks[i].data.size(), chunks[i].length);
        EXPECT_EQ(chunks[i].data, s.content.mid(qsizetype(chunks[i].offset), chunks[i].length));
    }
    ASSERT_TRUE(pollUntil([&] { return s.peer->jobsDone.load() == 1; }, 5000));
    EXPECT_EQ(s.queued(), 0u);

    // The rest in further ranges, the last cut at the end of the file.
    s.ask(req(2, 1048576, 1048576));
    s.ask(req(3, 2097152, 1048576));
    ASSERT_TRUE(pollUntil([&] { return s.peer->jobsDone.load() == 3; }, 10000));
    QCryptographicHash sha(QCryptographicHash::Sha256);
    std::uint64_t expected = 0;
    for (auto const& c : s.channel->sentChunks()) {
        ASSERT_EQ(c.offset, expected);
        sha.addData(c.data);
        expected += c.length;
    }
    EXPECT_EQ(expected, 3000000u);
    EXPECT_EQ(sha.result(), QCryptographicHash::hash(s.content, QCryptographicHash::Sha256));
    EXPECT_EQ(s.peer->bytesSent.load(), 3000000u);
    EXPECT_EQ(s.peer->requests.load(), 3u);
    EXPECT_EQ(s.peer->refused.load(), 0u);
}

TEST_F(FileShareReader, RangesAreCutAtTheEndAndChunksAtTheMessageSize)
{
    struct Case {
        char const* what;
        qint64 size;
        std::size_t maxMessage;
        qint64 o, n;
        std::vector<std::pair<std::uint64_t, int>> chunks; // offset, length
    };
    Case const cases[] = {
        {"past the end", 1000, 65536, 990, 100, {{990, 10}}},
        {"a mebibyte of a small file", 300, 65536, 0, 1048576, {{0, 300}}},
        {"a 16 KiB peer", 40000, 16384, 0, 40000, {{0, 16368}, {16368, 16368}, {32736, 7264}}},
        {"a peer naming no useful size", 70000, 16, 0, 70000, {{0, 61440}, {61440, 8560}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(dir, "f.bin", pattern(c.size));
        s.channel->maxMessage = c.maxMessage;
        s.startReader();
        s.open();
        s.ask(req(2, double(c.o), double(c.n)));
        ASSERT_TRUE(pollUntil([&] { return s.peer->jobsDone.load() == 1; }, 5000));
        std::vector<ScriptedChannel::Chunk> const chunks = s.channel->sentChunks();
        ASSERT_EQ(chunks.size(), c.chunks.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].offset, c.chunks[i].first);
            EXPECT_EQ(chunks[i].length, c.chunks[i].second);
            EXPECT_EQ(chunks[i].data, s.content.mid(qsizetype(c.chunks[i].first), c.chunks[i].second));
        }
    }
}

TEST_F(FileShareReader, BadRangesAreRefusedAndBadIdsGetNoReply)
{
    struct Case {
        char const* what;
        QString text;
        QString reply; // empty: none
        bool activity;
    };
    QString const junk256 = QString(256, QLatin1Char('x'));
    QString const long257 = QStringLiteral(R"({"r":9,"o":0,"n":10})") + QString(257 - 20, QLatin1Char(' '));
    Case const cases[] = {
        {"offset at the size", R"({"r":3,"o":3000,"n":1})", R"({"err":"range","r":3})", true},
        {"length 0", R"({"r":4,"o":0,"n":0})", R"({"err":"range","r":4})", true},
        {"length missing", R"({"r":4,"o":0})", R"({"err":"range","r":4})", true},
        {"length above 1 MiB", R"({"r":5,"o":0,"n":1048577})", R"({"err":"range","r":5})", true},
        {"fractional length", R"({"r":5,"o":0,"n":2.5})", R"({"err":"range","r":5})", true},
        {"length a string", R"({"r":5,"o":0,"n":"10"})", R"({"err":"range","r":5})", true},
        {"fractional offset", R"({"r":6,"o":1.5,"n":10})", R"({"err":"range","r":6})", true},
        {"negative offset", R"({"r":6,"o":-1,"n":10})", R"({"err":"range","r":6})", true},
        {"offset above 2^53 - 1", R"({"r":6,"o":9007199254740992,"n":10})", R"({"err":"range","r":6})", true},
        {"offset missing", R"({"r":6,"n":10})", R"({"err":"range","r":6})", true},
        {"the largest id", R"({"r":4294967295,"o":3000,"n":1})", R"({"err":"range","r":4294967295})", true},
        {"id missing", R"({"o":0,"n":10})", "", true},
        {"negative id", R"({"r":-1,"o":0,"n":10})", "", true},
        {"fractional id", R"({"r":1.5,"o":0,"n":10})", "", true},
        {"id a string", R"({"r":"a","o":0,"n":10})", "", true},
        {"id above 32 bits", R"({"r":4294967296,"o":0,"n":10})", "", true},
        {"an array", R"([1,2,3])", "", true},
        {"256 bytes of junk", junk256, "", true},
        {"257 bytes", long257, "", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(dir, "f.bin", pattern(3000));
        s.clockMs = 5000;
        s.peer->request(c.text.toStdString());
        EXPECT_EQ(s.channel->sentTexts(), c.reply.isEmpty() ? QStringList() : QStringList {c.reply});
        EXPECT_EQ(s.peer->refused.load(), c.reply.isEmpty() ? 0u : 1u);
        EXPECT_EQ(s.peer->requests.load(), 0u);
        EXPECT_EQ(s.queued(), 0u);
        EXPECT_EQ(s.peer->lastActivity.load(), c.activity ? 5000 : 0);
    }
    // An empty file has no range to give.
    Session empty(dir, "empty.bin", QByteArray());
    for (auto const& r : {req(1, 0, 1), req(2, 0, 1048576), req(3, 1, 1)})
        empty.ask(r);
    EXPECT_EQ(empty.channel->sentTexts(), (QStringList {R"({"err":"range","r":1})", R"({"err":"range","r":2})",
                                                        R"({"err":"range","r":3})"}));
    EXPECT_EQ(empty.peer->refused.load(), 3u);
}

TEST_F(FileShareReader, AFifthRequestWhileFourWaitIsTooManyAndIsTakenOnceOneEnds)
{
    Session s(dir, "f.bin", pattern(300000));
    // The reader is not running yet: the four stay queued.
    for (int r = 1; r <= 4; ++r)
        s.ask(req(r, 0, 100000));
    EXPECT_EQ(s.queued(), 4u);
    s.ask(req(5, 0, 10));
    EXPECT_EQ(s.channel->sentTexts(), QStringList {R"({"err":"too_many","r":5})"});
    EXPECT_EQ(s.peer->refused.load(), 1u);
    EXPECT_EQ(s.peer->requests.load(), 4u);

    // The reader holds after its first chunk (the channel is full).
    s.channel->holdAfter = 1;
    s.startReader();
    s.open();
    ASSERT_TRUE(s.waitChunks(1));
    s.ask(req(6, 0, 10));
    EXPECT_EQ(s.channel->sentTexts().last(), R"({"err":"too_many","r":6})");
    s.channel->holdAfter = 0;
    s.channel->setBuffered(0);
    s.peer->bufferLow();
    ASSERT_TRUE(pollUntil([&] { return s.peer->jobsDone.load() >= 1; }, 5000));
    s.ask(req(7, 0, 10));
    ASSERT_TRUE(pollUntil([&] { return s.peer->jobsDone.load() == 5; }, 5000));
    std::vector<ScriptedChannel::Chunk> const chunks = s.channel->sentChunks();
    EXPECT_EQ(chunks.back().id, 7u);
    EXPECT_EQ(chunks.back().length, 10);
    // One request after the other, in the order they were taken.
    std::vector<std::uint32_t> order;
    for (auto const& c : chunks) {
        if (order.empty() || order.back() != c.id)
            order.push_back(c.id);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t> {1, 2, 3, 4, 7}));
    EXPECT_EQ(s.peer->requests.load(), 5u);
    EXPECT_EQ(s.peer->refused.load(), 2u);
}

TEST_F(FileShareReader, AFileCutShortUnderARunningJobGivesIoAndTheNextJobIsServed)
{
    Session s(dir, "clip.mp4", pattern(200000));
    s.channel->holdAfter = 1;
    s.startReader();
    s.open();
    s.ask(req(1, 0, 200000));
    ASSERT_TRUE(s.waitChunks(1));
    s.ask(req(2, 0, 1000));
    ASSERT_TRUE(QFile::resize(s.path, 100000));
    s.channel->holdAfter = 0;
    s.channel->setBuffered(0);
    s.peer->bufferLow();
    ASSERT_TRUE(pollUntil([&] { return s.peer->jobsDone.load() == 1; }, 5000));
    QStringList const texts = s.channel->sentTexts();
    EXPECT_TRUE(texts.contains(R"({"err":"io","r":1})")) << texts.join(' ').toStdString();
    std::vector<ScriptedChannel::Chunk> const chunks = s.channel->sentChunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].id, 2u);
    EXPECT_EQ(chunks[1].data, s.content.left(1000));
    EXPECT_EQ(s.queued(), 0u);
    EXPECT_EQ(s.readerFailures.load(), 0);
}

TEST_F(FileShareReader, AFullChannelHoldsTheReaderUntilItDrainsAndStopStillEndsItAtOnce)
{
    Session s(dir, "f.bin", pattern(1048576));
    s.channel->setBuffered(1048576);
    s.startReader();
    s.open();
    s.ask(req(1, 0, 1048576));
    // Above the high water: the reader looks again and again, sends nothing.
    ASSERT_TRUE(pollUntil([&] { return s.channel->pollCount() >= 4; }, 5000));
    EXPECT_TRUE(s.channel->sentChunks().empty());
    // Without the low callback it looks again after 20 ms each time.
    {
        std::lock_guard lock(s.channel->mutex);
        auto const& p = s.channel->polls;
        for (std::size_t i = 1; i < p.size(); ++i)
            EXPECT_GE(p[i] - p[i - 1], std::chrono::milliseconds(19)) << i;
    }
    // At the high water itself it sends (and the channel is full again
    // after each chunk from here on).
    s.channel->holdAfter = 1;
    s.channel->setBuffered(1048575);
    ASSERT_TRUE(s.waitChunks(1));

    // The low callback ends the wait at once: of five tries at least one
    // resumes well inside the 20 ms the reader would wait otherwise.
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; ++i) {
        std::size_t const sent = s.channel->sentChunks().size();
        int const polls = s.channel->pollCount();
        ASSERT_TRUE(pollUntil([&] { return s.channel->pollCount() > polls + 1; }, 5000));
        s.channel->holdAfter = int(sent) + 1;
        auto const at = Clock::now();
        s.channel->setBuffered(0);
        s.peer->bufferLow();
        ASSERT_TRUE(s.waitChunks(sent + 1));
        fastest = std::min(fastest, s.channel->sentChunks()[sent].at - at);
    }
    EXPECT_LT(fastest, std::chrono::milliseconds(15));

    // Stopping while it waits for room returns within the wait.
    int const polls = s.channel->pollCount();
    ASSERT_TRUE(pollUntil([&] { return s.channel->pollCount() > polls; }, 5000));
    auto const before = Clock::now();
    s.end();
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(250));
}

TEST_F(FileShareReader, AChannelThatFailsUnderTheReaderEndsItAndReportsOnce)
{
    struct Case {
        char const* what;
        bool throws;
        bool closed;
        int reported;
    };
    Case const cases[] = {
        {"a send that throws", true, false, 1},
        {"a send that fails", false, false, 1},
        {"a channel already closed", false, true, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(dir, "f.bin", pattern(100000));
        s.channel->throwOnSend = c.throws;
        s.channel->failSend = !c.throws;
        if (c.closed) {
            // The channel's close callback came while the chunk was on its
            // way: that callback reports it.
            DeckFileShare::Peer* const p = s.peer.get();
            s.channel->beforeFailing = [p] {
                std::lock_guard lock(p->mutex);
                p->open = false;
            };
        }
        s.startReader();
        s.open();
        s.ask(req(1, 0, 100000));
        // The thread ends by itself after its one try.
        ASSERT_TRUE(pollUntil([&] { return s.channel->sendAttempts.load() >= 1; }, 5000));
        auto const before = Clock::now();
        s.peer->reader.join();
        EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1000));
        EXPECT_EQ(s.readerFailures.load(), c.reported);
        EXPECT_EQ(s.channel->sendAttempts.load(), 1);
        EXPECT_EQ(s.peer->bytesSent.load(), 0u);
    }
}

TEST_F(FileShareReader, StartRefusesBusyAndFilesThatAreNoRegularFileBeforeAnyConnection)
{
    LogCapture log;
    DeckFileShare share;
    std::vector<QJsonObject> sent;
    share.sendToClient = [&](quint64, QJsonObject const& m) { sent.push_back(m); };
    int others = 0;
    share.otherSessions = [&] { return others; };

    QString const outside = dir.filePath("outside.png");
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pattern(1000));
    f.close();
    QDir(dir.path()).mkdir("folder");
    QString const link = dir.filePath("capture.png");
    ASSERT_TRUE(QFile::link(outside, link));

    struct Case {
        char const* what;
        int others;
        QString path;
        char const* code;
        char const* line;
    };
    Case const cases[] = {
        {"two other sessions", 2, outside, "busy", nullptr},
        {"a link to a file outside", 0, link, "unknown_id", "deck: file share can't open capture.png"},
        {"a missing file", 0, dir.filePath("gone.mp4"), "unknown_id", "deck: file share can't open gone.mp4"},
        {"a folder", 0, dir.filePath("folder"), "unknown_id", "deck: file share can't open folder"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        others = c.others;
        log.clear();
        EXPECT_EQ(share.start(7, "phone", c.path, {}), c.code);
        EXPECT_EQ(share.sessionCount(), 0);
        EXPECT_FALSE(DeckFileShareInspector(share).timerRunning());
        if (c.line)
            EXPECT_TRUE(log.contains(c.line)) << log.lines().join('\n').toStdString();
    }
    spin(0);
    EXPECT_TRUE(sent.empty());
}

TEST(DeckFileShareIdle, TheHookTakesOnlyLimitsAboveASecondLess)
{
    application();
    struct Case {
        char const* value;
        int ms;
    };
    Case const cases[] = {{"1500", 1500}, {"1000", 1000}, {"999", 60000}, {"1", 60000},
                          {"-5000", 60000}, {"abc", 60000}, {"", 60000}};
    for (Case const& c : cases) {
        qputenv("KORVEL_TEST_DECK_FILE_IDLE_MS", c.value);
        DeckFileShare share;
        EXPECT_EQ(DeckFileShareInspector(share).idleMs(), c.ms) << c.value;
    }
    qunsetenv("KORVEL_TEST_DECK_FILE_IDLE_MS");
    DeckFileShare share;
    EXPECT_EQ(DeckFileShareInspector(share).idleMs(), 60000);
}

} // namespace
