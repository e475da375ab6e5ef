#include "app/startup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <filesystem>
#include <system_error>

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
    if (name.isEmpty() || name.size() > kMaxProfileNameLength)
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

CommandLineCheck checkCommandLine(QStringList const& arguments)
{
    CommandLine commandLine;
    CommandLineCheck check;
    if (!commandLine.parser.parse(arguments)) {
        check.exitCode = 2;
        check.message = QCoreApplication::applicationName() + QStringLiteral(": ") + commandLine.parser.errorText();
        return check;
    }
    QString const profile = commandLine.parser.value(commandLine.profile);
    if (!profile.isEmpty() && !isValidProfileName(profile)) {
        check.exitCode = 2;
        check.message = QStringLiteral("korvel: invalid profile name \"%1\": use one to %2 letters, digits, '-' or '_'")
                            .arg(profile)
                            .arg(kMaxProfileNameLength);
    }
    return check;
}

QString makeFolder(QString const& path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdU16String()), error);
    if (QFileInfo(path).isDir())
        return QString();
    if (!error)
        error = std::make_error_code(std::errc::not_a_directory);
    return QString::fromLocal8Bit(error.message().c_str());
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
