#include "app/appcontroller.h"

#include "accounts/accounts.h"
#include "app/camsettings.h"
#include "app/gamepresets.h"
#include "app/startuptimes.h"
#include "app/traymenu.h"
#include "capture/capturecrop.h"
#include "capture/dasminrecorder.h"
#include "capture/exportcapture.h"
#include "capture/verticalcapture.h"
#include "deck/deckcamera.h"
#include "deck/deckfirewall.h"
#include "deck/decklinkvideo.h"
#include "deck/deckpreview.h"
#include "deck/deckserver.h"
#include "inputs/dasminmicmeter.h"
#include "live/dasminchat.h"
#include "live/dasminlive.h"
#include "live/dasmindiscord.h"
#include "inputs/miccapture.h"
#include "inputs/gamepadreader.h"
#include "inputs/inputmonitor.h"
#include "inputs/systemstats.h"
#include "inputs/soundradar.h"
#include "link/dasminlink.h"
#include "link/linkinput.h"
#include "link/linkpad.h"
#include "link/linksession.h"
#include "gallery/galleryhttp.h"
#include "gallery/gallerymodel.h"
#include "games/gamelauncher.h"
#include "capture/outputaudio.h"
#include "facecam/framegen.h"
#include "platform/backend_registry.h"

#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPixmap>
#include <QSettings>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <QVariantMap>

namespace {

char const* onOff(bool on) { return on ? "on" : "off"; }

// Takes a new value of a settings-backed property: false (and nothing written)
// when it is the value already held, else the member and the stored key both
// get it.
template <typename Member, typename Value>
bool storeSetting(Member& member, Value const& value, QString const& key)
{
    if (value == member)
        return false;
    member = value;
    QSettings().setValue(key, value);
    return true;
}

QString text(std::string const& utf8) { return QString::fromStdString(utf8); }

// The six-digit lower-case form of a colour Qt can parse, or empty.
QString accentForm(QString const& value)
{
    QColor const color(value);
    return color.isValid() ? color.name(QColor::HexRgb) : QString();
}

bool isLayoutKey(QString const& key)
{
    return key.endsWith(QLatin1String("_x")) || key.endsWith(QLatin1String("_y"))
        || key.endsWith(QLatin1String("_scale"));
}

QString overlayKey(QString const& key) { return QStringLiteral("%1/%2").arg(QStringLiteral("overlay"), key); }

} // namespace

// ---------------------------------------------------------------------------
// Construction and shutdown

AppController::AppController(std::unique_ptr<korvel::WindowSystem> windowSystem, QObject* parent)
    : QObject(parent)
    , m_windowSystem(std::move(windowSystem))
{
    // First components, in this order: the live chat (with the
    // controller's settings object), the microphone meter, the microphone
    // (fed into the meter), the gamepad reader, the system statistics, the
    // sound radar (with gamePid()), the input monitor (with the window
    // system) and the webcam-card settings.
    initChat();
    m_micMeter = std::make_unique<DasminMicMeter>();
    m_mic = std::make_unique<MicCapture>(m_micMeter.get());
    m_gamepad = std::make_unique<GamepadReader>();
    m_stats = std::make_unique<SystemStats>();
    m_soundRadar = std::make_unique<SoundRadar>([this] { return gamePid(); });
    m_keys = std::make_unique<InputMonitor>(m_windowSystem.get());
    m_cam = std::make_unique<CamSettings>();

    // The overlay is placed once more (and the game size announced) 150 ms
    // after the last window-state report; the status bar's pointer poll runs
    // every 60 ms while the overlay is shown.
    m_overlayRefresh.setSingleShot(true);
    m_overlayRefresh.setInterval(150);
    connect(&m_overlayRefresh, &QTimer::timeout, this, &AppController::refreshOverlay);
    connect(&m_overlayRefresh, &QTimer::timeout, this, &AppController::gameSizeStateChanged);
    m_pointerPoll.setInterval(60);
    connect(&m_pointerPoll, &QTimer::timeout, this, &AppController::pollPointer);

    loadConstructorSettings();

    // The game launcher, with the window system and the attached target and
    // attach step as its host; its notify(title, text) goes to
    // showTrayMessage.
    GameLauncher::Host host;
    host.currentTarget = [this] { return currentTarget(); };
    host.attachTarget = [this](korvel::CaptureTarget const& target) { return attachTarget(target); };
    m_games = std::make_unique<GameLauncher>(m_windowSystem.get(), std::move(host));
    wireGames();
}

void AppController::loadConstructorSettings()
{
    QSettings s;
    m_clickThrough = s.value(QStringLiteral("overlay/click_through"), false).toBool();
    m_barPinned = s.value(QStringLiteral("overlay/bar_pinned"), false).toBool();
    m_overlayEnabled = s.value(QStringLiteral("overlay/enabled"), true).toBool();
    m_statusBarOn = s.value(QStringLiteral("overlay/bar_on"), true).toBool();

    m_phoneAutoAttach = s.value(QStringLiteral("phone/auto_attach"), true).toBool();
    QString const fit = s.value(QStringLiteral("phone/fit"), QStringLiteral("blur")).toString();
    m_phoneFit = (fit == QLatin1String("blur") || fit == QLatin1String("black") || fit == QLatin1String("tall"))
        ? fit
        : QStringLiteral("blur");
    QString const upscale = s.value(QStringLiteral("phone/upscale"), QStringLiteral("sharpen")).toString();
    m_phoneUpscale = (upscale == QLatin1String("off") || upscale == QLatin1String("sharpen")
                      || upscale == QLatin1String("1.5") || upscale == QLatin1String("2"))
        ? upscale
        : QStringLiteral("sharpen");
    m_phoneFramegen = s.value(QStringLiteral("phone/framegen"), false).toBool();

    // The frame generator; nothing runs until it is started.
    m_framegen = std::make_unique<FrameGen>();

    if (!m_overlayEnabled || !m_statusBarOn) {
        qInfo("overlay: start with cards %s, status bar %s", m_overlayEnabled ? "shown" : "hidden",
              onOff(m_statusBarOn));
    }

    m_hideWhenUnfocused = s.value(QStringLiteral("overlay/hide_unfocused"), false).toBool();
    m_hideOverlayFromCapture = s.value(QStringLiteral("overlay/hide_from_capture"), false).toBool();
    m_windowsCapturable = s.value(QStringLiteral("ui/capturable"), false).toBool();
    loadAccent(s.value(QStringLiteral("ui/accent")));
}

void AppController::loadAccent(QVariant const& stored)
{
    QString const form = stored.isValid() ? accentForm(stored.toString()) : QString();
    m_accent = form.isEmpty() ? QStringLiteral("#e954b5") : form;
}

void AppController::initCapture(korvel::BackendRegistry const* registry)
{
    m_registry = registry;

    // The capture-to-file object, which owns the main recorder and records
    // the microphone.
    m_capture = std::make_unique<ExportCapture>(
        registry, m_windowSystem.get(), m_mic.get(),
        [this](unsigned* pid, int* width, int* height, std::string* id) { return attachedGame(pid, width, height, id); });
    korvel::startup::part("capture to file");
    // Go Live with its tray and hold reactions; then the connected accounts,
    // then the capture wiring.
    initLive();
    korvel::startup::part("go live");
    initAccounts();
    korvel::startup::part("accounts");
    wireCapture();

    connect(this, &AppController::attachedChanged, this, &AppController::updateCaptureHotkeys);

    QSettings s;
    m_hotkeysEnabled = s.value(QStringLiteral("hotkeys/on"), true).toBool();
    m_linkShareCards = s.value(QStringLiteral("link/cards"), true).toBool();

    // The game presets, then the capture crop, which reads and writes the
    // overlay values and may edit only while a game is attached.
    initPresets();
    m_crop = std::make_unique<CaptureCrop>(
        [this](QString const& key, QVariant const& fallback) { return overlayValue(key, fallback); },
        [this](QString const& key, QVariant const& value) { setOverlayValue(key, value); },
        [this] { return attached(); });
    m_capture->setCropRequest(m_crop->rect());
    wireCrop();
    wirePresets();
    korvel::startup::part("presets and crop");

    m_discordEnabled = s.value(QStringLiteral("discord/on"), true).toBool();
    m_discordShowGame = s.value(QStringLiteral("discord/show_game"), true).toBool();
    m_discordAppId = s.value(QStringLiteral("discord/app_id"), QString()).toString().trimmed();
    // The Discord client for m_discordAppId, enabled when the presence is
    // on and the id is set.
    initDiscord();
    if (m_discordAppId.isEmpty())
        qInfo("discord presence: %s", "no app id (Settings \u203a About)");
    else
        qInfo("discord presence: %s", m_discordEnabled ? "enabled" : "off");
    wireDiscord();
    updateDiscord();
    korvel::startup::part("discord");

    // The 9:16 capture, then the two output sound monitors (Output window
    // and phone speaker).
    wireVertical();
    korvel::startup::part("vertical capture");
    wireOutputAudio();
    korvel::startup::part("output audio");
    // The Link's session bridge, its voice output, and the friends' input on
    // this PC: the keyboard-and-mouse mapper and the virtual pad.
    m_linkSession = std::make_unique<StreamSession>();
    m_linkVoice = std::make_unique<LinkVoiceOutput>();
    m_linkInput = std::make_unique<LinkKeyboardMouse>(registry, m_linkSession.get());
    m_linkPad = std::make_unique<LinkVirtualPad>(registry, m_linkSession.get());
    if (m_windowSystem)
        wireLinkInput();
    korvel::startup::part("link input");

    // Without the Link's virtual pad there is no "pad" play mode.
    bool const virtualPadAvailable = m_linkPad->available();
    QString const playMode =
        s.value(QStringLiteral("link/play_mode"), virtualPadAvailable ? QStringLiteral("pad") : QStringLiteral("kbm"))
            .toString();
    m_linkPlayMode = (playMode == QLatin1String("pad") && !virtualPadAvailable) ? QStringLiteral("kbm") : playMode;
    m_linkShowCursor = s.value(QStringLiteral("link/cursor"), true).toBool();
    m_outputShowCursor = s.value(QStringLiteral("output/cursor"), true).toBool();
    m_linkCaptureSource = s.value(QStringLiteral("link/capture_source"), QStringLiteral("window")).toString();
    m_linkFps = s.value(QStringLiteral("link/fps"), 60).toInt() < 120 ? 60 : 120;
    m_pickerGamesOnly = s.value(QStringLiteral("ui/picker_games_only"), true).toBool();
    applyLinkPlayMode();

    // The Link, with the main recorder and the capture's Link configuration.
    m_link = std::make_unique<DasminLink>(nullptr, m_capture->recorder(),
                                          [this](DasminRecConfig* config, QString* error) {
                                              return m_capture && m_capture->linkConfig(config, error);
                                          });
    m_link->setSession(m_linkSession.get());
    wireLink();
    korvel::startup::part("link");

    // Then the Deck server and the gallery model; after it the firewall rule and the gallery file server,
    // the Deck preview (its game-lost check runs before the Deck's state
    // push on a change of game), the Deck file share and the three phone
    // sessions (camera, screen, voice), in this order; then the Deck
    // server's wiring, whose feature list names what exists.
    initDeck();
    korvel::startup::part("deck server");
    initGallery();
    korvel::startup::part("gallery");
    initDeckPreview();
    korvel::startup::part("deck preview");
    initDeckFileShare();
    korvel::startup::part("deck file share");
    initPhone();
    korvel::startup::part("phone sessions");
    wireDeck();
    korvel::startup::part("deck wiring");

    startDeckChatTest();
    startDeckAvatarTest();
    updateTray();
}

void AppController::wireCapture()
{
    ExportCapture* const c = m_capture.get();
    connect(c, &ExportCapture::screenshotSaved, this,
            [this](QString const& path) { onCaptureSaved(tr("Screenshot saved"), path, attachedTitle()); });
    connect(c, &ExportCapture::recordingSaved, this, [this](QString const& path) {
        onCaptureSaved(tr("Recording saved"), path, m_recordingGames.take(path));
    });
    connect(c, &ExportCapture::failed, this, [this](QString const& message) {
        m_lastSavedPath = QString();
        showTrayMessage(QStringLiteral("KORVEL"), message);
    });
    connect(c, &ExportCapture::notice, this,
            [this](QString const& message) { showTrayMessage(QStringLiteral("KORVEL"), message); });
    connect(c, &ExportCapture::recordingChanged, this, &AppController::updateTray);
    connect(c, &ExportCapture::replaySaved, this, [this](QString const& path) {
        onCaptureSaved(tr("Replay saved"), path, m_replayGame);
    });
    connect(c, &ExportCapture::markerAdded, this, [this](int seconds) {
        showTrayMessage(tr("Marker added"),
                        tr("at %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')));
    });
    connect(c, &ExportCapture::replayChanged, this, [this] {
        updateTray();
        updateCaptureHotkeys();
    });
    connect(c, &ExportCapture::recordingChanged, this, &AppController::updateCaptureHotkeys);

    // The game a capture comes from, kept for its file: a recording's file is
    // saved when it stops (later still with markers), often after the game
    // was detached or another one attached.
    connect(c, &ExportCapture::recordingChanged, this, [this] {
        QString const path = m_capture->recorder()->recordingPath();
        if (!path.isEmpty() && !m_recordingGames.contains(path))
            m_recordingGames.insert(path, attachedTitle());
    });
    // A file kept elsewhere because its folder went keeps its game.
    connect(c->recorder(), &DasminRecorder::rescued, this, [this](QString const& from, QString const& to) {
        if (m_recordingGames.contains(from))
            m_recordingGames.insert(to, m_recordingGames.take(from));
    });
    // The replay buffer holds the last seconds of the game attached while it
    // runs: it follows a switch to another game and keeps the last one when
    // nothing is attached any more.
    connect(c, &ExportCapture::replayChanged, this, [this] {
        if (m_capture->replayActive())
            m_replayGame = attachedTitle();
    });
    connect(this, &AppController::attachedChanged, c, [this] {
        if (m_capture->replayActive() && attached())
            m_replayGame = attachedTitle();
    });
}

void AppController::wireCrop()
{
    connect(m_crop.get(), &CaptureCrop::requestChanged, m_capture.get(), &ExportCapture::setCropRequest);
    connect(this, &AppController::overlayValueChanged, m_crop.get(), &CaptureCrop::reload);
    connect(m_crop.get(), &CaptureCrop::editingChanged, this, &AppController::onCropEditingChanged);
    connect(this, &AppController::attachedChanged, m_crop.get(), [this] {
        if (!attached())
            m_crop->setEditing(false);
    });
    // A running sound feed follows the game that is attached now.
    connect(this, &AppController::attachedChanged, m_capture.get(), [this] { m_capture->syncGameAudio(); });
}

void AppController::onCropEditingChanged()
{
    // The crop editor and the overlay layout editor are never open together.
    if (m_crop->editing() && m_editingOverlay) {
        m_editingOverlay = false;
        applyOverlayInput();
        emit editingOverlayChanged();
        updateTray();
        refreshOverlay();
    }
    applyOverlayInput();
    refreshOverlay();
    updateTray();
}

void AppController::finishCaptures()
{
    // Told on the GUI thread only: the exit guard may run this on a thread
    // of its own while the GUI thread is held up.
    if (!m_ending.exchange(true) && QThread::currentThread() == thread())
        emit endingChanged();
    if (m_vertical)
        m_vertical->shutdown();
    if (m_capture)
        m_capture->shutdown();
}

AppController::~AppController()
{
    // The Link stops first; the Deck server forgets its sessions and the
    // phone-screen sound route is cut; the phone sessions, the file share
    // and the preview go (each joins here when it exists); the 9:16 capture
    // and the capture-to-file path shut down; the live chat stops.
    if (m_link)
        m_link->stop();
    if (m_deck) {
        m_deck->setRtc(nullptr);
        m_deck->setFileRtc(nullptr);
        m_deck->setCamRtc(nullptr);
        m_deck->setScreenRtc(nullptr);
    }
    m_phoneAudioRoute.exchange(false);
    m_phoneCam.reset();
    m_phoneScreen.reset();
    if (m_deck)
        m_deck->setVoiceRtc(nullptr);
    m_phoneVoice.reset();
    m_fileShare.reset();
    m_preview.reset();

    if (m_vertical)
        m_vertical->shutdown();
    if (m_capture)
        m_capture->shutdown();
    if (m_liveChat)
        m_liveChat->stop();

    // The input monitor goes while the window system it listens to exists.
    if (m_keys) {
        m_users.removeSource(m_keys.get());
        m_keys.reset();
    }

    // The game is not detached: no detach step runs, the watch just goes.
    m_watch.reset();
    m_overlayRefresh.stop();

    // Connections from the components to the controller are cut here
    // (capture, Go Live, 9:16, presets, microphone, live chat, Deck server,
    // Link, keyboard-and-mouse mapper, virtual pad).
    if (m_capture)
        disconnect(m_capture.get(), nullptr, this, nullptr);
    if (m_goLive)
        disconnect(m_goLive.get(), nullptr, this, nullptr);
    if (m_vertical)
        disconnect(m_vertical.get(), nullptr, this, nullptr);
    if (m_presets)
        disconnect(m_presets.get(), nullptr, this, nullptr);
    if (m_mic)
        disconnect(m_mic.get(), nullptr, this, nullptr);
    if (m_liveChat) {
        disconnect(m_liveChat.get(), nullptr, this, nullptr);
        disconnect(this, nullptr, m_liveChat.get(), nullptr);
    }
    if (m_games)
        disconnect(m_games.get(), nullptr, this, nullptr);
    if (m_deck)
        disconnect(m_deck.get(), nullptr, this, nullptr);
    if (m_link)
        disconnect(m_link.get(), nullptr, this, nullptr);
    if (m_linkInput)
        disconnect(m_linkInput.get(), nullptr, this, nullptr);
    if (m_linkPad)
        disconnect(m_linkPad.get(), nullptr, this, nullptr);
    // The window system goes before the mapper: its hooks end here, and a
    // cursor it confined is let go while the window system still exists.
    if (m_linkInput)
        m_linkInput->dropHooks();

    delete m_tray;
    m_tray = nullptr;
    delete m_trayMenu;
    m_trayMenu = nullptr;

    // The remaining components are deleted with the members, in the reverse
    // order of their declaration.
}

// ---------------------------------------------------------------------------
// Facts

QObject* AppController::micMeter() const { return m_micMeter.get(); }
QObject* AppController::mic() const { return m_mic.get(); }
QObject* AppController::gamepad() const { return m_gamepad.get(); }

QObject* AppController::stats() const { return m_stats.get(); }
QObject* AppController::soundRadar() const { return m_soundRadar.get(); }
QObject* AppController::keys() const { return m_keys.get(); }
QObject* AppController::cam() const { return m_cam.get(); }
QObject* AppController::capture() const { return m_capture.get(); }
QObject* AppController::crop() const { return m_crop.get(); }
QObject* AppController::vertical() const { return m_vertical.get(); }
QObject* AppController::outputAudio() const { return m_outputAudio.get(); }
QObject* AppController::phoneSpeaker() const { return m_phoneSpeaker.get(); }

QString AppController::platformName() const { return QString::fromLatin1(korvel::platform::name()); }

bool AppController::framegenAvailable() const { return m_framegen && m_framegen->available(); }

QString AppController::logFolder() const
{
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

bool AppController::testQuiet() const
{
    bool ok = false;
    int const value = qEnvironmentVariable("KORVEL_TEST_QUIET").toInt(&ok, 10);
    return ok && value == 1;
}

QString AppController::testBarSnapDir() const { return qEnvironmentVariable("KORVEL_TEST_BAR_SNAP"); }

// ---------------------------------------------------------------------------
// Settings-backed properties

void AppController::setOverlayEnabled(bool on)
{
    if (!storeSetting(m_overlayEnabled, on, QStringLiteral("overlay/enabled")))
        return;
    qInfo("overlay: cards %s", on ? "shown" : "hidden");
    emit overlayEnabledChanged();
    updateTray();
    refreshOverlay();
}

void AppController::setStatusBarOn(bool on)
{
    if (!storeSetting(m_statusBarOn, on, QStringLiteral("overlay/bar_on")))
        return;
    qInfo("overlay: status bar %s", onOff(on));
    emit statusBarOnChanged();
    pollPointer();
    updateTray();
    if (!on && attached() && m_tray) {
        showTrayMessage(QStringLiteral("KORVEL"),
                        tr("Status bar closed. Bring it back with Ctrl+Shift+O, the tray menu or KORVEL Deck."));
    }
}

void AppController::setBarPinned(bool on)
{
    if (!storeSetting(m_barPinned, on, QStringLiteral("overlay/bar_pinned")))
        return;
    emit barPinnedChanged();
}

void AppController::setClickThrough(bool on)
{
    if (!storeSetting(m_clickThrough, on, QStringLiteral("overlay/click_through")))
        return;
    applyOverlayInput();
    emit clickThroughChanged();
    updateTray();
}

void AppController::setHideWhenUnfocused(bool on)
{
    if (!storeSetting(m_hideWhenUnfocused, on, QStringLiteral("overlay/hide_unfocused")))
        return;
    emit hideWhenUnfocusedChanged();
    refreshOverlay();
}

void AppController::setHideOverlayFromCapture(bool on)
{
    if (!storeSetting(m_hideOverlayFromCapture, on, QStringLiteral("overlay/hide_from_capture")))
        return;
    // The overlay's input and capture state, the status bar window (always
    // excluded) and the crosshair window (excluded while on).
    reapplyOverlayCapture();
    emit hideOverlayFromCaptureChanged();
    updateTray();
}

void AppController::setWindowsCapturable(bool on)
{
    if (!storeSetting(m_windowsCapturable, on, QStringLiteral("ui/capturable")))
        return;
    qInfo("windows capturable: %s (Settings/picker %s)", onOff(on),
          on ? "appear in screenshots and screen sharing" : "hidden from capture");
    applyOwnWindowsCapture();
    emit windowsCapturableChanged();
}

void AppController::setAccent(QString const& accent)
{
    QString const form = accentForm(accent);
    if (form.isEmpty() || form == m_accent)
        return;
    m_accent = form;
    QSettings().setValue(QStringLiteral("ui/accent"), form);
    emit accentChanged();
    restyleTray();
}

void AppController::setPickerGamesOnly(bool on)
{
    if (!storeSetting(m_pickerGamesOnly, on, QStringLiteral("ui/picker_games_only")))
        return;
    qInfo("picker: games only %s", onOff(on));
    emit pickerGamesOnlyChanged();
}

void AppController::setPhoneAutoAttach(bool on)
{
    if (!storeSetting(m_phoneAutoAttach, on, QStringLiteral("phone/auto_attach")))
        return;
    qInfo("phone screen: auto attach %s", onOff(on));
    emit phoneSettingsChanged();
}

void AppController::setPhoneFit(QString const& fit)
{
    if (fit != QLatin1String("blur") && fit != QLatin1String("black") && fit != QLatin1String("tall"))
        return;
    if (!storeSetting(m_phoneFit, fit, QStringLiteral("phone/fit")))
        return;
    qInfo("phone screen: fit %s", qUtf8Printable(fit));
    emit phoneSettingsChanged();
}

void AppController::setPhoneUpscale(QString const& upscale)
{
    if (upscale != QLatin1String("off") && upscale != QLatin1String("sharpen") && upscale != QLatin1String("1.5")
        && upscale != QLatin1String("2"))
        return;
    if (!storeSetting(m_phoneUpscale, upscale, QStringLiteral("phone/upscale")))
        return;
    qInfo("phone screen: upscale %s", qUtf8Printable(upscale));
    emit phoneSettingsChanged();
}

void AppController::setPhoneFramegen(bool on)
{
    if (!storeSetting(m_phoneFramegen, on, QStringLiteral("phone/framegen")))
        return;
    qInfo("phone screen: framegen %s", onOff(on));
    if (m_phoneScreen)
        m_phoneScreen->setFrameGenEnabled(on);
    emit phoneSettingsChanged();
}

void AppController::setOutputShowCursor(bool on)
{
    if (!storeSetting(m_outputShowCursor, on, QStringLiteral("output/cursor")))
        return;
    qInfo("output window: show cursor %s", onOff(on));
    emit outputShowCursorChanged();
}

void AppController::setLinkPlayMode(QString const& mode)
{
    if (mode != QLatin1String("kbm") && mode != QLatin1String("pad") && mode != QLatin1String("direct")
        && mode != QLatin1String("off"))
        return;
    if (!storeSetting(m_linkPlayMode, mode, QStringLiteral("link/play_mode")))
        return;
    qInfo("link play mode: %s", qUtf8Printable(mode));
    applyLinkPlayMode();
    emit linkPlayModeChanged();
}

void AppController::setLinkShowCursor(bool on)
{
    if (!storeSetting(m_linkShowCursor, on, QStringLiteral("link/cursor")))
        return;
    qInfo("link: show cursor to friends %s", onOff(on));
    // The capture path's screen cursor is on only while the Link is active.
    if (m_capture)
        m_capture->setScreenCursor(on && m_link && m_link->active());
    emit linkShowCursorChanged();
}

void AppController::setLinkCaptureSource(QString const& source)
{
    if (source != QLatin1String("window") && source != QLatin1String("screen"))
        return;
    if (!storeSetting(m_linkCaptureSource, source, QStringLiteral("link/capture_source")))
        return;
    qInfo("link capture source: %s (applies on the next Start Link)", qUtf8Printable(source));
    emit linkCaptureSourceChanged();
}

void AppController::setLinkFps(int fps)
{
    int const value = fps < 120 ? 60 : 120;
    if (!storeSetting(m_linkFps, value, QStringLiteral("link/fps")))
        return;
    qInfo("link fps: %d (applies on the next Start Link)", value);
    emit linkFpsChanged();
}

void AppController::setLinkShareCards(bool on)
{
    if (!storeSetting(m_linkShareCards, on, QStringLiteral("link/cards")))
        return;
    qInfo("link: cards to friends %s", on ? "shared" : "private");
    emit linkShareCardsChanged();
}

void AppController::setHotkeysEnabled(bool on)
{
    if (!storeSetting(m_hotkeysEnabled, on, QStringLiteral("hotkeys/on")))
        return;
    emit hotkeysEnabledChanged();
    updateCaptureHotkeys();
}

void AppController::setDiscordEnabled(bool on)
{
    if (!storeSetting(m_discordEnabled, on, QStringLiteral("discord/on")))
        return;
    if (m_discord)
        m_discord->setEnabled(on && !m_discordAppId.isEmpty());
    qInfo("discord presence: %s", !on ? "off" : (m_discordAppId.isEmpty() ? "enabled but no app id" : "enabled"));
    emit discordChanged();
    updateDiscord();
}

void AppController::setDiscordAppId(QString const& appId)
{
    QString const id = appId.trimmed();
    if (!storeSetting(m_discordAppId, id, QStringLiteral("discord/app_id")))
        return;
    // A new client for the new id replaces the old one.
    if (m_discord) {
        m_discord = std::make_unique<DasminDiscord>(id);
        m_discord->setEnabled(m_discordEnabled && !id.isEmpty());
    }
    qInfo("discord presence: app id %s", id.isEmpty() ? "cleared" : "set");
    emit discordChanged();
    updateDiscord();
}

void AppController::setDiscordShowGame(bool on)
{
    if (!storeSetting(m_discordShowGame, on, QStringLiteral("discord/show_game")))
        return;
    emit discordChanged();
    updateDiscord();
}

// ---------------------------------------------------------------------------
// Overlay value store

QVariant AppController::overlayValue(QString const& key, QVariant const& fallback) const
{
    return QSettings().value(overlayKey(key), fallback);
}

void AppController::setOverlayValue(QString const& key, QVariant const& value)
{
    QSettings().setValue(overlayKey(key), value);
    emit overlayValueChanged(key);
}

void AppController::writeOverlayValueOrRemove(QString const& key, QVariant const& value)
{
    QSettings settings;
    if (value.isValid())
        settings.setValue(overlayKey(key), value);
    else
        settings.remove(overlayKey(key));
    emit overlayValueChanged(key);
}

void AppController::resetOverlayLayout()
{
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("overlay"));
        for (QString const& key : settings.childKeys()) {
            if (isLayoutKey(key))
                settings.remove(key);
        }
        settings.endGroup();
    }
    emit overlayLayoutReset();
}

// ---------------------------------------------------------------------------
// Simple requests

void AppController::openConfig() { emit showConfigRequested(); }

void AppController::openPicker() { emit showPickerRequested(); }

void AppController::openConfigPage(int page)
{
    emit showConfigRequested();
    emit configPageRequested(page);
}

void AppController::openConfigPageKey(QString const& key)
{
    emit showConfigRequested();
    emit configPageKeyRequested(key);
}

QPointF AppController::cursorPos() const { return QPointF(QCursor::pos()); }

void AppController::openOutput()
{
    unparkOutput();
    emit showOutputRequested();
}

// ---------------------------------------------------------------------------
// Data-source users

void AppController::use(QObject* target, QObject* who, bool on) { m_users.use(target, who, on); }

void AppController::useChat(QObject* who, bool on) { m_users.useChat(who, on); }

// ---------------------------------------------------------------------------
// Window list, attach and detach

QString AppController::attachedTitle() const { return attached() ? text(m_target.title) : QString(); }
QString AppController::attachedExe() const { return attached() ? text(m_target.exe) : QString(); }
QString AppController::attachedId() const { return attached() ? text(m_target.id) : QString(); }

double AppController::attachedStartMs() const { return attached() ? double(m_target.start_time) : 0.0; }

QString AppController::gameSizeText() const
{
    if (!attached() || !m_windowSystem)
        return {};
    int width = 0;
    int height = 0;
    if (!m_windowSystem->window_client_size(m_target, &width, &height))
        return {};
    return QStringLiteral("%1\u00d7%2").arg(width).arg(height);
}

void AppController::refreshWindows()
{
    std::vector<korvel::CaptureTarget> list;
    if (m_windowSystem)
        list = m_windowSystem->enumerate_windows();
    m_windowList = std::move(list);
    m_windows.clear();
    int games = 0;
    for (korvel::CaptureTarget const& target : m_windowList) {
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), text(target.id));
        entry.insert(QStringLiteral("title"), text(target.title));
        entry.insert(QStringLiteral("exe"), text(target.exe));
        entry.insert(QStringLiteral("pid"), uint(target.pid));
        entry.insert(QStringLiteral("game"), target.game);
        entry.insert(QStringLiteral("hint"), text(target.hint));
        m_windows.append(entry);
        if (target.game)
            ++games;
    }
    qInfo("picker: %d windows, %d look like games", int(m_windowList.size()), games);
    emit windowsChanged();
}

bool AppController::attach(QString const& id)
{
    if (!m_windowSystem || m_windowList.empty())
        return false;
    for (korvel::CaptureTarget const& target : m_windowList) {
        if (text(target.id) == id) {
            korvel::CaptureTarget const copy = target;
            bool const ok = attachTarget(copy);
            if (ok) {
                qInfo("attach: \"%s\" (%s, pid %u)", copy.title.c_str(), copy.exe.c_str(), unsigned(copy.pid));
            } else {
                qWarning("attach: \"%s\" (%s) cannot be watched", copy.title.c_str(), copy.exe.c_str());
            }
            return ok;
        }
    }
    return false;
}

bool AppController::attachByExecutable(QString const& exe)
{
    refreshWindows();
    for (korvel::CaptureTarget const& target : m_windowList) {
        if (text(target.exe).compare(exe, Qt::CaseInsensitive) == 0)
            return attach(text(target.id));
    }
    return false;
}

bool AppController::attachTarget(korvel::CaptureTarget const& target)
{
    if (!m_windowSystem)
        return false;
    korvel::CaptureTarget const copy = target;

    // Leaving the previous game runs its detach steps (its size put back
    // first), so nothing of it stays behind even when the new watch fails.
    if (m_watch) {
        if (m_gameResized)
            restoreGameSize();
        detach();
    }

    quint64 const serial = ++m_watchSerial;
    korvel::WindowWatchCallbacks callbacks;
    callbacks.state_changed = [this, serial](korvel::WindowState const& state) { onWatchState(serial, state); };
    // The watch is never deleted from inside its own callback: the close is
    // handled later from the event loop, and only for this very watch.
    callbacks.closed = [this, serial] {
        QMetaObject::invokeMethod(this, [this, serial] { onGameClosed(serial); }, Qt::QueuedConnection);
    };
    std::unique_ptr<korvel::WindowWatch> watch = m_windowSystem->watch(copy, std::move(callbacks));
    if (!watch)
        return false;

    m_watch = std::move(watch);
    m_target = copy;
    m_rememberedWidth = 0;
    m_rememberedHeight = 0;
    m_gameResized = false;
    m_resizedDuringLink = false;

    // The Output window's sound monitor follows the game's process and the
    // phone's sound is routed again; then the game's preset is applied.
    if (m_outputAudio)
        m_outputAudio->setGame(copy.pid);
    syncPhoneAudioRoute();
    if (m_presets)
        m_presets->onAttached(attachedExe());

    emit attachedChanged();
    emit gameSizeStateChanged();
    updateTray();
    refreshOverlay();
    // Last: the game launcher records the attached game.
    if (m_games)
        m_games->noteAttached(m_target);
    return true;
}

void AppController::detach()
{
    if (!m_watch)
        return;
    if (m_editingOverlay)
        setEditingOverlay(false);
    // The game's preset puts the previous workspace back while the target
    // is still known.
    if (m_presets)
        m_presets->onDetached();
    m_watch.reset();
    m_target = korvel::CaptureTarget();
    m_gameResized = false;
    m_resizedDuringLink = false;
    // The input monitor forgets the game; the Output window's sound stops
    // following it and the phone's sound is routed again.
    if (m_keys) {
        m_keys->setGameFront(false);
        m_keys->resetSession();
    }
    if (m_outputAudio)
        m_outputAudio->setGame(0);
    syncPhoneAudioRoute();
    emit attachedChanged();
    emit gameSizeStateChanged();
    updateTray();
    refreshOverlay();
}

void AppController::onWatchState(quint64 watch, korvel::WindowState const& state)
{
    if (watch != m_watchSerial || !m_watch)
        return;
    updateOverlay(state);
    m_overlayRefresh.start();
}

void AppController::onGameClosed(quint64 watch)
{
    if (watch != m_watchSerial || !m_watch)
        return;
    QString const title = attachedTitle();
    // Going live stops and a 9:16 recording ends here, before the detach;
    // so does a recording of the game, which has no picture any more: its
    // file is finished and saved as a stop would.
    if (m_goLive && m_goLive->live())
        m_goLive->stop();
    if (m_vertical && m_vertical->recording())
        m_vertical->toggleRecording();
    if (m_capture && m_capture->recording())
        m_capture->toggleRecording();
    detach();
    showTrayMessage(tr("Game closed"), tr("%1 was closed. KORVEL is still in the tray.").arg(title));
}

bool AppController::resizeGame(int width, int height)
{
    if (!attached() || !m_windowSystem)
        return false;
    if (!m_gameResized) {
        int w = 0;
        int h = 0;
        if (m_windowSystem->window_client_size(m_target, &w, &h)) {
            m_rememberedWidth = w;
            m_rememberedHeight = h;
        }
    }
    int outWidth = 0;
    int outHeight = 0;
    bool const ok = m_windowSystem->resize_window(m_target, width, height, &outWidth, &outHeight);
    if (ok) {
        m_gameResized = true;
        // The size goes back when the Link stops.
        if (m_link && m_link->active())
            m_resizedDuringLink = true;
        qInfo("game window: resized to %dx%d (was %dx%d)", outWidth, outHeight, m_rememberedWidth,
              m_rememberedHeight);
    } else {
        qWarning("game window: resize to %dx%d refused \u2014 game kept %dx%d (full screen, locked size, or running "
                 "as admin)",
                 width, height, outWidth, outHeight);
        QString const detail = outWidth < 1
            ? tr("Switch the game to windowed or borderless mode first.")
            : tr("The game kept %1\u00d7%2. Switch it to windowed or borderless mode first.")
                  .arg(outWidth)
                  .arg(outHeight);
        showTrayMessage(tr("Couldn't resize the game window"), detail);
    }
    emit gameSizeStateChanged();
    return ok;
}

bool AppController::restoreGameSize()
{
    if (!attached() || !m_windowSystem || !m_gameResized || m_rememberedWidth <= 15 || m_rememberedHeight <= 15)
        return false;
    int outWidth = 0;
    int outHeight = 0;
    bool const ok =
        m_windowSystem->resize_window(m_target, m_rememberedWidth, m_rememberedHeight, &outWidth, &outHeight);
    qInfo("game window: restored to %dx%d%s", outWidth, outHeight, ok ? "" : " (not the original size)");
    m_resizedDuringLink = false;
    m_gameResized = !ok;
    emit gameSizeStateChanged();
    return ok;
}

unsigned AppController::gamePid() const
{
    if (!m_watch)
        return 0;
    korvel::WindowState const state = m_watch->state();
    return state.minimized ? 0 : unsigned(m_target.pid);
}

bool AppController::attachedGame(unsigned* pid, int* width, int* height, std::string* id) const
{
    if (!m_watch)
        return false;
    korvel::WindowState const state = m_watch->state();
    if (pid)
        *pid = unsigned(m_target.pid);
    if (width)
        *width = state.client.w;
    if (height)
        *height = state.client.h;
    if (id)
        *id = m_target.id;
    return state.client.w > 0 && !state.minimized;
}

void AppController::onCaptureSaved(QString const& title, QString const& path, QString const& game)
{
    m_lastSavedPath = path;
    noteSavedInGallery(path, game);
    if (game.isEmpty())
        qInfo("capture: saved \"%s\" (no game)", qUtf8Printable(QFileInfo(path).fileName()));
    else
        qInfo("capture: saved \"%s\" (game \"%s\")", qUtf8Printable(QFileInfo(path).fileName()),
              qUtf8Printable(game));
    showTrayMessage(title, QFileInfo(path).fileName());
}

// ---------------------------------------------------------------------------
// Overlay editing

void AppController::setEditingOverlay(bool on)
{
    if (on && attached()) {
        if (m_editingOverlay)
            return;
        m_editingOverlay = true;
        // The two editors exclude each other.
        if (m_crop)
            m_crop->setEditing(false);
    } else {
        if (!m_editingOverlay)
            return;
        m_editingOverlay = false;
    }
    applyOverlayInput();
    emit editingOverlayChanged();
    updateTray();
    refreshOverlay();
}
