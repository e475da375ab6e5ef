// GalleryModel: the catalogue of everything the program captured.
//
// It asks the application for the folders that hold captures, lists the
// capture files in them (the kind comes from the name), keeps one record per
// file sorted newest first, watches the folders, and takes announcements of
// files the program has just written. It is also the list model that the
// gallery page shows (roles, a kind filter, queries by item identifier), the
// maker of the thumbnails and media facts of its files, and the keeper of the
// games the captures show and of the clips' drafts. It runs the clip
// editor's background jobs (fast cuts, saved frames, waveform analyses) and
// the file actions (Recycle Bin, clipboard, file manager).
//
// Lives on the GUI thread and is touched only there; it has no lock. Its pool
// of at most two worker threads gets copies of what a job needs and reports
// back by queued calls that hold the model through a guarded pointer.
//
// It also answers the phones' gallery commands (DeckGallery), with three
// small stores of its own for them: the phone thumbnails, the one picture
// being fetched in parts, and the waveforms phones are waiting for.
#pragma once

#include "deck/deckgallery.h"
#include "gallery/gallerykinds.h"
#include "studio/clipedit.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class GalleryHttp;
class QFileSystemWatcher;
class ZuzuDavazu;

class GalleryModel : public QAbstractListModel, public DeckGallery {
    Q_OBJECT
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY listChanged)
    Q_PROPERTY(qint64 filteredBytes READ filteredBytes NOTIFY listChanged)
    Q_PROPERTY(QString firstId READ firstId NOTIFY listChanged)
    Q_PROPERTY(QString folderShown READ folderShown NOTIFY listChanged)
    Q_PROPERTY(bool editBusy READ editBusy NOTIFY editChanged)
    Q_PROPERTY(double editProgress READ editProgress NOTIFY editChanged)
    Q_PROPERTY(QString editKind READ editKind NOTIFY editChanged)
    // The clip studio's engine, made with the model.
    Q_PROPERTY(QObject* studio READ studio CONSTANT)

public:
    // The media facts of a file, as its metadata file in the cache holds
    // them. A value-initialised Meta stands for nothing known.
    struct Meta {
        int w = 0;
        int h = 0;
        qint64 ms = 0;
        double fps = 0;
        QList<qint64> markers; // chapter starts in ms, at most 20
        bool valid = false;
    };

    // One catalogued file.
    struct Item {
        QString path; // cleaned absolute path, "/" separators
        QString name; // file name
        QString id;   // item identifier of path for this run
        QString key;  // thumb key of path, size and time
        gallery::Kind kind = gallery::KindNone;
        qint64 bytes = 0;
        qint64 mtime = 0; // ms since the epoch
        Meta meta;
        bool hasThumb = false;
        bool thumbTried = false;
    };

    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        KindRole,
        NameRole,
        FileUrlRole,
        ThumbRole,
        BytesRole,
        MediaWidthRole,
        MediaHeightRole,
        DurationMsRole,
        FpsRole,
        TimeRole,
        DayTextRole,
        TimeTextRole,
        GameRole,
        MarkersRole,
        IsVideoRole,
        SizeTextRole,
        HasDraftRole,
    };

    // `folders` gives the folders to catalogue in priority order each time it
    // is called (may be empty: then there are none). Scans once.
    explicit GalleryModel(std::function<QList<QString>()> folders, QObject* parent = nullptr);
    // Drops queued jobs, stops the running cut and analyses, and waits for
    // the running workers.
    ~GalleryModel() override;

    // --- list model
    int rowCount(QModelIndex const& parent = QModelIndex()) const override;
    QVariant data(QModelIndex const& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // --- catalogue
    // Lists every folder again and publishes the result when it differs.
    void scan();
    // Scans at once.
    Q_INVOKABLE void refresh();
    // A file the program has just written, with the game it shows (empty:
    // none). It is listed by a scan 400 ms later even while it is young.
    void noteSaved(QString const& path, QString const& game);
    // noteSaved, a scan at once, and the identifier of the new item (empty
    // when the file is not catalogued).
    Q_INVOKABLE QString addSaved(QString const& path, QString const& game);

    // The file server whose download tickets follow the catalogue: a path
    // that leaves the list loses its tickets and transfers. Guarded: the
    // server may go first.
    void setHttp(GalleryHttp* http);

    // --- cache entries of a thumb key
    QString thumbPath(QString const& key) const;
    QString metaPath(QString const& key) const;
    // Reads a metadata file; false for a missing, unreadable or empty one.
    static bool loadMeta(QString const& metaFile, Meta* meta);
    // Makes the thumbnail (JPEG, longest side at most 640) and the metadata
    // file of one media file; fills `meta` as far as it got. Touches nothing
    // but its arguments and the two files, so any thread may run it.
    static bool makeThumb(QString const& path, gallery::Kind kind, QString const& thumbFile,
                          QString const& metaFile, Meta* meta);
    // A thumbnail result, on the GUI thread: the item of that path and key
    // takes it; a result for a version that is gone is dropped.
    void thumbDone(QString const& path, QString const& key, Meta const& meta, bool ok);
    // `size` scaled to fit max x max, rounding down; unchanged when it fits
    // or is empty.
    static QSize fitLongSide(QSize size, int max);
    // The picture as JPEG without alpha; empty on failure.
    static QByteArray jpeg(QImage const& image, int quality);
    // Writes the file whole or not at all.
    static bool writeFile(QString const& path, QByteArray const& bytes);

    // --- properties and queries
    QString filter() const;
    // "all" (or empty) and the kind names; any other text changes nothing.
    void setFilter(QString const& text);
    int count() const { return int(m_rows.size()); }
    int totalCount() const { return int(m_items.size()); }
    qint64 filteredBytes() const;
    QString firstId() const;
    QString folderShown() const;

    // Every role of the item, keyed by role name; empty for an unknown id.
    Q_INVOKABLE QVariantMap get(QString const& id) const;
    // The filtered row of the item, -1 when it is not shown.
    Q_INVOKABLE int indexOf(QString const& id) const;
    Q_INVOKABLE QString idAt(int row) const;
    // The videos for the studio home, newest first, whatever the filter.
    Q_INVOKABLE QVariantList videos(QString const& filter) const;
    Q_INVOKABLE QString localPath(QString const& id) const;
    // Creates the first folder when missing and opens it in the file manager.
    Q_INVOKABLE void openFolder();
    // The item's path, empty for an unknown or malformed id.
    QString filePath(QString const& id) const override;

    // --- phone commands
    // One of the eight "gallery." actions of the phone remote; the empty
    // text on success (answer fields in `reply`), else the error code. A
    // failed command changes nothing.
    QString command(QString const& action, QJsonObject const& args, bool lan, QString const& localHost,
                    QString const& peerHost, QJsonObject* reply) override;
    // The phones' form of a waves map: one byte per sent peak (at most 400 a
    // lane, base64) and at most 400 key frame times.
    static QJsonObject deckWaves(QString const& id, QVariantMap const& waves);

    // --- drafts
    // The item's draft (with "at"), empty when it has none.
    Q_INVOKABLE QVariantMap draft(QString const& id) const;
    // Stores `d` (its known keys, stamped with the time) as the item's
    // draft, or clears the draft when `d` is empty. True when drafts.json
    // was written; a record that could not be written stays in memory.
    Q_INVOKABLE bool setDraft(QString const& id, QVariantMap const& d);
    // The videos with a draft, most recently edited first.
    Q_INVOKABLE QVariantList drafts() const;

    // --- games
    // The game stored under the file name of the item (not its clip's for a
    // cover); empty when none.
    QString gameOf(QString const& id) const;

    // --- edit jobs (one cut or frame at a time) and waveforms
    bool editBusy() const { return !m_jobKind.isEmpty(); }
    double editProgress() const { return m_jobProgress; }
    QString editKind() const { return m_jobKind; }
    QObject* studio() const;
    ZuzuDavazu* studioEngine() const { return m_studio; }
    // Cuts [inMs, outMs] of a video into a new file beside it by stream copy;
    // `lanesOn` holds one flag per lane of its waves map (missing ones: on).
    // False, and nothing happens, when the cut cannot start.
    Q_INVOKABLE bool trim(QString const& id, qlonglong inMs, qlonglong outMs, QVariantList const& lanesOn);
    // Saves the video's picture at `ms` as a screenshot in the first folder.
    Q_INVOKABLE bool saveFrame(QString const& id, qlonglong ms);
    // The video's waves map comes by wavesReady (at once when it is known).
    Q_INVOKABLE void loadWaves(QString const& id);
    // Asks the running cut to stop; a frame job runs to its end.
    Q_INVOKABLE void cancelEdit();
    // A name for a new file in `dir` made from `fileName` and `tag`
    // ("A (trim).mp4", "A (trim 2).mp4" ...); empty when none of 999 is free.
    static QString newItemName(QString const& dir, QString const& fileName, QString const& tag);
    // The N-th name newItemName tries (N from 1 to 999; empty otherwise).
    static QString itemNameCandidate(QString const& fileName, QString const& tag, int n);
    // The waves map of an analysis: peaks as lists of integers.
    static QVariantMap wavesMap(clipedit::Waves const& waves);

    // --- file actions
    // Moves the file to the Recycle Bin and forgets it: empty on success,
    // "unknown_id" or "busy".
    Q_INVOKABLE QString remove(QString const& id);
    // Puts the picture, or the video's file address, on the clipboard.
    Q_INVOKABLE bool copy(QString const& id);
    // Opens the file manager on the file's folder with the file selected.
    Q_INVOKABLE void showInFolder(QString const& id);

signals:
    // The list (or the filter) changed.
    void listChanged();
    // The catalogue changed after the first published list.
    void changed();
    void filterChanged();
    // A draft was stored or cleared.
    void draftsChanged();
    // editBusy, editProgress or editKind changed.
    void editChanged();
    // A cut or frame job ended: its kind ("trim" or "frame"), the sentence for
    // the user, the new item (empty when none) and the item it was made from.
    void editDone(QString const& kind, bool ok, QString const& message, QString const& newId,
                  QString const& sourceId);
    // The waves map of a video (also of a failed analysis, "ok" false).
    void wavesReady(QString const& id, QVariantMap const& waves);
    // A message for the phones.
    void deckPush(QJsonObject const& m);
    // The file is about to be removed: every user of it lets go before
    // returning.
    void releaseRequested(QString const& id);

private:
    friend class GalleryModelInspector;

    // Watches exactly the provider's folders that exist.
    void rewatch();
    QList<QString> providerFolders() const;
    Item const* find(QString const& id) const;
    void rebuildRows();
    // Marks the item tried and starts its thumbnail job on the pool.
    void queueThumb(Item& item);
    void queueMissingThumbs();
    QString draftsFile() const;
    void loadDrafts();
    bool saveDrafts();
    QVariant roleValue(Item const& item, int role) const;
    QString gameOfItem(Item const& item) const;
    void loadGames();
    void saveGames();
    void storeGame(QString const& fileName, QString const& game);

    using Token = std::shared_ptr<std::atomic<bool>>;
    void startJob(QString const& kind);
    // A progress value posted by the job of `token`.
    void jobProgress(Token const& token, double value);
    // The end of the current job, on the GUI thread.
    void editFinished(QString const& kind, bool ok, QString const& message, QString const& path, QString const& game,
                      qint64 durationMs, QString const& sourceId);
    // The end of the analysis of thumb key `key`.
    void wavesDone(QString const& key, clipedit::Waves const& waves);
    // Forgets a file that left its folder: cache entries, draft, phone
    // stores, list place.
    void forgetRemoved(QString const& id, QString const& key);

    // The phone actions, after the action name chose them.
    QString deckList(QJsonObject const& args, QJsonObject* reply) const;
    QString deckThumb(QJsonObject const& args, QJsonObject* reply);
    QString deckOpen(QJsonObject const& args, bool lan, QString const& localHost, QString const& peerHost,
                     QJsonObject* reply);
    QString deckImage(QJsonObject const& args, QJsonObject* reply);
    QString deckDelete(QJsonObject const& args);
    QString deckWavesCmd(QJsonObject const& args, QJsonObject* reply);
    QString deckTrim(QJsonObject const& args);
    QString deckFrame(QJsonObject const& args);
    // The item the argument "file" names, or null.
    Item const* deckItem(QJsonObject const& args) const;

    std::function<QList<QString>()> m_folders;
    QByteArray m_idKey;
    QString m_thumbDir;
    QList<Item> m_items;
    QList<int> m_rows;
    gallery::Kind m_filterKind = gallery::KindNone;
    // File name to game, and the order the names were stored in (loaded ones
    // first), so the newest are the ones written when there are too many.
    QHash<QString, QString> m_games;
    QHash<QString, quint64> m_gameOrder;
    quint64 m_gameSerial = 0;
    // Thumb key to the clip's draft.
    QHash<QString, QVariantMap> m_drafts;
    QSet<QString> m_announced;
    // Files left out for being young: what a scan saw of each and when, so a
    // file that stayed the same for 4 s is taken even when its time lies
    // ahead of the clock.
    struct Sighting {
        qint64 bytes = 0;
        qint64 mtime = 0;
        qint64 seenAt = 0; // m_clock ms
    };
    QHash<QString, Sighting> m_sightings;
    QElapsedTimer m_clock;
    QThreadPool m_pool;
    QFileSystemWatcher* m_watcher = nullptr;
    // A child, so destroyed with the model after its jobs have ended.
    ZuzuDavazu* m_studio = nullptr;
    QPointer<GalleryHttp> m_http;
    QTimer m_rescan;
    QTimer m_followUp;
    bool m_published = false;

    // The running cut or frame job: its kind (empty: none), progress and
    // cancel flag, which also tells its reports from older jobs' ones.
    QString m_jobKind;
    double m_jobProgress = 0;
    Token m_jobToken;
    qint64 m_lastProgressPush = 0;
    // Successful analyses by thumb key, kept for the run.
    QHash<QString, clipedit::Waves> m_waves;
    // Analyses running by thumb key, with every item identifier asked for
    // meanwhile (one entry per call).
    QHash<QString, QStringList> m_analysing;
    // Phone thumbnails (base64 JPEG) by thumb key; thumb keys whose
    // thumbnail could not be made in this run, so phones asking again do not
    // decode the file again.
    QHash<QString, QString> m_phoneThumbs;
    QSet<QString> m_thumbFailed;
    // The picture prepared for phones (JPEG) and its item.
    QString m_phoneImageId;
    QByteArray m_phoneImage;
    // Items a phone asked the waveform of while none was known.
    QSet<QString> m_pendingWaves;
    // Raised when the model goes: running analyses stop.
    Token m_stopAnalyses = std::make_shared<std::atomic<bool>>(false);
};
