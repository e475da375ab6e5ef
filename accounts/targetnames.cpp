#include "accounts/targetnames.h"

#include <QCoreApplication>

namespace korvel::secrets {

QString safePart(QString const& text)
{
    if (text.isEmpty())
        return QStringLiteral("_");
    QString out = text;
    for (QChar& c : out) {
        char16_t const u = c.unicode();
        bool const keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_' || u == '.';
        if (!keep)
            c = QLatin1Char('_');
    }
    return out;
}

QString profileName()
{
    QString const name = QCoreApplication::applicationName();
    QString const prefix = QStringLiteral("KORVEL-");
    return name.startsWith(prefix, Qt::CaseSensitive) ? name.mid(prefix.size()) : QString();
}

} // namespace korvel::secrets
