// The friends Link switched on from the QML's `app.link` on a real game,
// against the test rendezvous on loopback (TLS with a certificate of a test
// CA): the tray balloon with the copied invitation, the status bar's Link
// chip and the settings window's Link state, through a dropped connection.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "accounts/dasminsecrets.h"
#include "link/dasminlink.h"
#include "rendezvous/test_rendezvous.h"
#include "tray_balloon.h"
#include "x11_display.h"

#include <QIcon>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace ongame;

namespace {

class LinkOnGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, tray host)";
        QString error;
        ASSERT_TRUE(korvel::test::makeTestCertificate(certs.path(), "loopback", "127.0.0.1", &error))
            << error.toStdString();
        ASSERT_TRUE(korvel::test::trustTestCa(certs.path() + "/loopback-ca.crt"));
        ASSERT_TRUE(rendezvous.start("127.0.0.1", certs.path(), "loopback", {}, &error)) << error.toStdString();
        ASSERT_TRUE(rendezvous.connectControl(&error)) << error.toStdString();
        qputenv("DASMIN_LINK_SIGNAL", rendezvous.hostUrl().toUtf8());
        qputenv("DASMIN_LINK_HOST_KEY", "3c2b1a09f8e7d6c5b4a3928170fedcba");
        rig = std::make_unique<Rig>();
    }
    void TearDown() override
    {
        rig.reset();
        qunsetenv("DASMIN_LINK_SIGNAL");
        qunsetenv("DASMIN_LINK_HOST_KEY");
        DasminSecrets::remove(QStringLiteral("KORVEL/link/host-key"));
    }

    QQuickWindow* barWindow() const
    {
        return qobject_cast<QQuickWindow*>(rig->root->property("statusBar").value<QObject*>());
    }
    QQuickItem* linkChip() const
    {
        return barWindow()->findChild<QQuickItem*>(QStringLiteral("statusBar"))
            ->findChild<QQuickItem*>(QStringLiteral("linkChip"));
    }
    QString settingsState() const
    {
        QObject* const config = rig->root->property("config").value<QObject*>();
        QVariant state;
        QMetaObject::invokeMethod(config, "linkStateText", Q_RETURN_ARG(QVariant, state));
        return state.toString();
    }
    QColor dot() const { return linkChip()->property("dotColor").value<QColor>(); }

    QTemporaryDir certs;
    korvel::test::TestRendezvous rendezvous;
    std::unique_ptr<Rig> rig;
};

} // namespace

TEST_F(LinkOnGame, StartedFromTheQmlItShowsOnTheBarTheTrayAndTheSettings)
{
    if (!x11test::trayHost())
        FAIL() << "no tray host on this display";
    ASSERT_TRUE(rig->start());
    rig->controller->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    rig->controller->setBarPinned(true);
    QObject* const link = rig->controller->property("link").value<QObject*>();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(waitFor([&] { return barWindow()->isVisible() && linkChip() && linkChip()->width() > 0; }));
    EXPECT_EQ(linkChip()->property("text").toString(), "Link");
    EXPECT_EQ(settingsState(), "Off");

    ASSERT_TRUE(QMetaObject::invokeMethod(link, "start"));
    ASSERT_TRUE(waitFor([&] { return link->property("state").toString() == "ready"; }, 20000));
    ASSERT_TRUE(waitFor([&] {
        return korvel::test::balloonTexts().contains(QStringLiteral("Link is on — invite link copied"));
    }));
    EXPECT_TRUE(korvel::test::balloonTexts().contains(
        QStringLiteral("Send it to up to 4 friends. They watch first; you hand over the controller.")));
    ASSERT_TRUE(waitFor([&] { return linkChip()->property("text").toString() == "Link 0"; }));
    EXPECT_EQ(dot(), QColor("#3ddc84"));
    EXPECT_EQ(settingsState(), "Waiting for friends");
    saveShot(barWindow()->grabWindow(), QStringLiteral("link-bar-ready"));

    // A dropped connection: amber while it connects again, then green.
    ASSERT_TRUE(rendezvous.dropHost());
    ASSERT_TRUE(waitFor([&] { return dot() == QColor("#ffb648"); }));
    EXPECT_EQ(linkChip()->property("text").toString(), "Link 0");
    EXPECT_EQ(settingsState(), "Connecting…");
    saveShot(barWindow()->grabWindow(), QStringLiteral("link-bar-connecting"));
    ASSERT_TRUE(waitFor([&] { return dot() == QColor("#3ddc84"); }, 20000));
    EXPECT_TRUE(rendezvous.waitForHostMessages("host-hello", 2, 10000));

    ASSERT_TRUE(QMetaObject::invokeMethod(link, "stop"));
    ASSERT_TRUE(waitFor([&] { return linkChip()->property("text").toString() == "Link"; }));
    EXPECT_EQ(settingsState(), "Off");
}
