#include "app/diagnostics.h"

#include <QRegularExpression>

namespace korvel::diag {

QStringList lastLines(QByteArray const& contents, int count)
{
    QStringList lines = QString::fromUtf8(contents).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines;
}

QString maskSecrets(QString const& line)
{
    static QString const hidden = QStringLiteral("[hidden]");
    // "Bearer <token>", "Basic <credentials>".
    static QRegularExpression const scheme(QStringLiteral("\\b(Bearer|Basic)\\s+[A-Za-z0-9._~+/=-]{6,}"),
                                           QRegularExpression::CaseInsensitiveOption);
    // name=value in addresses, forms and key=value lists.
    static QRegularExpression const parameter(
        QStringLiteral("(^|[?&;,\\s\"'({])((?:access_|refresh_|id_|auth_)?token|client_secret|secret|password|"
                       "passwd|pwd|api_?key|stream_?key|host_?key|key|code|sig|signature)=([^\\s&\"',;)}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // "token: value" and the like, only for words that always mean a secret.
    static QRegularExpression const labelled(
        QStringLiteral("\\b((?:access_|refresh_)?token|client_secret|password|api_?key|stream_?key|host_?key)"
                       "(\\s*:\\s*)([^\\s\"',;]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // rtmp://host/app/<stream key>
    static QRegularExpression const rtmp(QStringLiteral("\\b(rtmps?://[^\\s/]+/[^\\s/]+/)[^\\s\"']+"),
                                         QRegularExpression::CaseInsensitiveOption);

    QString out = line;
    out.replace(scheme, QStringLiteral("\\1 ") + hidden);
    out.replace(parameter, QStringLiteral("\\1\\2=") + hidden);
    out.replace(labelled, QStringLiteral("\\1\\2") + hidden);
    out.replace(rtmp, QStringLiteral("\\1") + hidden);
    return out;
}

} // namespace korvel::diag
