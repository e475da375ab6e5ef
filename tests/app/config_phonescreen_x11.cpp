// The phone screen window in the root document on the real controller and
// the Linux window system, on the test session's X server: a phone's share
// brings it up and attaches it; closed by the user through the window
// manager it is detached while the share goes on; the Phone page's "Show
// window" brings it back with a new native window and attaches it again,
// or only shows it while another window is attached. Pictures of the
// window go to test-shots.
#include "deck/deckcamera.h"
#include "deck/deckcamera_inspector.h"

#include "log_capture.h"
#include "phone_streams.h"

#include <QTimer>

#include "config_pages_rig.h"

using configpages::ConfigPages;
using configpages::waitFor;
using korvel::test::LogCapture;

namespace {

class PhoneScreenWindowShow : public ConfigPages {
protected:
    DeckCamera* session() const
    {
        return qobject_cast<DeckCamera*>(controller->property("phoneScreen").value<QObject*>());
    }
    QQuickWindow* window() const
    {
        return qobject_cast<QQuickWindow*>(root->property("phoneScreen").value<QObject*>());
    }
    QString attachedExe() const { return controller->property("attachedExe").toString(); }
    // Runs the event loop past a timer of `ms` started now, so that every
    // timer of that length started before has fired.
    static bool pastTimers(int ms)
    {
        bool fired = false;
        QTimer::singleShot(ms, [&] { fired = true; });
        return waitFor([&] { return fired; }, ms + 5000);
    }
};

} // namespace

TEST_F(PhoneScreenWindowShow, ClosedByTheUserItComesBackWithShowWindow)
{
    korvel::platform::register_backends(registry);
    start();
    DeckCamera* const screen = session();
    QQuickWindow* const win = window();
    ASSERT_TRUE(screen && win);
    LogCapture log;

    // The phone shares: the window comes up and is attached as the game.
    ASSERT_EQ(screen->start(52, QStringLiteral("Ana"), {QStringLiteral("720p30"), 720, 30, 2500}, false, {}), QString());
    DeckCameraInspector look(*screen);
    look.payloadType(96);
    for (auto const& unit : korvel::test::encodeVideo(korvel::test::VideoCodec::H264, 540, 1200, 10))
        look.video(unit.data(), unit.size(), 0);
    ASSERT_TRUE(waitFor([&] { return screen->state() == QLatin1String("live"); }, 10000));
    ASSERT_TRUE(waitFor([&] { return attachedExe() == QLatin1String("KORVEL Phone screen"); }, 10000))
        << qPrintable(log.lines().join('\n'));
    ASSERT_TRUE(waitFor([&] { return x.viewable(win->winId()); }, 10000));
    WId const first = win->winId();
    EXPECT_EQ(controller->property("attachedId").toString(), QString::number(first, 16));

    // Closed through the window manager, as its close button does: the
    // native window ends, the game is detached, the share goes on.
    x.closeByWindowManager(first);
    ASSERT_TRUE(waitFor([&] { return !controller->attached(); }, 10000)) << qPrintable(log.lines().join('\n'));
    EXPECT_FALSE(win->isVisible());
    EXPECT_TRUE(log.lines().contains("KORVEL phone screen window: closed by user (share keeps running \u2014 Settings "
                                     "\u203a Phone \u203a Show window brings it back and re-attaches)"))
        << qPrintable(log.lines().join('\n'));
    EXPECT_TRUE(log.lines().contains("phone screen: game audio \u2192 sound radar / output audio off"));
    EXPECT_EQ(screen->state(), QStringLiteral("live"));

    // "Show window" on the Phone page: shown at once, attached again
    // shortly after, under a new native window.
    open(8);
    QQuickItem* const show = item(QStringLiteral("phoneShowWindow"));
    ASSERT_TRUE(show && show->isVisible());
    click(show);
    ASSERT_TRUE(waitFor([&] { return controller->attached(); }, 10000)) << qPrintable(log.lines().join('\n'));
    EXPECT_TRUE(log.lines().contains("phone screen: window shown again \u2192 re-attach"));
    EXPECT_EQ(attachedExe(), QStringLiteral("KORVEL Phone screen"));
    EXPECT_TRUE(win->isVisible());
    EXPECT_NE(win->winId(), first);
    EXPECT_EQ(controller->property("attachedId").toString(), QString::number(win->winId(), 16));
    ASSERT_TRUE(waitFor([&] { return x.viewable(win->winId()); }, 10000));
    grab(win, QStringLiteral("phone-screen-shown-again"));

    // Closed again while the phone camera window is the attached one:
    // "Show window" only brings the screen window back.
    x.closeByWindowManager(win->winId());
    ASSERT_TRUE(waitFor([&] { return !win->isVisible() && !controller->attached(); }, 10000));
    ASSERT_TRUE(controller->attachPhoneCamera());
    EXPECT_EQ(attachedExe(), QStringLiteral("KORVEL Phone camera"));
    click(show);
    ASSERT_TRUE(waitFor([&] { return win->isVisible(); }, 10000));
    ASSERT_TRUE(pastTimers(300));
    EXPECT_EQ(attachedExe(), QStringLiteral("KORVEL Phone camera"));
    EXPECT_EQ(log.lines().count("phone screen: window shown again \u2192 re-attach"), 1);
    screen->stop(52, "phone stopped");
}

// The picker's phone rows, clicked: the phone camera, whose share the
// facecam card takes (so its window is neither shown nor attached by the
// share), and the phone screen, shared with "Attach when the phone starts
// sharing" off; each row shows its window and attaches it.
TEST_F(PhoneScreenWindowShow, ThePickersPhoneRowsAttachEitherWindow)
{
    korvel::platform::register_backends(registry);
    QSettings().setValue("phone/auto_attach", false);
    start();
    auto* const cam = qobject_cast<DeckCamera*>(controller->property("phoneCam").value<QObject*>());
    auto* const camWindow = qobject_cast<QQuickWindow*>(root->property("phoneCamera").value<QObject*>());
    DeckCamera* const screen = session();
    QQuickWindow* const screenWindow = window();
    ASSERT_TRUE(cam && camWindow && screen && screenWindow);
    controller->property("cam").value<QObject*>()->setProperty("source", 2);
    LogCapture log;
    auto share = [](DeckCamera* s, quint64 client, int w, int h) {
        ASSERT_EQ(s->start(client, QStringLiteral("Ana"), {QStringLiteral("720p30"), 720, 30, 2500}, false, {}),
                  QString());
        DeckCameraInspector look(*s);
        look.payloadType(96);
        for (auto const& unit : korvel::test::encodeVideo(korvel::test::VideoCodec::H264, w, h, 10))
            look.video(unit.data(), unit.size(), 0);
        ASSERT_TRUE(waitFor([&] { return s->state() == QLatin1String("live"); }, 10000));
    };
    ASSERT_NO_FATAL_FAILURE(share(cam, 61, 640, 360));
    ASSERT_NO_FATAL_FAILURE(share(screen, 62, 540, 1200));
    ASSERT_TRUE(waitFor([&] { return log.lines().contains("deck: phone camera \u2192 facecam card"); }, 10000));
    ASSERT_TRUE(waitFor([&] { return screenWindow->isVisible(); }, 10000));
    ASSERT_TRUE(pastTimers(400));
    EXPECT_FALSE(camWindow->isVisible());
    EXPECT_FALSE(controller->attached());

    auto pickRow = [&](char const* name) {
        controller->openPicker();
        ASSERT_TRUE(waitFor([&] { return picker->isVisible() && x.viewable(picker->winId()); }, 10000));
        QQuickItem* const row = item(QString::fromLatin1(name), picker->contentItem());
        ASSERT_TRUE(row && row->isVisible());
        click(row);
        ASSERT_TRUE(waitFor([&] { return !picker->isVisible(); }, 10000)) << "the picker stayed open";
    };
    ASSERT_NO_FATAL_FAILURE(pickRow("phoneRow"));
    EXPECT_TRUE(camWindow->isVisible());
    EXPECT_EQ(attachedExe(), QStringLiteral("KORVEL Phone camera"));
    EXPECT_EQ(controller->property("attachedId").toString(), QString::number(camWindow->winId(), 16));
    EXPECT_TRUE(log.lines().contains("phone camera: attach ok"));

    ASSERT_NO_FATAL_FAILURE(pickRow("screenRow"));
    EXPECT_EQ(attachedExe(), QStringLiteral("KORVEL Phone screen"));
    EXPECT_EQ(controller->property("attachedId").toString(), QString::number(screenWindow->winId(), 16));
    EXPECT_TRUE(log.lines().contains("phone screen: attach ok"));
    EXPECT_TRUE(log.lines().contains("phone screen: game audio \u2192 sound radar / output audio on"));
    cam->stop(61, "phone stopped");
    screen->stop(62, "phone stopped");
}
