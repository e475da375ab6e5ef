#include "app/startup.h"

#include <QStringList>

namespace korvel::startup {

CommandLine::CommandLine()
    : attach(QStringLiteral("attach"), QStringLiteral("Attach to the first window of this program, e.g. game.exe"),
             QStringLiteral("exe"))
    , show(QStringLiteral("show"), QStringLiteral("Open a window at startup: config, picker or output"),
           QStringLiteral("window"))
    , profile(QStringLiteral("profile"), QStringLiteral("Use a separate settings profile (for testing)"),
              QStringLiteral("name"))
{
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(attach);
    parser.addOption(show);
    parser.addOption(profile);
}

bool asksForText(QStringList const& arguments)
{
    static QStringList const textOptions = {QStringLiteral("-h"), QStringLiteral("--help"),
                                            QStringLiteral("--help-all"), QStringLiteral("-?"),
                                            QStringLiteral("-v"), QStringLiteral("--version")};
    for (QString const& argument : arguments) {
        if (argument == QLatin1String("--"))
            return false;
        if (textOptions.contains(argument))
            return true;
    }
    return false;
}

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
