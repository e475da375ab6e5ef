// The tray's pop-up menu: a dark, rounded Qt Widgets menu drawn in the
// user's accent colour, with a header (logo, attached game, version, status
// line), four sections and the entries of the game, capture, phone and
// overlay actions.
//
// The menu only shows state; AppController connects the entries to its
// actions and hands the current state in (apply, setPhones), so the whole
// menu can be brought up to date from one value at any time.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

class QAction;
class QIcon;
class QLabel;
class QMenu;
class QWidget;
class QWidgetAction;

// What the menu shows; filled by the controller from its components.
struct TrayState {
    bool attached = false;
    QString title;              // the attached window's title
    bool capture = false;       // the capture-to-file path exists
    bool recording = false;     // ... and records
    bool replayActive = false;  // ... and its Instant Replay buffer runs
    int replaySeconds = 0;
    bool vertical = false;      // the 9:16 capture exists
    bool verticalRecording = false;
    bool live = false;          // Go Live exists and streams
    QString liveSummary;
    bool overlayEnabled = false;
    bool statusBarOn = false;
    bool hideOverlayFromCapture = false;
    bool editingOverlay = false;
    bool clickThrough = false;
};

// The Phone section's source: the Deck server's switch and device list (maps
// with "name", "kind", "connected" and "via").
struct TrayPhones {
    bool deck = false; // the Deck server exists
    bool enabled = false;
    QVariantList devices;
};

class TrayMenu {
public:
    // Builds the menu and its entries (no connections).
    TrayMenu();
    // Deletes the menu with its submenu, header, sections and entries.
    ~TrayMenu();
    TrayMenu(TrayMenu const&) = delete;
    TrayMenu& operator=(TrayMenu const&) = delete;

    QMenu* menu() const { return m_menu; }
    QMenu* overlayOptions() const { return m_options; }

    // Brings every text, enabled state, check and the header in line with
    // `state`. The checkable entries' signals are blocked while their checks
    // are set. Returns the tooltip of the tray icon.
    QString apply(TrayState const& state);

    // Rebuilds the Phone section: removes the previous phone entries and adds
    // one per connected device, or "No phone connected"; hides the section
    // without a Deck server or while it is switched off.
    void setPhones(TrayPhones const& phones);
    QList<QAction*> phoneEntries() const { return m_phoneEntries; }
    // Called when a phone entry is chosen.
    std::function<void()> onPhoneChosen;

    // Applies the accent: the style sheet of the menu and submenu (with the
    // check-mark picture at `checkPath`) and the section label colour.
    void restyle(QColor const& accent, QString const& checkPath);

    // The menu's entries, for the controller's connections.
    QWidgetAction* header = nullptr;
    QAction* attach = nullptr;
    QAction* detach = nullptr;
    QAction* record = nullptr;
    QAction* screenshot = nullptr;
    QAction* vertical = nullptr;
    QAction* replay = nullptr;
    QAction* marker = nullptr;
    QAction* output = nullptr;
    QAction* link = nullptr;
    QAction* goLive = nullptr;
    QAction* folder = nullptr;
    QAction* showCards = nullptr;
    QAction* showBar = nullptr;
    QAction* editLayout = nullptr;
    QAction* clickThrough = nullptr;
    QAction* hideFromCapture = nullptr;
    QAction* settings = nullptr;
    QAction* about = nullptr;
    QAction* quit = nullptr;

    // The header's labels and the section labels, in menu order.
    QLabel* titleLabel = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QList<QLabel*> sectionLabels;

private:
    QMenu* m_menu = nullptr;
    QMenu* m_options = nullptr;
    QAction* m_phoneLabel = nullptr;
    QAction* m_phoneSeparator = nullptr;
    QList<QAction*> m_phoneEntries;
};

namespace korvel::tray {

// A section header: the text in capitals on a label with margins 16, 8, 16, 2,
// the default widget of a new disabled widget action of `menu`.
QLabel* addSection(QMenu* menu, QString const& text);

// The entry icon ":/qt/qml/Korvel/res/icons/<name>.svg".
QIcon trayIcon(QString const& name);

// The section label colour: the accent mixed with white (each channel
// times 0.45 plus 0.55).
QColor sectionColor(QColor const& accent);

// The menu style sheet for an accent and a check-mark picture.
QString menuStyleSheet(QColor const& accent, QString const& checkPath);

// Draws the accent's check-mark picture (48x48, a round-capped polyline)
// unless the file exists already. False when it cannot be written.
bool ensureCheckMark(QString const& path, QColor const& accent);

// The text of one phone entry: "<name> · <route>", the name trimmed, "Phone"
// when empty, cut to 39 characters and "…" when longer than 40; the route
// "Remote" through the relay, else "Wi-Fi".
QString phoneEntryText(QString const& name, QString const& via);

} // namespace korvel::tray
