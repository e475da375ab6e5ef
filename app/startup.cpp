#include "app/startup.h"

#include <QStringList>

namespace korvel::startup {

bool isValidProfileName(QString const& name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        char16_t const u = c.unicode();
        bool const ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

QPoint trayPopupPoint(QString const& value)
{
    QStringList const parts = value.split(QLatin1Char(','), Qt::KeepEmptyParts);
    auto number = [&parts](int index) {
        if (index >= parts.size())
            return 0;
        bool ok = false;
        int const v = parts.at(index).toInt(&ok, 10);
        return ok ? v : 0;
    };
    return QPoint(number(0), number(1));
}

} // namespace korvel::startup
