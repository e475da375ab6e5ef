#include "deck/sealedsession.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QMessageAuthenticationCode>

namespace deck {

QByteArray frameMac(QByteArray const& key, char mark, qint64 seq, QByteArray const& payload)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    mac.addData(&mark, 1);
    mac.addData(QByteArray::number(seq));
    mac.addData(payload);
    return mac.result();
}

QByteArray labelled(char const* label, QByteArray const& a, QByteArray const& b)
{
    return QByteArray(label) + a + b;
}

QString b64url(QByteArray const& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool b64urlDecode(QString const& text, QByteArray* out)
{
    QByteArray const in = text.toLatin1();
    // Characters of the alphabet, then at most two '=' that bring the length
    // to a multiple of four; a lone character of a group of four is no data.
    qsizetype end = in.size();
    while (end > 0 && in[end - 1] == '=')
        --end;
    qsizetype const pad = in.size() - end;
    for (qsizetype i = 0; i < end; ++i) {
        char const c = in[i];
        bool const ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                        || c == '_';
        // Characters beyond Latin-1 became '?' above and fail here too.
        if (!ok)
            return false;
    }
    if (end % 4 == 1)
        return false;
    if (pad > 0 && (pad > 2 || (end + pad) % 4 != 0))
        return false;
    auto const result = QByteArray::fromBase64Encoding(in.left(end), QByteArray::Base64UrlEncoding
                                                                         | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    *out = result.decoded;
    return true;
}

bool sameBytes(QByteArray const& a, QByteArray const& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QString SealedSession::seal(QString const& inner)
{
    quint64 const seq = sendSeq++;
    QByteArray const mac = frameMac(key, sendMark, qint64(seq), inner.toUtf8());
    QJsonObject const frame {{QStringLiteral("t"), QStringLiteral("s")},
                             {QStringLiteral("q"), qint64(seq)},
                             {QStringLiteral("p"), inner},
                             {QStringLiteral("m"), b64url(mac)}};
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

bool SealedSession::open(QJsonObject const& frame, QString* inner)
{
    if (key.isEmpty())
        return false;
    if (frame.value(QStringLiteral("t")).toString() != QLatin1String("s"))
        return false;
    QJsonValue const q = frame.value(QStringLiteral("q"));
    QJsonValue const p = frame.value(QStringLiteral("p"));
    QJsonValue const m = frame.value(QStringLiteral("m"));
    if (!q.isDouble() || !p.isString() || !m.isString())
        return false;
    // 3 and 3.0 are the same number; 3.5 is none of ours.
    if (q.toDouble() != double(recvSeq))
        return false;
    QByteArray given;
    if (!b64urlDecode(m.toString(), &given) || given.size() != 32)
        return false;
    QString const text = p.toString();
    if (!sameBytes(frameMac(key, recvMark, recvSeq, text.toUtf8()), given))
        return false;
    ++recvSeq;
    *inner = text;
    return true;
}

} // namespace deck
