// GameLauncher: the games the user attached to, newest first, and starting,
// closing and force-quitting them again.
//
// The list lives in the settings under "games/recent" as compact JSON; it is
// read again at the start of every operation that uses it and written after
// every change, so the store is the one source of truth and games whose
// program file has gone are dropped at the next read. A recent game is
// started through its own program or through the store launcher it was
// installed with; the 500 ms poll then waits for its window and attaches it
// through the controller. Closing asks the game's windows to close; a game
// that does not close can be force-quit, only its own process and only after
// it was asked to close.
//
// Lives on the GUI thread. The window system is borrowed and may be null.
#pragma once

#include "games/launchlogic.h"
#include "platform/platform.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <optional>

class GameLauncher : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList recent READ recent NOTIFY changed)
    Q_PROPERTY(QString launchingKey READ launchingKey NOTIFY changed)
    Q_PROPERTY(QString launchingTitle READ launchingTitle NOTIFY changed)
    Q_PROPERTY(QString closingKey READ closingKey NOTIFY changed)
    Q_PROPERTY(bool closing READ closing NOTIFY changed)
    Q_PROPERTY(bool forceQuitReady READ forceQuitReady NOTIFY changed)

public:
    // The controller's two callbacks.
    struct Host {
        // The attached game's target; null while nothing is attached.
        std::function<korvel::CaptureTarget const*()> currentTarget;
        // Attaches to a window; whether it worked.
        std::function<bool(korvel::CaptureTarget const&)> attachTarget;
    };

    // A launched game whose window is awaited.
    struct Launching {
        QString key;
        QString title;
        QString path;
        qint64 since = 0;
    };

    // A pending request to close a game.
    struct Closing {
        QString key;
        QString path;
        QString exe;
        quint32 pid = 0;
        qint64 startMs = 0;
        qint64 since = 0;
        bool readyNotified = false;
    };

    GameLauncher(korvel::WindowSystem* windows, Host host, QObject* parent = nullptr);
    ~GameLauncher() override;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE QString launch(QString const& key);
    Q_INVOKABLE bool remove(QString const& key);
    Q_INVOKABLE QString closeGame(QString const& key);
    Q_INVOKABLE QString closeGame();
    Q_INVOKABLE QString killGame(QString const& key);
    Q_INVOKABLE QString attachedKey() const;

    QVariantList recent() const { return m_recent; }
    QString launchingKey() const { return m_launching ? m_launching->key : QString(); }
    QString launchingTitle() const { return m_launching ? m_launching->title : QString(); }
    QString closingKey() const { return m_closingState ? m_closingState->key : QString(); }
    bool closing() const { return bool(m_closingState); }
    // A close is pending and more than 9999 ms old.
    bool forceQuitReady() const;

    // Records an attached game window at the front of the list; called by
    // the controller's attach path for every attach.
    void noteAttached(korvel::CaptureTarget const& target);

    // The Deck's game actions ("game.recent", "game.launch", "game.close",
    // "game.kill"): an empty text on success, else an error code. Members of
    // the answer go to `reply` (may be null).
    QString deckCommand(QString const& action, QJsonObject const& args, QJsonObject* reply);
    // The launcher's members of the Deck state: "launching", "closing" and
    // "launchError", each only while it exists.
    void addDeckState(QJsonObject& state) const;

    // How long a launched game's window is awaited (120000 ms).
    int launchWaitMs() const { return m_launchWaitMs; }
    void setLaunchWaitMs(int ms) { m_launchWaitMs = ms; }

    // The recent list of the store, its missing programs dropped (saved when
    // any was); the list written back; the QML list rebuilt. No signal.
    void load();
    void save();
    void rebuildVariant();

    // Whether that run of the program still runs.
    bool alive(unsigned pid, long long startMs, QString const& path) const;

signals:
    void changed();
    void notify(QString title, QString text);

private:
    friend class GameLauncherInspector;

    void ensurePoll();
    void tick();
    qint64 now() const;
    // The running processes of one program path.
    std::vector<korvel::ProcessMatch> processesOf(QString const& path) const;
    // The entry with exactly this key, or null.
    launch::Entry const* entryFor(QString const& key) const;
    korvel::CaptureTarget const* current() const;
    // Asks the windows on other desktops for one of `entry`'s program and
    // attaches it; whether one was attached.
    bool attachOnOtherDesktop(launch::Entry const& entry);

    korvel::WindowSystem* m_windows = nullptr;
    Host m_host;
    QList<launch::Entry> m_entries;
    QSet<QString> m_runningKeys;
    QVariantList m_recent;
    std::optional<Launching> m_launching;
    std::optional<Closing> m_closingState;
    QString m_launchErrorKey;
    QString m_launchError;
    qint64 m_launchErrorAt = 0;
    QTimer m_pollTimer;
    bool m_testFakeGame = false;
    int m_launchWaitMs = 120000;
    // Replaces the system clock when set (tests).
    std::function<qint64()> m_clock;
};
