// Quick Test runner of the Clip Studio tests: the real controller behind
// "app" (its gallery catalogue and the catalogue's studio engine), a private
// home (settings, drafts.json and the studio's work folder), and the media
// the build makes once (make-media.sh). "studioMedia.folder()" gives each
// test a capture folder of its own with every medium hard-linked into it,
// so that catalogue ids and drafts belong to that test alone
// ("studioMedia.folder(true)": the 20 s clip at 320x180);
// "studioMedia.path(name)" names a medium in that folder once it is made;
// "studioMedia.addExtra(name)" links one of the media of extra/ into it.
// "studioMedia.listen()" opens a listener on the loopback address and gives
// its port; "studioMedia.connections()" counts the connections it took.
// "studioMedia.storedDrafts()" reads drafts.json as a restarted catalogue
// would; "studioMedia.blockDrafts(true)" puts a folder where the file goes
// (false takes it away again). "studioMedia.copyOf(name, to)" copies a
// medium in that folder, "studioMedia.removeFile(path)" removes a file.
// "studioMedia.pixel(path, x, y)" is the colour
// of a pixel of a picture file, "studioMedia.imagePixel(image, x, y)" that of
// a picture in memory (a grab's image), "studioMedia.framePixel(path, ms, x,
// y)" that of the ffmpeg program's frame of a video at ms.
// "studioMedia.doubleTap(item, x, y)" double-taps the item as a user does;
// "studioMedia.accessible(item)" is its accessible role and name.
// "studioMedia.mixRequests()" is the engine's count of mix previews asked
// for (the number of its "mix-%1.wav"); "studioMedia.meterLoaded()" whether
// it holds a preview mix's levels. "studioMedia.hideFfmpeg(true)" points
// the engine's lookup of the ffmpeg program at an empty folder and empties
// PATH (false puts both back). "studioMedia.hear(true)" records the
// desktop's null sink monitor (parec) from then on; "studioMedia.tone(hz,
// ms, channel)" is the amplitude of that tone in the newest ms of it
// (channel 0 left, 1 right, -1 both averaged), "studioMedia.heardMs()" how
// much has been recorded.
// "studioMedia.plugMicrophone()" plugs the test microphone (a 1000 Hz tone
// through a null sink and a remap source) and makes it the default source,
// which the controller's microphone records from. "studioMedia.takeFiles()"
// lists the take files of the studio folder; "studioMedia.wavFacts(path)"
// and "studioMedia.videoFacts(path)" say what a take file holds,
// "studioMedia.frameColors(path)" is the centre colour of each decoded frame
// of a video. "studioMedia.stampDraft(id, at)" dates the item's draft record
// as saved at `at`; "studioMedia.setEnv(name, value)" sets (or, empty,
// removes) an environment variable; "studioMedia.holdJob(true)" makes the catalogue busy with
// a cut until "studioMedia.holdJob(false)".
// The "clipframe" image provider is the program's; "studioMedia.frameRequests()"
// counts the pictures asked of it so far, "studioMedia.stripRequests()" the
// engine's contact sheets asked for, "studioMedia.stripRunning()" whether a
// contact sheet or its scrub frames are being made. "studioMedia.drop(item, x, y, urls,
// text)" drags data holding the URLs (and the text) onto the item and drops
// it there, as a file manager does; whether the drop was accepted.
// "settingsStore.fileValue(key)" reads one key from the settings file.
// The tests also get "testShotsDir" for grabbed pictures.
#include "frame_wait.h"
#include "loop_watchdog.h"
#include "../loop_warnings.h"
#include "app/processend.h"
#include "private_home.h"

#include "app/appcontroller.h"
#include "app/nativetypes.h"
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"
#include "counting_frame_provider.h"
#include "studio/zuzudavazu_inspector.h"
#include "../../platform/linux/audio_test_support.h"
#include "../../inputs/test_microphone.h"
#include "capture/gameview.h"
#include "platform/backend_registry.h"
#include "tree_paths.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtQuickTest/quicktest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

class StudioMedia : public QObject {
    Q_OBJECT
public:
    // A new folder holding a hard link to every medium (a copy where the
    // folders lie on different file systems); empty when it can't be made.
    // With `small`, a medium of small/ stands in for the one of its name.
    Q_INVOKABLE QString folder(bool small = false)
    {
        auto dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid())
            return {};
        QDir const media(korveltest::qTreePath(KORVEL_STUDIO_MEDIA_DIR));
        QDir const smaller(korveltest::qTreePath(KORVEL_STUDIO_MEDIA_DIR "/small"));
        for (QFileInfo const& medium : media.entryInfoList(QDir::Files)) {
            if (medium.suffix() == QLatin1String("stamp"))
                continue;
            QFileInfo const file = small && smaller.exists(medium.fileName())
                                       ? QFileInfo(smaller.filePath(medium.fileName()))
                                       : medium;
            QString const target = dir->filePath(file.fileName());
            if (::link(QFile::encodeName(file.filePath()).constData(), QFile::encodeName(target).constData()) != 0
                && !QFile::copy(file.filePath(), target))
                return {};
        }
        m_current = dir->path();
        m_folders.push_back(std::move(dir));
        return m_current;
    }
    // The medium extra/`name` linked into the folder last made by folder();
    // its path there, empty on failure.
    Q_INVOKABLE QString addExtra(QString const& name) const
    {
        QString const source = korveltest::qTreePath(KORVEL_STUDIO_MEDIA_DIR "/extra/") + name;
        QString const target = path(name);
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0
            && !QFile::copy(source, target))
            return {};
        return target;
    }
    // The medium `name` in the folder last made by folder().
    Q_INVOKABLE QString path(QString const& name) const { return m_current + QLatin1Char('/') + name; }

    Q_INVOKABLE int listen()
    {
        if (!m_server.isListening() && !m_server.listen(QHostAddress::LocalHost))
            return 0;
        return m_server.serverPort();
    }
    Q_INVOKABLE int connections()
    {
        while (m_server.hasPendingConnections()) {
            ++m_connections;
            delete m_server.nextPendingConnection();
        }
        return m_connections;
    }

    Q_INVOKABLE QVariantMap storedDrafts() const
    {
        QFile file(draftsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
    }
    Q_INVOKABLE bool blockDrafts(bool block) const
    {
        QString const path = draftsFile();
        if (!block)
            return QDir(path).removeRecursively();
        QFile::remove(path);
        return QDir().mkpath(path);
    }
    Q_INVOKABLE QString pixel(QString const& path, int x, int y) const { return imagePixel(QImage(path), x, y); }
    Q_INVOKABLE QString imagePixel(QImage const& image, int x, int y) const
    {
        return image.valid(x, y) ? image.pixelColor(x, y).name() : QString();
    }
    // A copy of the medium `name` under another name in the same folder;
    // its path, empty on failure.
    Q_INVOKABLE QString copyOf(QString const& name, QString const& to) const
    {
        QFile::remove(path(to));
        return QFile::copy(path(name), path(to)) ? path(to) : QString();
    }
    Q_INVOKABLE bool removeFile(QString const& file) const { return QFile::remove(file); }
    Q_INVOKABLE int frameRequests() const { return korvel::test::CountingFrameProvider::requests(); }
    Q_INVOKABLE int stripRequests() const
    {
        ZuzuDavazu* const e = engine();
        return e ? ZuzuDavazuInspector(*e).stripRequest() : -1;
    }
    Q_INVOKABLE bool stripRunning() const
    {
        ZuzuDavazu* const e = engine();
        return e && ZuzuDavazuInspector(*e).stripRunning();
    }
    Q_INVOKABLE bool drop(QQuickItem* item, double x, double y, QStringList const& urls, QString const& text) const
    {
        QQuickWindow* const window = item ? item->window() : nullptr;
        if (!window)
            return false;
        QMimeData data;
        QList<QUrl> list;
        for (QString const& url : urls)
            list << QUrl(url);
        if (!list.isEmpty())
            data.setUrls(list);
        if (!text.isEmpty())
            data.setText(text);
        QPoint const at = item->mapToScene(QPointF(x, y)).toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        return drop.isAccepted();
    }
    Q_INVOKABLE int mixRequests() const
    {
        ZuzuDavazu* const e = engine();
        return e ? ZuzuDavazuInspector(*e).mixRequest() : -1;
    }
    // Whether the engine holds the levels of a preview mix.
    Q_INVOKABLE bool meterLoaded() const
    {
        ZuzuDavazu* const e = engine();
        return e && !ZuzuDavazuInspector(*e).meterL().isEmpty();
    }
    Q_INVOKABLE bool hideFfmpeg(bool hide)
    {
        if (hide) {
            if (!m_empty)
                m_empty = std::make_unique<QTemporaryDir>();
            m_path = qgetenv("PATH");
            qputenv("PATH", "");
            ZuzuDavazuInspector::setProgramFolder(m_empty->path());
        } else {
            if (!m_path.isEmpty())
                qputenv("PATH", m_path);
            ZuzuDavazuInspector::setProgramFolder(QString());
        }
        return ZuzuDavazu::ffmpegPath().isEmpty() == hide;
    }
    Q_INVOKABLE bool hear(bool on)
    {
        if (m_parec) {
            m_parec->kill();
            m_parec->waitForFinished(5000);
            m_parec.reset();
        }
        m_heard.clear();
        if (!on)
            return true;
        m_parec = std::make_unique<QProcess>();
        connect(m_parec.get(), &QProcess::readyReadStandardOutput, this, [this] {
            m_pending += m_parec->readAllStandardOutput();
            qsizetype const frames = m_pending.size() / 8;
            auto const* f = reinterpret_cast<float const*>(m_pending.constData());
            m_heard.insert(m_heard.end(), f, f + frames * 2);
            m_pending.remove(0, frames * 8);
            // The newest 20 s are enough for any question.
            std::size_t const keep = 48000 * 2 * 20;
            if (m_heard.size() > keep * 2)
                m_heard.erase(m_heard.begin(), m_heard.end() - static_cast<std::ptrdiff_t>(keep));
        });
        m_parec->start(QStringLiteral("parec"), {"-d", "null.monitor", "--format=float32le", "--rate=48000",
                                                 "--channels=2", "--raw", "--latency-msec=20"});
        return m_parec->waitForStarted(5000);
    }
    Q_INVOKABLE double heardMs() const { return m_heard.size() / 2 / 48.0; }
    Q_INVOKABLE double tone(double hz, int ms, int channel) const
    {
        std::size_t const frames = std::min(m_heard.size() / 2, static_cast<std::size_t>(ms) * 48);
        std::vector<float> mono(frames);
        std::size_t const first = m_heard.size() / 2 - frames;
        for (std::size_t i = 0; i < frames; ++i) {
            float const l = m_heard[(first + i) * 2];
            float const r = m_heard[(first + i) * 2 + 1];
            mono[i] = channel == 0 ? l : channel == 1 ? r : (l + r) / 2;
        }
        return korvel::test::tone_amplitude(mono, hz);
    }

    Q_INVOKABLE bool plugMicrophone()
    {
        if (!m_mic)
            m_mic = std::make_unique<korvel::test::TestMicrophone>("korvel_studio_mic_" + std::to_string(getpid()),
                                                                   "Studio Test Mic", 1000);
        if (!m_mic->plugged())
            return false;
        m_mic->makeDefault();
        return true;
    }
    Q_INVOKABLE QStringList takeFiles() const
    {
        return QDir(studioDir()).entryList({QStringLiteral("voice-*.wav"), QStringLiteral("cam-*.mov")}, QDir::Files,
                                           QDir::Name);
    }
    // A 16-bit PCM WAV's format, its length and, per 100 ms window of its
    // first channel, whether the 1000 Hz tone is in it.
    Q_INVOKABLE QVariantMap wavFacts(QString const& path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArray const all = file.readAll();
        if (all.size() < 44 || !all.startsWith("RIFF"))
            return {};
        auto const u16 = [&](int at) { return int(quint8(all[at]) | quint8(all[at + 1]) << 8); };
        auto const u32 = [&](int at) { return qint64(u16(at)) | qint64(u16(at + 2)) << 16; };
        int const channels = u16(22);
        int const rate = int(u32(24));
        int const bits = u16(34);
        QByteArray const data = all.mid(44);
        qsizetype const frames = channels > 0 && bits == 16 ? data.size() / (2 * channels) : 0;
        auto const* s = reinterpret_cast<qint16 const*>(data.constData());
        QVariantList windows;
        qsizetype const window = rate / 10;
        for (qsizetype at = 0; window > 0 && at + window <= frames; at += window) {
            std::vector<float> mono(static_cast<std::size_t>(window));
            for (qsizetype i = 0; i < window; ++i)
                mono[std::size_t(i)] = float(s[(at + i) * channels]) / 32768.0f;
            windows.append(korvel::test::tone_amplitude(mono, 1000) > 0.05);
        }
        return {{QStringLiteral("channels"), channels}, {QStringLiteral("rate"), rate}, {QStringLiteral("bits"), bits},
                {QStringLiteral("ms"), rate > 0 ? double(frames) * 1000 / rate : 0.0},
                {QStringLiteral("tone"), windows}};
    }
    // ffprobe's word on a video's first stream, its frames counted.
    Q_INVOKABLE QVariantMap videoFacts(QString const& path) const
    {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {"-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json", path});
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
            return {};
        QJsonObject const all = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
        QJsonArray const streams = all[QStringLiteral("streams")].toArray();
        if (streams.isEmpty())
            return {};
        QVariantMap facts = streams[0].toObject().toVariantMap();
        facts.insert(QStringLiteral("streams"), streams.size());
        facts.insert(QStringLiteral("format"), all[QStringLiteral("format")].toObject()[QStringLiteral("format_name")].toString());
        return facts;
    }
    // The centre colour of every frame of a video, in order.
    Q_INVOKABLE QStringList frameColors(QString const& path) const
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", path, "-vf", "scale=9:9", "-f",
                                                "rawvideo", "-pix_fmt", "rgb24", "-"});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return {};
        QByteArray const raw = ffmpeg.readAllStandardOutput();
        QStringList colours;
        int const frame = 9 * 9 * 3;
        int const centre = (4 * 9 + 4) * 3;
        for (qsizetype at = 0; at + frame <= raw.size(); at += frame)
            colours.append(QColor(quint8(raw[at + centre]), quint8(raw[at + centre + 1]), quint8(raw[at + centre + 2])).name());
        return colours;
    }
    // The medium `name` of the current folder as a file of its own (not a
    // link) modified `msAgo` ms ago; its path, empty on failure.
    Q_INVOKABLE QString datedCopy(QString const& name, double msAgo) const
    {
        QString const target = path(name);
        QFile::remove(target);
        if (!QFile::copy(QDir(korveltest::qTreePath(KORVEL_STUDIO_MEDIA_DIR)).filePath(name), target))
            return {};
        QFile file(target);
        if (!file.open(QIODevice::ReadWrite)
            || !file.setFileTime(QDateTime::currentDateTime().addMSecs(-qint64(msAgo)), QFileDevice::FileModificationTime))
            return {};
        return target;
    }
    // The catalogue told of a file the program saved for `game`; its id.
    Q_INVOKABLE QString addSaved(QString const& file, QString const& game) const
    {
        auto* const model = s_app ? qobject_cast<GalleryModel*>(s_app->gallery()) : nullptr;
        return model ? model->addSaved(file, game) : QString();
    }
    // A catalogue job (a cut) without a worker, from true until false.
    Q_INVOKABLE void holdJob(bool hold) const
    {
        auto* const model = s_app ? qobject_cast<GalleryModel*>(s_app->gallery()) : nullptr;
        if (model && hold)
            GalleryModelInspector::beginJob(*model, QStringLiteral("trim"));
        else if (model)
            GalleryModelInspector::endJob(*model);
    }
    // Sets the environment variable `name` to `value`; an empty value
    // takes it away.
    Q_INVOKABLE void setEnv(QString const& name, QString const& value) const
    {
        if (value.isEmpty())
            qunsetenv(name.toUtf8().constData());
        else
            qputenv(name.toUtf8().constData(), value.toUtf8());
    }
    Q_INVOKABLE bool stampDraft(QString const& id, double at) const
    {
        auto* const model = s_app ? qobject_cast<GalleryModel*>(s_app->gallery()) : nullptr;
        return model && GalleryModelInspector::stampDraft(*model, id, at);
    }

    // The colour of a pixel of the frame at ms as the ffmpeg program decodes
    // it. The time goes before the input: the program then decodes from the
    // key frame before ms (and drops the frames up to ms: the same frame)
    // instead of from the file's start, which cost up to 20 s of 1080p
    // pictures for one frame.
    Q_INVOKABLE QString framePixel(QString const& path, int ms, int x, int y) const
    {
        QTemporaryDir dir;
        QString const out = dir.filePath(QStringLiteral("frame.png"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-ss",
                                                QString::number(ms / 1000.0, 'f', 3), "-i", path, "-frames:v", "1",
                                                out});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return {};
        return pixel(out, x, y);
    }

    // The chapters of a file as the ffmpeg package's ffprobe reads them:
    // { start, end (ms), title } each.
    Q_INVOKABLE QVariantList chapters(QString const& path) const
    {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_chapters", "-of", "json", path});
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
            return {{QStringLiteral("ffprobe failed")}};
        QVariantList out;
        QJsonArray const list = QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("chapters").toArray();
        for (QJsonValue const& v : list) {
            QJsonObject const c = v.toObject();
            out << QVariantMap{{"start", qRound(c.value("start_time").toString().toDouble() * 1000)},
                               {"end", qRound(c.value("end_time").toString().toDouble() * 1000)},
                               {"title", c.value("tags").toObject().value("title").toString()}};
        }
        return out;
    }
    // The sound tracks of a file as ffprobe reads them: { title, default }.
    Q_INVOKABLE QVariantList soundTracks(QString const& path) const
    {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a", "-show_streams", "-of", "json",
                                                path});
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
            return {{QStringLiteral("ffprobe failed")}};
        QVariantList out;
        QJsonArray const list = QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("streams").toArray();
        for (QJsonValue const& v : list) {
            QJsonObject const st = v.toObject();
            // An MP4 keeps a track's name as its handler's.
            QJsonObject const tags = st.value("tags").toObject();
            QString const title = tags.contains("title") ? tags.value("title").toString()
                                                         : tags.value("handler_name").toString();
            out << QVariantMap{{"title", title},
                               {"default", st.value("disposition").toObject().value("default").toInt() == 1}};
        }
        return out;
    }
    // The amplitude of the tone `hz` in sound track `track` of a file, over
    // `ms` from `fromMs`: both channels averaged, or channel 0 (left) or 1
    // (right) alone.
    Q_INVOKABLE double fileTone(QString const& path, int track, int fromMs, int ms, double hz, int channel = -1) const
    {
        bool const one = channel == 0 || channel == 1;
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-nostdin", "-v", "error", "-ss", QString::number(fromMs / 1000.0, 'f', 3), "-i", path, "-map",
                      QStringLiteral("0:a:%1").arg(track), "-t", QString::number(ms / 1000.0, 'f', 3), "-ac",
                      one ? "2" : "1", "-ar", "48000", "-f", "f32le", "pipe:1"});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return -1;
        QByteArray const raw = ffmpeg.readAllStandardOutput();
        std::vector<float> samples(static_cast<std::size_t>(raw.size()) / sizeof(float));
        std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
        std::vector<float> mono;
        if (one) {
            for (std::size_t i = static_cast<std::size_t>(channel); i < samples.size(); i += 2)
                mono.push_back(samples[i]);
        } else {
            mono = std::move(samples);
        }
        return mono.size() < 4800 ? -1 : korvel::test::tone_amplitude(mono, hz);
    }
    // How many pixels of the ffmpeg program's frame at ms (sought as in
    // framePixel), inside the rectangle, are within `tolerance` of `colour`
    // in each channel.
    Q_INVOKABLE int colourCount(QString const& path, int ms, int x, int y, int w, int h, QString const& colour,
                                int tolerance) const
    {
        QTemporaryDir dir;
        QString const out = dir.filePath(QStringLiteral("frame.png"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-ss",
                                                QString::number(ms / 1000.0, 'f', 3), "-i", path, "-frames:v", "1",
                                                out});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return -1;
        QImage const image(out);
        QColor const want(colour);
        int n = 0;
        for (int j = y; j < y + h && j < image.height(); ++j) {
            for (int i = x; i < x + w && i < image.width(); ++i) {
                QColor const c = image.pixelColor(i, j);
                if (std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance
                    && std::abs(c.blue() - want.blue()) <= tolerance)
                    ++n;
            }
        }
        return n;
    }
    // A cut of the catalogue's item started as the phone remote starts one
    // (the Deck server hands the command to the catalogue); its error code,
    // empty when it started.
    Q_INVOKABLE QString remoteTrim(QString const& id, int inMs, int outMs) const
    {
        auto* const model = s_app ? qobject_cast<GalleryModel*>(s_app->gallery()) : nullptr;
        if (!model)
            return QStringLiteral("no catalogue");
        return model->command(QStringLiteral("gallery.trim"), {{"file", id}, {"in", inMs}, {"out", outMs}}, false,
                              QString(), QString(), nullptr);
    }
    // Takes the names the catalogue would give a new file of `name` with
    // `tag`, from the first to the `count`-th, with folders (which the
    // catalogue does not list).
    Q_INVOKABLE bool takeNames(QString const& name, QString const& tag, int count) const
    {
        for (int n = 1; n <= count; ++n) {
            QString const taken = GalleryModel::itemNameCandidate(name, tag, n);
            if (taken.isEmpty() || !QDir().mkpath(path(taken)))
                return false;
        }
        return true;
    }
    // The role and name the item gives assistive technology, as
    // "role name" (its role as the number of QAccessible::Role).
    Q_INVOKABLE QString accessible(QObject* item) const
    {
        QAccessibleInterface* const iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return iface ? QString::number(iface->role()) + QLatin1Char(' ') + iface->text(QAccessible::Name) : QString();
    }
    // A double tap at x, y of the item: two clicks as a user makes them,
    // close enough in time to count as one double tap (the test library's
    // own clicks lie a double-click interval apart).
    Q_INVOKABLE bool doubleTap(QQuickItem* item, double x, double y)
    {
        QQuickWindow* const window = item ? item->window() : nullptr;
        if (!window)
            return false;
        QPointF const scene = item->mapToScene(QPointF(x, y));
        QPointF const global = window->mapToGlobal(scene);
        m_tapTime += 100000;
        bool ok = true;
        for (int i = 0; i < 4; ++i) {
            bool const press = i % 2 == 0;
            QMouseEvent event(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, scene, scene, global,
                              Qt::LeftButton, press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            event.setTimestamp(m_tapTime + ulong(i) * 40);
            ok = QCoreApplication::sendEvent(window, &event) && ok;
        }
        return ok;
    }

private:
    static QString draftsFile()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/drafts.json");
    }

    static ZuzuDavazu* engine()
    {
        auto* const model = s_app ? qobject_cast<GalleryModel*>(s_app->gallery()) : nullptr;
        return model ? qobject_cast<ZuzuDavazu*>(model->studio()) : nullptr;
    }

    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
    std::unique_ptr<QTemporaryDir> m_empty;
    std::unique_ptr<korvel::test::TestMicrophone> m_mic;
    QByteArray m_path;
    std::unique_ptr<QProcess> m_parec;
    QByteArray m_pending;
    std::vector<float> m_heard;
    ulong m_tapTime = 50000000;

public:
    static inline AppController* s_app = nullptr;

private:
    QString m_current;
    QTcpServer m_server;
    int m_connections = 0;
};

class SettingsStore : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QVariant fileValue(QString const& key)
    {
        QSettings settings;
        settings.sync();
        QSettings file(settings.fileName(), QSettings::IniFormat);
        return file.value(key);
    }
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("frameWait"), new korveltest::FrameWait(engine));
        korveltest::LoopWarnings::watch(engine, korveltest::qTreePath(QUICK_TEST_SOURCE_DIR "/.."));
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->addImageProvider(QStringLiteral("clipframe"), new korvel::test::CountingFrameProvider);
        GameView::setRegistry(&m_registry);
        auto* controller = new AppController(nullptr, engine);
        controller->initCapture(&m_registry);
        engine->rootContext()->setContextProperty(QStringLiteral("app"), controller);
        StudioMedia::s_app = controller;
        auto* store = new SettingsStore;
        store->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("settingsStore"), store);
        auto* media = new StudioMedia;
        media->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("studioMedia"), media);
        QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("testShotsDir"), korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
    }

private:
    korvel::BackendRegistry m_registry;
};

} // namespace

int runTests(int argc, char** argv)
{
    // GStreamer's list of its plugins kept from run to run, as a user's
    // cache keeps it: in the private home below every run scanned them all
    // again. GStreamer renames a new list into place, so runs beside each
    // other share it safely.
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY_1_0") && qEnvironmentVariableIsEmpty("GST_REGISTRY"))
        qputenv("GST_REGISTRY_1_0", QByteArray::fromStdString(korveltest::treePath(KORVEL_STUDIO_GST_REGISTRY)));
    korvel::test::PrivateHome const home;
    QApplication application(argc, argv);
    // A test whose event loop stands still (seen once: a timeline test that
    // drew nothing more after its mix preview started) ends the program with
    // every thread's stack, not silently at the test runner's time-out; no
    // test holds the loop for more than a few seconds.
    korvel::linktest::LoopWatchdog const watchdog(std::chrono::seconds(90));
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-qml-studio-tests"));
    // The gallery lists the capture folder alone, an empty one until a test
    // points it at its own.
    QTemporaryDir captures;
    qputenv("KORVEL_TEST_GALLERY_ONLY", "1");
    QSettings().setValue(QStringLiteral("capture/folder"), captures.path());
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The native types as the program registers them: the gallery page's
    // viewer mirrors its video view, and its upload dialog holds the cover
    // maker with the facecam card.
    korvel::registerNativeTypes();
    Setup setup;
    int const tests = quick_test_main_with_setup(argc, argv, "korvel_qml_studio", korveltest::treePath(QUICK_TEST_SOURCE_DIR).c_str(), &setup);
    int const result = tests + korveltest::LoopWarnings::failedOutside();
    GameView::setRegistry(nullptr);
    return result;
}

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }

#include "main.moc"
