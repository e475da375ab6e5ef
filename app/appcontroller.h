// AppController: the composition root of the program and the one object the
// QML sees (context property "app").
//
// It owns the window system and every component, builds them in a fixed
// order (constructor, then initCapture), wires them, and stops and deletes
// them in a fixed order in its destructor. It keeps the settings-backed
// switches of the program, the overlay value store, the list of attachable
// windows and the attached game, the users of the data sources, and the tray
// icon.
//
// Everything runs on the GUI thread; signals from other threads reach the
// controller queued.
#pragma once

#include "app/componentstatus.h"
#include "app/datasourceusers.h"
#include "app/hotkeys.h"
#include "app/overlaywindows.h"
#include "app/version.h"
#include "deck/decklinkside.h"
#include "deck/deckliveside.h"
#include "live/livesettings.h"
#include "platform/platform.h"

#include <QHash>
#include <QJsonObject>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QWindow>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CamSettings;
class ConnectedAccounts;
class CaptureCrop;
class DeckFirewall;
class DeckServer;
class DeckLiveSide;
class DasminDiscord;
class DasminGoLive;
class DasminLink;
class LinkKeyboardMouse;
class LinkVirtualPad;
class QQuickImageProvider;
class DeckLinkVideo;
class DeckFileRtc;
class DeckFileShare;
class DeckPreview;
class DeckRtc;
class DasminLiveChat;
class DasminMicMeter;
class ExportCapture;
class GameLauncher;
class FrameGen;
class DeckCamera;
class GamePresets;
class GamepadReader;
class GalleryHttp;
class GalleryModel;
class InputMonitor;
class MicCapture;
class OutputAudio;
class VerticalCapture;
class SystemStats;
class SoundRadar;
class StreamSession;
class LinkVoiceOutput;
class QSystemTrayIcon;
class TrayMenu;
struct TrayPhones;
struct TrayState;

namespace korvel {
class BackendRegistry;
}

namespace youtube_emoji {
// YouTube's custom emoji in live chat text (":yt:"): shortcode, without its
// colons, to the address of its picture on YouTube's picture server. One
// table for the process, built on the first call from res/youtube-emoji.json
// (only the shortcodes whose address is known) and only read after that,
// from any thread.
QHash<QString, QString> const& images();
} // namespace youtube_emoji

class AppController : public QObject {
    Q_OBJECT
    // The process is ending: the captures are being finished for its end.
    Q_PROPERTY(bool ending READ ending NOTIFY endingChanged)

    // Settings-backed switches and choices.
    Q_PROPERTY(bool overlayEnabled READ overlayEnabled WRITE setOverlayEnabled NOTIFY overlayEnabledChanged)
    Q_PROPERTY(bool statusBarOn READ statusBarOn WRITE setStatusBarOn NOTIFY statusBarOnChanged)
    Q_PROPERTY(bool barPinned READ barPinned WRITE setBarPinned NOTIFY barPinnedChanged)
    Q_PROPERTY(bool clickThrough READ clickThrough WRITE setClickThrough NOTIFY clickThroughChanged)
    Q_PROPERTY(bool hideWhenUnfocused READ hideWhenUnfocused WRITE setHideWhenUnfocused NOTIFY
                   hideWhenUnfocusedChanged)
    Q_PROPERTY(bool hideOverlayFromCapture READ hideOverlayFromCapture WRITE setHideOverlayFromCapture NOTIFY
                   hideOverlayFromCaptureChanged)
    Q_PROPERTY(bool windowsCapturable READ windowsCapturable WRITE setWindowsCapturable NOTIFY
                   windowsCapturableChanged)
    Q_PROPERTY(QString accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(bool pickerGamesOnly READ pickerGamesOnly WRITE setPickerGamesOnly NOTIFY pickerGamesOnlyChanged)
    Q_PROPERTY(bool phoneAutoAttach READ phoneAutoAttach WRITE setPhoneAutoAttach NOTIFY phoneSettingsChanged)
    Q_PROPERTY(QString phoneFit READ phoneFit WRITE setPhoneFit NOTIFY phoneSettingsChanged)
    Q_PROPERTY(QString phoneUpscale READ phoneUpscale WRITE setPhoneUpscale NOTIFY phoneSettingsChanged)
    Q_PROPERTY(bool phoneFramegen READ phoneFramegen WRITE setPhoneFramegen NOTIFY phoneSettingsChanged)
    Q_PROPERTY(bool outputShowCursor READ outputShowCursor WRITE setOutputShowCursor NOTIFY
                   outputShowCursorChanged)
    Q_PROPERTY(QString linkPlayMode READ linkPlayMode WRITE setLinkPlayMode NOTIFY linkPlayModeChanged)
    Q_PROPERTY(bool linkShowCursor READ linkShowCursor WRITE setLinkShowCursor NOTIFY linkShowCursorChanged)
    Q_PROPERTY(QString linkCaptureSource READ linkCaptureSource WRITE setLinkCaptureSource NOTIFY
                   linkCaptureSourceChanged)
    Q_PROPERTY(int linkFps READ linkFps WRITE setLinkFps NOTIFY linkFpsChanged)
    Q_PROPERTY(bool linkShareCards READ linkShareCards WRITE setLinkShareCards NOTIFY linkShareCardsChanged)
    Q_PROPERTY(bool hotkeysEnabled READ hotkeysEnabled WRITE setHotkeysEnabled NOTIFY hotkeysEnabledChanged)
    Q_PROPERTY(bool discordEnabled READ discordEnabled WRITE setDiscordEnabled NOTIFY discordChanged)
    Q_PROPERTY(bool discordShowGame READ discordShowGame WRITE setDiscordShowGame NOTIFY discordChanged)
    Q_PROPERTY(QString discordAppId READ discordAppId WRITE setDiscordAppId NOTIFY discordChanged)

    // Components handed to the QML.
    Q_PROPERTY(QObject* liveChat READ liveChat CONSTANT)
    Q_PROPERTY(QObject* goLive READ goLive CONSTANT)
    Q_PROPERTY(QObject* micMeter READ micMeter CONSTANT)
    Q_PROPERTY(QObject* mic READ mic CONSTANT)
    Q_PROPERTY(QObject* gamepad READ gamepad CONSTANT)
    Q_PROPERTY(QObject* stats READ stats CONSTANT)
    Q_PROPERTY(QObject* soundRadar READ soundRadar CONSTANT)
    Q_PROPERTY(QObject* keys READ keys CONSTANT)
    Q_PROPERTY(QObject* cam READ cam CONSTANT)
    Q_PROPERTY(QObject* capture READ capture CONSTANT)
    Q_PROPERTY(QObject* crop READ crop CONSTANT)
    Q_PROPERTY(QObject* vertical READ vertical CONSTANT)
    Q_PROPERTY(QObject* gallery READ gallery CONSTANT)
    Q_PROPERTY(QObject* outputAudio READ outputAudio CONSTANT)
    Q_PROPERTY(QObject* phoneSpeaker READ phoneSpeaker CONSTANT)
    Q_PROPERTY(QObject* phoneCam READ phoneCam CONSTANT)
    Q_PROPERTY(QObject* phoneScreen READ phoneScreen CONSTANT)
    Q_PROPERTY(QObject* phoneVoice READ phoneVoice CONSTANT)
    Q_PROPERTY(QObject* games READ games CONSTANT)
    Q_PROPERTY(QObject* presets READ presets CONSTANT)
    Q_PROPERTY(QObject* accounts READ accounts CONSTANT)
    // Where the Link host key comes from ("env", ".secret", "Credential
    // Manager (KORVEL)", … "beta (built in)"); empty when this PC has none.
    Q_PROPERTY(QString linkKeySource READ linkKeySource NOTIFY linkKeyChanged)
    Q_PROPERTY(QObject* deck READ deck CONSTANT)
    // The Windows Firewall rule for phones at home.
    Q_PROPERTY(QObject* deckFirewall READ deckFirewall CONSTANT)
    // The friends Link's host object; null before initCapture.
    Q_PROPERTY(QObject* link READ link CONSTANT)
    // Friends' input on this PC: the keyboard-and-mouse mapper and the
    // virtual controller; null before initCapture.
    Q_PROPERTY(QObject* linkInput READ linkInput CONSTANT)
    Q_PROPERTY(QObject* linkPad READ linkPad CONSTANT)

    // Facts.
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString platformName READ platformName CONSTANT)
    Q_PROPERTY(bool framegenAvailable READ framegenAvailable CONSTANT)
    Q_PROPERTY(QString logFolder READ logFolder CONSTANT)
    Q_PROPERTY(bool testQuiet READ testQuiet CONSTANT)
    Q_PROPERTY(QString testBarSnapDir READ testBarSnapDir CONSTANT)

    // Window list and the attached game.
    Q_PROPERTY(QVariantList windows READ windows NOTIFY windowsChanged)
    Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)
    Q_PROPERTY(QString attachedTitle READ attachedTitle NOTIFY attachedChanged)
    Q_PROPERTY(QString attachedExe READ attachedExe NOTIFY attachedChanged)
    Q_PROPERTY(QString attachedId READ attachedId NOTIFY attachedChanged)
    Q_PROPERTY(double attachedStartMs READ attachedStartMs NOTIFY attachedChanged)
    Q_PROPERTY(QString gameSizeText READ gameSizeText NOTIFY gameSizeStateChanged)
    Q_PROPERTY(bool gameResized READ gameResized NOTIFY gameSizeStateChanged)

    // Overlay state maintained by the overlay window management.
    Q_PROPERTY(bool pointerNearBar READ pointerNearBar NOTIFY pointerNearBarChanged)
    Q_PROPERTY(bool gameForeground READ gameForeground NOTIFY gameForegroundChanged)
    Q_PROPERTY(bool editingOverlay READ editingOverlay WRITE setEditingOverlay NOTIFY editingOverlayChanged)

public:
    // Takes ownership of the window system (null is allowed: then nothing can
    // be listed or attached) and builds the first components.
    explicit AppController(std::unique_ptr<korvel::WindowSystem> windowSystem, QObject* parent = nullptr);
    // Stops the components that run threads or sessions, then deletes every
    // component (the game is not detached).
    ~AppController() override;
    // The process is about to end: the running recordings (the 9:16 one,
    // then the main one) and Instant Replay are finished so that every file
    // is whole, before anything else goes. Run when the event loop has
    // returned, and instead of the teardown when a library ends the process
    // (a lost display); the destructor's shutdown then finds them stopped.
    void finishCaptures();

    // Builds and wires the components that need the backend registry; called
    // once, after the constructor and before the QML engine exists. The
    // registry must outlive the controller.
    void initCapture(korvel::BackendRegistry const* registry);

    // --- settings-backed properties
    bool ending() const { return m_ending.load(); }
    bool overlayEnabled() const { return m_overlayEnabled; }
    bool statusBarOn() const { return m_statusBarOn; }
    bool barPinned() const { return m_barPinned; }
    bool clickThrough() const { return m_clickThrough; }
    bool hideWhenUnfocused() const { return m_hideWhenUnfocused; }
    bool hideOverlayFromCapture() const { return m_hideOverlayFromCapture; }
    bool windowsCapturable() const { return m_windowsCapturable; }
    QString accent() const { return m_accent; }
    bool pickerGamesOnly() const { return m_pickerGamesOnly; }
    bool phoneAutoAttach() const { return m_phoneAutoAttach; }
    QString phoneFit() const { return m_phoneFit; }
    QString phoneUpscale() const { return m_phoneUpscale; }
    bool phoneFramegen() const { return m_phoneFramegen; }
    bool outputShowCursor() const { return m_outputShowCursor; }
    QString linkPlayMode() const { return m_linkPlayMode; }
    bool linkShowCursor() const { return m_linkShowCursor; }
    QString linkCaptureSource() const { return m_linkCaptureSource; }
    int linkFps() const { return m_linkFps; }
    bool linkShareCards() const { return m_linkShareCards; }
    bool hotkeysEnabled() const { return m_hotkeysEnabled; }
    bool discordEnabled() const { return m_discordEnabled; }
    bool discordShowGame() const { return m_discordShowGame; }
    QString discordAppId() const { return m_discordAppId; }

    void setOverlayEnabled(bool on);
    void setStatusBarOn(bool on);
    void setBarPinned(bool on);
    void setClickThrough(bool on);
    void setHideWhenUnfocused(bool on);
    void setHideOverlayFromCapture(bool on);
    void setWindowsCapturable(bool on);
    void setAccent(QString const& accent);
    void setPickerGamesOnly(bool on);
    void setPhoneAutoAttach(bool on);
    void setPhoneFit(QString const& fit);
    void setPhoneUpscale(QString const& upscale);
    void setPhoneFramegen(bool on);
    void setOutputShowCursor(bool on);
    void setLinkPlayMode(QString const& mode);
    void setLinkShowCursor(bool on);
    void setLinkCaptureSource(QString const& source);
    void setLinkFps(int fps);
    void setLinkShareCards(bool on);
    void setHotkeysEnabled(bool on);
    void setDiscordEnabled(bool on);
    void setDiscordAppId(QString const& appId);
    void setDiscordShowGame(bool on);

    // --- components and facts
    QObject* liveChat() const;
    QObject* goLive() const;
    QObject* micMeter() const;
    QObject* mic() const;
    QObject* gamepad() const;
    QObject* stats() const;
    QObject* soundRadar() const;
    QObject* keys() const;
    QObject* cam() const;
    QObject* capture() const;
    QObject* crop() const;
    QObject* vertical() const;
    QObject* gallery() const;
    QObject* outputAudio() const;
    QObject* phoneSpeaker() const;
    // The phone's camera, screen and microphone sessions; null before
    // initCapture.
    QObject* phoneCam() const;
    QObject* phoneScreen() const;
    QObject* phoneVoice() const;
    QObject* games() const;
    QObject* presets() const;
    QObject* accounts() const;
    QString linkKeySource() const;
    QObject* deck() const;
    QObject* deckFirewall() const;
    QObject* link() const;
    QObject* linkInput() const;
    QObject* linkPad() const;
    // The capture-to-file path (which owns the main recorder) and the
    // capture crop; null before initCapture.
    ExportCapture* exportCapture() const { return m_capture.get(); }
    CaptureCrop* captureCrop() const { return m_crop.get(); }
    GamepadReader* gamepadReader() const { return m_gamepad.get(); }
    InputMonitor* inputMonitor() const { return m_keys.get(); }
    // The game library and launcher.
    GameLauncher* gameLauncher() const { return m_games.get(); }
    // The live chat reader (made first, never null).
    DasminLiveChat* liveChatReader() const { return m_liveChat.get(); }
    // The connected accounts; null before initCapture.
    ConnectedAccounts* connectedAccounts() const { return m_accounts.get(); }
    // The per-game presets; null before initCapture.
    GamePresets* gamePresets() const { return m_presets.get(); }
    // The catalogue of captured files; null before initCapture.
    GalleryModel* galleryModel() const { return m_gallery.get(); }
    // The phone remote's server; null before initCapture.
    DeckServer* deckServer() const { return m_deck.get(); }
    // The friends Link and its local session bridge; null before initCapture.
    DasminLink* friendsLink() const { return m_link.get(); }
    // A new provider of the friends' camera pictures for the QML engine
    // ("linkcam"), which then owns it; null without the Link.
    QQuickImageProvider* linkCamProvider() const;
    StreamSession* linkSession() const { return m_linkSession.get(); }
    LinkKeyboardMouse* linkKeyboardMouse() const { return m_linkInput.get(); }
    LinkVirtualPad* linkVirtualPad() const { return m_linkPad.get(); }
    // The Deck's command bridge: checks one phone command and carries it
    // out; empty on success, else the code the phone is answered with.
    // `reply` (may be null) receives the fields of a successful answer.
    QString deckCommand(QString const& action, QJsonObject const& args, QJsonObject* reply);
    // The Deck state document: what every paired phone shows of this PC.
    QJsonObject deckState() const;
    // The Link and Go Live as the Deck sees them (null: the component is
    // missing). Go Live's side is made with Go Live; the Link's is given
    // once the Link exists. Neither is owned through these setters.
    void setDeckLinkSide(DeckLinkSide* side) { m_deckLink = side; }
    void setDeckLiveSide(DeckLiveSide* side) { m_deckLive = side; }
    DeckLiveSide* deckLiveSide() const { return m_deckLive; }
    static QString version() { return QString::fromLatin1(korvel::kVersion); }
    QString platformName() const;
    bool framegenAvailable() const;
    QString logFolder() const;
    bool testQuiet() const;
    QString testBarSnapDir() const;

    // --- window list and the attached game
    QVariantList windows() const { return m_windows; }
    bool attached() const { return bool(m_watch); }
    QString attachedTitle() const;
    QString attachedExe() const;
    QString attachedId() const;
    double attachedStartMs() const;
    QString gameSizeText() const;
    bool gameResized() const { return m_gameResized; }
    // The attached target (kind 0, empty texts, zeros while detached).
    korvel::CaptureTarget const& attachedTarget() const { return m_target; }

    // The common attach step: watches a copy of `target`. When a game is
    // attached already, its size is put back if it was resized and it is
    // detached first, so a failed attach leaves a clean detached state.
    bool attachTarget(korvel::CaptureTarget const& target);

    // Callback computations handed to components.
    // The attached process while its window is not minimised, else 0.
    unsigned gamePid() const;
    // The attached process, its client size and window id; true only while
    // attached with a client width above 0 and not minimised. The outputs
    // are left alone when nothing is attached.
    bool attachedGame(unsigned* pid, int* width, int* height, std::string* id) const;
    // The attached target, null while detached.
    korvel::CaptureTarget const* currentTarget() const { return attached() ? &m_target : nullptr; }

    // --- overlay state
    bool pointerNearBar() const { return m_pointerNearBar; }
    bool gameForeground() const { return m_gameForeground; }
    bool editingOverlay() const { return m_editingOverlay; }
    void setEditingOverlay(bool on);

    // --- tray. Before setupTray every call below does nothing
    // (saveTrayMenuImage returns false).
    void setupTray(QIcon const& icon);
    void updateTray();
    void showTrayMessage(QString const& title, QString const& text);
    void showTrayMenu(QPoint const& pos);
    bool saveTrayMenuImage(QString const& path);
    void updateTrayPhones();
    void restyleTray();

    // --- global hotkeys
    void updateCaptureHotkeys();
    void setLinkHotkeys(bool on);
    Q_INVOKABLE void linkGiveToRequester();

    // --- diagnostics, log folder and window snapshot
    // The user's own Link host key, kept in the credential store: empty on
    // success, else what to tell the user.
    Q_INVOKABLE QString saveLinkKey(QString const& key);
    Q_INVOKABLE bool removeLinkKey();
    Q_INVOKABLE QString diagnostics() const;
    Q_INVOKABLE void copyDiagnostics();
    Q_INVOKABLE void openLogFolder();
    Q_INVOKABLE void snapshotWindow(QObject* window);

    // --- overlay windows, registered by the QML when they are complete
    Q_INVOKABLE void registerOverlay(QObject* window);
    Q_INVOKABLE void registerStatusBar(QObject* window);
    Q_INVOKABLE void registerCrosshair(QObject* window);
    Q_INVOKABLE void registerReactions(QObject* window);
    Q_INVOKABLE void registerCardWindow(QObject* window);
    Q_INVOKABLE void registerCropFrame(QObject* window);
    Q_INVOKABLE void registerOwnerOnly(QObject* window);
    Q_INVOKABLE void registerOutput(QObject* window);
    Q_INVOKABLE void registerExport(QObject* window);
    Q_INVOKABLE void registerVertical(QObject* window);
    Q_INVOKABLE void registerPhoneCamera(QObject* window);
    Q_INVOKABLE void registerPhoneScreen(QObject* window);
    // The phone windows attached as the game (shown first when hidden).
    Q_INVOKABLE bool attachPhoneCamera();
    Q_INVOKABLE bool attachPhoneScreen();
    // Brings the phone screen window back and, while the phone shares and
    // nothing is attached, attaches it again shortly after.
    Q_INVOKABLE void showPhoneScreen();
    Q_INVOKABLE void hideWindowFromCapture(QObject* window);
    Q_INVOKABLE void setInputRect(QString const& id, double x, double y, double width, double height);
    Q_INVOKABLE void setStatusBarRegion(QVariantList const& rects);
    Q_INVOKABLE void setStatusBarBand(double top, double bottom);

    // --- QML requests
    Q_INVOKABLE void openConfigPage(int page);
    Q_INVOKABLE void openConfigPageKey(QString const& key);
    Q_INVOKABLE bool resizeGame(int width, int height);
    Q_INVOKABLE bool restoreGameSize();
    Q_INVOKABLE void use(QObject* target, QObject* who, bool on);
    Q_INVOKABLE void useChat(QObject* who, bool on);
    Q_INVOKABLE QVariant overlayValue(QString const& key, QVariant const& fallback) const;
    Q_INVOKABLE void setOverlayValue(QString const& key, QVariant const& value);
    Q_INVOKABLE void resetOverlayLayout();
    Q_INVOKABLE void refreshWindows();
    Q_INVOKABLE bool attach(QString const& id);
    Q_INVOKABLE bool attachByExecutable(QString const& exe);
    Q_INVOKABLE void detach();
    Q_INVOKABLE QPointF cursorPos() const;
    Q_INVOKABLE void openConfig();
    Q_INVOKABLE void openPicker();
    Q_INVOKABLE void openOutput();

    // The write-or-remove form of the overlay store that components keeping
    // values in the overlay group receive: an invalid value removes the key;
    // overlayValueChanged(key) is emitted either way.
    void writeOverlayValueOrRemove(QString const& key, QVariant const& value);

signals:
    void endingChanged();
    void linkKeyChanged();
    void windowsChanged();
    void attachedChanged();
    void overlayEnabledChanged();
    void hideOverlayFromCaptureChanged();
    void windowsCapturableChanged();
    void editingOverlayChanged();
    void clickThroughChanged();
    void pointerNearBarChanged();
    void barPinnedChanged();
    void statusBarOnChanged();
    void phoneSettingsChanged();
    void gameForegroundChanged();
    void linkPlayModeChanged();
    void linkShowCursorChanged();
    void outputShowCursorChanged();
    void linkCaptureSourceChanged();
    void linkFpsChanged();
    void pickerGamesOnlyChanged();
    void gameSizeStateChanged();
    void accentChanged();
    void hideWhenUnfocusedChanged();
    void overlayLayoutReset();
    void overlayValueChanged(QString key);
    void showConfigRequested();
    void configPageRequested(int page);
    void configPageKeyRequested(QString key);
    void hotkeysEnabledChanged();
    void linkShareCardsChanged();
    void discordChanged();
    void showPickerRequested();
    void showOutputRequested();
    void showPhoneCameraRequested();
    void showPhoneScreenRequested();

private:
    void onWatchState(quint64 watch, korvel::WindowState const& state);
    // The watched window `watch` went away; acts only when it is still the
    // attached one.
    void onGameClosed(quint64 watch);
    // Shared by the saved-file reactions of the capture components: remembers
    // the file for the balloon's reveal, notes it in the gallery with the
    // game it was recorded from, and shows the file name.
    void onCaptureSaved(QString const& title, QString const& path, QString const& game);
    void loadConstructorSettings();
    // The live chat with the controller's settings object, run by the chat
    // users; and the test hook that adds three messages to it.
    void initChat();
    void startDeckChatTest();
    void startDeckAvatarTest();
    // The Discord client for the app id and its rebuild triggers; the
    // activity handed to it from the attached game, recording, Go Live and
    // the Link.
    void initDiscord();
    void wireDiscord();
    void updateDiscord();
    void loadAccent(QVariant const& stored);
    // The reactions to the capture-to-file path and to the capture crop.
    void wireCapture();
    void wireCrop();
    // The two output sound monitors: the Output window's and the phone
    // speaker; the phone screen's sound goes to them while it is attached.
    void wireOutputAudio();
    void wireVertical();
    void syncPhoneAudioRoute();
    void onCropEditingChanged();
    // The game launcher's messages as tray balloons.
    void wireGames();
    // The connected accounts (with the attached title as the game-title
    // provider) and their messages as tray balloons.
    void initLive();
    void wireLive();
    void initAccounts();
    void wireAccounts();
    // The game presets: made with the overlay store's callbacks and the
    // capture-to-file object, then given their placement and launch hooks
    // and their reactions (tray messages, preset pictures).
    void initPresets();
    void wirePresets();
    // A preset's overlay write: the six mirrored switches through their
    // setters, every other key written or (invalid value) removed.
    void writePresetValue(QString const& key, QVariant const& value);
    // The attached game window's outer place ("x", "y", "w", "h",
    // "maximized"); empty when none is attached or it cannot be read.
    QVariantMap attachedPlacement() const;
    // The presets' launch hook: "attached_now", the launcher's answer for a
    // recent game, "attached" or "not_found".
    QString launchPresetGame(QString const& exe);
    // The capture path writes a preset picture at `path` after `delayMs`;
    // with `exe` only while that game is still attached.
    void grabPresetThumbnail(QString const& path, int delayMs, QString const& exe);
    // The gallery: its folders (the output folder, then unless
    // KORVEL_TEST_GALLERY_ONLY is "1" the fallback folder and the "KORVEL"
    // folders under pictures and videos), its creation and wiring with its
    // file server, and the announcement of a saved file while it exists.
    QList<QString> galleryFolders() const;
    void initGallery();
    void wireGallery();
    void noteSavedInGallery(QString const& path, QString const& game);
    // The Deck server: made before the gallery; then given the gallery, its
    // running handler (the gallery's file server runs beside it) and the
    // feature list it announces.
    void initDeck();
    void wireDeck();
    void initDeckPreview();
    void initDeckFileShare();
    // The phone camera, phone screen and phone voice sessions with their
    // send hooks and their places in the Deck server.
    void initPhone();
    // Attaches one of the phone windows as the game (the camera or the
    // screen, after the table of the two targets).
    bool attachPhoneWindow(QWindow* window, bool screen);
    void onPhoneCameraFirstFrame();
    void onPhoneScreenFirstFrame();
    // The phone screen's sound to the sound radar and the two monitors
    // while the phone screen is the game; any thread.
    void forwardPhoneScreenAudio(short const* samples, int frames);
    void applyDeckRunning();
    // The friends Link: its toasts as tray messages, its chat into the live
    // chat, and the reactions to its state (onLinkChanged).
    void wireLink();
    void onLinkChanged();
    // The mapper's and the virtual pad's hooks to the window system: the
    // owner's idle time, the cursor clip, bringing the game to the front.
    void wireLinkInput();
    // The play mode onto the mapper and the virtual pad.
    void applyLinkPlayMode();
    QStringList deckFeatures() const;
    // The state pushes: each change a phone shows asks the server for one.
    void wireDeckState();
    // Parts of the command bridge: the window of the list with this id
    // (the list refreshed once when it is missing), "link.config", the
    // other "link." actions and "game.icon".
    korvel::CaptureTarget const* deckWindow(QString const& id);
    QString deckLinkConfig(QJsonObject const& args);
    QString deckLinkAction(QString const& action, QJsonObject const& args, QJsonObject* reply);
    QString deckIcon(QJsonObject const& args, QJsonObject* reply);

    // Overlay window management.
    void updateOverlay(korvel::WindowState const& state);
    void refreshOverlay();
    void stackOverlayWindows(bool topmost);
    // Takes `window` into a satellite slot of the overlay: prepared (kept
    // out of capture when `exclude`) and stacked again whenever it shows.
    void registerSatellite(QPointer<QQuickWindow>& slot, QMetaObject::Connection& visibleWatch, QObject* window,
                           bool exclude);
    void applyOverlayInput();
    void pollPointer();
    // The overlay's input and capture state and the status bar and crosshair
    // prepared again after overlay/hide_from_capture changed.
    void reapplyOverlayCapture();
    // Editing, the crop editor or the game in front keep the overlay windows
    // in the topmost band.
    bool overlayKeepOnTop(bool foreground) const;
    // The settings window, picker and viewer stay out of capture unless
    // ui/capturable or KORVEL_OVERLAY_CAPTURABLE allows it, and always while
    // a pairing code of the Deck is open.
    bool ownWindowsHiddenFromCapture() const;
    // Puts every window of hideWindowFromCapture in or out of capture by
    // ownWindowsHiddenFromCapture.
    void applyOwnWindowsCapture();
    void unparkOutput();

    // Tray and hotkey actions.
    TrayState trayState() const;
    TrayPhones trayPhones() const;
    void toggleGoLive();
    void runHotkey(int id);

    // The components' state as the tray, hotkeys, overlay and diagnostics
    // read it (absent components read as absent).
    CaptureStatus captureStatus() const;
    VerticalStatus verticalStatus() const;
    GoLiveStatus goLiveStatus() const;
    LinkStatus linkStatus() const;
    bool cropEditing() const;

    // Members are deleted in the reverse order of their declaration, after
    // the destructor's own steps. Components join at their place in this
    // list (live chat before the microphone meter; statistics and sound
    // radar between the gamepad reader and the webcam-card settings; the
    // capture objects, the Link objects, Go Live, the accounts, the 9:16
    // capture, the output sound monitors, Discord and the presets between
    // them and the window system; the launcher, firewall and gallery server
    // between it and the gallery; the frame generator and Deck server after
    // the gallery).
    // The settings object the live chat gets: made first, deleted last.
    Settings m_settings;
    std::unique_ptr<DasminLiveChat> m_liveChat;
    std::unique_ptr<DasminMicMeter> m_micMeter;
    std::unique_ptr<MicCapture> m_mic;
    std::unique_ptr<GamepadReader> m_gamepad;
    std::unique_ptr<SystemStats> m_stats;
    std::unique_ptr<SoundRadar> m_soundRadar;
    std::unique_ptr<InputMonitor> m_keys;
    std::unique_ptr<CamSettings> m_cam;
    std::unique_ptr<ExportCapture> m_capture;
    std::unique_ptr<CaptureCrop> m_crop;
    std::unique_ptr<StreamSession> m_linkSession;
    std::unique_ptr<DasminLink> m_link;
    // Made after the session bridge, deleted before the Link.
    std::unique_ptr<LinkVoiceOutput> m_linkVoice;
    // Friends' input on this PC; deleted before the voice output.
    std::unique_ptr<LinkKeyboardMouse> m_linkInput;
    std::unique_ptr<LinkVirtualPad> m_linkPad;
    std::unique_ptr<DasminGoLive> m_goLive;
    // Deleted after the 9:16 capture, before Go Live's place.
    std::unique_ptr<ConnectedAccounts> m_accounts;
    std::unique_ptr<VerticalCapture> m_vertical;
    std::unique_ptr<OutputAudio> m_outputAudio;
    std::unique_ptr<OutputAudio> m_phoneSpeaker;
    // The phone's game sound goes to the sound radar and both monitors; read
    // without a lock where the phone screen session delivers its sound.
    std::atomic<bool> m_phoneAudioRoute{false};
    // Set once finishCaptures() has begun: the process is ending, and the
    // display may already be gone (a session end).
    std::atomic<bool> m_ending{false};
    std::unique_ptr<DasminDiscord> m_discord;
    // Seconds since the epoch from the first presence rebuild while
    // attached; 0 while detached.
    qint64 m_presenceStart = 0;
    std::unique_ptr<GamePresets> m_presets;
    std::unique_ptr<korvel::WindowSystem> m_windowSystem;
    std::unique_ptr<GameLauncher> m_games;
    std::unique_ptr<DeckFirewall> m_deckFirewall;
    // The file server for phones; the catalogue holds it guarded.
    std::unique_ptr<GalleryHttp> m_galleryHttp;
    std::unique_ptr<GalleryModel> m_gallery;
    std::unique_ptr<FrameGen> m_framegen;
    // Go Live as the Deck sees it, over m_goLive and m_accounts; the Link
    // likewise over m_link.
    std::unique_ptr<DeckLiveSide> m_deckLiveAdapter;
    std::unique_ptr<DeckLinkSide> m_deckLinkAdapter;
    DeckLinkSide* m_deckLink = nullptr;
    DeckLiveSide* m_deckLive = nullptr;
    std::unique_ptr<DeckServer> m_deck;
    // The phone sessions take the controller as parent; the destructor
    // deletes them before the other components.
    std::unique_ptr<DeckCamera> m_phoneCam;
    std::unique_ptr<DeckCamera> m_phoneScreen;
    std::unique_ptr<DeckCamera> m_phoneVoice;
    // The Link's video as the Deck preview sees it; outlives the preview.
    std::unique_ptr<DeckLinkVideo> m_previewLink;
    // The Deck preview, held through its Deck interface; m_previewObject
    // is the same object for the controller's own calls.
    std::unique_ptr<DeckRtc> m_preview;
    QPointer<DeckPreview> m_previewObject;
    // The two phone windows, registered by the QML.
    QPointer<QWindow> m_phoneCameraWindow;
    QPointer<QWindow> m_phoneScreenWindow;
    // The Deck file share, likewise held through its Deck interface.
    std::unique_ptr<DeckFileRtc> m_fileShare;
    QPointer<DeckFileShare> m_fileShareObject;

    korvel::BackendRegistry const* m_registry = nullptr;
    DataSourceUsers m_users;

    // Settings-backed values (pre-load values until loaded).
    bool m_overlayEnabled = true;
    bool m_statusBarOn = true;
    bool m_barPinned = false;
    bool m_clickThrough = false;
    bool m_hideWhenUnfocused = false;
    bool m_hideOverlayFromCapture = false;
    bool m_windowsCapturable = false;
    QString m_accent = QStringLiteral("#e954b5");
    bool m_pickerGamesOnly = true;
    bool m_phoneAutoAttach = true;
    QString m_phoneFit = QStringLiteral("blur");
    QString m_phoneUpscale = QStringLiteral("sharpen");
    bool m_phoneFramegen = false;
    bool m_outputShowCursor = true;
    QString m_linkPlayMode = QStringLiteral("kbm");
    bool m_linkShowCursor = true;
    QString m_linkCaptureSource = QStringLiteral("window");
    int m_linkFps = 60;
    bool m_linkShareCards = true;
    bool m_hotkeysEnabled = true;
    bool m_discordEnabled = true;
    bool m_discordShowGame = true;
    QString m_discordAppId;

    // Window list and the attached game.
    std::vector<korvel::CaptureTarget> m_windowList;
    QVariantList m_windows;
    std::unique_ptr<korvel::WindowWatch> m_watch;
    quint64 m_watchSerial = 0; // identifies the current watch for its callbacks
    korvel::CaptureTarget m_target;
    int m_rememberedWidth = 0;
    int m_rememberedHeight = 0;
    bool m_gameResized = false;
    bool m_resizedDuringLink = false;

    // Overlay state.
    bool m_pointerNearBar = false;
    bool m_gameForeground = false;
    bool m_editingOverlay = false;
    // Windows that asked to be kept out of screen capture.
    QList<QPointer<QWindow>> m_hiddenFromCapture;
    // Whether the own windows were last put out of capture for an open
    // pairing code.
    bool m_ownWindowsPairingHidden = false;
    // Single shot, 150 ms after the last window-state report.
    QTimer m_overlayRefresh;
    // Repeating, 60 ms, while the overlay is shown.
    QTimer m_pointerPoll;
    OverlayWindowSet m_overlayWindows;
    // Declared after the window system, so the keys are released while it
    // still exists.
    GlobalHotkeys m_hotkeys;

    // The last saved capture, revealed when its balloon is clicked.
    QString m_lastSavedPath;
    // The game a recording or Instant Replay was taken from (its file is
    // often saved after the game is gone): by the file of each recording
    // until it is saved (empty: none attached when it started), and the game
    // the replay buffer records.
    QHash<QString, QString> m_recordingGames;
    QString m_replayGame;

    // Tray: the icon has the controller as parent, the menu none; both are
    // deleted by the destructor.
    QSystemTrayIcon* m_tray = nullptr;
    TrayMenu* m_trayMenu = nullptr;
};
