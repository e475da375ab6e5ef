// The settings window's Appearance page on the real controller and root
// document, on the test session's X server (Xvfb, openbox, trayer), with a
// temporary home folder and settings: the accent presets and the colour
// dialog, every window taking the accent, the hover of a swatch, the wrap of
// the swatches, the capture switch seen through the "dxgidup" source, the
// window picture and the preview card.
#include "config_pages_rig.h"

using configpages::ConfigPages;
using configpages::waitFor;
using configpages::countNear;
using configpages::kGreen;
using configpages::kPink;
using configpages::shotsDir;
using x11test::Lines;
using x11test::trayHost;

TEST_F(ConfigPages, FreshSettingsPickTheProgramsPink)
{
    korvel::platform::register_backends(registry);
    start();
    for (QSize const size : {QSize(1040, 720), QSize(860, 560)}) {
        open(7, size);
        QQuickItem* page = item(QStringLiteral("appearancePage"));
        for (int i = 0; i < 8; ++i) {
            QQuickItem* swatch = item(QStringLiteral("swatch%1").arg(i));
            QQuickItem* ring = item(QStringLiteral("ring"), swatch);
            QQuickItem* check = item(QStringLiteral("check"), swatch);
            QQuickItem* name = item(QStringLiteral("name"), swatch);
            bool const first = i == 0;
            EXPECT_EQ(swatch->property("picked").toBool(), first) << i;
            EXPECT_EQ(eval(page, QStringLiteral("border.width"), ring).toInt(), first ? 3 : 0) << i;
            EXPECT_EQ(check->isVisible(), first) << i;
            EXPECT_EQ(eval(page, QStringLiteral("font.bold"), name).toBool(), first) << i;
            EXPECT_EQ(name->property("color").value<QColor>(), first ? QColor("#e8edf2") : QColor("#8b97a5")) << i;
        }
        QQuickItem* swatch0 = item(QStringLiteral("swatch0"));
        EXPECT_EQ(eval(page, QStringLiteral("border.color"), item(QStringLiteral("ring"), swatch0)).value<QColor>(),
                  QColor("#e8edf2"));
        EXPECT_EQ(item(QStringLiteral("check"), swatch0)->property("color").value<QColor>(), QColor("white"));
        EXPECT_EQ(rowText(item(QStringLiteral("customRow")), 1), "#E954B5");
        EXPECT_TRUE(item(QStringLiteral("captureSwitch"))->property("checked").toBool());
        EXPECT_TRUE(rowText(item(QStringLiteral("captureRow")), 1).startsWith("On: ")) << qPrintable(rowText(item(QStringLiteral("captureRow")), 1));

        // In the picture: the ring in the text colour around the pink disc
        // with its white mark. The page may still be coming in (its
        // animations run on the frames the window draws), so the frame that
        // shows the state is waited for.
        QQuickItem* ring = item(QStringLiteral("ring"), swatch0);
        QRect const ringRect = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())).toAlignedRect();
        QImage shot;
        QImage ringPart;
        auto const shows = [&] {
            shot = config->grabWindow();
            ringPart = shot.copy(ringRect);
            return countNear(ringPart, QColor("#e8edf2"), 24) > 150 && countNear(ringPart, kPink) > 800
                && countNear(ringPart.copy(14, 14, 28, 28), QColor("white"), 40) > 15;
        };
        waitFor(shows, 10000);
        QDir().mkpath(shotsDir());
        shot.save(shotsDir() + QStringLiteral("/appearance-%1x%2.png").arg(size.width()).arg(size.height()));
        EXPECT_GT(countNear(ringPart, QColor("#e8edf2"), 24), 150) << "no ring";
        EXPECT_GT(countNear(ringPart, kPink), 800) << "no pink disc";
        EXPECT_GT(countNear(ringPart.copy(14, 14, 28, 28), QColor("white"), 40), 15) << "no check mark";
        // The other rings have none.
        QQuickItem* ring1 = item(QStringLiteral("ring"), item(QStringLiteral("swatch1")));
        QImage const other = shot.copy(ring1->mapRectToScene(QRectF(0, 0, 56, 56)).toAlignedRect());
        EXPECT_EQ(countNear(other, QColor("#e8edf2"), 24), 0);
        config->close();
        ASSERT_TRUE(waitFor([&] { return !x.viewable(config->winId()); }));
    }
}

TEST_F(ConfigPages, APresetRecoloursEveryWindowAtOnce)
{
    if (!trayHost())
        FAIL() << "no tray host on this display";
    start();
    controller->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    controller->openPicker();
    ASSERT_TRUE(waitFor([&] { return picker->isVisible() && x.viewable(picker->winId()); }));
    open(7);
    QString const menuBefore = shotsDir() + QStringLiteral("/tray-menu-pink.png");
    ASSERT_TRUE(controller->saveTrayMenuImage(menuBefore));
    EXPECT_EQ(countNear(QImage(menuBefore), kGreen, 10), 0);

    QSignalSpy changes(controller.get(), &AppController::accentChanged);
    QQuickItem* green = item(QStringLiteral("swatch4"));
    click(item(QStringLiteral("ring"), green));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(controller->accent(), "#2fcf7a");
    EXPECT_EQ(QSettings().value(QStringLiteral("ui/accent")).toString(), "#2fcf7a");
    EXPECT_TRUE(green->property("picked").toBool());
    EXPECT_FALSE(item(QStringLiteral("swatch0"))->property("picked").toBool());
    EXPECT_EQ(item(QStringLiteral("check"), green)->property("color").value<QColor>(), QColor("#141a22"));
    EXPECT_EQ(rowText(item(QStringLiteral("customRow")), 1), "#2FCF7A");

    // This window (its switch, highlighted button, custom circle), the
    // open picker (its switch) and the tray menu, without reopening any of
    // them. The logo keeps its pink.
    settle();
    QImage const window = grab(config, QStringLiteral("appearance-green"));
    for (char const* name : {"captureSwitch", "copyPicture", "customDot"}) {
        QImage const part = window.copy(sceneRect(item(QString::fromLatin1(name))));
        EXPECT_GT(countNear(part, kGreen, 10), 40) << name;
        EXPECT_EQ(countNear(part, kPink, 10), 0) << name;
    }
    QImage const pickerShot = grab(picker, QStringLiteral("picker-green"));
    QQuickItem* gamesOnly = item(QStringLiteral("gamesOnlySwitch"), picker->contentItem());
    ASSERT_NE(gamesOnly, nullptr);
    QImage const pickerPart = pickerShot.copy(sceneRect(gamesOnly));
    EXPECT_GT(countNear(pickerPart, kGreen, 10), 40);
    EXPECT_EQ(countNear(pickerPart, kPink, 10), 0);
    QString const menuAfter = shotsDir() + QStringLiteral("/tray-menu-green.png");
    ASSERT_TRUE(controller->saveTrayMenuImage(menuAfter));
    EXPECT_GT(countNear(QImage(menuAfter), kGreen, 10), 0);
    EXPECT_LT(countNear(QImage(menuAfter), kPink, 10), countNear(QImage(menuBefore), kPink, 10));

    // The preset already picked: nothing announced, nothing written.
    QSettings().remove(QStringLiteral("ui/accent"));
    click(item(QStringLiteral("ring"), green));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("ui/accent")));

    // The accessible press action does what a click does.
    QQuickItem* red = item(QStringLiteral("ring"), item(QStringLiteral("swatch7")));
    EXPECT_EQ(eval(item(QStringLiteral("appearancePage")), QStringLiteral("Accessible.name"), red).toString(), "Red");
    eval(item(QStringLiteral("appearancePage")), QStringLiteral("Accessible.pressAction()"), red);
    EXPECT_EQ(controller->accent(), "#ff4d5e");
}

TEST_F(ConfigPages, TheColourDialogOpensOnTheAccentAndKeepsOnlyRgb)
{
    start();
    open(7);
    QQuickItem* page = item(QStringLiteral("appearancePage"));
    click(item(QStringLiteral("pickButton")));
    ASSERT_TRUE(waitFor([&] { return eval(page, QStringLiteral("colorDialog.visible")).toBool(); }, 10000));
    EXPECT_EQ(eval(page, QStringLiteral("colorDialog.title")).toString(), "Accent colour");
    EXPECT_EQ(eval(page, QStringLiteral("String(colorDialog.selectedColor)")).toString(), "#e954b5");
    settle(500);
    grab(config, QStringLiteral("appearance-colour-dialog"));

    // Amber at half transparency: stored without the transparency, Amber
    // picked, the custom row as after a click on Amber.
    QSignalSpy changes(controller.get(), &AppController::accentChanged);
    eval(page, QStringLiteral("colorDialog.selectedColor = '#80f5b324'; colorDialog.accept()"));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(controller->accent(), "#f5b324");
    EXPECT_EQ(QSettings().value(QStringLiteral("ui/accent")).toString(), "#f5b324");
    EXPECT_TRUE(item(QStringLiteral("swatch5"))->property("picked").toBool());
    QString const afterDialog = rowText(item(QStringLiteral("customRow")), 1);
    EXPECT_EQ(afterDialog, "#F5B324");
    click(item(QStringLiteral("ring"), item(QStringLiteral("swatch0"))));
    click(item(QStringLiteral("ring"), item(QStringLiteral("swatch5"))));
    EXPECT_EQ(rowText(item(QStringLiteral("customRow")), 1), afterDialog);

    // Opened again: on the accent in use; cancelled: nothing changes.
    settle(300);
    click(item(QStringLiteral("pickButton")));
    ASSERT_TRUE(waitFor([&] { return eval(page, QStringLiteral("colorDialog.visible")).toBool(); }, 10000));
    EXPECT_EQ(eval(page, QStringLiteral("String(colorDialog.selectedColor)")).toString(), "#f5b324");
    changes.clear();
    QSettings().remove(QStringLiteral("ui/accent"));
    eval(page, QStringLiteral("colorDialog.selectedColor = '#123456'; colorDialog.reject()"));
    settle();
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(controller->accent(), "#f5b324");
    EXPECT_FALSE(QSettings().contains(QStringLiteral("ui/accent")));

    // A custom colour that is no preset leaves all eight unpicked.
    click(item(QStringLiteral("pickButton")));
    ASSERT_TRUE(waitFor([&] { return eval(page, QStringLiteral("colorDialog.visible")).toBool(); }, 10000));
    eval(page, QStringLiteral("colorDialog.selectedColor = '#123456'; colorDialog.accept()"));
    EXPECT_EQ(controller->accent(), "#123456");
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(item(QStringLiteral("swatch%1").arg(i))->property("picked").toBool()) << i;
    EXPECT_EQ(rowText(item(QStringLiteral("customRow")), 1), "#123456");
}

TEST_F(ConfigPages, HoverGrowsTheDiscNotTheRing)
{
    start();
    open(7);
    QQuickItem* swatch = item(QStringLiteral("swatch2"));
    QQuickItem* ring = item(QStringLiteral("ring"), swatch);
    QQuickItem* disc = item(QStringLiteral("disc"), swatch);
    moveTo(QPoint(5, 5));
    settle();
    EXPECT_DOUBLE_EQ(disc->scale(), 1.0);
    // Animated, not a jump: sizes between the two are seen on the way (the
    // scene's animation clock steps by frames, so wall time says little).
    bool between = false;
    moveTo(centre(ring));
    ASSERT_TRUE(waitFor(
        [&] {
            between = between || (disc->scale() > 1.0 && disc->scale() < 1.08);
            return disc->scale() == 1.08;
        },
        5000))
        << disc->scale();
    EXPECT_TRUE(between);
    EXPECT_DOUBLE_EQ(ring->scale(), 1.0);
    EXPECT_EQ(ring->width(), 56);
    EXPECT_EQ(eval(item(QStringLiteral("appearancePage")), QStringLiteral("border.width"), ring).toInt(), 0);
    EXPECT_EQ(config->cursor().shape(), Qt::PointingHandCursor);
    moveTo(QPoint(5, 5));
    EXPECT_TRUE(waitFor([&] { return disc->scale() == 1.0; }, 5000));
}

TEST_F(ConfigPages, NarrowWindowWrapsTheSwatches)
{
    start();
    for (QSize const size : {QSize(860, 560), QSize(1040, 720)}) {
        open(7, size);
        QQuickItem* flow = item(QStringLiteral("swatches"));
        int const perLine = int((flow->width() + 14) / (92 + 14));
        if (size.width() == 860)
            EXPECT_EQ(perLine, 4);
        else
            EXPECT_EQ(perLine, 6);
        double const lineHeight = item(QStringLiteral("swatch0"))->height() + 14;
        for (int i = 0; i < 8; ++i) {
            QQuickItem* swatch = item(QStringLiteral("swatch%1").arg(i));
            EXPECT_EQ(swatch->x(), (i % perLine) * 106.0) << size.width() << " #" << i;
            EXPECT_EQ(swatch->y(), (i / perLine) * lineHeight) << size.width() << " #" << i;
            EXPECT_EQ(swatch->width(), 92);
            QQuickItem* name = item(QStringLiteral("name"), swatch);
            EXPECT_EQ(name->width(), 92);
            EXPECT_EQ(name->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
            // The ring centred over its name.
            QQuickItem* ring = item(QStringLiteral("ring"), swatch);
            EXPECT_EQ(ring->x() + ring->width() / 2, 46);
        }
        config->close();
        ASSERT_TRUE(waitFor([&] { return !x.viewable(config->winId()); }));
    }
}

TEST_F(ConfigPages, TheCaptureSwitchAppliesToOpenWindows)
{
    korvel::platform::register_backends(registry);
    start();
    controller->openPicker();
    ASSERT_TRUE(waitFor([&] { return picker->isVisible() && x.viewable(picker->winId()); }));
    picker->setPosition(1300, 100);
    ASSERT_TRUE(waitFor([&] { return x.screenRect(picker->winId()).topLeft() == QPoint(1300, 100); }, 10000));
    open(7);
    using korvel::platform::linux_layer::is_capture_excluded;
    EXPECT_TRUE(is_capture_excluded(std::uint32_t(config->winId())));
    EXPECT_TRUE(is_capture_excluded(std::uint32_t(picker->winId())));
    // A point of the rail's empty middle and one of the picker's list area.
    QPoint const railProbe(130, 660);
    QPoint const pickerProbe(280, 650);
    EXPECT_TRUE(captureShows(config, railProbe, false)) << "the settings window was captured";
    EXPECT_TRUE(captureShows(picker, pickerProbe, false)) << "the picker was captured";

    QQuickItem* sw = item(QStringLiteral("captureSwitch"));
    click(sw);
    EXPECT_FALSE(sw->property("checked").toBool());
    EXPECT_TRUE(controller->windowsCapturable());
    EXPECT_EQ(QSettings().value(QStringLiteral("ui/capturable")).toBool(), true);
    EXPECT_TRUE(rowText(item(QStringLiteral("captureRow")), 1).startsWith(QStringLiteral("Off: Snipping Tool")));
    EXPECT_FALSE(is_capture_excluded(std::uint32_t(config->winId())));
    EXPECT_FALSE(is_capture_excluded(std::uint32_t(picker->winId())));
    EXPECT_TRUE(captureShows(config, railProbe, true)) << "the settings window stayed out";
    EXPECT_TRUE(captureShows(picker, pickerProbe, true)) << "the picker stayed out";

    click(sw);
    EXPECT_TRUE(sw->property("checked").toBool());
    EXPECT_FALSE(controller->windowsCapturable());
    EXPECT_EQ(QSettings().value(QStringLiteral("ui/capturable")).toBool(), false);
    EXPECT_TRUE(rowText(item(QStringLiteral("captureRow")), 1).startsWith(QStringLiteral("On: ")));
    EXPECT_TRUE(captureShows(config, railProbe, false)) << "the settings window was captured again";
    EXPECT_TRUE(captureShows(picker, pickerProbe, false)) << "the picker was captured again";
}

TEST_F(ConfigPages, CopyPictureSavesUnderPicturesAndCopies)
{
    if (!trayHost())
        FAIL() << "no tray host on this display";
    start();
    controller->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    open(7);
    QRegularExpression const name(QStringLiteral("^KORVEL window .+\\.png$"));
    QString const pictures = QDir::homePath() + QStringLiteral("/Pictures");
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), pictures);

    Lines lines;
    QGuiApplication::clipboard()->clear();
    click(item(QStringLiteral("copyPicture")));
    QStringList files;
    ASSERT_TRUE(waitFor([&] {
        files = QDir(pictures + QStringLiteral("/KORVEL")).entryList({QStringLiteral("*.png")}, QDir::Files);
        return files.size() == 1;
    }, 10000));
    EXPECT_TRUE(name.match(files[0]).hasMatch()) << files[0].toStdString();
    QString const path = pictures + QStringLiteral("/KORVEL/") + files[0];
    QImage const saved(path);
    EXPECT_EQ(saved.size(), config->size() * config->devicePixelRatio());
    ASSERT_TRUE(waitFor([] { return !QGuiApplication::clipboard()->image().isNull(); }, 5000));
    QImage const copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), saved.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(waitFor([&] { return lines.lines().contains("tray: message \"" + path + "\""); }, 5000))
        << lines.lines().join('\n').toStdString();

    // Pictures is a file: the next folder of the order, and the message
    // names that file.
    QDir(pictures).removeRecursively();
    {
        QFile blocker(pictures);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Lines again;
    click(item(QStringLiteral("copyPicture")));
    QString const videos = QDir::homePath() + QStringLiteral("/Videos/KORVEL");
    ASSERT_TRUE(waitFor([&] {
        files = QDir(videos).entryList({QStringLiteral("*.png")}, QDir::Files);
        return files.size() == 1;
    }, 10000));
    EXPECT_TRUE(name.match(files[0]).hasMatch()) << files[0].toStdString();
    EXPECT_TRUE(waitFor([&] { return again.lines().contains("tray: message \"" + videos + "/" + files[0] + "\""); }, 5000))
        << again.lines().join('\n').toStdString();
    QFile::remove(pictures);
}

TEST_F(ConfigPages, ThePreviewIsBoundToNothing)
{
    start();
    open(7);
    QQuickItem* page = item(QStringLiteral("appearancePage"));
    QQuickItem* segmented = item(QStringLiteral("previewSegmented"));
    reveal(page, segmented);
    auto stored = [] {
        QSettings s;
        QVariantMap all;
        for (QString const& key : s.allKeys())
            all.insert(key, s.value(key));
        return all;
    };
    QVariantMap const before = stored();
    // The "Off" option of the pair.
    QQuickItem* off = nullptr;
    for (QQuickItem* option : segmented->childItems().value(0)->childItems()) {
        if (option->property("modelData").toString() == QLatin1String("Off"))
            off = option;
    }
    ASSERT_NE(off, nullptr);
    click(off);
    EXPECT_EQ(segmented->property("current").toInt(), 0);
    QQuickItem* sw = item(QStringLiteral("previewSwitch"));
    click(sw);
    EXPECT_FALSE(sw->property("checked").toBool());
    EXPECT_EQ(item(QStringLiteral("chipLabel"))->property("text").toString(), "Overlays 4/7");
    QQuickItem* time = item(QStringLiteral("chipTime"));
    EXPECT_EQ(time->property("text").toString(), "00:42");
    EXPECT_TRUE(eval(page, QStringLiteral("String(color) === String(Theme.accentSoft)"), time).toBool())
        << qPrintable(eval(page, QStringLiteral("color + ' ' + Theme.accentSoft"), time).toString());
    EXPECT_TRUE(eval(page, QStringLiteral("Qt.colorEqual(border.color, Theme.accent)"), item(QStringLiteral("previewChip"))).toBool());
    QQuickItem* slider = item(QStringLiteral("previewSlider"));
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 0.6);
    click(slider);
    EXPECT_NE(slider->property("value").toDouble(), 0.6);
    // Geometry aside, nothing was written.
    QVariantMap after = stored();
    for (QString const& key : after.keys()) {
        if (key.startsWith(QStringLiteral("ui/config_")))
            after.remove(key);
    }
    QVariantMap expected = before;
    for (QString const& key : expected.keys()) {
        if (key.startsWith(QStringLiteral("ui/config_")))
            expected.remove(key);
    }
    EXPECT_EQ(after, expected);
    grab(config, QStringLiteral("appearance-preview"));
}

