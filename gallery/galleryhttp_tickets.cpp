// GalleryHttp: the download tickets, the addresses they are bound to, the
// request target and the byte range of a request.
#include "gallery/galleryhttp.h"

#include <QRegularExpression>

#include <algorithm>

namespace gallery {

namespace {

// IPv4-mapped IPv6 addresses as IPv4; others as they are.
QHostAddress plain(QHostAddress const& address)
{
    bool v4 = false;
    quint32 const ip = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : address;
}

bool linkLocal6(Q_IPV6ADDR const& a) { return a[0] == 0xfe && (a[1] & 0xc0) == 0x80; }

// 1 to 18 decimal digits (so the value fits in 64 bits).
bool digits(QByteArray const& text)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool samePeer(QHostAddress const& owner, QHostAddress const& peer)
{
    QHostAddress const a = plain(owner);
    QHostAddress const b = plain(peer);
    if (a.isNull() || b.isNull() || a.protocol() != b.protocol())
        return false;
    if (a.protocol() == QAbstractSocket::IPv4Protocol)
        return a.toIPv4Address() == b.toIPv4Address();
    if (a.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    Q_IPV6ADDR const x = a.toIPv6Address();
    Q_IPV6ADDR const y = b.toIPv6Address();
    int const bytes = linkLocal6(x) || linkLocal6(y) ? 16 : 8;
    for (int i = 0; i < bytes; ++i) {
        if (x[i] != y[i])
            return false;
    }
    return true;
}

QString TicketStore::issue(QString const& path, QHostAddress const& owner, QByteArray const& random, qint64 nowMs)
{
    if (random.size() != kRandomBytes || plain(owner).isNull())
        return QString();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->expiry <= nowMs)
            it = m_entries.erase(it);
        else
            ++it;
    }
    while (m_entries.size() >= kMaxTickets) {
        auto earliest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->expiry < earliest->expiry)
                earliest = it;
        }
        m_entries.erase(earliest);
    }
    QString const ticket =
        QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_entries.insert(ticket, Entry{path, owner, nowMs + kLifetimeMs});
    return ticket;
}

QString TicketStore::lookup(QString const& ticket, QHostAddress const& peer, qint64 nowMs) const
{
    auto const it = m_entries.constFind(ticket);
    if (it == m_entries.constEnd() || it->expiry <= nowMs || !samePeer(it->owner, peer))
        return QString();
    return it->path;
}

bool TicketStore::holds(QHostAddress const& peer, qint64 nowMs) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [&](Entry const& e) { return e.expiry > nowMs && samePeer(e.owner, peer); });
}

void TicketStore::forgetPath(QString const& path)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->path == path)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

QString ticketFromTarget(QByteArray const& target)
{
    // \A and \z: "$" would also match before a final line break.
    static QRegularExpression const shape = [] {
        QRegularExpression re(QStringLiteral("\\A/g/([A-Za-z0-9_-]{32})\\z"));
        re.optimize();
        return re;
    }();
    QRegularExpressionMatch const m = shape.match(QString::fromLatin1(target));
    return m.hasMatch() ? m.captured(1) : QString();
}

int parseRange(QByteArray const& header, qint64 size, qint64* start, qint64* end)
{
    *start = 0;
    *end = size - 1;
    QByteArray const value = header.trimmed();
    if (value.isEmpty())
        return RangeNone;
    if (value.size() < 6 || value.left(6).toLower() != "bytes=")
        return RangeUnsatisfiable;
    QByteArray const set = value.mid(6).trimmed();
    if (set.isEmpty())
        return RangeUnsatisfiable;
    if (set.contains(','))
        return RangeNone;
    qsizetype const dash = set.indexOf('-');
    if (dash < 0 || set.indexOf('-', dash + 1) >= 0)
        return RangeUnsatisfiable;
    QByteArray const first = set.left(dash).trimmed();
    QByteArray const last = set.mid(dash + 1).trimmed();
    if (size < 1)
        return RangeUnsatisfiable;
    if (!first.isEmpty()) {
        if (!digits(first) || (!last.isEmpty() && !digits(last)))
            return RangeUnsatisfiable;
        qint64 const s = first.toLongLong();
        if (s >= size)
            return RangeUnsatisfiable;
        qint64 const e = last.isEmpty() ? size - 1 : last.toLongLong();
        if (s > e)
            return RangeUnsatisfiable;
        *start = s;
        *end = std::min(e, size - 1);
        return RangeSatisfiable;
    }
    if (!digits(last))
        return RangeUnsatisfiable;
    qint64 const n = last.toLongLong();
    if (n < 1)
        return RangeUnsatisfiable;
    *start = std::max<qint64>(size - n, 0);
    *end = size - 1;
    return RangeSatisfiable;
}

} // namespace gallery
