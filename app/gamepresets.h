// GamePresets: per-game workspaces. A preset keeps, under the game's
// executable file name, every value stored directly in the settings group
// "overlay" (card places, sizes and switches, the crop, the crosshair, the
// status bar), the recording options of the capture-to-file object and the
// place of the game window. The preset of a game is applied when that game is
// attached (while presets are on); the values it replaced are put back when
// the game is detached, except those the user changed while playing. A
// preset can also be loaded as a workspace: the game is started or attached
// through the controller's launch hook, the preset applied and the game
// window moved back to where it was saved.
//
// The list is kept in the settings (presets/games, JSON) and each preset's
// picture in the local data folder ("presets/<exe>.jpg"); the controller has
// the capture path write it when thumbnailWanted asks.
//
// Everything runs on the GUI thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class GamePresetsInspector;

class GamePresets : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList presets READ presets NOTIFY presetsChanged)
    Q_PROPERTY(QString loadingExe READ loadingExe NOTIFY loadingChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QString activeExe READ activeExe NOTIFY activeChanged)
    Q_PROPERTY(QString activeName READ activeName NOTIFY activeChanged)

public:
    struct Preset {
        QString exe; // trimmed, lower-cased executable file name; never empty
        QString name;
        QString saved; // local time, "yyyy-MM-ddTHH:mm:ss"
        QVariantMap overlay; // overlay key -> value (text)
        QVariantMap capture; // capture property -> value (int or bool)
        QVariantMap window;  // "x", "y", "w", "h", "maximized"; empty: not known
    };

    using ListKeys = std::function<QStringList()>;
    using ReadValue = std::function<QVariant(QString const& key)>;
    using WriteValue = std::function<void(QString const& key, QVariant const& value)>;

    // Reads presets/on and the list; emits nothing. `capture` is held weakly.
    GamePresets(ListKeys listOverlayKeys, ReadValue readOverlayValue, WriteValue writeOverlayValue,
                QObject* capture, QObject* parent = nullptr);

    // Hooks the controller assigns after construction; any may stay empty.
    // The game window's place (empty map: unknown).
    std::function<QVariantMap()> readWindowPlacement;
    // Moves the game window; false when refused or nothing is attached.
    std::function<bool(QVariantMap const&)> writeWindowPlacement;
    // Starts or attaches the game of an executable: "attached_now",
    // "attached", "" (starting), or a failure code.
    std::function<QString(QString const& exe)> launchPresetGame;

    // The recording options kept with a preset.
    static QStringList const& captureProps();
    // The picture file of a preset.
    static QString thumbPath(QString const& exe);
    // The placement as the log writes it ("-", "10,20 1280x720", "... max").
    static QString windowText(QVariantMap const& window);

    QVariantList presets() const;
    QString loadingExe() const { return m_loadingExe; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    QString activeExe() const { return m_activeExe; }
    QString activeName() const { return m_activeName; }

    Q_INVOKABLE bool has(QString const& exe) const { return indexOf(exe) >= 0; }
    Q_INVOKABLE QString nameOf(QString const& exe) const;
    Q_INVOKABLE void saveCurrent(QString const& exe, QString const& name);
    Q_INVOKABLE void remove(QString const& exe);
    Q_INVOKABLE QString loadWorkspace(QString const& exe);

    // The controller calls these once a game is attached and watched, and
    // during a detach before the game is forgotten.
    void onAttached(QString const& exe);
    void onDetached();

signals:
    void presetsChanged();
    void enabledChanged();
    void activeChanged();
    void saved(QString name);
    void applied(QString name);
    void thumbnailWanted(QString path);
    void loadingChanged();
    void loadFailed(QString name, QString why);

private:
    friend class GamePresetsInspector;

    int indexOf(QString const& exe) const;
    void load();
    void sortList();
    void store();
    void apply(Preset const& preset);
    void restore();
    void placeWindow(QString const& exe, int attempt);
    void checkPlacement(QString const& exe, int attempt);
    void setLoading(QString const& exe);
    void clearRemembered();
    QObject* captureObject() const { return m_capture.data(); }
    qint64 now() const;

    ListKeys m_listOverlayKeys;
    ReadValue m_readOverlayValue;
    WriteValue m_writeOverlayValue;
    QPointer<QObject> m_capture;

    QList<Preset> m_list;
    bool m_enabled = true;
    QString m_activeExe;
    QString m_activeName;
    QString m_loadingExe;
    qint64 m_loadingSince = 0;
    QVariantMap m_overlayBefore;
    QVariantMap m_overlayApplied;
    QVariantMap m_captureBefore;
    QVariantMap m_captureApplied;

    // The wall clock in milliseconds since the epoch (tests move it).
    std::function<qint64()> m_clock;
};
