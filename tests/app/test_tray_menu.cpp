// The tray menu's texts, enabled states, checks, header and tooltip for the
// states the components can be in, the Phone section and the accent style.
#include "app/traymenu.h"

#include "qt_print.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QWidgetAction>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

TrayState attachedState()
{
    TrayState s;
    s.attached = true;
    s.title = QStringLiteral("Hollow Peak");
    s.capture = true;
    s.vertical = true;
    s.replaySeconds = 45;
    return s;
}

// The visible entries of the menu, in order, as "text" or "[text]" when
// disabled (separators and widget actions left out).
QStringList entries(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible() || a->text().isEmpty())
            continue;
        out << (a->isEnabled() ? a->text() : QStringLiteral("[%1]").arg(a->text()));
    }
    return out;
}

QVariantMap device(QString name, QString kind, bool connected, QString via = QStringLiteral("lan"))
{
    return QVariantMap{{QStringLiteral("name"), name},
                       {QStringLiteral("kind"), kind},
                       {QStringLiteral("connected"), connected},
                       {QStringLiteral("via"), via}};
}

} // namespace

TEST(TrayMenu, NotAttached)
{
    TrayMenu menu;
    TrayState s;
    s.capture = true;
    s.vertical = true;
    QString const tooltip = menu.apply(s);
    EXPECT_EQ(tooltip, QStringLiteral("KORVEL — Not attached to a game"));
    EXPECT_EQ(menu.titleLabel->text(), "KORVEL");
    EXPECT_EQ(menu.statusLabel->text(), QStringLiteral("○ No game attached"));
    EXPECT_TRUE(menu.statusLabel->styleSheet().contains("color:#8b97a5;"));
    EXPECT_EQ(menu.attach->text(), QStringLiteral("Attach to game…"));
    for (QAction* a : {menu.detach, menu.screenshot, menu.record, menu.output, menu.editLayout, menu.vertical})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    for (QAction* a : {menu.attach, menu.link, menu.goLive, menu.folder, menu.settings, menu.about, menu.quit})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_EQ(menu.vertical->text(), "Record vertical 9:16");
    EXPECT_EQ(menu.goLive->text(), QStringLiteral("Go Live…"));
}

TEST(TrayMenu, StatesOfTheCaptureEntries)
{
    struct Case {
        char const* name;
        std::function<void(TrayState&)> change;
        QString status;
        QString color;
        QString tooltip;
        QString record;
        bool recordEnabled;
        QString replay;
        bool replayEnabled;
        bool markerEnabled;
        QString vertical;
        bool verticalEnabled;
        bool screenshotEnabled;
    };
    QString const attachedTip = QStringLiteral("KORVEL — Attached: Hollow Peak");
    QString const off = QStringLiteral("Save replay (Instant Replay is off)");
    std::vector<Case> const cases = {
        {"attached", [](TrayState&) {}, QStringLiteral("● Attached"), "#3ddc84", attachedTip, "Start recording", true,
         off, false, false, "Record vertical 9:16", true, true},
        {"recording",
         [](TrayState& s) { s.recording = true; },
         QStringLiteral("● Recording"), "#ff5c5c", QStringLiteral("KORVEL — Recording"), "Stop recording", true, off,
         false, true, "Record vertical 9:16", true, true},
        {"replay",
         [](TrayState& s) { s.replayActive = true; },
         QStringLiteral("● Attached"), "#3ddc84", attachedTip, "Start recording", true,
         QStringLiteral("Save replay (last 45 s)"), true, true, "Record vertical 9:16", true, true},
        {"recording and live",
         [](TrayState& s) {
             s.recording = true;
             s.live = true;
             s.liveSummary = QStringLiteral("2 destinations · 00:12");
         },
         QStringLiteral("● LIVE · 2 destinations · 00:12"), "#ff5c5c", QStringLiteral("KORVEL — Recording"),
         "Stop recording", true, off, false, true, "Record vertical 9:16", true, true},
        {"live alone keeps the attached colour",
         [](TrayState& s) {
             s.live = true;
             s.liveSummary = QStringLiteral("YouTube");
         },
         QStringLiteral("● LIVE · YouTube"), "#3ddc84", attachedTip, "Start recording", true, off, false, false,
         "Record vertical 9:16", true, true},
        {"vertical recording",
         [](TrayState& s) { s.verticalRecording = true; },
         QStringLiteral("● Attached"), "#3ddc84", attachedTip, "Start recording", true, off, false, false,
         "Stop vertical 9:16 recording", true, true},
        {"no capture path",
         [](TrayState& s) {
             s.capture = false;
             s.recording = true; // stale value of an absent component counts for nothing
             s.replayActive = true;
         },
         QStringLiteral("● Attached"), "#3ddc84", attachedTip, "Start recording", false, off, false, false,
         "Record vertical 9:16", true, false},
        {"no 9:16 capture",
         [](TrayState& s) {
             s.vertical = false;
             s.verticalRecording = true;
         },
         QStringLiteral("● Attached"), "#3ddc84", attachedTip, "Start recording", true, off, false, false,
         "Record vertical 9:16", false, true},
        {"recording after the game went",
         [](TrayState& s) {
             s.attached = false;
             s.title.clear();
             s.recording = true;
         },
         QStringLiteral("● Recording"), "#ff5c5c", QStringLiteral("KORVEL — Recording"), "Stop recording", true, off,
         false, true, "Record vertical 9:16", false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TrayMenu menu;
        TrayState s = attachedState();
        c.change(s);
        QString const tooltip = menu.apply(s);
        EXPECT_EQ(menu.statusLabel->text(), c.status);
        EXPECT_TRUE(menu.statusLabel->styleSheet().contains("color:" + c.color + ";"))
            << menu.statusLabel->styleSheet().toStdString();
        EXPECT_EQ(tooltip, c.tooltip);
        EXPECT_EQ(menu.record->text(), c.record);
        EXPECT_EQ(menu.record->isEnabled(), c.recordEnabled);
        EXPECT_EQ(menu.replay->text(), c.replay);
        EXPECT_EQ(menu.replay->isEnabled(), c.replayEnabled);
        EXPECT_EQ(menu.marker->isEnabled(), c.markerEnabled);
        EXPECT_EQ(menu.vertical->text(), c.vertical);
        EXPECT_EQ(menu.vertical->isEnabled(), c.verticalEnabled);
        EXPECT_EQ(menu.screenshot->isEnabled(), c.screenshotEnabled);
        EXPECT_EQ(menu.titleLabel->text(), s.attached ? s.title : QStringLiteral("KORVEL"));
        EXPECT_EQ(menu.attach->text(), s.attached ? QStringLiteral("Change game…") : QStringLiteral("Attach to game…"));
        EXPECT_EQ(menu.goLive->text(),
                  s.live ? QStringLiteral("Stop live (%1)").arg(s.liveSummary) : QStringLiteral("Go Live…"));
        for (QAction* a : {menu.detach, menu.output, menu.editLayout})
            EXPECT_EQ(a->isEnabled(), s.attached);
    }
}

TEST(TrayMenu, ChecksFollowTheStateWithoutCallingBack)
{
    TrayMenu menu;
    QList<QAction*> const checkable = {menu.showCards, menu.showBar, menu.hideFromCapture, menu.editLayout,
                                       menu.clickThrough};
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAction* a : checkable) {
        EXPECT_TRUE(a->isCheckable());
        spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::toggled));
    }
    menu.showBar->blockSignals(true); // a caller's own blocking survives

    TrayState s = attachedState();
    s.overlayEnabled = true;
    s.hideOverlayFromCapture = true;
    s.clickThrough = true;
    menu.apply(s);
    EXPECT_TRUE(menu.showCards->isChecked());
    EXPECT_FALSE(menu.showBar->isChecked());
    EXPECT_TRUE(menu.hideFromCapture->isChecked());
    EXPECT_FALSE(menu.editLayout->isChecked());
    EXPECT_TRUE(menu.clickThrough->isChecked());
    s = attachedState();
    s.statusBarOn = true;
    s.editingOverlay = true;
    menu.apply(s);
    EXPECT_FALSE(menu.showCards->isChecked());
    EXPECT_TRUE(menu.showBar->isChecked());
    EXPECT_TRUE(menu.editLayout->isChecked());
    for (auto const& spy : spies)
        EXPECT_EQ(spy->count(), 0);
    EXPECT_TRUE(menu.showBar->signalsBlocked());
    EXPECT_FALSE(menu.showCards->signalsBlocked());
    EXPECT_EQ(menu.showCards->text(), QStringLiteral("Show cards\tCtrl+Shift+H"));
    EXPECT_EQ(menu.showBar->text(), QStringLiteral("Show status bar\tCtrl+Shift+O"));
    EXPECT_TRUE(menu.showCards->shortcut().isEmpty());
}

TEST(TrayMenu, LayoutOfSectionsAndEntries)
{
    TrayMenu menu;
    menu.apply(attachedState());
    menu.setPhones(TrayPhones{});
    QStringList const sections = [&] {
        QStringList out;
        for (QLabel* l : menu.sectionLabels)
            out << l->text();
        return out;
    }();
    EXPECT_EQ(sections, (QStringList{"GAME", "CAPTURE & SHARE", "PHONE", "OVERLAYS"}));
    EXPECT_EQ(menu.sectionLabels[0]->contentsMargins(), QMargins(16, 8, 16, 2));
    EXPECT_EQ(entries(menu.menu()),
              (QStringList{QStringLiteral("Change game…"), "Detach", "Start recording", "Take screenshot",
                           "Record vertical 9:16", "[Save replay (Instant Replay is off)]", "[Add marker]",
                           "Sharing window for Discord / OBS", QStringLiteral("Invite friends (Link)…"),
                           QStringLiteral("Go Live…"), "Open recordings folder", "Show cards\tCtrl+Shift+H",
                           "Show status bar\tCtrl+Shift+O", "Overlay options", QStringLiteral("Settings…"),
                           QStringLiteral("About KORVEL…"), "Quit KORVEL"}));
    EXPECT_EQ(entries(menu.overlayOptions()), (QStringList{"Edit layout", "Click-through", "Hide from screen capture"}));
    EXPECT_EQ(menu.settings->font().weight(), QFont::Weight(700));
    EXPECT_EQ(menu.versionLabel->text(), "v1.4.0");
    for (QMenu* m : {menu.menu(), menu.overlayOptions()}) {
        EXPECT_TRUE(m->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(m->windowFlags().testFlag(Qt::NoDropShadowWindowHint));
        EXPECT_TRUE(m->testAttribute(Qt::WA_TranslucentBackground));
    }
    // A window title is shown as it is, never as markup.
    TrayState s = attachedState();
    s.title = QStringLiteral("<b>Bold</b> & co");
    menu.apply(s);
    EXPECT_EQ(menu.titleLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(menu.titleLabel->text(), s.title);
}

TEST(TrayMenu, PhoneSection)
{
    TrayMenu menu;
    QAction* phoneLabel = nullptr;
    for (QAction* a : menu.menu()->actions()) {
        auto* w = qobject_cast<QWidgetAction*>(a);
        if (w && w->defaultWidget() == menu.sectionLabels[2])
            phoneLabel = a;
    }
    ASSERT_NE(phoneLabel, nullptr);
    auto phoneTexts = [&] {
        QStringList out;
        for (QAction* a : menu.phoneEntries())
            out << (a->isEnabled() ? a->text() : QStringLiteral("[%1]").arg(a->text()));
        return out;
    };

    // No Deck server: no section at all.
    menu.setPhones(TrayPhones{});
    EXPECT_FALSE(phoneLabel->isVisible());
    EXPECT_TRUE(menu.phoneEntries().isEmpty());

    // Enabled with two connected phones, one of them through the relay, and
    // one that is paired but away.
    QString const longName = QString(45, QLatin1Char('x'));
    TrayPhones phones{true, true,
                      {device(QStringLiteral("Pixel"), QStringLiteral("android-phone"), true),
                       device(QStringLiteral("Old iPad"), QStringLiteral("ipad"), false),
                       device(QStringLiteral("  "), QStringLiteral("iphone"), true, QStringLiteral("relay")),
                       device(longName, QString(), true),
                       device(QStringLiteral("Tom & Jerry"), QStringLiteral("unknown-kind"), true)}};
    menu.setPhones(phones);
    EXPECT_TRUE(phoneLabel->isVisible());
    EXPECT_EQ(phoneTexts(), (QStringList{QStringLiteral("Pixel · Wi-Fi"), QStringLiteral("Phone · Remote"),
                                         QString(39, QLatin1Char('x')) + QStringLiteral("… · Wi-Fi"),
                                         QStringLiteral("Tom && Jerry · Wi-Fi")}));
    // The entries sit between the Phone label and its separator.
    QList<QAction*> const all = menu.menu()->actions();
    qsizetype const at = all.indexOf(phoneLabel);
    EXPECT_EQ(all.mid(at + 1, 4), menu.phoneEntries());
    EXPECT_TRUE(all.at(at + 5)->isSeparator());
    EXPECT_FALSE(menu.phoneEntries()[0]->icon().isNull());
    EXPECT_TRUE(menu.phoneEntries()[3]->icon().isNull()) << "a kind without a picture gives an empty icon";

    // Choosing one opens the phone page.
    int chosen = 0;
    menu.onPhoneChosen = [&] { ++chosen; };
    menu.phoneEntries()[1]->trigger();
    EXPECT_EQ(chosen, 1);

    // Enabled with none connected: one disabled entry; no entry of the
    // previous build is left.
    QList<QAction*> const before = menu.phoneEntries();
    menu.setPhones(TrayPhones{true, true, {device(QStringLiteral("Pixel"), QString(), false)}});
    EXPECT_EQ(phoneTexts(), (QStringList{"[No phone connected]"}));
    for (QAction* a : before)
        EXPECT_FALSE(menu.menu()->actions().contains(a));
    menu.setPhones(TrayPhones{true, true, {}});
    EXPECT_EQ(phoneTexts(), (QStringList{"[No phone connected]"}));
    EXPECT_FALSE(menu.phoneEntries()[0]->icon().isNull());

    // Switched off: hidden, no entries.
    menu.setPhones(TrayPhones{true, false, phones.devices});
    EXPECT_FALSE(phoneLabel->isVisible());
    EXPECT_TRUE(menu.phoneEntries().isEmpty());
}

TEST(TrayMenu, PhoneNames)
{
    using korvel::tray::phoneEntryText;
    QString const emoji = QString::fromUtf8("\xF0\x9F\x93\xB1"); // two UTF-16 units
    struct Case {
        QString name;
        QString via;
        QString text;
    };
    std::vector<Case> const cases = {
        {QStringLiteral(" Pixel 8 "), QStringLiteral("lan"), QStringLiteral("Pixel 8 · Wi-Fi")},
        {QString(), QStringLiteral("relay"), QStringLiteral("Phone · Remote")},
        {QString(40, QLatin1Char('a')), QString(), QString(40, QLatin1Char('a')) + QStringLiteral(" · Wi-Fi")},
        {QString(41, QLatin1Char('a')), QString(), QString(39, QLatin1Char('a')) + QStringLiteral("… · Wi-Fi")},
        // The cut never splits a character in two.
        {QString(38, QLatin1Char('a')) + emoji + QStringLiteral("bbb"), QString(),
         QString(38, QLatin1Char('a')) + QStringLiteral("… · Wi-Fi")},
        {QStringLiteral("%2 phone"), QStringLiteral("relay"), QStringLiteral("%2 phone · Remote")},
    };
    for (Case const& c : cases)
        EXPECT_EQ(phoneEntryText(c.name, c.via), c.text) << c.name.toStdString();
}

TEST(TrayMenu, AccentStyle)
{
    QTemporaryDir dir;
    QColor const pink(QStringLiteral("#e954b5"));
    EXPECT_EQ(korvel::tray::sectionColor(pink).name(), "#f5b2de");
    QString const check = dir.filePath(QStringLiteral("menu-check-e954b5.png"));
    ASSERT_TRUE(korvel::tray::ensureCheckMark(check, pink));
    QImage const image(check);
    ASSERT_EQ(image.size(), QSize(48, 48));
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
    EXPECT_EQ(QColor(image.pixel(19, 33)).name(), "#e954b5") << "the stroke is drawn in the accent";

    TrayMenu menu;
    menu.restyle(pink, check);
    QString const sheet = menu.menu()->styleSheet();
    EXPECT_TRUE(sheet.contains("QMenu::item:selected { background: rgba(233, 84, 181, 0.20); }"));
    EXPECT_TRUE(sheet.contains("QMenu::indicator:checked { image: url(" + check + "); }"));
    EXPECT_EQ(menu.overlayOptions()->styleSheet(), sheet);
    for (QLabel* l : menu.sectionLabels)
        EXPECT_EQ(l->styleSheet(), "color:#f5b2de; font-size:8pt; font-weight:800; letter-spacing:1.5px;");

    // An existing picture is kept as it is.
    QFileInfo const before(check);
    EXPECT_TRUE(korvel::tray::ensureCheckMark(check, QColor(Qt::green)));
    EXPECT_EQ(QColor(QImage(check).pixel(19, 33)).name(), "#e954b5");
    // Back slashes become forward slashes in the style sheet.
    EXPECT_TRUE(korvel::tray::menuStyleSheet(pink, QStringLiteral("C:\\data\\c.png")).contains("url(C:/data/c.png)"));
    // A folder that cannot take the file: no picture, no crash.
    EXPECT_FALSE(korvel::tray::ensureCheckMark(dir.filePath(QStringLiteral("missing/x.png")), pink));
}
