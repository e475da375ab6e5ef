// The file server's pure parts: download tickets with their limit, lifetime
// and owner, the request target, byte ranges and the address rule.
#include "gallery/galleryhttp.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace gallery;

namespace {

QHostAddress const kPhone(QStringLiteral("192.168.1.20"));
qint64 const kNow = 1'780'000'000'000;

// 24 bytes that differ for every `n`.
QByteArray randomFor(int n)
{
    QByteArray bytes(TicketStore::kRandomBytes, char(0));
    bytes[0] = char(n & 0xff);
    bytes[1] = char((n >> 8) & 0xff);
    // The last group reads "-___".
    bytes[21] = char(0xfb);
    bytes[22] = char(0xff);
    bytes[23] = char(0xff);
    return bytes;
}

} // namespace

TEST(GalleryHttpTickets, ATicketIs32UrlSafeCharactersAndStaysValidFor15Minutes)
{
    TicketStore store;
    QString const ticket = store.issue(QStringLiteral("/c/a.mp4"), kPhone, randomFor(1), kNow);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[A-Za-z0-9_-]{32}\\z")).match(ticket).hasMatch()) << ticket.toStdString();
    EXPECT_EQ(ticket, QString::fromLatin1(randomFor(1).toBase64(QByteArray::Base64UrlEncoding)));
    EXPECT_TRUE(ticket.endsWith(QStringLiteral("-___")));
    EXPECT_EQ(ticketFromTarget("/g/" + ticket.toLatin1()), ticket);
    // Not used up; refused from the first millisecond after 15 minutes.
    EXPECT_EQ(store.lookup(ticket, kPhone, kNow), QStringLiteral("/c/a.mp4"));
    EXPECT_EQ(store.lookup(ticket, kPhone, kNow + 14 * 60 * 1000), QStringLiteral("/c/a.mp4"));
    EXPECT_EQ(store.lookup(ticket, kPhone, kNow + 900000 - 1), QStringLiteral("/c/a.mp4"));
    EXPECT_EQ(store.lookup(ticket, kPhone, kNow + 900000), QString());
    EXPECT_EQ(store.lookup(ticket, kPhone, kNow + 900001), QString());
    EXPECT_TRUE(store.holds(kPhone, kNow + 900000 - 1));
    EXPECT_FALSE(store.holds(kPhone, kNow + 900000));
    EXPECT_EQ(store.lookup(QString(), kPhone, kNow), QString());
    EXPECT_EQ(store.lookup(ticket.left(31), kPhone, kNow), QString());
}

TEST(GalleryHttpTickets, TwoTicketsForOneFileAreBothValid)
{
    TicketStore store;
    QString const a = store.issue(QStringLiteral("/c/a.mp4"), kPhone, randomFor(1), kNow);
    QString const b = store.issue(QStringLiteral("/c/a.mp4"), kPhone, randomFor(2), kNow + 5);
    EXPECT_NE(a, b);
    EXPECT_EQ(store.lookup(a, kPhone, kNow + 10), QStringLiteral("/c/a.mp4"));
    EXPECT_EQ(store.lookup(b, kPhone, kNow + 10), QStringLiteral("/c/a.mp4"));
    EXPECT_EQ(store.size(), 2);
}

TEST(GalleryHttpTickets, TheLimitDropsTheEarliestExpiryAndExpiredTicketsGoFirst)
{
    TicketStore store;
    QStringList tickets;
    for (int i = 0; i < 64; ++i)
        tickets << store.issue(QStringLiteral("/c/%1.mp4").arg(i), kPhone, randomFor(i), kNow + i);
    ASSERT_EQ(store.size(), 64);
    // Full of live tickets: the one that expires first makes room.
    QString const extra = store.issue(QStringLiteral("/c/extra.mp4"), kPhone, randomFor(100), kNow + 100);
    EXPECT_EQ(store.size(), 64);
    EXPECT_EQ(store.lookup(tickets[0], kPhone, kNow + 100), QString());
    for (int i = 1; i < 64; ++i)
        EXPECT_EQ(store.lookup(tickets[i], kPhone, kNow + 100), QStringLiteral("/c/%1.mp4").arg(i)) << i;
    EXPECT_EQ(store.lookup(extra, kPhone, kNow + 100), QStringLiteral("/c/extra.mp4"));

    // The first ten (1..10) have expired by now: they go, nothing live does.
    qint64 const later = kNow + 900000 + 10;
    QString const fresh = store.issue(QStringLiteral("/c/fresh.mp4"), kPhone, randomFor(101), later);
    EXPECT_EQ(store.size(), 64 - 10 + 1);
    for (int i = 11; i < 64; ++i)
        EXPECT_EQ(store.lookup(tickets[i], kPhone, later), QStringLiteral("/c/%1.mp4").arg(i)) << i;
    EXPECT_EQ(store.lookup(fresh, kPhone, later), QStringLiteral("/c/fresh.mp4"));
}

TEST(GalleryHttpTickets, ForgettingAPathRemovesExactlyItsTickets)
{
    TicketStore store;
    QString const a = store.issue(QStringLiteral("/c/a.mp4"), kPhone, randomFor(1), kNow);
    QString const a2 = store.issue(QStringLiteral("/c/a.mp4"), kPhone, randomFor(2), kNow);
    QString const upper = store.issue(QStringLiteral("/c/A.mp4"), kPhone, randomFor(3), kNow);
    store.forgetPath(QStringLiteral("/c/a.mp4"));
    EXPECT_EQ(store.lookup(a, kPhone, kNow), QString());
    EXPECT_EQ(store.lookup(a2, kPhone, kNow), QString());
    EXPECT_EQ(store.lookup(upper, kPhone, kNow), QStringLiteral("/c/A.mp4"));
    store.clear();
    EXPECT_EQ(store.size(), 0);
}

TEST(GalleryHttpTickets, ATicketServesOnlyThePhoneThatAskedAndNoneIsMadeForNobody)
{
    TicketStore store;
    QString const t = store.issue(QStringLiteral("/c/a.mp4"), kPhone, randomFor(1), kNow);
    EXPECT_EQ(store.lookup(t, QHostAddress(QStringLiteral("192.168.1.21")), kNow), QString());
    EXPECT_EQ(store.lookup(t, QHostAddress(QStringLiteral("::ffff:192.168.1.20")), kNow), QStringLiteral("/c/a.mp4"));
    EXPECT_FALSE(store.holds(QHostAddress(QStringLiteral("192.168.1.21")), kNow));
    EXPECT_EQ(store.issue(QStringLiteral("/c/a.mp4"), QHostAddress(), randomFor(2), kNow), QString());
    EXPECT_EQ(store.issue(QStringLiteral("/c/a.mp4"), kPhone, QByteArray(16, 'x'), kNow), QString());
    EXPECT_EQ(store.size(), 1);
}

TEST(GalleryHttpTickets, OnlyATicketTargetGivesATicket)
{
    QByteArray const t = "AbCdEfGhIjKlMnOpQrStUvWxYz012-_9";
    ASSERT_EQ(t.size(), 32);
    EXPECT_EQ(ticketFromTarget("/g/" + t), QString::fromLatin1(t));
    QByteArray const bad[] = {
        "/g/" + t.left(31),
        "/g/" + t + "A",
        "/g/" + t.left(31) + "+",
        "/g/" + t.left(31) + "/",
        "/g/" + t + "?x=1",
        "/g/" + t + "#f",
        "/g/" + t + "/",
        "/g/" + t + "\n",
        "//g/" + t,
        "/G/" + t,
        "g/" + t,
        "http://127.0.0.1:8080/g/" + t,
        "/g/" + t.left(10) + "%2F" + t.mid(13),
        "/etc/passwd",
        "/g/../x",
        "",
    };
    for (QByteArray const& target : bad)
        EXPECT_EQ(ticketFromTarget(target), QString()) << target.toStdString();
}

TEST(GalleryHttpTickets, RangesOnAThousandBytes)
{
    struct Case {
        char const* header;
        int result;
        qint64 start;
        qint64 end;
    };
    Case const cases[] = {
        {"", RangeNone, 0, 999},
        {"   ", RangeNone, 0, 999},
        {"bytes=0-", RangeSatisfiable, 0, 999},
        {"bytes=-100", RangeSatisfiable, 900, 999},
        {"bytes=-5000", RangeSatisfiable, 0, 999},
        {"bytes=990-5000", RangeSatisfiable, 990, 999},
        {"bytes=0-9", RangeSatisfiable, 0, 9},
        {"bytes=999-999", RangeSatisfiable, 999, 999},
        {"  bytes= 5 - 9 ", RangeSatisfiable, 5, 9},
        {"Bytes=0-9", RangeSatisfiable, 0, 9},
        {"BYTES=0-9", RangeSatisfiable, 0, 9},
        {"bytes=1000-", RangeUnsatisfiable, 0, 999},
        {"bytes=-0", RangeUnsatisfiable, 0, 999},
        {"bytes=1234567890123456789-", RangeUnsatisfiable, 0, 999},
        {"bytes=123456789012345678-", RangeUnsatisfiable, 0, 999},
        {"bytes=0-1,5-9", RangeNone, 0, 999},
        // An end or a suffix beyond 18 digits reaches past the end of the file.
        {"bytes=0-1234567890123456789", RangeSatisfiable, 0, 999},
        {"bytes=990-123456789012345678901234567890", RangeSatisfiable, 990, 999},
        {"bytes=-123456789012345678901234567890", RangeSatisfiable, 0, 999},
        {"bytes=0000000000000000000000005-0000000000000000000000009", RangeSatisfiable, 5, 9},
        // Not a byte range of this file's form: ignored, the whole file.
        {"bytes=5-2", RangeNone, 0, 999},
        {"bytes=2-0000000000000000000000001", RangeNone, 0, 999},
        {"bytes=1234567890123456789012-5", RangeNone, 0, 999},
        {"bytes=1234567890123456789013-1234567890123456789012", RangeNone, 0, 999},
        {"items=0-9", RangeNone, 0, 999},
        {"bytes=1-2-3", RangeNone, 0, 999},
        {"bytes=-", RangeNone, 0, 999},
        {"bytes=", RangeNone, 0, 999},
        {"bytes", RangeNone, 0, 999},
        {"bytes=5", RangeNone, 0, 999},
        {"bytes=a-9", RangeNone, 0, 999},
        {"bytes=+5-9", RangeNone, 0, 999},
        {"bytes=0x1-9", RangeNone, 0, 999},
    };
    for (Case const& c : cases) {
        qint64 start = -7;
        qint64 end = -7;
        EXPECT_EQ(parseRange(c.header, 1000, &start, &end), c.result) << c.header;
        EXPECT_EQ(start, c.start) << c.header;
        EXPECT_EQ(end, c.end) << c.header;
    }
}

TEST(GalleryHttpTickets, AnEmptyFileHasNoSatisfiableRange)
{
    for (char const* header : {"bytes=0-", "bytes=0-0", "bytes=-1", "bytes=-100"}) {
        qint64 start = 0;
        qint64 end = 0;
        EXPECT_EQ(parseRange(header, 0, &start, &end), RangeUnsatisfiable) << header;
    }
    qint64 start = 0;
    qint64 end = 0;
    EXPECT_EQ(parseRange("", 0, &start, &end), RangeNone);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, -1);
}

TEST(GalleryHttpTickets, TheAddressRule)
{
    struct Case {
        char const* owner;
        char const* peer;
        bool same;
    };
    Case const cases[] = {
        {"192.168.1.20", "192.168.1.20", true},
        {"192.168.1.20", "192.168.1.21", false},
        {"192.168.1.20", "10.0.0.20", false},
        {"127.0.0.1", "127.0.0.2", false},
        // IPv4-mapped IPv6 is IPv4, on either side.
        {"192.168.1.20", "::ffff:192.168.1.20", true},
        {"::ffff:192.168.1.20", "192.168.1.20", true},
        {"::ffff:192.168.1.20", "::ffff:192.168.1.21", false},
        {"192.168.1.20", "::ffff:192.168.1.21", false},
        // IPv6 by the whole address: the rest of the phone's /64 is the
        // neighbours on its network.
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2:aaaa:bbbb:cccc:dddd", true},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2:1111:2222:3333:4444", false},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"2001:db8:1:2::1", "2001:db9:1:2::1", false},
        {"fd00::2", "fd00::99", false},
        {"::1", "::1", true},
        // Link-local: every neighbour shares fe80::/64, so only the address
        // itself.
        {"fe80::fc:ff:fe00:1", "fe80::fc:ff:fe00:1", true},
        {"fe80::fc:ff:fe00:1", "fe80::fc:ff:fe00:2", false},
        // Another family, or nobody.
        {"192.168.1.20", "2001:db8:1:2::1", false},
        {"2001:db8:1:2::1", "192.168.1.20", false},
    };
    for (Case const& c : cases) {
        QHostAddress const a(QString::fromLatin1(c.owner));
        QHostAddress const b(QString::fromLatin1(c.peer));
        ASSERT_FALSE(a.isNull()) << c.owner;
        EXPECT_EQ(samePeer(a, b), c.same) << c.owner << " / " << c.peer;
    }
    EXPECT_FALSE(samePeer(QHostAddress(), QHostAddress()));
    EXPECT_FALSE(samePeer(QHostAddress(), QHostAddress(QStringLiteral("127.0.0.1"))));
    EXPECT_FALSE(samePeer(QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress()));
}
