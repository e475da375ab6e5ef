// The clip editor's background work: fast cuts, saved frames and waveform
// analyses on the model's pool, their progress and results on the GUI
// thread, the phones' job messages and the cache of analyses.
#include "gallery/gallerymodel.h"

#include "capture/dasminrecorder.h"
#include "capture/handoff.h"
#include "gallery/galleryfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonArray>
#include <QPointer>
#include <QSaveFile>

namespace {

constexpr int kBinMs = 10;
constexpr qint64 kProgressPushMs = 250;
constexpr int kMaxNameTries = 999;
// A cut that keeps every audio stream names the first sixteen.
constexpr int kAllAudio = 16;

// Runs `call` on the GUI thread if the model still exists then.
template <typename Call>
void postBack(QPointer<GalleryModel> const& model, Call call)
{
    korvel::postQueued(QCoreApplication::instance(), [model, call] {
        if (model)
            call(model.data());
    });
}

QVariantList byteList(QByteArray const& bytes)
{
    QVariantList list;
    list.reserve(bytes.size());
    for (char b : bytes)
        list.append(int(quint8(b)));
    return list;
}

// Writes the picture as PNG into a file of its own: `wanted`, or the first
// free "<base> (N).png" beside it, so no earlier screenshot is replaced. The
// path written, or empty.
QString writeNewPng(QImage const& picture, QString const& wanted)
{
    QString path;
    QString error;
    if (!reserveCaptureFile(wanted, &path, &error)) {
        qWarning("gallery: frame not written: %s", qUtf8Printable(error));
        return QString();
    }
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        QImageWriter writer(&file, "png");
        ok = writer.write(picture);
        if (ok)
            ok = file.commit();
        else
            file.cancelWriting();
    }
    if (ok)
        return path;
    QFile::remove(path);
    return QString();
}

// The clip editing back end opens its sources by name. A catalogued name
// that no longer stands for a regular file (a FIFO put in its place would
// keep the open waiting, on the GUI thread or a worker) is not handed over.
bool regularFile(QString const& path) { return gallery::regularIdentity(path).known; }

QString notAFileText(QString const& path)
{
    return QCoreApplication::translate("GalleryModel", "Could not read %1: not a regular file")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace

// ---------------------------------------------------------------------------
// Names and maps

QString GalleryModel::newItemName(QString const& dir, QString const& fileName, QString const& tag)
{
    QDir const folder(dir);
    for (int n = 1; n <= kMaxNameTries; ++n) {
        QString const candidate = itemNameCandidate(fileName, tag, n);
        if (!QFileInfo::exists(folder.filePath(candidate)))
            return candidate;
    }
    return QString();
}

QString GalleryModel::itemNameCandidate(QString const& fileName, QString const& tag, int n)
{
    if (n < 1 || n > kMaxNameTries)
        return QString();
    qsizetype const dot = fileName.lastIndexOf(QLatin1Char('.'));
    QString const base = dot >= 1 ? fileName.left(dot) : fileName;
    QString const ext = dot >= 1 ? fileName.mid(dot) : QString();
    // One argument each, so a "%1" inside the name stays as it is.
    return n == 1 ? QStringLiteral("%1 (%2)%3").arg(base, tag, ext)
                  : QStringLiteral("%1 (%2 %3)%4").arg(base, tag, QString::number(n), ext);
}

QVariantMap GalleryModel::wavesMap(clipedit::Waves const& waves)
{
    QVariantList lanes;
    for (clipedit::Lane const& lane : waves.lanes) {
        QVariantMap m{{QStringLiteral("name"), lane.name},
                      {QStringLiteral("audioIndex"), lane.audioIndex},
                      {QStringLiteral("peaks"), byteList(lane.peaks)},
                      {QStringLiteral("channels"), lane.channels}};
        if (lane.channels > 1) {
            m.insert(QStringLiteral("peaksL"), byteList(lane.peaksL));
            m.insert(QStringLiteral("peaksR"), byteList(lane.peaksR));
        }
        lanes.append(m);
    }
    QVariantList keyframes;
    keyframes.reserve(waves.keyframes.size());
    for (qint64 ms : waves.keyframes)
        keyframes.append(double(ms));
    return QVariantMap{{QStringLiteral("ok"), waves.ok},
                       {QStringLiteral("binMs"), waves.binMs},
                       {QStringLiteral("durationMs"), double(waves.durationMs)},
                       {QStringLiteral("mixTrack"), waves.mixTrack},
                       {QStringLiteral("lanes"), lanes},
                       {QStringLiteral("keyframes"), keyframes}};
}

// ---------------------------------------------------------------------------
// Jobs

void GalleryModel::startJob(QString const& kind)
{
    m_jobKind = kind;
    m_jobProgress = 0;
    m_jobToken = std::make_shared<std::atomic<bool>>(false);
    emit editChanged();
}

bool GalleryModel::trim(QString const& id, qlonglong inMs, qlonglong outMs, QVariantList const& lanesOn)
{
    Item const* const item = find(id);
    if (!item || !gallery::isVideo(item->kind) || editBusy() || inMs >= outMs)
        return false;
    QString const dir = QFileInfo(item->path).absolutePath();
    QString const name = newItemName(dir, item->name, QStringLiteral("trim"));
    if (name.isEmpty())
        return false;
    QString const source = item->path;
    QString const sourceName = item->name;
    QString const game = m_games.value(item->name);

    // The editor has usually analysed the clip: its lanes then come without
    // opening the file here.
    QList<int> lanes;
    auto const cached = m_waves.constFind(item->key);
    if (cached != m_waves.constEnd()) {
        for (clipedit::Lane const& lane : cached->lanes)
            lanes << lane.audioIndex;
    } else if (regularFile(source)) {
        for (clipedit::Lane const& lane : clipedit::audioLanes(source))
            lanes << lane.audioIndex;
    }
    QList<int> keep;
    bool all = true;
    for (qsizetype j = 0; j < lanes.size(); ++j) {
        bool const on = j >= lanesOn.size() || lanesOn.at(j).toBool();
        if (on)
            keep << lanes.at(j);
        else
            all = false;
    }
    if (all) {
        // Every stream, the mix track included.
        keep.clear();
        for (int i = 0; i < kAllAudio; ++i)
            keep << i;
    }

    startJob(QStringLiteral("trim"));
    qInfo("gallery: trim %s -> %s [%lld, %lld] ms, audio %s", qUtf8Printable(sourceName), qUtf8Printable(name),
          inMs, outMs,
          qUtf8Printable(all ? QStringLiteral("all") : QStringLiteral("%1 lane(s)").arg(keep.size())));

    QPointer<GalleryModel> model(this);
    Token const token = m_jobToken;
    korvel::startPooled(m_pool, [=] {
        QElapsedTimer timer;
        timer.start();
        auto const progress = [model, token](double value) {
            postBack(model, [token, value](GalleryModel* m) { m->jobProgress(token, value); });
        };
        // A file that took the name meanwhile (the user's, another
        // profile's cut) is left alone: the cut then takes the next free name.
        auto const names = [dir, sourceName](int n) {
            QString const candidate = itemNameCandidate(sourceName, QStringLiteral("trim"), n);
            return candidate.isEmpty() ? QString() : QDir(dir).filePath(candidate);
        };
        clipedit::TrimResult result;
        if (regularFile(source))
            result = clipedit::trimToNewFile(source, names, inMs, outMs, keep, token.get(), progress);
        else
            result.error = notAFileText(source);
        QString const written = result.ok ? QFileInfo(result.path).fileName() : name;
        qint64 const size = result.ok ? QFileInfo(result.path).size() : 0;
        qInfo("gallery: trim %s %s: %lld -> %lld ms, %d audio, %d chapter(s), %lld KB, %lld ms %s",
              result.ok ? "ok" : "failed", qUtf8Printable(written), qint64(result.startMs), qint64(result.endMs),
              result.audioTracks, result.chapters, size / 1024, qint64(timer.elapsed()),
              qUtf8Printable(result.error));
        QString const message =
            result.ok ? tr("Saved %1 \u00b7 %2").arg(written, gallery::sizeText(size)) : result.error;
        bool const ok = result.ok;
        QString const path = ok ? result.path : QString();
        qint64 const duration = ok ? result.endMs - result.startMs : 0;
        postBack(model, [=](GalleryModel* m) {
            m->editFinished(QStringLiteral("trim"), ok, message, path, game, duration, id);
        });
    });
    return true;
}

void GalleryModel::jobProgress(Token const& token, double value)
{
    if (!token || token != m_jobToken)
        return;
    m_jobProgress = value;
    emit editChanged();
    qint64 const now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastProgressPush < kProgressPushMs)
        return;
    m_lastProgressPush = now;
    emit deckPush(QJsonObject{
        {QStringLiteral("job"),
         QJsonObject{{QStringLiteral("kind"), QStringLiteral("trim")}, {QStringLiteral("progress"), value}}}});
}

bool GalleryModel::saveFrame(QString const& id, qlonglong ms)
{
    Item const* const item = find(id);
    if (!item || !gallery::isVideo(item->kind) || editBusy())
        return false;
    QList<QString> const folders = providerFolders();
    if (folders.isEmpty() || folders.first().isEmpty())
        return false;
    QString const folder = folders.first();
    QDir().mkpath(folder);
    QString const name = QStringLiteral("KORVEL Shot %1.png")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz")));
    QString const wanted = QDir(folder).filePath(name);
    QString const source = item->path;
    QString const sourceName = item->name;
    QString const game = m_games.value(item->name);

    startJob(QStringLiteral("frame"));
    QPointer<GalleryModel> model(this);
    korvel::startPooled(m_pool, [=] {
        QElapsedTimer timer;
        timer.start();
        QImage const picture = regularFile(source) ? clipedit::frameAt(source, ms, 0) : QImage();
        QString const written = picture.isNull() ? QString() : writeNewPng(picture, wanted);
        bool const ok = !written.isEmpty();
        QString const newName = ok ? QFileInfo(written).fileName() : name;
        qInfo("gallery: frame %s at %lld ms -> %s %s (%dx%d, %lld ms)", qUtf8Printable(sourceName), qint64(ms),
              qUtf8Printable(newName), ok ? "ok" : "failed", picture.width(), picture.height(),
              qint64(timer.elapsed()));
        QString const message =
            ok ? tr("Saved %1 \u00b7 %2\u00d7%3")
                     .arg(newName, QString::number(picture.width()), QString::number(picture.height()))
               : tr("Couldn't read a frame at that position.");
        postBack(model, [=](GalleryModel* m) {
            m->editFinished(QStringLiteral("frame"), ok, message, written, game, 0, id);
        });
    });
    return true;
}

void GalleryModel::cancelEdit()
{
    if (m_jobToken)
        m_jobToken->store(true);
}

void GalleryModel::editFinished(QString const& kind, bool ok, QString const& message, QString const& path,
                                QString const& game, qint64 durationMs, QString const& sourceId)
{
    m_jobKind.clear();
    m_jobProgress = ok ? 1.0 : 0.0;
    m_jobToken.reset();
    emit editChanged();

    QString newId;
    if (ok && !path.isEmpty()) {
        noteSaved(path, game);
        scan();
        newId = gallery::itemId(m_idKey, QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
        if (!find(newId))
            newId.clear();
    }
    emit editDone(kind, ok, message, newId, sourceId);

    QJsonObject job{{QStringLiteral("kind"), kind}, {QStringLiteral("done"), true}, {QStringLiteral("ok"), ok}};
    if (ok) {
        if (Item const* const item = find(newId)) {
            gallery::Kind const k = item->kind == gallery::KindCover ? gallery::KindShot : item->kind;
            job.insert(QStringLiteral("id"), item->id);
            job.insert(QStringLiteral("kindOf"), gallery::kindName(k));
            job.insert(QStringLiteral("name"), item->name.left(80));
            job.insert(QStringLiteral("bytes"), double(item->bytes));
            if (gallery::isVideo(item->kind)) {
                qint64 const ms = item->meta.ms > 0 ? item->meta.ms : durationMs;
                if (ms > 0)
                    job.insert(QStringLiteral("ms"), double(ms));
            }
            QString const itemGame = m_games.value(item->name);
            if (!itemGame.isEmpty())
                job.insert(QStringLiteral("game"), itemGame.left(40));
        }
    } else {
        job.insert(QStringLiteral("error"), message.left(120));
    }
    emit deckPush(QJsonObject{{QStringLiteral("job"), job}});
}

// ---------------------------------------------------------------------------
// Waveforms

void GalleryModel::loadWaves(QString const& id)
{
    Item const* const item = find(id);
    if (!item || !gallery::isVideo(item->kind))
        return;
    QString const key = item->key;
    auto const cached = m_waves.constFind(key);
    if (cached != m_waves.constEnd()) {
        emit wavesReady(id, wavesMap(*cached));
        return;
    }
    // One analysis of a file version at a time; a call made meanwhile gets
    // the result of the running one.
    auto running = m_analysing.find(key);
    if (running != m_analysing.end()) {
        running->append(id);
        return;
    }
    m_analysing.insert(key, QStringList{id});

    QString const path = item->path;
    QString const name = item->name;
    QPointer<GalleryModel> model(this);
    Token const stop = m_stopAnalyses;
    korvel::startPooled(m_pool, [=] {
        QElapsedTimer timer;
        timer.start();
        clipedit::Waves waves;
        if (regularFile(path))
            waves = clipedit::analyze(path, kBinMs, stop.get());
        else
            waves.error = notAFileText(path);
        qInfo("gallery: waves %s: %d lane(s), %d keyframe(s), %lld ms, %lld ms%s%s", qUtf8Printable(name),
              int(waves.lanes.size()), int(waves.keyframes.size()), qint64(waves.durationMs),
              qint64(timer.elapsed()), waves.ok ? "" : " FAILED ", qUtf8Printable(waves.ok ? QString() : waves.error));
        postBack(model, [key, waves](GalleryModel* m) { m->wavesDone(key, waves); });
    });
}

void GalleryModel::wavesDone(QString const& key, clipedit::Waves const& waves)
{
    QStringList const ids = m_analysing.take(key);
    if (waves.ok)
        m_waves.insert(key, waves);
    QVariantMap const map = wavesMap(waves);
    for (QString const& id : ids)
        emit wavesReady(id, map);
    // One message for the phones per item, however often they asked.
    for (QString const& id : ids) {
        if (!m_pendingWaves.remove(id))
            continue;
        QJsonObject const phoneWaves =
            waves.ok ? deckWaves(id, map)
                     : QJsonObject{{QStringLiteral("file"), id}, {QStringLiteral("error"), QStringLiteral("failed")}};
        emit deckPush(QJsonObject{{QStringLiteral("waves"), phoneWaves}});
    }
}
