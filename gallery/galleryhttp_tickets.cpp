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

// A byte position of a range: its value when it has at most 18 significant
// digits (so it fits in 64 bits), else "huge", past the end of any file,
// with its digits kept for comparing two such positions.
struct Position {
    qint64 value = 0;
    bool huge = false;
    QByteArray digits;
};

bool readPosition(QByteArray const& text, Position* out)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    qsizetype zeros = 0;
    while (zeros + 1 < text.size() && text.at(zeros) == '0')
        ++zeros;
    out->digits = text.mid(zeros);
    out->huge = out->digits.size() > 18;
    out->value = out->huge ? 0 : out->digits.toLongLong();
    return true;
}

// Whether position a lies after position b.
bool after(Position const& a, Position const& b)
{
    if (a.huge != b.huge)
        return a.huge;
    if (!a.huge)
        return a.value > b.value;
    if (a.digits.size() != b.digits.size())
        return a.digits.size() > b.digits.size();
    return a.digits > b.digits;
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
    // The scope of a link-local address is not compared: both came in on
    // this host's interfaces, and the server names them alike.
    Q_IPV6ADDR const x = a.toIPv6Address();
    Q_IPV6ADDR const y = b.toIPv6Address();
    return std::equal(std::begin(x.c), std::end(x.c), std::begin(y.c));
}

QString TicketStore::issue(QString const& path, QHostAddress const& owner, QByteArray const& random, qint64 nowMs,
                           gallery::FileIdentity const& identity)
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
    m_entries.insert(ticket, Entry{path, owner, nowMs + kLifetimeMs, identity});
    return ticket;
}

TicketStore::Entry const* TicketStore::find(QString const& ticket, QHostAddress const& peer, qint64 nowMs) const
{
    auto const it = m_entries.constFind(ticket);
    if (it == m_entries.constEnd() || it->expiry <= nowMs || !samePeer(it->owner, peer))
        return nullptr;
    return &it.value();
}

QString TicketStore::lookup(QString const& ticket, QHostAddress const& peer, qint64 nowMs) const
{
    Entry const* const entry = find(ticket, peer, nowMs);
    return entry ? entry->path : QString();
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
    // A header that is not a well-formed byte range (another unit, a range
    // whose end lies before its start, stray characters) is ignored and the
    // whole file sent; only a well-formed range that misses the file is
    // refused.
    QByteArray const value = header.trimmed();
    if (value.size() < 6 || value.left(6).toLower() != "bytes=")
        return RangeNone;
    QByteArray const set = value.mid(6).trimmed();
    if (set.contains(','))
        return RangeNone;
    qsizetype const dash = set.indexOf('-');
    if (dash < 0 || set.indexOf('-', dash + 1) >= 0)
        return RangeNone;
    Position first;
    Position last;
    QByteArray const firstText = set.left(dash).trimmed();
    QByteArray const lastText = set.mid(dash + 1).trimmed();
    bool const hasLast = !lastText.isEmpty();
    if (hasLast && !readPosition(lastText, &last))
        return RangeNone;
    if (firstText.isEmpty()) {
        // The last n bytes; a suffix longer than the file is the whole file.
        if (!hasLast)
            return RangeNone;
        if (size < 1 || (!last.huge && last.value < 1))
            return RangeUnsatisfiable;
        *start = last.huge ? 0 : std::max<qint64>(size - last.value, 0);
        *end = size - 1;
        return RangeSatisfiable;
    }
    if (!readPosition(firstText, &first) || (hasLast && after(first, last)))
        return RangeNone;
    if (size < 1 || first.huge || first.value >= size)
        return RangeUnsatisfiable;
    *start = first.value;
    *end = !hasLast || last.huge ? size - 1 : std::min(last.value, size - 1);
    return RangeSatisfiable;
}

} // namespace gallery
