// AppController: the tray icon, its menu and the balloon messages.
#include "app/appcontroller.h"

#include "app/filereveal.h"
#include "app/traymenu.h"
#include "capture/exportcapture.h"
#include "capture/verticalcapture.h"
#include "deck/deckserver.h"
#include "live/dasminlive.h"

#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QPixmap>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWidgetAction>

void AppController::setupTray(QIcon const& icon)
{
    if (m_tray)
        return;

    // The menu and its entries, each connected to its operation.
    m_trayMenu = new TrayMenu;
    TrayMenu& menu = *m_trayMenu;
    connect(menu.header, &QAction::triggered, this, &AppController::openConfig);
    connect(menu.attach, &QAction::triggered, this, &AppController::openPicker);
    connect(menu.detach, &QAction::triggered, this, &AppController::detach);
    // Record, screenshot, replay, marker and the recordings folder call the
    // capture-to-file path, and the vertical entry the 9:16 capture
    // (toggleRecording); without those components they do nothing.
    auto onCapture = [this](QAction* action, void (ExportCapture::*operation)()) {
        connect(action, &QAction::triggered, this, [this, operation] {
            if (m_capture)
                (m_capture.get()->*operation)();
        });
    };
    onCapture(menu.record, &ExportCapture::toggleRecording);
    onCapture(menu.screenshot, &ExportCapture::takeScreenshot);
    onCapture(menu.replay, &ExportCapture::saveReplay);
    onCapture(menu.folder, &ExportCapture::openFolder);
    connect(menu.vertical, &QAction::triggered, this, [this] {
        if (m_vertical)
            m_vertical->toggleRecording();
    });
    connect(menu.marker, &QAction::triggered, this, [this] {
        if (m_capture)
            m_capture->addMarker();
    });
    connect(menu.output, &QAction::triggered, this, &AppController::openOutput);
    connect(menu.link, &QAction::triggered, this, [this] { openConfigPage(5); });
    connect(menu.goLive, &QAction::triggered, this, &AppController::toggleGoLive);
    menu.onPhoneChosen = [this] { openConfigPageKey(QStringLiteral("phone")); };
    connect(menu.showCards, &QAction::toggled, this, &AppController::setOverlayEnabled);
    connect(menu.showBar, &QAction::toggled, this, &AppController::setStatusBarOn);
    connect(menu.editLayout, &QAction::toggled, this, &AppController::setEditingOverlay);
    connect(menu.clickThrough, &QAction::toggled, this, &AppController::setClickThrough);
    connect(menu.hideFromCapture, &QAction::toggled, this, &AppController::setHideOverlayFromCapture);
    connect(menu.settings, &QAction::triggered, this, &AppController::openConfig);
    connect(menu.about, &QAction::triggered, this, [this] { openConfigPageKey(QStringLiteral("about")); });
    connect(menu.quit, &QAction::triggered, qApp, &QCoreApplication::quit);

    // The icon; its menu opens only through showTrayMenu.
    m_tray = new QSystemTrayIcon(icon, this);
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
        if (!m_lastSavedPath.isEmpty())
            korvel::shell::revealFile(m_lastSavedPath);
    });
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Context:
            showTrayMenu(QCursor::pos());
            break;
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::DoubleClick:
            emit showConfigRequested();
            break;
        default:
            break;
        }
    });

    // The Deck server's switch and phones rebuild the Phone section.
    if (m_deck) {
        connect(m_deck.get(), &DeckServer::devicesChanged, this, &AppController::updateTrayPhones);
        connect(m_deck.get(), &DeckServer::enabledChanged, this, &AppController::updateTrayPhones);
    }

    restyleTray();
    updateTray();
    m_tray->setVisible(true);
    qInfo("tray: icon shown%s", QSystemTrayIcon::isSystemTrayAvailable() ? "" : " (no system tray available)");
}

TrayState AppController::trayState() const
{
    CaptureStatus const capture = captureStatus();
    VerticalStatus const vertical = verticalStatus();
    GoLiveStatus const live = goLiveStatus();
    TrayState s;
    s.attached = attached();
    s.title = attachedTitle();
    s.capture = capture.exists;
    s.recording = capture.recording;
    s.replayActive = capture.replayActive;
    s.replaySeconds = capture.replaySeconds;
    s.vertical = vertical.exists;
    s.verticalRecording = vertical.recording;
    s.live = live.exists && live.live;
    s.liveSummary = live.summary;
    s.overlayEnabled = m_overlayEnabled;
    s.statusBarOn = m_statusBarOn;
    s.hideOverlayFromCapture = m_hideOverlayFromCapture;
    s.editingOverlay = m_editingOverlay;
    s.clickThrough = m_clickThrough;
    return s;
}

void AppController::updateTray()
{
    if (!m_tray)
        return;
    updateTrayPhones();
    if (m_trayMenu)
        m_tray->setToolTip(m_trayMenu->apply(trayState()));
}

void AppController::updateTrayPhones()
{
    if (m_trayMenu)
        m_trayMenu->setPhones(trayPhones());
}

void AppController::restyleTray()
{
    if (!m_trayMenu)
        return;
    QColor const accent(m_accent);
    QString const folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(folder);
    QString const check = folder + QStringLiteral("/menu-check-%1.png").arg(accent.name(QColor::HexRgb).mid(1));
    // A picture that cannot be written leaves the check indicator empty.
    korvel::tray::ensureCheckMark(check, accent);
    m_trayMenu->restyle(accent, check);
}

void AppController::toggleGoLive()
{
    GoLiveStatus const live = goLiveStatus();
    if (live.exists && live.live) {
        m_goLive->stop();
        return;
    }
    if (live.exists && live.enabledCount > 0 && attached()) {
        // A failure is reported by Go Live itself.
        m_goLive->start();
        return;
    }
    emit showConfigRequested();
    emit configPageKeyRequested(QStringLiteral("golive"));
}

void AppController::showTrayMessage(QString const& title, QString const& text)
{
    if (!m_tray)
        return;
    // While the program ends (a recording saved by finishCaptures()) no
    // balloon: it would be a new window, gone with the process at once, and
    // at a session end its creation waits on a display connection that is
    // breaking, for as long as the exit guard lets the process live.
    if (m_ending.load()) {
        qInfo("tray: message \"%s\" (not shown: the program is ending)", qUtf8Printable(text));
        return;
    }
    qInfo("tray: message \"%s\"", qUtf8Printable(text));
    m_tray->showMessage(title, text, m_tray->icon(), 4000);
}

void AppController::showTrayMenu(QPoint const& pos)
{
    if (!m_trayMenu)
        return;
    updateTray();
    QMenu* const menu = m_trayMenu->menu();
    menu->ensurePolished();
    menu->adjustSize();
    QSize const hint = menu->sizeHint();
    menu->popup(QPoint(pos.x() - hint.width() + 8, pos.y() - hint.height() + 8));
    menu->activateWindow();
    if (m_windowSystem) {
        // Decided again at every opening, as the user's choice may change.
        bool const exclude = ownWindowsHiddenFromCapture();
        for (QMenu* m : {menu, m_trayMenu->overlayOptions()})
            m_windowSystem->exclude_from_capture(reinterpret_cast<void*>(m->winId()), exclude);
    }
}

bool AppController::saveTrayMenuImage(QString const& path)
{
    if (!m_trayMenu)
        return false;
    QMenu* const menu = m_trayMenu->menu();
    menu->ensurePolished();
    menu->adjustSize();
    // A window that was never shown is limited to part of the screen by
    // adjustSize; the picture shows the whole menu.
    menu->resize(menu->size().expandedTo(menu->sizeHint()));
    return menu->grab().save(path);
}
