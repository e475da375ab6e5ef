#include "deck/deckfirewall.h"

#include "platform/platform_texts.h"

#include "platform/firewall.h"
#include "platform/firewall_listing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMetaObject>

#include <thread>

namespace {

QString qt(std::string const& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A program path as netsh and this program give it, made comparable: "."
// and ".." parts and doubled separators gone, native separators, lower
// case. Backslashes count as separators on every system, since netsh's
// paths are Windows paths.
QString comparablePath(QString const& path)
{
    QString p = path.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::toNativeSeparators(QDir::cleanPath(p)).toLower();
}

bool ruleApplies(fw::Rule const& r, QString const& exePath, int port)
{
    if (r.enabled.compare(QLatin1String("Yes"), Qt::CaseInsensitive) != 0
        || r.direction.compare(QLatin1String("In"), Qt::CaseInsensitive) != 0)
        return false;
    QString const profiles = r.profiles.toLower();
    if (!profiles.contains(QLatin1String("private")) && profiles.trimmed() != QLatin1String("any"))
        return false;
    QString const protocol = r.protocol.trimmed().toLower();
    if (protocol != QLatin1String("tcp") && protocol != QLatin1String("any"))
        return false;
    if (!fw::portCovered(r.localport, port))
        return false;
    QString const program = r.program.trimmed();
    return program.isEmpty() || program.compare(QLatin1String("Any"), Qt::CaseInsensitive) == 0
        || comparablePath(program) == comparablePath(exePath);
}

QString ownPath() { return QDir::toNativeSeparators(QCoreApplication::applicationFilePath()); }

} // namespace

namespace fw {

QList<Rule> parseNetshRules(QString const& text)
{
    QList<Rule> out;
    for (korvel::platform::FirewallRule const& r : korvel::platform::parse_netsh_rules(text.toStdString()))
        out << Rule {qt(r.name),     qt(r.enabled),   qt(r.direction), qt(r.profiles),
                     qt(r.protocol), qt(r.localport), qt(r.program),   qt(r.action)};
    return out;
}

bool portCovered(QString const& localPorts, int port)
{
    return korvel::platform::port_covered(localPorts.toStdString(), port);
}

bool parseProfileState(QString const& text, bool* on)
{
    return korvel::platform::parse_profile_state(text.toStdString(), on);
}

Result evaluate(QString const& rulesText, QString const& profileText, QString const& exePath, int port)
{
    bool on = true;
    if (parseProfileState(profileText, &on) && !on)
        return {0, QStringLiteral("firewall_off")};
    QList<Rule> const rules = parseNetshRules(rulesText);
    if (rules.isEmpty())
        return {2, QStringLiteral("unreadable")};
    bool allowed[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        for (Rule const& r : rules) {
            if (!ruleApplies(r, exePath, port + i))
                continue;
            if (r.action.compare(QLatin1String("Block"), Qt::CaseInsensitive) == 0)
                return {1, QStringLiteral("block_rule")};
            if (r.action.compare(QLatin1String("Allow"), Qt::CaseInsensitive) == 0)
                allowed[i] = true;
        }
    }
    if (allowed[0] && allowed[1])
        return {0, QStringLiteral("allow_rule")};
    return {1, QStringLiteral("no_rule")};
}

QString allowRuleArguments(QString const& exePath, int port)
{
    return QStringLiteral("advfirewall firewall add rule name=\"KORVEL Deck\" dir=in action=allow program=\"%1\" "
                          "protocol=TCP localport=%2,%3 profile=private enable=yes")
        .arg(exePath)
        .arg(port)
        .arg(port + 1);
}

} // namespace fw

DeckFirewall::DeckFirewall(QObject* parent)
    : QObject(parent)
    , m_guard(std::make_shared<Guard>())
    , m_status(QStringLiteral("checking"))
{
    m_guard->owner = this;
}

DeckFirewall::~DeckFirewall()
{
    std::lock_guard lock(m_guard->mutex);
    m_guard->owner = nullptr;
}

void DeckFirewall::setPort(int port)
{
    if (port == m_port)
        return;
    m_port = port;
    if (m_checkedOnce)
        refresh();
}

void DeckFirewall::refresh()
{
    if (m_port <= 0)
        return;
    if (m_checking) {
        m_recheck = true;
        return;
    }
    m_checking = true;
    m_checkedOnce = true;
    if (m_status != QLatin1String("checking")) {
        m_status = QStringLiteral("checking");
        emit changed();
    }
    QString const path = ownPath();
    int const port = m_port;
    std::thread([guard = m_guard, path, port] {
        QElapsedTimer clock;
        clock.start();
        QString const rules = qt(korvel::platform::firewall_inbound_rules());
        QString const profile = qt(korvel::platform::firewall_private_profile_state());
        fw::Result const result = fw::evaluate(rules, profile, path, port);
        QString const status = result.status == 0   ? QStringLiteral("allowed")
                               : result.status == 1 ? QStringLiteral("blocked")
                                                    : QStringLiteral("unknown");
        int const ms = int(clock.elapsed());
        std::lock_guard lock(guard->mutex);
        if (!guard->owner)
            return;
        QMetaObject::invokeMethod(
            guard->owner,
            [guard, status, reason = result.reason, ms] {
                DeckFirewall* owner = nullptr;
                {
                    std::lock_guard lock(guard->mutex);
                    owner = guard->owner;
                }
                if (owner)
                    owner->finishCheck(status, reason, ms);
            },
            Qt::QueuedConnection);
    }).detach();
}

void DeckFirewall::finishCheck(QString const& status, QString const& reason, int ms)
{
    m_checking = false;
    m_status = status;
    m_reason = reason;
    qInfo("deck firewall: ports %d,%d for %s → %s (%s, %d ms)", m_port, m_port + 1,
          qUtf8Printable(ownPath()), qUtf8Printable(status), qUtf8Printable(reason), ms);
    emit changed();
    if (m_recheck) {
        m_recheck = false;
        refresh();
    }
}

void DeckFirewall::allow()
{
    if (m_busy || m_port < 1)
        return;
    QString const arguments = fw::allowRuleArguments(ownPath(), m_port);
    if (qgetenv("KORVEL_TEST_FIREWALL_DRYRUN") == "1") {
        qInfo("deck firewall: test mode — would run elevated: netsh %s", qUtf8Printable(arguments));
        m_message = QStringLiteral("test mode: nothing changed");
        emit changed();
        return;
    }
    m_busy = true;
    m_message.clear();
    emit changed();
    qInfo("deck firewall: asking %s to run: netsh %s", korvel::platform::platform_texts().elevation_prompt,
          qUtf8Printable(arguments));
    std::thread([guard = m_guard, arguments = arguments.toStdString()] {
        int const code = korvel::platform::run_elevated("netsh", arguments);
        std::lock_guard lock(guard->mutex);
        if (!guard->owner)
            return;
        QMetaObject::invokeMethod(
            guard->owner,
            [guard, code] {
                DeckFirewall* owner = nullptr;
                {
                    std::lock_guard lock(guard->mutex);
                    owner = guard->owner;
                }
                if (owner)
                    owner->finishAllow(code);
            },
            Qt::QueuedConnection);
    }).detach();
}

void DeckFirewall::finishAllow(int code)
{
    m_busy = false;
    QString logValue;
    if (code == 0) {
        m_message = tr("Rule added. Phones on your home Wi-Fi can connect directly now.");
        logValue = QStringLiteral("ok");
    } else if (code == -2) {
        auto const& words = korvel::platform::platform_texts();
        m_message = tr("Cancelled — %1 asked for permission and it wasn't given.")
                        .arg(QString::fromUtf8(words.system));
        logValue = QStringLiteral("cancelled at %1").arg(QString::fromUtf8(words.elevation_short));
    } else {
        m_message = tr("%1 didn't accept the rule (code %2).")
                        .arg(QString::fromUtf8(korvel::platform::platform_texts().firewall))
                        .arg(code);
        logValue = QStringLiteral("failed (%1)").arg(code);
    }
    qInfo("deck firewall: add rule → %s", qUtf8Printable(logValue));
    emit changed();
    refresh();
}
