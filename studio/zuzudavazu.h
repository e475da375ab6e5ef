// The clip studio's engine: one per program, made by the gallery model as its
// child and reached from QML as app.gallery.studio. It answers what a media
// file is, how loud the preview mix is at a moment, and draws caption
// pictures; its heavy work runs the ffmpeg program as child processes. Lives
// on the GUI thread.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class GalleryModel;
class MicCapture;
class QTemporaryDir;
class ZuzuDavazuInspector;

class ZuzuDavazu : public QObject {
    Q_OBJECT
    // Whether an ffmpeg program is there, looked up at every read.
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    explicit ZuzuDavazu(GalleryModel* model);
    ~ZuzuDavazu() override;

    // The program's microphone, for voice-overs; a later call replaces it.
    void setMic(MicCapture* mic);
    MicCapture* mic() const;

    // The ffmpeg program to run: the one beside the program, else the one on
    // the search path; empty when there is none. Looked up at every call.
    static QString ffmpegPath();
    bool available() const { return !ffmpegPath().isEmpty(); }

    // The folder for previews and export pictures, private to this run
    // (made on first use, mode 0700, removed with the engine); empty when it
    // cannot be made.
    QString workDir() const;

    // Draws one caption layer for a picture `scale` × 1080 pixels high.
    static QImage renderCaption(QVariantMap const& layer, double scale);

    // The whole argument list of one run of the ffmpeg program: the export
    // (`preview` false: an MP4 with the edited picture, the mix and its
    // chapters) or the mix preview (a WAV). Writes the caption pictures and
    // the chapter file into the work folder; starts nothing. On failure only
    // `error` is written ("Couldn't read the clip.", "The selection is
    // empty.").
    bool buildArgs(QString const& source, qint64 inMs, qint64 outMs, QVariantMap const& project, QVariantMap const& opts,
                   bool preview, QString const& outputPath, QString const& encoder, QStringList* args,
                   double* duration, QString* error, int* layerCount = nullptr) const;

    // Reads the preview mix's levels on the global thread pool; installed
    // when `request` is still the current mix request.
    void loadMeter(QString const& path, qint64 startMs, int request);

    Q_INVOKABLE QVariantMap mediaInfo(QString const& pathOrUrl) const;
    Q_INVOKABLE QString captionSource(QVariantMap const& layer, int previewHeight) const;
    Q_INVOKABLE QVariantList meterAt(qlonglong ms, int windowMs) const;
    Q_INVOKABLE QVariantList meterAt(qlonglong ms) const { return meterAt(ms, 40); }
    // A test hook: KORVEL_TEST_STUDIO_<KIND>, "" when unset.
    Q_INVOKABLE QString testFile(QString const& kind) const;

signals:
    void meterReady();

private:
    friend class ZuzuDavazuInspector;

    void installMeter(QList<float> left, QList<float> right, qint64 startMs, int request);

    // The folder searched before the search path; the program's own folder
    // unless a test set another.
    static QString programFolder();
    static QString s_programFolder;

    QPointer<GalleryModel> m_model;
    QPointer<MicCapture> m_mic;
    mutable std::unique_ptr<QTemporaryDir> m_work;

    // The current mix preview request; a meter of an older one is dropped.
    int m_mixRequest = 0;
    QList<float> m_meterL;
    QList<float> m_meterR;
    qint64 m_meterStartMs = 0;
};

// The studio recordings folder ("studio" in the local data folder), made
// when missing; returned whether or not that worked.
QString studioDir();
