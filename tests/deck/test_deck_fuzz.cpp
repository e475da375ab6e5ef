// Seeded, bounded mutation runs of frames before and after sign-in, through
// the server's intake and through the sealing state directly: nothing but a
// correctly sealed frame opens, the receive counter moves only on accepted
// frames, and an unauthenticated phone is never closed by what it sends.
#include "deck_fixture.h"

#include "accounts/dasminsecrets.h"
#include "accounts/dasminsecrets_inspector.h"
#include "credential_store_double.h"
#include "deck/deckprotocol.h"

#include <QMap>
#include <QMessageAuthenticationCode>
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
            // Signed in as no stored device: its removal then has no last-seen
            // stamp to write and asks the credential store nothing, which
            // would cost a round trip to it for every refused frame.
            inspect->authenticate(id, key, QString(), "Fuzz");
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

namespace {

// Every key and value under deck/devices, to see that nothing was written.
QMap<QString, QVariant> deviceRecords()
{
    QSettings s;
    s.beginGroup(QStringLiteral("deck/devices"));
    QMap<QString, QVariant> all;
    for (QString const& key : s.allKeys())
        all.insert(key, s.value(key));
    return all;
}

QByteArray hmacOf(QByteArray const& key, QByteArray const& data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

} // namespace

// Mutated "pair" and "auth" messages on fresh connections: a refused one
// writes no record and no token, a pairing that still succeeds writes only
// its own device, and a sign-in only with the right MAC. The tokens go to a
// store of the test's own: each round reads, writes or removes one, a round
// trip to the keyring every time (the pairing tests use the real one).
TEST_F(DeckServerTest, MutatedPairAndAuthWriteNothingWhenRefused)
{
    auto const store = std::make_shared<korvel::test::CredentialStoreDouble::State>();
    DasminSecretsInspector const seam(std::make_unique<korvel::test::CredentialStoreDouble>(store));

    quint32 seed = quint32(qEnvironmentVariableIntValue("KORVEL_TEST_FUZZ_SEED"));
    if (seed == 0)
        seed = QRandomGenerator::global()->generate();
    std::printf("deck pair/auth fuzz seed %u\n", seed);
    QRandomGenerator rng(seed);

    start();
    DeckServerInspector inspect(*server);
    // A known device to sign in as.
    QByteArray const token(32, '\x33');
    QString const known = QStringLiteral("fuzz-known");
    QSettings().setValue(QStringLiteral("deck/devices/fuzz-known/name"), QStringLiteral("Known"));
    ASSERT_EQ(DasminSecrets::write(deck::deviceTokenTarget(known), deck::b64url(token)), DasminSecrets::Ok);
    QByteArray const cnonce(16, '\x44');

    int paired = 0;
    int authed = 0;
    int const rounds = 2000;
    for (int i = 0; i < rounds; ++i) {
        if (!server->pairing())
            server->startPairing();
        auto rec = std::make_shared<RecordingConnection::Record>();
        quint64 const id = inspect.addConnection(std::make_unique<RecordingConnection>(rec));
        QByteArray nonce;
        ASSERT_TRUE(deck::b64urlDecode(
            QJsonDocument::fromJson(rec->sent.first().toUtf8()).object().value("nonce").toString(), &nonce));
        bool const isPair = (i % 2) == 0;
        QJsonObject msg;
        if (isPair) {
            msg = {{"t", "pair"},
                   {"device", QStringLiteral("fz%1").arg(i % 7)},
                   {"cnonce", deck::b64url(cnonce)},
                   {"code", server->pairingCode()},
                   {"deviceName", "F"},
                   {"kind", "ipad"}};
        } else {
            msg = {{"t", "auth"},
                   {"device", known},
                   {"cnonce", deck::b64url(cnonce)},
                   {"mac", deck::b64url(hmacOf(token, deck::labelled(deck::kAuthLabel, nonce, cnonce)))}};
        }
        QString const good = compact(msg);
        QString const text = (i % 5) == 0 ? good : mutate(good, rng);
        QMap<QString, QVariant> const before = deviceRecords();
        std::map<std::string, std::string> const tokensBefore = store->secrets;
        inspect.text(id, text);
        ASSERT_GE(rec->sent.size(), 2) << qPrintable(text);
        QString const answer = QJsonDocument::fromJson(rec->sent.at(1).toUtf8()).object().value("t").toString();
        if (answer == QLatin1String("paired")) {
            ++paired;
            QString const device = QJsonDocument::fromJson(text.toUtf8()).object().value("device").toString();
            ASSERT_TRUE(deck::validDeviceId(device)) << qPrintable(text);
            for (auto it = before.begin(); it != before.end(); ++it) {
                if (!it.key().startsWith(device + QLatin1Char('/')))
                    ASSERT_EQ(deviceRecords().value(it.key()), it.value()) << qPrintable(it.key());
            }
            // Its own token alone is new or replaced.
            std::string const own = deck::deviceTokenTarget(device).toStdString();
            ASSERT_EQ(store->secrets.count(own), 1u) << qPrintable(text);
            std::map<std::string, std::string> others = store->secrets;
            others.erase(own);
            std::map<std::string, std::string> othersBefore = tokensBefore;
            othersBefore.erase(own);
            ASSERT_EQ(others, othersBefore) << qPrintable(text);
            server->removeDevice(device);
            ASSERT_EQ(store->secrets.count(own), 0u) << qPrintable(text);
        } else if (answer == QLatin1String("authed")) {
            ++authed;
            ASSERT_FALSE(isPair);
            ASSERT_EQ(store->secrets, tokensBefore) << qPrintable(text);
        } else {
            ASSERT_EQ(deviceRecords(), before) << qPrintable(text);
            ASSERT_EQ(store->secrets, tokensBefore) << qPrintable(text);
            ASSERT_EQ(answer, QStringLiteral("error")) << qPrintable(text);
        }
        server->removeClient(id);
        if ((i & 255) == 0) {
            korvel::test::spin(0);
            log->clear();
        }
    }
    std::printf("deck pair/auth fuzz: %d paired, %d signed in of %d\n", paired, authed, rounds);
    EXPECT_GT(paired, 0);
    EXPECT_GT(authed, 0);
}
