// AppController: the game presets, made in initCapture before the capture
// crop. Their overlay callbacks go through the controller's store (the six
// overlay switches through their setters), their placement hooks through the
// window system for the attached game, and their launch hook through the
// game launcher or the window list. Their reports become tray messages, and
// the capture path takes each preset's picture.
#include "app/appcontroller.h"

#include "app/gamepresets.h"
#include "capture/exportcapture.h"
#include "games/gamelauncher.h"

#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QTimer>

namespace {

// A stored overlay switch reads as on only for true or the text "true".
bool switchValue(QVariant const& value)
{
    return value.typeId() == QMetaType::Bool ? value.toBool() : value.toString() == QLatin1String("true");
}

} // namespace

QObject* AppController::presets() const { return m_presets.get(); }

void AppController::initPresets()
{
    m_presets = std::make_unique<GamePresets>(
        [] {
            QSettings s;
            s.beginGroup(QStringLiteral("overlay"));
            return s.childKeys();
        },
        [this](QString const& key) { return overlayValue(key, QVariant()); },
        [this](QString const& key, QVariant const& value) { writePresetValue(key, value); }, m_capture.get());
}

void AppController::writePresetValue(QString const& key, QVariant const& value)
{
    // A key that is also a subgroup of "overlay" is left alone: writing it
    // and removing it again on restore would take the subgroup with it.
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("overlay"));
        if (settings.childGroups().contains(key)) {
            qWarning("presets: overlay key \"%s\" names a group, left alone", qUtf8Printable(key));
            return;
        }
    }
    // The overlay switches the controller mirrors go through their setters,
    // so the tray, the overlay placement and the capture exclusion follow;
    // a value the preset added and restore removes falls back to the
    // switch's default.
    struct Switch {
        char const* key;
        void (AppController::*set)(bool);
        bool fallback;
    };
    static Switch const switches[] = {
        {"enabled", &AppController::setOverlayEnabled, true},
        {"bar_on", &AppController::setStatusBarOn, true},
        {"bar_pinned", &AppController::setBarPinned, false},
        {"click_through", &AppController::setClickThrough, false},
        {"hide_unfocused", &AppController::setHideWhenUnfocused, false},
        {"hide_from_capture", &AppController::setHideOverlayFromCapture, false},
    };
    for (Switch const& s : switches) {
        if (key != QLatin1String(s.key))
            continue;
        bool const on = value.isValid() ? switchValue(value) : s.fallback;
        (this->*s.set)(on);
        if (value.isValid())
            setOverlayValue(key, on);
        else
            writeOverlayValueOrRemove(key, QVariant());
        return;
    }
    writeOverlayValueOrRemove(key, value);
}

QVariantMap AppController::attachedPlacement() const
{
    korvel::WindowSystem::WindowPlacement p;
    if (!attached() || !m_windowSystem || !m_windowSystem->window_placement(m_target, &p))
        return {};
    return {{QStringLiteral("x"), int(p.x)},
            {QStringLiteral("y"), int(p.y)},
            {QStringLiteral("w"), int(p.width)},
            {QStringLiteral("h"), int(p.height)},
            {QStringLiteral("maximized"), p.maximized}};
}

QString AppController::launchPresetGame(QString const& exe)
{
    if (attached() && attachedExe().compare(exe, Qt::CaseInsensitive) == 0)
        return QStringLiteral("attached_now");
    if (m_games) {
        m_games->refresh();
        for (QVariant const& entry : m_games->recent()) {
            QVariantMap const game = entry.toMap();
            if (game.value(QStringLiteral("exe")).toString().compare(exe, Qt::CaseInsensitive) == 0)
                return m_games->launch(game.value(QStringLiteral("key")).toString());
        }
    }
    return attachByExecutable(exe) ? QStringLiteral("attached") : QStringLiteral("not_found");
}

void AppController::grabPresetThumbnail(QString const& path, int delayMs, QString const& exe)
{
    QPointer<ExportCapture> const capture = m_capture.get();
    QTimer::singleShot(delayMs, this, [this, capture, path, exe] {
        if (!capture)
            return;
        if (!exe.isEmpty() && (!attached() || attachedExe().compare(exe, Qt::CaseInsensitive) != 0))
            return;
        capture->grabThumbnail(path, 1280);
    });
}

void AppController::wirePresets()
{
    GamePresets* const p = m_presets.get();
    connect(p, &GamePresets::saved, this, [this](QString const& name) {
        showTrayMessage(tr("Preset saved"), tr("%1 — used whenever this game is attached").arg(name));
    });
    connect(p, &GamePresets::applied, this, [this](QString const& name) {
        showTrayMessage(tr("Game preset"), tr("Using \"%1\"").arg(name));
        // A preset without a picture gets one once the game has been on
        // screen for a moment, if it is still the same game.
        if (attached()) {
            QString const exe = attachedExe();
            QString const path = GamePresets::thumbPath(exe);
            if (!QFileInfo::exists(path))
                grabPresetThumbnail(path, 3000, exe);
        }
    });
    connect(p, &GamePresets::thumbnailWanted, this,
            [this](QString const& path) { grabPresetThumbnail(path, 600, QString()); });
    connect(m_capture.get(), &ExportCapture::thumbnailSaved, p, &GamePresets::presetsChanged);
    p->readWindowPlacement = [this] { return attachedPlacement(); };
    p->writeWindowPlacement = [this](QVariantMap const& want) {
        if (!attached() || !m_windowSystem)
            return false;
        korvel::WindowSystem::WindowPlacement placement;
        placement.x = want.value(QStringLiteral("x")).toInt();
        placement.y = want.value(QStringLiteral("y")).toInt();
        placement.width = want.value(QStringLiteral("w")).toInt();
        placement.height = want.value(QStringLiteral("h")).toInt();
        placement.maximized = want.value(QStringLiteral("maximized")).toBool();
        return m_windowSystem->set_window_placement(m_target, placement);
    };
    p->launchPresetGame = [this](QString const& exe) { return launchPresetGame(exe); };
    connect(p, &GamePresets::loadFailed, this, [this](QString const& name, QString const& why) {
        QString text;
        if (why == QLatin1String("not_found"))
            text = tr("Start the game once and attach it, then Load can open it for you.");
        else if (why == QLatin1String("already_running"))
            text = tr("The game is starting but has no window yet. Try again in a moment.");
        else
            text = tr("The game didn't start (%1).").arg(why);
        showTrayMessage(tr("Couldn't load \"%1\"").arg(name), text);
    });
}
