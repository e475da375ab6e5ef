// A look inside the catalogue for tests and benchmarks: the records as they
// are, thumb keys included, which the model's own interface keeps to itself.
#pragma once

#include "gallery/galleryhttp.h"
#include "gallery/gallerymodel.h"

#include <QFile>
#include <QFileSystemWatcher>

class GalleryModelInspector {
public:
    explicit GalleryModelInspector(GalleryModel const& model) : model_(model) {}

    QList<GalleryModel::Item> const& items() const { return model_.m_items; }
    // The record of a cleaned absolute path, null when it is not listed.
    GalleryModel::Item const* item(QString const& path) const
    {
        for (GalleryModel::Item const& i : model_.m_items) {
            if (i.path == path)
                return &i;
        }
        return nullptr;
    }
    QByteArray const& idKey() const { return model_.m_idKey; }
    QStringList watched() const { return model_.m_watcher->directories(); }
    bool rescanPending() const { return model_.m_rescan.isActive(); }
    bool followUpPending() const { return model_.m_followUp.isActive(); }
    GalleryHttp* http() const { return model_.m_http.data(); }
    int runningWorkers() const { return model_.m_pool.activeThreadCount(); }
    bool wavesCached(QString const& key) const { return model_.m_waves.contains(key); }
    // The phone stores.
    bool phoneThumbCached(QString const& key) const { return model_.m_phoneThumbs.contains(key); }
    QString phoneImageId() const { return model_.m_phoneImageId; }
    qsizetype phoneImageBytes() const { return model_.m_phoneImage.size(); }
    bool wavesPending(QString const& id) const { return model_.m_pendingWaves.contains(id); }

    // The edit job without a worker, and progress reports as a worker posts
    // them: of the current job, or of one that has ended.
    static void beginJob(GalleryModel& model, QString const& kind) { model.startJob(kind); }
    // Ends the job beginJob began, without a report.
    static void endJob(GalleryModel& model)
    {
        model.m_jobKind.clear();
        model.m_jobToken.reset();
        emit model.editChanged();
    }
    static void reportProgress(GalleryModel& model, double value) { model.jobProgress(model.m_jobToken, value); }
    static void reportStaleProgress(GalleryModel& model, double value)
    {
        model.jobProgress(std::make_shared<std::atomic<bool>>(false), value);
    }

    // Takes the thumbnail of the file away as if it had never been tried
    // (and its job would not run).
    static void dropThumb(GalleryModel& model, QString const& path)
    {
        for (GalleryModel::Item& i : model.m_items) {
            if (i.path != path)
                continue;
            QFile::remove(model.thumbPath(i.key));
            QFile::remove(model.metaPath(i.key));
            i.hasThumb = false;
            i.thumbTried = true;
            model.m_thumbFailed.remove(i.key);
        }
    }

    // The draft record of the item `id` as saved at `at` (ms since 1970),
    // announced as a store is.
    static bool stampDraft(GalleryModel& model, QString const& id, double at)
    {
        GalleryModel::Item const* const item = model.find(id);
        if (!item || !model.m_drafts.contains(item->key))
            return false;
        model.m_drafts[item->key].insert(QStringLiteral("at"), at);
        emit model.draftsChanged();
        return true;
    }

private:
    GalleryModel const& model_;
};
