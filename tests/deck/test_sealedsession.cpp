// The sealing state and the Deck's base64url codec, against frames sealed by
// the session itself and by hand.
#include "deck/deckprotocol.h"
#include "deck/sealedsession.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

#include <gtest/gtest.h>

namespace {

deck::SealedSession pc(QByteArray const& key)
{
    deck::SealedSession s;
    s.sendMark = deck::kPcMark;
    s.recvMark = deck::kPhoneMark;
    s.key = key;
    return s;
}

QJsonObject parse(QString const& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

} // namespace

TEST(DeckCodec, Base64UrlIsStrict)
{
    struct Case {
        char const* text;
        bool ok;
        QByteArray bytes;
    } const cases[] = {
        {"", true, ""},
        {"-_8", true, QByteArray::fromHex("fbff")},
        {"AQID", true, QByteArray::fromHex("010203")},
        {"AQI", true, QByteArray::fromHex("0102")},
        {"AQI=", true, QByteArray::fromHex("0102")},
        {"AQ==", true, QByteArray::fromHex("01")},
        {"AQ", true, QByteArray::fromHex("01")},
        {"AQ=", false, {}},
        {"A=Q=", false, {}},
        {"AQID=", false, {}},
        {"A", false, {}},
        {"AQ+D", false, {}},
        {"AQ/D", false, {}},
        {"AQ D", false, {}},
        {"AQ===", false, {}},
        {"\xc3\xa9QID", false, {}},
    };
    for (Case const& c : cases) {
        QByteArray out("untouched");
        bool const ok = deck::b64urlDecode(QString::fromUtf8(c.text), &out);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.bytes : QByteArray("untouched")) << c.text;
    }
    QByteArray const all = QByteArray::fromHex("fbff00ff3e3f");
    QByteArray back;
    ASSERT_TRUE(deck::b64urlDecode(deck::b64url(all), &back));
    EXPECT_EQ(back, all);
    EXPECT_FALSE(deck::b64url(all).contains('='));
}

TEST(DeckCodec, FrameMacIsHmacSha256OfMarkNumberAndPayload)
{
    // RFC 4231, test case 2, for the keyed hash itself; the frame's MAC is
    // that hash of the mark, the number in decimal and the payload.
    QByteArray const expected =
        QByteArray::fromHex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    QByteArray const data("what do ya want for nothing?");
    EXPECT_EQ(QMessageAuthenticationCode::hash(data, "Jefe", QCryptographicHash::Sha256), expected);
    EXPECT_EQ(deck::frameMac("Jefe", 'w', 0, "hat"),
              QMessageAuthenticationCode::hash("w0hat", "Jefe", QCryptographicHash::Sha256));
    EXPECT_EQ(deck::frameMac("k", 'P', 12, "x"), deck::frameMac("k", 'P', 1, "2x"));
    EXPECT_EQ(deck::frameMac("Jefe", 'w', 0, "").size(), 32);
    EXPECT_EQ(deck::labelled("srv", "ab", "cd"), "srvabcd");
    EXPECT_EQ(QByteArray(deck::kSessionLabel).size(), 7);
    EXPECT_EQ(QByteArray(deck::kPairMaskLabel).size(), 4);
    EXPECT_EQ(QByteArray(deck::kServerProofLabel).size(), 3);
    EXPECT_EQ(QByteArray(deck::kAuthLabel).size(), 4);
    EXPECT_EQ(QByteArray(deck::kRelayIdLabel).size(), 14);
    EXPECT_NE(deck::kPcMark, deck::kPhoneMark);
}

TEST(DeckSealing, FramesCountUpAndOpenOnlyOnceInOrder)
{
    QByteArray const key(32, '\x5a');
    deck::SealedSession sender = pc(key);
    QJsonObject const first = parse(sender.seal(R"({"t":"pong"})"));
    QJsonObject const second = parse(sender.seal(R"({"t":"pong"})"));
    EXPECT_EQ(first.value("q").toInt(), 0);
    EXPECT_EQ(second.value("q").toInt(), 1);
    EXPECT_NE(first.value("m"), second.value("m"));
    EXPECT_EQ(first.value("m").toString().size(), 43);

    // The phone's side mirrors the marks.
    deck::SealedSession phone;
    phone.sendMark = deck::kPhoneMark;
    phone.recvMark = deck::kPcMark;
    phone.key = key;
    deck::SealedSession receiver = pc(key);
    QString const frame = phone.seal(R"({"t":"ping"})");
    QString inner;
    ASSERT_TRUE(receiver.open(parse(frame), &inner));
    EXPECT_EQ(inner, R"({"t":"ping"})");
    EXPECT_EQ(receiver.recvSeq, 1);
    EXPECT_FALSE(receiver.open(parse(frame), &inner)); // replayed
    // A frame reflected back (the PC's own mark) does not open.
    EXPECT_FALSE(receiver.open(parse(receiver.seal(R"({"t":"ping"})")), &inner));
    // 1.0 is the number 1.
    QJsonObject next = parse(phone.seal(R"({"t":"ping"})"));
    next["q"] = 1.0;
    EXPECT_TRUE(receiver.open(next, &inner));
    QJsonObject half = parse(phone.seal(R"({"t":"ping"})"));
    half["q"] = 2.5;
    EXPECT_FALSE(receiver.open(half, &inner));
    EXPECT_EQ(receiver.recvSeq, 2);
    // Without a key nothing opens.
    deck::SealedSession keyless = pc(QByteArray());
    EXPECT_FALSE(keyless.open(parse(frame), &inner));
}
