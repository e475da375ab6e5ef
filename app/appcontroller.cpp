#include "app/appcontroller.h"

#include "platform/backend_registry.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPixmap>
#include <QSettings>
#include <QSystemTrayIcon>

AppController::AppController(std::unique_ptr<korvel::WindowSystem> windowSystem)
    : QObject(nullptr)
    , m_windowSystem(std::move(windowSystem))
{
    QSettings settings;
    m_hideOverlayFromCapture = settings.value(QStringLiteral("overlay/hide_from_capture"), false).toBool();
}

AppController::~AppController()
{
    // The tray icon goes before the window system; the menu has no parent.
    delete m_tray;
    m_tray = nullptr;
    delete m_trayMenu;
    m_trayMenu = nullptr;
    m_target.reset();
}

void AppController::initCapture(korvel::BackendRegistry const* registry) { m_registry = registry; }

QString AppController::attachedId() const
{
    return m_target ? QString::fromStdString(m_target->id) : QString();
}

QString AppController::attachedTitle() const
{
    return m_target ? QString::fromStdString(m_target->title) : QString();
}

void AppController::setHideOverlayFromCapture(bool on)
{
    if (on == m_hideOverlayFromCapture)
        return;
    m_hideOverlayFromCapture = on;
    QSettings().setValue(QStringLiteral("overlay/hide_from_capture"), on);
    emit hideOverlayFromCaptureChanged();
    updateTray();
}

void AppController::setEditingOverlay(bool on)
{
    bool const next = on && attached();
    if (next == m_editingOverlay)
        return;
    m_editingOverlay = next;
    emit editingOverlayChanged();
    updateTray();
}

void AppController::refreshWindows()
{
    m_windowList.clear();
    if (m_windowSystem)
        m_windowList = m_windowSystem->enumerate_windows();
}

bool AppController::attachByExecutable(QString const& exe)
{
    refreshWindows();
    for (auto const& target : m_windowList) {
        if (QString::fromStdString(target.exe).compare(exe, Qt::CaseInsensitive) == 0) {
            attachTarget(target);
            return true;
        }
    }
    return false;
}

void AppController::attachTarget(korvel::CaptureTarget const& target)
{
    m_target = target;
    qInfo("attach: %s (%s, pid %u)", target.title.c_str(), target.exe.c_str(), unsigned(target.pid));
    emit attachedChanged();
    updateTray();
}

void AppController::openOutput() { emit showOutputRequested(); }

void AppController::setupTray(QIcon const& icon)
{
    if (m_tray)
        return;
    m_trayMenu = new QMenu;
    QAction* quit = m_trayMenu->addAction(tr("Quit KORVEL"));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);

    m_tray = new QSystemTrayIcon(icon, this);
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
    updateTray();
    m_tray->setVisible(true);
    qInfo("tray: icon shown%s", QSystemTrayIcon::isSystemTrayAvailable() ? "" : " (no system tray available)");
}

void AppController::updateTray()
{
    if (!m_tray)
        return;
    m_tray->setToolTip(QStringLiteral("KORVEL"));
}

void AppController::showTrayMessage(QString const& title, QString const& text)
{
    if (!m_tray)
        return;
    qInfo("tray: message \"%s\"", qUtf8Printable(text));
    m_tray->showMessage(title, text, m_tray->icon(), 4000);
}

void AppController::showTrayMenu(QPoint const& pos)
{
    if (!m_trayMenu)
        return;
    updateTray();
    m_trayMenu->ensurePolished();
    m_trayMenu->adjustSize();
    QSize const hint = m_trayMenu->sizeHint();
    m_trayMenu->popup(QPoint(pos.x() - hint.width() + 8, pos.y() - hint.height() + 8));
    m_trayMenu->activateWindow();
}

bool AppController::saveTrayMenuImage(QString const& path)
{
    if (!m_trayMenu)
        return false;
    m_trayMenu->ensurePolished();
    m_trayMenu->adjustSize();
    return m_trayMenu->grab().save(path);
}
