#include "accounts/googlebase.h"

#include <QUrl>
#include <QtGlobal>

namespace korvel::accounts {

namespace {

// The port of `text` when it is an acceptable loopback base, else -1.
int loopbackPort(QString const& text)
{
    QUrl const url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return -1;
    QString const scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return -1;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return -1;
    // QUrl lower-cases and normalises the host; the text itself must name it
    // exactly, so that "127.0.0.1.example.com" or "0x7f.1" cannot pass.
    QString const prefix = scheme + QLatin1String("://");
    QString const rest = text.mid(prefix.size());
    bool const v4 = rest.startsWith(QLatin1String("127.0.0.1:"));
    bool const v6 = rest.startsWith(QLatin1String("[::1]:"));
    if (!text.startsWith(prefix) || !(v4 || v6))
        return -1;
    if (url.host() != QLatin1String(v4 ? "127.0.0.1" : "::1"))
        return -1;
    // The port must be written out: digits right after the colon, then the
    // end or a path.
    qsizetype const colon = rest.indexOf(QLatin1Char(':'), v6 ? 5 : 0);
    qsizetype end = colon + 1;
    while (end < rest.size() && rest.at(end).isDigit() && rest.at(end).unicode() < 128)
        ++end;
    if (end == colon + 1 || (end < rest.size() && rest.at(end) != QLatin1Char('/')))
        return -1;
    int const port = url.port();
    return port > 0 && port <= 65535 ? port : -1;
}

} // namespace

QString googleBase()
{
    QString const text = qEnvironmentVariable("KORVEL_GOOGLE_BASE");
    if (text.isEmpty())
        return {};
    int const port = loopbackPort(text);
    if (port < 0) {
        qWarning("accounts: KORVEL_GOOGLE_BASE ignored: only a loopback server (http or https on 127.0.0.1 or "
                 "[::1] with a port) may stand in for Google");
        return {};
    }
    qInfo("accounts: google base overridden (loopback port %d)", port);
    QString base = text;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace korvel::accounts
