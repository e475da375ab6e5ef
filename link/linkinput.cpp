#include "link/linkinput.h"

#include "link/linksession.h"
#include "platform/backend_registry.h"

#include <QDebug>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

Q_LOGGING_CATEGORY(lcKbm, "korvel.link.kbm", QtInfoMsg)

using korvel::Key;

namespace {

// The mappable controls: id, label, default key and the pad button bit that
// presses it (0 for the rows a stick or trigger threshold presses).
struct ButtonRow {
    char const* id;
    char const* label;
    char const* defaultKey;
    std::uint32_t bit;
};

constexpr ButtonRow kButtons[] = {
    {"move_up", "Left stick \u2191", "W", 0},
    {"move_down", "Left stick \u2193", "S", 0},
    {"move_left", "Left stick \u2190", "A", 0},
    {"move_right", "Left stick \u2192", "D", 0},
    {"cross", "\u2715", "Space", 0x1},
    {"circle", "\u25cb", "C", 0x2},
    {"square", "\u25a1", "R", 0x4},
    {"triangle", "\u25b3", "F", 0x8},
    {"l1", "L1", "Q", 0x100},
    {"r1", "R1", "E", 0x200},
    {"l2", "L2", "Mouse right", 0},
    {"r2", "R2", "Mouse left", 0},
    {"l3", "L3", "Shift", 0x400},
    {"r3", "R3", "V", 0x800},
    {"up", "D-pad \u2191", "Up", 0x40},
    {"down", "D-pad \u2193", "Down", 0x80},
    {"left", "D-pad \u2190", "Left", 0x10},
    {"right", "D-pad \u2192", "Right", 0x20},
    {"options", "Options", "Enter", 0x1000},
    {"share", "Create", "Backspace", 0x2000},
    {"touchpad", "Touchpad", "Tab", 0x4000},
    {"ps", "PS", "P", 0x8000},
};

constexpr int kMoveThreshold = 15999;
constexpr int kStickThreshold = 3276;
constexpr int kTriggerThreshold = 128;
constexpr double kDeadZone = 0.1;
constexpr qint64 kBlockLogMs = 2000;
constexpr unsigned long long kOwnerActiveMs = 1499;
constexpr unsigned long long kOwnerIdleForFocusMs = 2999;
constexpr qint64 kFocusSpacingMs = 2000;
// The mouse buttons of the friends' mask, bit by bit: left, middle, right.
constexpr Key kMaskButtons[3] = {Key::MouseLeft, Key::MouseMiddle, Key::MouseRight};

ButtonRow const* findRow(QString const& id)
{
    for (ButtonRow const& row : kButtons)
        if (id == QLatin1String(row.id))
            return &row;
    return nullptr;
}

Key keyNamed(QString const& name)
{
    QByteArray const utf8 = name.toUtf8();
    for (int v = 1; v < korvel::kKeyCount; ++v)
        if (utf8 == korvel::key_name(static_cast<Key>(v)))
            return static_cast<Key>(v);
    return Key::NoKey;
}

bool isModifierKey(Key k) { return k == Key::Shift || k == Key::Ctrl || k == Key::Alt; }

int modifierBit(Key k)
{
    switch (k) {
    case Key::Shift: return korvel::HotkeyShift;
    case Key::Ctrl: return korvel::HotkeyControl;
    case Key::Alt: return korvel::HotkeyAlt;
    default: return 0;
    }
}

// The order in which a set of keys goes down: the modifiers first, so the
// game sees the chord it was given; releases go the other way round.
template <typename T, typename IsModifier>
std::vector<T> pressOrder(std::set<T> const& keys, IsModifier isModifier)
{
    std::vector<T> out;
    for (T const& k : keys)
        if (isModifier(k))
            out.push_back(k);
    for (T const& k : keys)
        if (!isModifier(k))
            out.push_back(k);
    return out;
}

template <typename T, typename IsModifier>
std::vector<T> releaseOrder(std::set<T> const& keys, IsModifier isModifier)
{
    std::vector<T> out;
    for (T const& k : keys)
        if (!isModifier(k))
            out.push_back(k);
    for (T const& k : keys)
        if (isModifier(k))
            out.push_back(k);
    return out;
}

bool isModifierCode(std::string const& code) { return korvel::link::is_modifier_code(code); }

} // namespace

LinkKeyboardMouse::LinkKeyboardMouse(korvel::BackendRegistry const* registry, StreamSession* session,
                                     QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    if (registry)
        m_backend = registry->make_input("sendinput");
    if (m_backend)
        m_injector = m_backend->keyboard_mouse();

    QSettings s;
    m_mouseSpeed = s.value(QStringLiteral("link/kbm_mouse_speed"), 1200).toInt();
    m_mouseScale = s.value(QStringLiteral("link/kbm_mouse_scale"), 1.0).toDouble();
    m_keepGameInFront = s.value(QStringLiteral("link/kbm_keep_front"), true).toBool();
    m_clipMouse = s.value(QStringLiteral("link/kbm_clip"), true).toBool();

    m_mouseTimer.setInterval(8);
    connect(&m_mouseTimer, &QTimer::timeout, this, &LinkKeyboardMouse::tickMouse);
    m_focusClock.start();

    if (m_session) {
        connect(m_session, &StreamSession::linkStateChanged, this, &LinkKeyboardMouse::apply);
        connect(m_session, &StreamSession::linkRawInputChanged, this, &LinkKeyboardMouse::applyRaw);
    }
    qCInfo(lcKbm).noquote() << "keyboard/mouse backend:" << (m_injector ? "ready" : "unavailable") << "\u00b7 mouse"
                            << m_mouseSpeed << "px/s";
}

LinkKeyboardMouse::~LinkKeyboardMouse() { releaseAll("shutdown"); }

QString LinkKeyboardMouse::settingKey(QString const& id) { return QStringLiteral("link/kbm_key_") + id; }

QVariantMap LinkKeyboardMouse::keys() const
{
    QVariantMap out;
    for (ButtonRow const& row : kButtons) {
        QString const id = QLatin1String(row.id);
        out.insert(id, QString::fromUtf8(korvel::key_name(keyFor(id))));
    }
    return out;
}

QVariantList LinkKeyboardMouse::buttons() const
{
    QVariantList out;
    for (ButtonRow const& row : kButtons)
        out.append(QVariantMap {{QStringLiteral("id"), QLatin1String(row.id)},
                                {QStringLiteral("label"), QString::fromUtf8(row.label)}});
    return out;
}

QStringList LinkKeyboardMouse::keyNames() const
{
    QStringList out {QStringLiteral("\u2014")};
    for (int v = 1; v < korvel::kKeyCount; ++v)
        out.append(QString::fromUtf8(korvel::key_name(static_cast<Key>(v))));
    return out;
}

Key LinkKeyboardMouse::keyFor(QString const& id) const
{
    ButtonRow const* row = findRow(id);
    if (!row)
        return Key::NoKey;
    QString const name = QSettings().value(settingKey(id), QString::fromUtf8(row->defaultKey)).toString();
    return keyNamed(name);
}

// ---------------------------------------------------------------------------
// Setters

void LinkKeyboardMouse::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    qCInfo(lcKbm).noquote() << "friend input \u2192 keyboard/mouse:" << (on ? "on" : "off");
    emit changed();
    apply();
}

void LinkKeyboardMouse::setMouseSpeed(int speed)
{
    speed = std::clamp(speed, 100, 6000);
    if (speed == m_mouseSpeed)
        return;
    m_mouseSpeed = speed;
    QSettings().setValue(QStringLiteral("link/kbm_mouse_speed"), speed);
    emit changed();
}

void LinkKeyboardMouse::setMouseScale(double scale)
{
    scale = std::clamp(scale, 0.1, 5.0);
    if (scale == m_mouseScale)
        return;
    m_mouseScale = scale;
    QSettings().setValue(QStringLiteral("link/kbm_mouse_scale"), scale);
    emit changed();
}

void LinkKeyboardMouse::setKeepGameInFront(bool on)
{
    if (on == m_keepGameInFront)
        return;
    m_keepGameInFront = on;
    QSettings().setValue(QStringLiteral("link/kbm_keep_front"), on);
    emit changed();
}

void LinkKeyboardMouse::setClipMouse(bool on)
{
    if (on == m_clipMouse)
        return;
    m_clipMouse = on;
    QSettings().setValue(QStringLiteral("link/kbm_clip"), on);
    if (!on)
        unclip();
    emit changed();
}

void LinkKeyboardMouse::setKey(QString const& button, QString const& keyName)
{
    if (!findRow(button))
        return;
    Key const key = keyNamed(keyName);
    releaseAll("key map changed");
    QSettings().setValue(settingKey(button), QString::fromUtf8(korvel::key_name(key)));
    emit changed();
    apply();
}

void LinkKeyboardMouse::resetKeys()
{
    releaseAll("keys reset");
    QSettings s;
    for (ButtonRow const& row : kButtons)
        s.remove(settingKey(QLatin1String(row.id)));
    emit changed();
    apply();
}

void LinkKeyboardMouse::setDirect(bool on)
{
    if (on == m_direct)
        return;
    m_direct = on;
    qCInfo(lcKbm).noquote() << "friend input \u2192 keyboard/mouse (direct 1:1):" << (on ? "on" : "off");
    if (!on)
        releaseAll("direct off");
    emit changed();
    applyRaw();
}

void LinkKeyboardMouse::setGameForeground(bool front)
{
    if (front == m_gameForeground)
        return;
    m_gameForeground = front;
    m_heldBackLoggedMapped = false;
    m_heldBackLoggedDirect = false;
    apply();
    applyRaw();
}

void LinkKeyboardMouse::setReservedHotkeys(std::vector<korvel::link::ReservedHotkey> hotkeys)
{
    m_hotkeys = std::move(hotkeys);
}

void LinkKeyboardMouse::dropHooks()
{
    unclip();
    ownerIdleMs = nullptr;
    clipCursor = nullptr;
}

void LinkKeyboardMouse::nudgeGameToFront()
{
    if (!m_gameForeground)
        maybeFocusGame();
}

// ---------------------------------------------------------------------------
// The reserved chords

int LinkKeyboardMouse::foreignModifiers() const
{
    if (!m_injector)
        return 0;
    int own = korvel::link::modifiers_of(m_heldCodes);
    for (Key k : m_heldKeys)
        own |= modifierBit(k);
    return m_injector->held_modifiers() & ~own;
}

void LinkKeyboardMouse::holdBack(std::set<std::string>& wanted)
{
    // Without a key that a chord could complete there is nothing to ask
    // the system about.
    bool const onlyModifiers = std::all_of(wanted.begin(), wanted.end(), isModifierCode);
    if (onlyModifiers)
        return;
    std::vector<korvel::link::HeldBack> const entries =
        korvel::link::hold_back_reserved(wanted, foreignModifiers(), m_hotkeys);
    if (entries.empty())
        return;
    if (m_blockLogClock.isValid() && m_blockLogClock.elapsed() <= kBlockLogMs)
        return;
    m_blockLogClock.restart();
    qCInfo(lcKbm).noquote() << "blocked system key combo from friend:"
                            << QString::fromStdString(korvel::link::describe(entries));
}

// ---------------------------------------------------------------------------
// Mapped mode

void LinkKeyboardMouse::apply()
{
    if (!m_injector || !m_session || m_direct)
        return;
    LinkPadState const& s = m_session->linkState();
    int const lx = s.lx, ly = s.ly, rx = s.rx, ry = s.ry;
    bool const active = s.buttons != 0 || s.l2 >= kTriggerThreshold || s.r2 >= kTriggerThreshold
        || std::abs(lx) > kMoveThreshold || std::abs(ly) > kMoveThreshold || std::abs(rx) > kStickThreshold
        || std::abs(ry) > kStickThreshold;

    if (!(m_enabled && m_gameForeground)) {
        releaseAll(m_enabled ? "game not in front" : "disabled");
        if (m_enabled && active && !m_heldBackLoggedMapped) {
            m_heldBackLoggedMapped = true;
            qCInfo(lcKbm).noquote() << "friend input held back: game is not in front";
        }
        return;
    }

    std::set<Key> wanted;
    auto want = [&](char const* id) {
        Key const k = keyFor(QLatin1String(id));
        if (k != Key::NoKey)
            wanted.insert(k);
    };
    for (ButtonRow const& row : kButtons)
        if (row.bit != 0 && (s.buttons & row.bit) != 0)
            want(row.id);
    if (s.l2 >= kTriggerThreshold)
        want("l2");
    if (s.r2 >= kTriggerThreshold)
        want("r2");
    if (lx < -kMoveThreshold)
        want("move_left");
    if (lx > kMoveThreshold)
        want("move_right");
    if (ly < -kMoveThreshold)
        want("move_up");
    if (ly > kMoveThreshold)
        want("move_down");

    // The keyboard keys among them go through the chord filter by their
    // codes; the mouse buttons pass.
    std::set<std::string> codes;
    for (Key k : wanted) {
        std::string const code = korvel::link::key_code_of(k);
        if (!code.empty())
            codes.insert(code);
    }
    holdBack(codes);
    for (auto it = wanted.begin(); it != wanted.end();) {
        std::string const code = korvel::link::key_code_of(*it);
        it = (!code.empty() && !codes.count(code)) ? wanted.erase(it) : std::next(it);
    }

    std::set<Key> gone;
    std::set_difference(m_heldKeys.begin(), m_heldKeys.end(), wanted.begin(), wanted.end(),
                        std::inserter(gone, gone.end()));
    for (Key k : releaseOrder(gone, isModifierKey)) {
        m_injector->key(k, false);
        m_heldKeys.erase(k);
    }
    for (Key k : pressOrder(wanted, isModifierKey)) {
        if (m_heldKeys.insert(k).second)
            m_injector->key(k, true);
    }

    double x = rx / 32767.0, y = ry / 32767.0;
    if (std::abs(x) < kDeadZone)
        x = 0.0;
    if (std::abs(y) < kDeadZone)
        y = 0.0;
    m_stickX = x;
    m_stickY = y;
    bool injecting = false;
    if (x != 0.0 || y != 0.0) {
        if (!m_mouseTimer.isActive()) {
            m_stickCarryX = 0.0;
            m_stickCarryY = 0.0;
            m_mouseClock.start();
            m_mouseTimer.start();
        }
        injecting = true;
    } else {
        m_mouseTimer.stop();
        injecting = !m_heldKeys.empty();
    }
    if (injecting && !m_injecting)
        qCInfo(lcKbm).noquote() << "injecting friend input into the game (keyboard/mouse)";
    setInjecting(injecting);
}

void LinkKeyboardMouse::tickMouse()
{
    if (!m_injector)
        return;
    double const dt = double(m_mouseClock.restart());
    double const totalX = m_mouseSpeed * m_stickX * dt / 1000.0 + m_stickCarryX;
    double const totalY = m_mouseSpeed * m_stickY * dt / 1000.0 + m_stickCarryY;
    double const wholeX = std::trunc(totalX), wholeY = std::trunc(totalY);
    m_stickCarryX = totalX - wholeX;
    m_stickCarryY = totalY - wholeY;
    if (wholeX != 0.0 || wholeY != 0.0) {
        clipForMouse();
        m_injector->mouse_move(int(wholeX), int(wholeY));
    }
}

// ---------------------------------------------------------------------------
// Direct mode

void LinkKeyboardMouse::applyRaw()
{
    if (!m_injector || !m_session || !m_direct)
        return;
    LinkRawInput const in = m_session->takeLinkRawInput();

    if (!m_gameForeground) {
        if (!m_heldCodes.empty() || m_heldMouseButtons != 0)
            releaseAll("game not in front");
        if (in.keys.isEmpty() && in.buttons == 0 && in.dx == 0 && in.dy == 0 && in.wheel == 0)
            return;
        if (!m_heldBackLoggedDirect) {
            m_heldBackLoggedDirect = true;
            qCInfo(lcKbm).noquote() << "friend input held back: game is not in front";
        }
        maybeFocusGame();
        return;
    }

    std::set<std::string> wanted;
    for (QString const& code : in.keys)
        wanted.insert(code.toStdString());
    holdBack(wanted);

    std::set<std::string> gone;
    std::set_difference(m_heldCodes.begin(), m_heldCodes.end(), wanted.begin(), wanted.end(),
                        std::inserter(gone, gone.end()));
    for (std::string const& code : releaseOrder(gone, isModifierCode)) {
        m_injector->key_code(code, false);
        m_heldCodes.erase(code);
    }
    for (std::string const& code : pressOrder(wanted, isModifierCode)) {
        if (!m_heldCodes.count(code) && m_injector->key_code(code, true))
            m_heldCodes.insert(code);
    }

    for (int i = 0; i < 3; ++i) {
        bool const was = (m_heldMouseButtons >> i) & 1;
        bool const now = (in.buttons >> i) & 1;
        if (was != now)
            m_injector->key(kMaskButtons[i], now);
    }
    m_heldMouseButtons = in.buttons;

    double const totalX = in.dx * m_mouseScale + m_rawCarryX;
    double const totalY = in.dy * m_mouseScale + m_rawCarryY;
    double const wholeX = std::trunc(totalX), wholeY = std::trunc(totalY);
    m_rawCarryX = totalX - wholeX;
    m_rawCarryY = totalY - wholeY;
    bool const moved = wholeX != 0.0 || wholeY != 0.0;
    if (moved) {
        clipForMouse();
        m_injector->mouse_move(int(wholeX), int(wholeY));
    }

    if (in.wheel != 0)
        m_injector->mouse_wheel(-120 * in.wheel / 100);

    if (!m_heldCodes.empty() || m_heldMouseButtons != 0 || moved) {
        if (!m_injecting)
            qCInfo(lcKbm).noquote() << "injecting friend input into the game (direct keys/mouse)";
        setInjecting(true);
    } else {
        setInjecting(in.wheel != 0);
    }
}

// ---------------------------------------------------------------------------
// Releasing, confinement, bringing to front

void LinkKeyboardMouse::releaseAll(char const* reason)
{
    m_mouseTimer.stop();
    m_stickX = 0.0;
    m_stickY = 0.0;
    unclip();
    if (m_injector) {
        for (Key k : releaseOrder(m_heldKeys, isModifierKey))
            m_injector->key(k, false);
        for (std::string const& code : releaseOrder(m_heldCodes, isModifierCode))
            m_injector->key_code(code, false);
        for (int i = 0; i < 3; ++i)
            if ((m_heldMouseButtons >> i) & 1)
                m_injector->key(kMaskButtons[i], false);
    }
    auto const count = m_heldKeys.size() + m_heldCodes.size();
    if (count > 0 || m_heldMouseButtons != 0)
        qCInfo(lcKbm).noquote() << "released" << count << "key(s):" << reason;
    m_heldKeys.clear();
    m_heldCodes.clear();
    m_heldMouseButtons = 0;
    m_rawCarryX = 0.0;
    m_rawCarryY = 0.0;
    setInjecting(false);
}

void LinkKeyboardMouse::clipForMouse()
{
    if (!m_clipMouse || !clipCursor || !m_gameForeground)
        return;
    if (ownerIdleMs && ownerIdleMs() <= kOwnerActiveMs) {
        if (m_clipped) {
            qCInfo(lcKbm).noquote() << "cursor clip released: owner is using the mouse/keyboard";
            m_clipped = false;
            clipCursor(false);
        }
        return;
    }
    if (!m_clipped)
        qCInfo(lcKbm).noquote() << "cursor clipped to the game window";
    clipCursor(true);
    m_clipped = true;
}

void LinkKeyboardMouse::unclip()
{
    if (!m_clipped)
        return;
    m_clipped = false;
    if (clipCursor)
        clipCursor(false);
}

void LinkKeyboardMouse::maybeFocusGame()
{
    if (!m_keepGameInFront || !ownerIdleMs)
        return;
    if (m_focusClock.elapsed() < kFocusSpacingMs)
        return;
    unsigned long long const idle = ownerIdleMs();
    if (idle <= kOwnerIdleForFocusMs)
        return;
    m_focusClock.restart();
    qCInfo(lcKbm).noquote() << "bringing the game to front for the friend (owner idle" << idle / 1000 << "s)";
    emit focusGameRequested();
}

void LinkKeyboardMouse::setInjecting(bool on)
{
    if (on == m_injecting)
        return;
    m_injecting = on;
    emit injectingChanged();
}
