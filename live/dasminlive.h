// Going live: the table of streaming platforms, the list of destinations the
// user streams to (with their stream keys in the credential store), and
// DasminGoLive, the component that owns them.
//
// Everything here runs on the GUI thread.
#pragma once

#include "live/livesettings.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class DasminLiveRecorders;
namespace DasminLiveInternal {
class Rendition;
}
class DasminRecorder;
struct DasminRecConfig;
class QTimer;

// ---------------------------------------------------------------------------
// Platform table

struct PlatformServer {
    const char* label;  // English; translated in the context "DasminGoLive" when shown
    QByteArray url;     // rtmp:// or rtmps:// address without the stream key
};

struct PlatformDef {
    QByteArray id;  // compared exactly, case-sensitive
    const char* name;
    int maxVideoKbps;
    int defaultVideoKbps;
    bool vertical;
    bool keyPerSession;
    std::vector<PlatformServer> servers;  // first one preferred; may be empty
    const char* note;
    int maxHeight;
};

// The eight platforms in their fixed order; built on first use, kept until
// the process ends.
const std::vector<PlatformDef>& platformDefs();
// The platform whose id equals `id` exactly, or null.
const PlatformDef* platformDef(const QString& id);

// ---------------------------------------------------------------------------
// Destinations

class DasminLiveDestinations : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct Row {
        QString id;
        QString platform;
        bool enabled = true;
        QString server;
        bool keySaved = false;
        int videoKbps = 6000;
        int audioKbps = 160;
        QString codec = QStringLiteral("h264");
        bool vertical = false;
        int maxHeight = 0;  // 0: the platform's highest
        int maxFps = 0;     // 0 (automatic), 30 or 60
        int status = 0;     // 0 idle, 1 connecting, 2 live, 3 reconnecting, 4 error
        QString statusText;
    };

    enum Role {
        DestIdRole = Qt::UserRole + 1,
        PlatformRole,
        DestEnabledRole,
        ServerRole,
        KeySavedRole,
        VideoBitrateRole,
        AudioBitrateRole,
        CodecRole,
        VerticalRole,
        MaxHeightRole,
        MaxFpsRole,
        StatusRole,
        StatusTextRole,
    };

    explicit DasminLiveDestinations(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const std::vector<Row>& rows() const { return m_rows; }
    // Lookups act on the first row with the id.
    int indexOf(const QString& id) const;
    Row* find(const QString& id);
    bool update(const QString& id, const std::function<void(Row&)>& fn);
    void append(const Row& row);
    void remove(const QString& id);
    void reset(std::vector<Row> rows);

    // The word shown for a status code.
    static QString statusWord(int status);

signals:
    void countChanged();

private:
    std::vector<Row> m_rows;
};

Q_DECLARE_METATYPE(DasminLiveDestinations*)

// ---------------------------------------------------------------------------
// Go Live

class DasminGoLive : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList platforms READ platforms CONSTANT)
    Q_PROPERTY(QObject* destinations READ destinationsObject CONSTANT)
    Q_PROPERTY(int enabledCount READ enabledCount NOTIFY destinationsChanged)
    Q_PROPERTY(int totalKbps READ totalKbps NOTIFY destinationsChanged)
    Q_PROPERTY(bool twitchParityWarning READ twitchParityWarning NOTIFY destinationsChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool secureStoreAvailable READ secureStoreAvailable CONSTANT)
    Q_PROPERTY(bool live READ live NOTIFY liveChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY stateChanged)
    Q_PROPERTY(int seconds READ seconds NOTIFY secondsChanged)

public:
    DasminGoLive(QObject* parent, DasminRecorder* recorder, std::function<Settings*()> settings,
                 std::function<bool(DasminRecConfig*, QString*)> recorderConfig);
    ~DasminGoLive() override;

    // Hooks of the connected accounts (empty until they install them):
    // prepare the destinations that need it and answer through the reply,
    // hand over a prepared server and stream name, hear that a stream ended.
    std::function<bool(std::function<void(const QString&)>)> prepareHook;
    std::function<bool(const QString&, QString*, QString*)> resolveIngestHook;
    std::function<void()> stoppedHook;
    // Gives the capture back that the recorder-config callback took, when a
    // start fails after that callback succeeded (empty: nothing to give back).
    std::function<void()> releaseCapture;

    // The running stream (defined in live/dasminlive_session.h).
    struct Active;

    // Starts streaming to every enabled destination: true when running,
    // already running or waiting for the accounts' preparation.
    Q_INVOKABLE bool start();
    // Cancels a preparation, ends a live stream, else does nothing.
    Q_INVOKABLE void stop();
    // Starts when off, cancels a preparation, ends a live stream.
    Q_INVOKABLE void toggle();

    void load();
    void store();
    void reloadIfSettingsChanged();

    Q_INVOKABLE QString addDestination(const QString& platformId);
    Q_INVOKABLE void removeDestination(const QString& destId);
    Q_INVOKABLE void setDestinationValue(const QString& destId, const QString& key, const QVariant& value);

    // Stream keys, kept in the credential store under target(destId).
    Q_INVOKABLE bool setStreamKey(const QString& destId, const QString& key);
    Q_INVOKABLE void clearStreamKey(const QString& destId);
    Q_INVOKABLE QString revealStreamKey(const QString& destId);
    bool secureStoreAvailable() const;

    QString target(const QString& destId) const;
    QString profileName() const;

    QVariantList platforms() const;
    DasminLiveDestinations* destinations() { return &m_destinations; }
    QObject* destinationsObject() { return &m_destinations; }
    int enabledCount() const;
    int totalKbps() const;
    bool twitchParityWarning() const;
    QString lastError() const { return m_lastError; }
    void setLastError(const QString& text);
    // True while at least one destination streams.
    bool live() const { return m_live; }
    QString state() const { return m_state; }
    QString summary() const { return m_summary; }
    int seconds() const { return m_seconds; }

signals:
    void destinationsChanged();
    void lastErrorChanged();
    void liveChanged();
    void stateChanged();
    void secondsChanged();
    // kind: "error", "info" or "success".
    void toast(const QString& kind, const QString& title, const QString& detail);

private:
    friend class DasminGoLiveInspector;

    Settings* currentSettings() const;
    void poll();
    void cancelPreparation();
    void finishStop(bool withError, const QString& message);
    // Ends the stream when the rendition is one of its encodes.
    void tapDetached(DasminLiveInternal::Rendition* rendition);
    // The report a rendition of stream `stream` makes when its tap is
    // detached or its encoder fails.
    std::function<void(DasminLiveInternal::Rendition*)> endReport(quint64 stream);
    bool startFailed(const QString& message, bool captureTaken);
    void preparationReplied(int generation, const QString& error);
    qint64 nowMs() const;

    DasminRecorder* m_recorder = nullptr;
    std::unique_ptr<DasminLiveRecorders> m_recorders;
    std::function<Settings*()> m_settingsProvider;
    std::function<bool(DasminRecConfig*, QString*)> m_recorderConfig;
    Settings* m_loadedSettings = nullptr;
    DasminLiveDestinations m_destinations;
    bool m_live = false;
    QString m_state = QStringLiteral("off");
    QString m_summary;
    QString m_lastError;
    // The 500 ms status pass of a running stream (not started while off).
    QTimer* m_pollTimer = nullptr;
    std::unique_ptr<Active> m_active;
    qint64 m_startedAt = 0;  // ms since the epoch
    int m_seconds = 0;
    bool m_preparing = false;
    bool m_prepared = false;
    int m_generation = 0;
    quint64 m_streams = 0;  // streams started, for the reports of their encodes
    // The wall clock in ms since the epoch (tests put their own in place).
    std::function<qint64()> m_clock;
};
