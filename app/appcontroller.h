// AppController: the composition root of the program and the one object the
// QML sees (context property "app"). It owns the window system and every
// component, keeps the window list and the attached game, and owns the tray
// icon.
#pragma once

#include "platform/platform.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace korvel {
class BackendRegistry;
}

class AppController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)
    Q_PROPERTY(QString attachedId READ attachedId NOTIFY attachedChanged)
    Q_PROPERTY(QString attachedTitle READ attachedTitle NOTIFY attachedChanged)
    Q_PROPERTY(bool hideOverlayFromCapture READ hideOverlayFromCapture WRITE setHideOverlayFromCapture NOTIFY
                   hideOverlayFromCaptureChanged)
    Q_PROPERTY(bool editingOverlay READ editingOverlay WRITE setEditingOverlay NOTIFY editingOverlayChanged)

public:
    // Takes ownership of the window system (null is allowed: then nothing can
    // be listed or attached). The controller has no parent.
    explicit AppController(std::unique_ptr<korvel::WindowSystem> windowSystem);
    ~AppController() override;

    // Builds the components that need the backend registry (which outlives
    // the controller).
    void initCapture(korvel::BackendRegistry const* registry);

    bool attached() const { return m_target.has_value(); }
    QString attachedId() const;
    QString attachedTitle() const;
    bool hideOverlayFromCapture() const { return m_hideOverlayFromCapture; }
    bool editingOverlay() const { return m_editingOverlay; }

    void setHideOverlayFromCapture(bool on);
    void setEditingOverlay(bool on);

    Q_INVOKABLE void refreshWindows();
    Q_INVOKABLE bool attachByExecutable(QString const& exe);
    Q_INVOKABLE void openOutput();

    // Tray icon and menu. Before setupTray every call below does nothing
    // (saveTrayMenuImage returns false).
    void setupTray(QIcon const& icon);
    void showTrayMessage(QString const& title, QString const& text);
    void showTrayMenu(QPoint const& pos);
    bool saveTrayMenuImage(QString const& path);
    void updateTray();

signals:
    void attachedChanged();
    void hideOverlayFromCaptureChanged();
    void editingOverlayChanged();
    void showConfigRequested();
    void showPickerRequested();
    void showOutputRequested();

private:
    void attachTarget(korvel::CaptureTarget const& target);

    std::unique_ptr<korvel::WindowSystem> m_windowSystem;
    korvel::BackendRegistry const* m_registry = nullptr;

    std::vector<korvel::CaptureTarget> m_windowList;
    std::optional<korvel::CaptureTarget> m_target;

    bool m_hideOverlayFromCapture = false;
    bool m_editingOverlay = false;

    // Tray: the menu has no parent and is deleted by the destructor.
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
};
