// A seeded, bounded mutation run of frames before and after sign-in, through
// the server's intake and through the sealing state directly: nothing but a
// correctly sealed frame opens, the receive counter moves only on accepted
// frames, and an unauthenticated phone is never closed by what it sends.
#include "deck_fixture.h"

#include "deck/deckprotocol.h"

#include <QRandomGenerator>

#include <cstdio>

using namespace decktest;

namespace {

QString mutate(QString text, QRandomGenerator& rng)
{
    static QString const alphabet = QStringLiteral("{}[]\":,.0123456789-_+/=\\ tsqpmAZaz\u00e9\U0001F600");
    int const edits = 1 + int(rng.bounded(3));
    for (int e = 0; e < edits; ++e) {
        int const pos = text.isEmpty() ? 0 : int(rng.bounded(text.size()));
        QChar const ch = alphabet.at(int(rng.bounded(alphabet.size())));
        switch (rng.bounded(5)) {
        case 0:
            if (!text.isEmpty())
                text[pos] = ch;
            break;
        case 1:
            text.insert(pos, ch);
            break;
        case 2:
            if (!text.isEmpty())
                text.remove(pos, 1 + int(rng.bounded(4)));
            break;
        case 3: // a digit of the number or the MAC bumped
            if (!text.isEmpty() && text.at(pos).isLetterOrNumber())
                text[pos] = QChar(text.at(pos).unicode() ^ 1);
            break;
        default:
            text = text.left(pos) + text.mid(pos + 1 + int(rng.bounded(8)));
            break;
        }
    }
    return text;
}

} // namespace

TEST_F(DeckServerTest, MutatedFramesOpenOnlyWhenCorrectlySealed)
{
    quint32 seed = quint32(qEnvironmentVariableIntValue("KORVEL_TEST_FUZZ_SEED"));
    if (seed == 0)
        seed = QRandomGenerator::global()->generate();
    std::printf("deck fuzz seed %u\n", seed);
    QRandomGenerator rng(seed);

    start();
    auto inspect = std::make_unique<DeckServerInspector>(*server);
    QByteArray const key(32, '\x21');
    deck::SealedSession phone;
    phone.sendMark = deck::kPhoneMark;
    phone.recvMark = deck::kPcMark;
    phone.key = key;

    QStringList const inners = {R"({"t":"ping"})", R"({"t":"cmd","action":"x"})", R"([1])", R"({"t":"auth"})"};
    std::shared_ptr<RecordingConnection::Record> rec;
    quint64 id = 0;
    auto plainRec = std::make_shared<RecordingConnection::Record>();
    quint64 plainId = 0;
    auto fresh = [&](bool authed) {
        if (id)
            server->removeClient(id);
        rec = std::make_shared<RecordingConnection::Record>();
        id = inspect->addConnection(std::make_unique<RecordingConnection>(rec));
        if (authed) {
            inspect->authenticate(id, key, "fuzz", "Fuzz");
            phone.sendSeq = 0;
        }
    };

    int accepted = 0;
    int const rounds = 200000;
    for (int i = 0; i < rounds; ++i) {
        bool const before = (i % 4) == 0;
        if (before) {
            // Before sign-in: never closed, always one plain answer.
            if (!plainId)
                plainId = inspect->addConnection(std::make_unique<RecordingConnection>(plainRec));
            QString const text = mutate(R"({"t":"ping","x":[1,2]})", rng);
            qsizetype const sent = plainRec->sent.size();
            inspect->text(plainId, text);
            ASSERT_EQ(plainRec->closeCode, 0) << qPrintable(text);
            ASSERT_EQ(plainRec->sent.size(), sent + 1) << qPrintable(text);
            ASSERT_FALSE(plainRec->sent.last().contains(R"("t":"s")"));
            continue;
        }
        if (!id || rec->closeCode != 0 || !inspect->session(id) || inspect->session(id)->key.isEmpty())
            fresh(true);
        if ((i & 1023) == 1)
            plainRec->sent.clear();
        QString const inner = inners.at(int(rng.bounded(inners.size())));
        deck::SealedSession const saved = phone;
        QString const good = phone.seal(inner);
        QString const text = (i % 3) == 0 ? good : mutate(good, rng);
        qint64 const expected = inspect->session(id)->recvSeq;

        // The sealing state alone, on a copy.
        deck::SealedSession probe = *inspect->session(id);
        QString opened;
        bool const opens = probe.open(QJsonDocument::fromJson(text.toUtf8()).object(), &opened);
        if (opens) {
            // The MAC covers the number and the inner text: whatever else
            // changed, those are the ones sealed.
            ASSERT_EQ(opened, inner) << qPrintable(text);
            ASSERT_EQ(probe.recvSeq, expected + 1);
        } else {
            ASSERT_EQ(probe.recvSeq, expected);
        }

        // The intake: an accepted frame is answered, any other closes.
        qsizetype const sent = rec->sent.size();
        inspect->text(id, text);
        if (opens) {
            ++accepted;
            ASSERT_EQ(rec->closeCode, 0) << qPrintable(text);
            ASSERT_EQ(rec->sent.size(), sent + 1);
            ASSERT_EQ(inspect->session(id)->recvSeq, expected + 1);
        } else {
            ASSERT_EQ(rec->closeCode, 1008) << qPrintable(text);
            ASSERT_EQ(rec->closeReason, "bad frame");
            ASSERT_EQ(rec->sent.size(), sent);
            ASSERT_EQ(inspect->session(id)->recvSeq, expected);
            phone = saved;
        }
        if ((i & 1023) == 0) {
            korvel::test::spin(0);
            log->clear();
        }
    }
    std::printf("deck fuzz: %d of %d sealed frames accepted\n", accepted, rounds - rounds / 4);
    EXPECT_GT(accepted, rounds / 5);
}
