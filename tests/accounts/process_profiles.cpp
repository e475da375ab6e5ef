// The built program under a settings profile lists the channels stored in
// that profile only.
#include "korvel_process.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace korveltest;

namespace {

void seedChannels(Home const& home, QString const& application, QString const& json)
{
    QSettings settings(home.dir.filePath(QStringLiteral("config/KORVEL/%1.conf").arg(application)),
                       QSettings::NativeFormat);
    settings.setValue(QStringLiteral("accounts/youtube"), json);
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
}

} // namespace

TEST(AccountsProcess, ProfileListsItsOwnChannels)
{
    if (!haveDisplay())
        FAIL() << "needs the test session's X server";
    Home home;
    seedChannels(home, QStringLiteral("KORVEL"), QStringLiteral("[{\"id\":\"UC-home\",\"title\":\"Home\"}]"));
    seedChannels(home, QStringLiteral("KORVEL-Work_PC"),
                 QStringLiteral("[{\"id\":\"UC-w1\",\"title\":\"Work one\"},{\"id\":\"UC-w2\",\"title\":\"Work two\"}]"));
    Running korvel(home, {}, home.env, QStringLiteral("Work_PC"));
    ASSERT_TRUE(waitForText(korvel.log, QStringLiteral("tray: message"))) << korvel.output();
    EXPECT_TRUE(korvel.stop());
    QString const log = korvel.text();
    EXPECT_TRUE(log.contains(QStringLiteral("[info] default: accounts: youtube not configured in this build \u00b7 2 "
                                            "channel(s)\n")))
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("accounts: youtube")), 1) << log.toStdString();
}
