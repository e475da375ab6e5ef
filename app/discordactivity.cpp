#include "app/discordactivity.h"

#include "app/version.h"
#include "app/website.h"
#include "games/launchlogic.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QStringList>

namespace {

constexpr int kMaxText = 120;

QString tr(char const* text, int n = -1) { return QCoreApplication::translate("AppController", text, nullptr, n); }

} // namespace

QJsonObject discordActivity(DiscordFacts const& facts)
{
    if (!facts.attached)
        return {};
    QString const title = facts.title.trimmed();
    QString const details =
        facts.showGame && title.size() > 1 ? launch::cutUnits(title, kMaxText) : tr("Playing on PC");

    QStringList state {tr("KORVEL overlay")};
    if (facts.live)
        state.append(QStringLiteral("\U0001F534 Live"));
    else if (facts.recording)
        state.append(tr("Recording"));
    if (facts.linkActive && facts.friendCount > 0)
        state.append(tr("%n friend(s) watching", facts.friendCount));

    return {
        {QStringLiteral("details"), details},
        {QStringLiteral("state"), launch::cutUnits(state.join(QStringLiteral(" \u00b7 ")), kMaxText)},
        {QStringLiteral("timestamps"), QJsonObject {{QStringLiteral("start"), facts.startSeconds}}},
        {QStringLiteral("assets"),
         QJsonObject {{QStringLiteral("large_image"), QStringLiteral("korvel")},
                      {QStringLiteral("large_text"), QStringLiteral("KORVEL %1").arg(QString::fromLatin1(korvel::kVersion))}}},
        {QStringLiteral("buttons"),
         QJsonArray {QJsonObject {{QStringLiteral("label"), QString::fromLatin1(korvel::kWebDomain)},
                                  {QStringLiteral("url"), QString::fromLatin1(korvel::kWebSite)}}}},
    };
}
