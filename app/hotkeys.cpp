#include "app/hotkeys.h"

#include <QVariantMap>
#include <QtGlobal>

namespace {

char const* okOrFailed(bool ok) { return ok ? "ok" : "FAILED"; }

} // namespace

char GlobalHotkeys::key(int id)
{
    switch (id) {
    case LinkGive:
        return 'G';
    case LinkTake:
        return 'U';
    case SaveReplay:
        return 'B';
    case Marker:
        return 'K';
    case Record:
        return 'R';
    case Screenshot:
        return 'S';
    case Cards:
        return 'H';
    case StatusBar:
        return 'O';
    case CropEditor:
        return 'C';
    default:
        return 0;
    }
}

GlobalHotkeys::~GlobalHotkeys()
{
    if (!m_windowSystem)
        return;
    if (m_linkKeys) {
        remove(m_windowSystem, LinkGive);
        remove(m_windowSystem, LinkTake);
    }
    if (m_replayPair) {
        remove(m_windowSystem, SaveReplay);
        remove(m_windowSystem, Marker);
    }
    if (m_mainSet) {
        for (int id : {Record, Screenshot, Cards, StatusBar, CropEditor})
            remove(m_windowSystem, id);
    }
}

bool GlobalHotkeys::add(korvel::WindowSystem* windowSystem, int id)
{
    m_windowSystem = windowSystem;
    return windowSystem->register_hotkey(id, kModifiers, key(id), [this, id] {
        if (onHotkey)
            onHotkey(id);
    });
}

void GlobalHotkeys::remove(korvel::WindowSystem* windowSystem, int id) { windowSystem->unregister_hotkey(id); }

void GlobalHotkeys::updateCapture(korvel::WindowSystem* windowSystem, CaptureConditions const& c)
{
    if (!windowSystem)
        return;

    // Replay pair: save replay and marker, while something records into a
    // buffer or a file; it does not depend on a game being attached.
    if (c.hotkeysOn && c.replayOrRecording) {
        if (!m_replayPair) {
            m_replayPair = true;
            bool const b = add(windowSystem, SaveReplay);
            bool const k = add(windowSystem, Marker);
            if (b && k) {
                qInfo("capture hotkeys: Ctrl+Shift+B (save replay) / Ctrl+Shift+K (marker) registered");
            } else {
                qWarning("capture hotkeys: Ctrl+Shift+B %s · Ctrl+Shift+K %s (another app holds the key)",
                         okOrFailed(b), okOrFailed(k));
            }
        }
    } else if (m_replayPair) {
        m_replayPair = false;
        remove(windowSystem, SaveReplay);
        remove(windowSystem, Marker);
    }

    // Main set: record, screenshot, cards, status bar and crop editor, while
    // a game is attached.
    if (c.hotkeysOn && c.attached) {
        if (m_mainSet)
            return;
        m_mainSet = true;
        bool const r = add(windowSystem, Record);
        bool const s = add(windowSystem, Screenshot);
        bool const h = add(windowSystem, Cards);
        bool const o = add(windowSystem, StatusBar);
        bool const crop = add(windowSystem, CropEditor);
        if (!crop)
            qWarning("shortcuts: Ctrl+Shift+C (edit crop) taken by another program");
        if (h && o)
            qInfo("shortcuts: Ctrl+Shift+H (cards) / Ctrl+Shift+O (status bar) registered");
        else
            qWarning("shortcuts: Ctrl+Shift+H/O taken by another program (cards %d, bar %d)", h ? 1 : 0, o ? 1 : 0);
        if (r && s) {
            qInfo("shortcuts: Ctrl+Shift+R (record) / Ctrl+Shift+S (screenshot) registered");
        } else {
            qWarning("shortcuts: Ctrl+Shift+R %s · Ctrl+Shift+S %s (another app holds the key)", okOrFailed(r),
                     okOrFailed(s));
        }
    } else if (m_mainSet) {
        m_mainSet = false;
        for (int id : {Record, Screenshot, Cards, StatusBar, CropEditor})
            remove(windowSystem, id);
    }
}

void GlobalHotkeys::setLink(korvel::WindowSystem* windowSystem, bool on)
{
    if (!windowSystem || on == m_linkKeys)
        return;
    m_linkKeys = on;
    if (!on) {
        remove(windowSystem, LinkGive);
        remove(windowSystem, LinkTake);
        return;
    }
    bool const g = add(windowSystem, LinkGive);
    bool const u = add(windowSystem, LinkTake);
    if (g && u) {
        qInfo("link hotkeys: Ctrl+Shift+G / Ctrl+Shift+U registered");
    } else {
        qWarning("link hotkeys: Ctrl+Shift+G %s · Ctrl+Shift+U %s (another app holds the key)", okOrFailed(g),
                 okOrFailed(u));
    }
}

namespace korvel::hotkeys {

std::optional<QString> firstRequester(QVariantList const& friends)
{
    for (QVariant const& entry : friends) {
        QVariantMap const map = entry.toMap();
        if (map.value(QStringLiteral("wantsController")).toBool())
            return map.value(QStringLiteral("peer")).toString();
    }
    return std::nullopt;
}

} // namespace korvel::hotkeys
