// The settings window's Overlays page with the stand-in game attached and the
// overlay up: its pictures at two, three and four columns of tiles, the
// switches following the hotkeys, the tray menu, the status bar's card menu
// and the phone's route, and the page's controls acting on the game (cards
// over the game and in the Output window, the capture exclusion, the layout
// editing and the crosshair window). Clicks and keys go through the X server.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "platform/platform.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace ongame;
using korvel::Key;

namespace {

// The clock card, drawn by the rig's test card, in the middle of the game.
QVariantMap const kCardInTheMiddle {
    {QStringLiteral("clock_x"), 0.5}, {QStringLiteral("clock_y"), 0.5}, {QStringLiteral("clock_scale"), 1}};

class OverlaysPageOnGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager, tray host)";
    }
    void TearDown() override
    {
        // Nothing stays held on the test session's server.
        if (input)
            input->key(Key::MouseLeft, false);
    }

    bool start(QVariantMap const& values = {})
    {
        if (!rig.start(QSize(960, 540), values))
            return false;
        config = rig.windowNamed("config");
        return config != nullptr;
    }

    // The settings window on the Overlays page at `size`, right of the game
    // where it leaves the game's middle free.
    bool open(QSize size = QSize(1040, 900))
    {
        rig.app()->openConfigPage(0);
        if (!waitFor([&] { return config->isVisible() && viewable(config->winId()); }))
            return false;
        config->resize(size);
        config->setPosition(1920 - size.width(), 40);
        if (!waitFor([&] { return windowArea(config->winId()).size() == size; }, 10000))
            return false;
        page = item(QStringLiteral("overlaysPage"));
        settle();
        return page != nullptr;
    }
    void settle(int ms = 300) { waitFor([] { return false; }, ms); }

    static QQuickItem* find(QQuickItem* in, QString const& name)
    {
        for (QQuickItem* c : in->childItems()) {
            if (c->objectName() == name)
                return c;
            if (QQuickItem* found = find(c, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem* item(QString const& name, QQuickItem* under = nullptr)
    {
        QQuickItem* const found = find(under ? under : config->contentItem(), name);
        if (!found)
            ADD_FAILURE() << "no item " << name.toStdString();
        return found;
    }
    // Scrolls the page so that `target` is in its view.
    void reveal(QQuickItem* target)
    {
        auto* flick = page->property("contentItem").value<QQuickItem*>();
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        QPointF const at = target->mapToItem(content, QPointF(0, 0));
        double const maxY = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        flick->setProperty("contentY", std::clamp(at.y() - 40.0, 0.0, maxY));
        settle(100);
    }
    QPoint global(QQuickItem* target, QPointF at) const { return target->mapToGlobal(at).toPoint(); }
    void clickItem(QQuickItem* target)
    {
        reveal(target);
        click(global(target, QPointF(target->width() / 2, target->height() / 2)));
        EXPECT_TRUE(ongame::delivered(target->window()->winId())) << "the click did not reach the program";
        settle(150);
    }
    bool checked(QString const& name) { return item(name)->property("checked").toBool(); }

    // The frame of a card in the overlay's card set, and in the Output
    // window's.
    QQuickItem* frame(QString const& id) const
    {
        for (QVariant const& row : rig.overlay()->property("cardList").toList()) {
            auto* f = qobject_cast<QQuickItem*>(row.toMap().value(QStringLiteral("card")).value<QObject*>());
            if (f && f->property("cardId").toString() == id)
                return f;
        }
        return nullptr;
    }
    QQuickItem* outputFrame(QString const& id) const
    {
        QQuickWindow* const output = rig.windowNamed("output");
        QQuickItem* const set = output ? find(output->contentItem(), QStringLiteral("outputCards")) : nullptr;
        if (!set)
            return nullptr;
        for (QQuickItem* c : set->childItems())
            if (c->property("cardId").toString() == id)
                return c;
        return nullptr;
    }
    static bool drawn(QQuickItem* f) { return f && f->isVisible() && f->width() > 0; }

    // The keys pressed together, then let go, through the injector.
    void chord(std::vector<Key> const& keys)
    {
        ASSERT_NO_FATAL_FAILURE(makeInput());
        for (Key k : keys)
            input->key(k, true);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            input->key(*it, false);
    }

    // The left mouse button held or let go, through the injector.
    void button(bool down)
    {
        ASSERT_NO_FATAL_FAILURE(makeInput());
        input->key(Key::MouseLeft, down);
    }
    void makeInput()
    {
        if (!input) {
            injector = rig.registry->make_input("sendinput");
            input = injector ? injector->keyboard_mouse() : nullptr;
        }
        ASSERT_NE(input, nullptr);
    }

    QAction* trayEntry(QString const& starting)
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QLatin1String("KorvelTrayMenu"))
                continue;
            for (QAction* a : w->findChildren<QAction*>())
                if (a->text().startsWith(starting))
                    return a;
        }
        return nullptr;
    }

    Rig rig;
    QQuickWindow* config = nullptr;
    QQuickItem* page = nullptr;
    std::unique_ptr<korvel::VirtualInput> injector;
    std::unique_ptr<korvel::KeyboardMouse> input;
};

} // namespace

// Pictures at two, three and four columns, from the top of the page to its
// end; the tiles keep their size and the grid its column count.
TEST_F(OverlaysPageOnGame, PicturesAtTwoThreeAndFourColumns)
{
    ASSERT_TRUE(start({{QStringLiteral("stats_on"), true}, {QStringLiteral("crosshair_on"), true}}));
    struct Width {
        int window;
        int columns;
    };
    for (Width const w : {Width {860, 2}, Width {1150, 3}, Width {1400, 4}}) {
        ASSERT_TRUE(open(QSize(w.window, 1000)));
        QQuickItem* const grid = item(QStringLiteral("tileGrid"));
        ASSERT_TRUE(waitFor([&] { return grid->property("columns").toInt() == w.columns; }))
            << w.window << ": " << grid->width() << " px, " << grid->property("columns").toInt() << " columns";
        QQuickItem* const tile = item(QStringLiteral("tile:logo"));
        EXPECT_EQ(tile->height(), 64);
        EXPECT_NEAR(tile->width(), (grid->width() - (w.columns - 1) * 10) / w.columns, 0.01);
        auto* flick = page->property("contentItem").value<QQuickItem*>();
        double const end = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        int part = 0;
        for (double y = 0; part < 4; y += flick->height() - 80, ++part) {
            flick->setProperty("contentY", std::min(y, end));
            settle(200);
            saveShot(config->grabWindow(), QStringLiteral("overlayspage-%1cols-%2").arg(w.columns).arg(part));
            if (y >= end)
                break;
        }
        flick->setProperty("contentY", 0);
    }
}

// Changes made outside the page show on it while it is open.
TEST_F(OverlaysPageOnGame, SwitchesFollowHotkeysTrayStatusBarAndPhone)
{
    ASSERT_TRUE(start());
    rig.app()->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    ASSERT_TRUE(open());
    ASSERT_TRUE(checked(QStringLiteral("showCardsSwitch")));
    ASSERT_TRUE(checked(QStringLiteral("statusBarSwitch")));

    chord({Key::Ctrl, Key::Shift, Key::H});
    EXPECT_TRUE(waitFor([&] { return !checked(QStringLiteral("showCardsSwitch")); })) << "Ctrl+Shift+H";
    EXPECT_FALSE(rig.app()->overlayEnabled());
    chord({Key::Ctrl, Key::Shift, Key::H});
    EXPECT_TRUE(waitFor([&] { return checked(QStringLiteral("showCardsSwitch")); }));
    chord({Key::Ctrl, Key::Shift, Key::O});
    EXPECT_TRUE(waitFor([&] { return !checked(QStringLiteral("statusBarSwitch")); })) << "Ctrl+Shift+O";
    EXPECT_FALSE(rig.app()->statusBarOn());

    QAction* const cards = trayEntry(QStringLiteral("Show cards"));
    QAction* const bar = trayEntry(QStringLiteral("Show status bar"));
    ASSERT_NE(cards, nullptr);
    ASSERT_NE(bar, nullptr);
    cards->trigger();
    EXPECT_TRUE(waitFor([&] { return !checked(QStringLiteral("showCardsSwitch")); })) << "tray: Show cards";
    cards->trigger();
    EXPECT_TRUE(waitFor([&] { return checked(QStringLiteral("showCardsSwitch")); }));
    bar->trigger();
    EXPECT_TRUE(waitFor([&] { return checked(QStringLiteral("statusBarSwitch")); })) << "tray: Show status bar";

    // The status bar's card menu switches the overlay's own cards.
    QQuickWindow* const statusBar = rig.windowNamed("statusBar");
    ASSERT_NE(statusBar, nullptr);
    QVariantList const menu = statusBar->property("cards").toList();
    QObject* stats = nullptr;
    for (QVariant const& row : menu) {
        QObject* const c = row.toMap().value(QStringLiteral("card")).value<QObject*>();
        if (c && c->property("cardId").toString() == QLatin1String("stats"))
            stats = c;
    }
    ASSERT_NE(stats, nullptr);
    QQuickItem* const statsSwitch = item(QStringLiteral("tileSwitch"), item(QStringLiteral("tile:stats")));
    EXPECT_FALSE(statsSwitch->property("checked").toBool());
    QMetaObject::invokeMethod(stats, "setOn", Q_ARG(QVariant, true));
    EXPECT_TRUE(statsSwitch->property("checked").toBool());
    EXPECT_EQ(item(QStringLiteral("tile:stats"))->property("border").value<QObject*>()->property("width").toInt(), 2);

    // The phone turns the crosshair on through the store.
    EXPECT_FALSE(checked(QStringLiteral("crosshair_onSwitch")));
    rig.app()->setOverlayValue(QStringLiteral("crosshair_on"), true);
    EXPECT_TRUE(checked(QStringLiteral("crosshair_onSwitch")));
}

// A tile puts its card over the game and in the Output window; "Show cards"
// off hides them all and keeps each tile's choice.
TEST_F(OverlaysPageOnGame, TilesAndShowCardsActOnTheGame)
{
    ASSERT_TRUE(start());
    rig.app()->openOutput();
    ASSERT_TRUE(open());
    QQuickItem* const onGame = frame(QStringLiteral("stats"));
    ASSERT_NE(onGame, nullptr);
    ASSERT_TRUE(waitFor([&] { return outputFrame(QStringLiteral("stats")) != nullptr; }));
    QQuickItem* const inOutput = outputFrame(QStringLiteral("stats"));
    EXPECT_FALSE(drawn(onGame));
    EXPECT_FALSE(drawn(inOutput));

    clickItem(item(QStringLiteral("tileName"), item(QStringLiteral("tile:stats"))));
    EXPECT_TRUE(waitFor([&] { return drawn(onGame) && drawn(inOutput); })) << "the tile did not turn the card on";
    EXPECT_EQ(rig.app()->overlayValue(QStringLiteral("stats_on"), false).toBool(), true);

    clickItem(item(QStringLiteral("showCardsSwitch")));
    EXPECT_FALSE(rig.app()->overlayEnabled());
    EXPECT_TRUE(waitFor([&] { return !drawn(onGame) && !drawn(inOutput) && !drawn(frame(QStringLiteral("logo"))); }));
    EXPECT_TRUE(item(QStringLiteral("tileSwitch"), item(QStringLiteral("tile:stats")))->property("checked").toBool());
    EXPECT_TRUE(item(QStringLiteral("tileSwitch"), item(QStringLiteral("tile:logo")))->property("checked").toBool());
    clickItem(item(QStringLiteral("showCardsSwitch")));
    EXPECT_TRUE(waitFor([&] { return drawn(onGame) && drawn(inOutput) && drawn(frame(QStringLiteral("logo"))); }));
}

// "Hide from screen capture" leaves the overlay out of a screen-area
// capture of the game and puts it back.
TEST_F(OverlaysPageOnGame, HideFromScreenCapture)
{
    ASSERT_TRUE(start(kCardInTheMiddle));
    rig.setTestCard(true);
    ASSERT_TRUE(waitFor([&] { return rig.cardRect().width() > 0; }));
    ASSERT_TRUE(open());
    QPoint const inCard = rig.cardRect().center().toPoint();
    QSize const size(960, 540);
    QRgb const grid = gridColour(inCard, size);
    QRgb const withCard = blend(qRgb(0xff, 0x00, 0xff), 0xb0, grid);
    auto captured = [&](QRgb want) {
        return waitFor([&] {
            QImage const shot = rig.screenCapture();
            return !shot.isNull() && colourNear(shot.pixel(inCard), want, 12);
        }, 10000);
    };
    EXPECT_TRUE(captured(withCard)) << "the card is not in the capture";
    clickItem(item(QStringLiteral("hideFromCaptureSwitch")));
    EXPECT_TRUE(rig.app()->hideOverlayFromCapture());
    EXPECT_TRUE(captured(grid)) << "the card is still in the capture";
    saveShot(rig.screenCapture(), QStringLiteral("overlayspage-capture-hidden"));
    clickItem(item(QStringLiteral("hideFromCaptureSwitch")));
    EXPECT_FALSE(rig.app()->hideOverlayFromCapture());
    EXPECT_TRUE(captured(withCard)) << "the card did not come back to the capture";
}

// "Edit layout" shows the editing veil and "Done" ends it; a double-click on
// a card starts it too; after a detach the button is disabled.
TEST_F(OverlaysPageOnGame, LayoutEditing)
{
    ASSERT_TRUE(start(kCardInTheMiddle));
    rig.setTestCard(true);
    ASSERT_TRUE(waitFor([&] { return rig.cardRect().width() > 0; }));
    ASSERT_TRUE(open(QSize(900, 700)));
    QQuickItem* const button = item(QStringLiteral("editLayout"));
    QQuickItem* const toolbar = find(rig.overlay()->contentItem(), QStringLiteral("layoutToolbar"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Edit layout"));
    EXPECT_FALSE(toolbar->isVisible());

    clickItem(button);
    EXPECT_TRUE(rig.app()->editingOverlay());
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Done"));
    EXPECT_TRUE(waitFor([&] { return toolbar->isVisible(); }));
    saveShot(grabScreen(windowArea(rig.game.window())), QStringLiteral("overlayspage-editing"));
    clickItem(button);
    EXPECT_FALSE(rig.app()->editingOverlay());
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Edit layout"));
    EXPECT_TRUE(waitFor([&] { return !toolbar->isVisible(); }));

    // A double-click on the card on the game.
    QPoint const onCard = rig.overlay()->mapToGlobal(rig.cardRect().center()).toPoint();
    click(onCard);
    click(onCard);
    EXPECT_TRUE(waitFor([&] { return rig.app()->editingOverlay(); })) << "the double-click did not start editing";
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Done"));
    settle(600);
    clickItem(button);
    EXPECT_FALSE(rig.app()->editingOverlay());

    clickItem(button);
    EXPECT_TRUE(rig.app()->editingOverlay());
    rig.app()->detach();
    EXPECT_FALSE(rig.app()->editingOverlay());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Edit layout"));
    clickItem(button);
    EXPECT_FALSE(rig.app()->editingOverlay());

    // Reset without a game: positions and scales go, the crosshair stays.
    rig.app()->setOverlayValue(QStringLiteral("crosshair_size"), 50);
    clickItem(item(QStringLiteral("resetLayout")));
    EXPECT_FALSE(rig.app()->overlayValue(QStringLiteral("clock_x"), QVariant()).isValid());
    EXPECT_FALSE(rig.app()->overlayValue(QStringLiteral("clock_scale"), QVariant()).isValid());
    EXPECT_EQ(rig.app()->overlayValue(QStringLiteral("crosshair_size"), 0).toInt(), 50);
}

// Dragging the size slider resizes the crosshair window over the game at
// each step.
TEST_F(OverlaysPageOnGame, SizeSliderResizesTheCrosshairWhileDragging)
{
    ASSERT_TRUE(start({{QStringLiteral("crosshair_on"), true}}));
    QQuickWindow* const crosshair = rig.windowNamed("crosshair");
    ASSERT_NE(crosshair, nullptr);
    ASSERT_TRUE(waitFor([&] { return crosshair->isVisible() && viewable(crosshair->winId()); }));
    EXPECT_EQ(windowArea(crosshair->winId()).width(), 28 + 6);
    ASSERT_TRUE(open());
    QQuickItem* const slider = item(QStringLiteral("crosshair_sizeSlider"));
    reveal(slider);
    double const left = slider->property("leftPadding").toDouble();
    double const span = slider->property("availableWidth").toDouble();
    double const y = slider->height() / 2;
    auto at = [&](double size) { return global(slider, QPointF(left + span * (size - 12) / (90 - 12), y)); };
    QRect const game = windowArea(rig.game.window());

    movePointer(at(28));
    settle(100);
    ASSERT_NO_FATAL_FAILURE(button(true));
    auto stored = [&] { return rig.app()->overlayValue(QStringLiteral("crosshair_size"), 0).toInt(); };
    int last = 28;
    for (int towards : {40, 52, 64, 76}) {
        movePointer(at(towards));
        // Each step is stored while the button is held, and the window
        // over the game follows it, still centred on the game.
        EXPECT_TRUE(waitFor([&] { return stored() > last; }, 5000)) << "towards " << towards << ": nothing stored";
        int const size = stored();
        EXPECT_NEAR(size, towards, 2);
        EXPECT_TRUE(waitFor([&] {
            QRect const r = windowArea(crosshair->winId());
            return r.width() == size + 6 && std::abs(r.center().x() - game.center().x()) <= 1;
        }, 5000)) << "size " << size << ": window " << windowArea(crosshair->winId()).width() << " wide";
        EXPECT_EQ(item(QStringLiteral("sizeRow"))->property("description").toString(), QStringLiteral("%1 px").arg(size));
        last = size;
    }
    button(false);
}
