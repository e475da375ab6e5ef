// The clip studio's engine: one per program, made by the gallery model as its
// child and reached from QML as app.gallery.studio. It answers what a media
// file is, how loud the preview mix is at a moment, and draws caption
// pictures, and records voice-overs and camera takes; its heavy work runs the
// ffmpeg program as child processes. Lives on the GUI thread.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class GalleryModel;
class MicCapture;
class QTemporaryDir;
class QTimer;
class WavWriter;
class ZuzuDavazuInspector;

class ZuzuDavazu : public QObject {
    Q_OBJECT
    // Whether an ffmpeg program is there, looked up at every read.
    Q_PROPERTY(bool available READ available CONSTANT)
    // The export job: whether one runs, how far its attempt is (0 to 1) and
    // the encoder that attempt uses.
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString encoder READ encoder NOTIFY stateChanged)
    // The voice-over or camera take: whether one runs, its length so far
    // (ms, 0 when none runs) and the sound's level since the last tick (dB,
    // -90 for silence).
    Q_PROPERTY(bool recording READ recording NOTIFY recordChanged)
    Q_PROPERTY(int recordMs READ recordMs NOTIFY recordTick)
    Q_PROPERTY(double recordLevel READ recordLevel NOTIFY recordTick)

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

    // The encoders an export tries, in order: the hardware ones first, then
    // the software one.
    static QStringList const kEncoders;

    bool busy() const { return m_export != nullptr; }
    double progress() const { return m_progress; }
    QString encoder() const { return m_encoder; }
    bool recording() const { return m_recording; }
    int recordMs() const;
    double recordLevel() const { return m_recordLevel; }

    // Exports the range of a gallery video with the project into a new file
    // beside it ("Name (edit).mp4"); true when the first attempt runs. The
    // result comes with exportDone.
    Q_INVOKABLE bool exportClip(QString const& id, qlonglong inMs, qlonglong outMs, QVariantMap const& project,
                                QVariantMap const& opts);
    // Stops the running export; its file is deleted.
    Q_INVOKABLE void cancel();

    // The sound of the range with the project's mix, as a WAV in the work
    // folder; the result comes with mixReady and feeds the level meter.
    Q_INVOKABLE void previewMix(QString const& id, qlonglong inMs, qlonglong outMs, QVariantMap const& project);
    // The contact sheet of the range (stripReady), then its sharp frames
    // (scrubReady). Gives the request's number, 0 when nothing was started.
    Q_INVOKABLE int hoverStrip(QString const& id, qlonglong inMs, qlonglong outMs);
    // Stops the contact sheet and scrub frames of request `request` when it
    // is still the newest (the view that asked has gone); a newer request's
    // renders go on.
    Q_INVOKABLE void dropStrip(int request);

    Q_INVOKABLE QVariantMap mediaInfo(QString const& pathOrUrl) const;
    Q_INVOKABLE QString captionSource(QVariantMap const& layer, int previewHeight) const;
    Q_INVOKABLE QVariantList meterAt(qlonglong ms, int windowMs) const;
    Q_INVOKABLE QVariantList meterAt(qlonglong ms) const { return meterAt(ms, 40); }
    // A test hook: KORVEL_TEST_STUDIO_<KIND>, "" when unset.
    Q_INVOKABLE QString testFile(QString const& kind) const;

    // Starts a take: the microphone's sound into "voice-<stamp>.wav" of the
    // studio recordings folder and, with `camera` and a size, the pictures
    // given to recordFrame at 30 frames per second into "cam-<stamp>.mov".
    // False, changing nothing, while a take runs.
    Q_INVOKABLE bool recordStart(bool camera, int w, int h);
    // The newest camera picture of the take.
    Q_INVOKABLE void recordFrame(QImage const& image);
    // Ends the take: ok, ms, voice, cam, camW, camH (only ok, false, when no
    // take runs).
    Q_INVOKABLE QVariantMap recordStop();
    // Ends the take and deletes its files.
    Q_INVOKABLE void recordCancel();

signals:
    void meterReady();
    void stateChanged();
    void exportDone(bool ok, QString const& message, QString const& newId);
    void mixReady(QString const& url, bool ok);
    void stripReady(QString const& id, QString const& url, int count, int cols, double fps, double startMs, int tileW,
                    int tileH);
    void scrubReady(QString const& id, QString const& dirUrl, int count, double fps, double startMs);
    void recordChanged();
    void recordTick();

private:
    friend class ZuzuDavazuInspector;

    // The export job's attempts.
    void startEncode(int index);
    void readProgress();
    void collectErrors();
    void finishProc(int exitCode, QProcess::ExitStatus status);
    // At the end: the running attempt killed without a word, its file gone.
    void endExport();

    // The preview renders.
    void scrubFrames(QString const& id, QString const& source, qint64 inMs, double seconds, double fps, int request,
                     QString const& colour);
    QProcess* newRender(QStringList const& args);
    // The file a render of that gallery id reads; empty when there is no
    // gallery, no ffmpeg or no such id.
    QString renderSource(QString const& id) const;
    // A render replaced by a newer request: never heard of again.
    void dropRender(QProcess*& proc);
    // At the end: killed and waited for, without a word.
    void endRender(QProcess*& proc);

    void installMeter(QList<float> left, QList<float> right, qint64 startMs, int request);

    // The take.
    void startCamera(int w, int h, QString const& stamp);
    void startTone(double freq);
    void onMicBlock(short const* samples, int frames);
    void fillTone();
    void tick();
    // Sends the camera frames due by `untilMs` of the take (now when
    // negative); at the take's end (`last`) every one of them, waiting for
    // room in ffmpeg's pipe when it holds the memory cap.
    void writeDueFrames(bool last = false, qint64 untilMs = -1);
    // Moves the sound received so far into the voice file.
    void flushVoice();
    // Writes the silence before the microphone's first sound once it is
    // known; false while it is not yet.
    bool writeLead();
    // Where the microphone's first sound lies on the take's clock, as its
    // blocks so far tell (ms; below 0: before the take began).
    qint64 soundStartMs();
    void failVoice(QString const& why);
    // Stops the sound and the timers, writes the last sound; recording is
    // false after it.
    void endSound();
    // Ends the camera process: waits for its file when `keep`, else kills
    // it. True when its file was written.
    bool endCamera(bool keep);

    // The folder searched before the search path; the program's own folder
    // unless a test set another.
    static QString programFolder();
    static QString s_programFolder;

    QPointer<GalleryModel> m_model;
    QPointer<MicCapture> m_mic;
    mutable std::unique_ptr<QTemporaryDir> m_work;

    // The export job.
    QProcess* m_export = nullptr;
    double m_progress = 0;
    QString m_encoder;
    int m_encoderIndex = 0;
    bool m_cancelled = false;
    qint64 m_exportStart = 0;
    QString m_exportId;
    QString m_exportSource;
    QString m_exportOutput;
    QString m_exportGame;
    qint64 m_exportIn = 0;
    qint64 m_exportOut = 0;
    QVariantMap m_exportProject;
    QVariantMap m_exportOpts;
    double m_exportSeconds = 0;
    QByteArray m_exportErrors;

    // The preview renders and their newest requests; a meter of an older mix
    // is dropped.
    QProcess* m_mixProc = nullptr;
    QProcess* m_stripProc = nullptr;
    QProcess* m_scrubProc = nullptr;
    int m_mixRequest = 0;
    int m_stripRequest = 0;
    QList<float> m_meterL;
    QList<float> m_meterR;
    qint64 m_meterStartMs = 0;

    // The take. The microphone's tap shares the voice buffer (under the
    // voice mutex) and the peak with the GUI thread, nothing else.
    bool m_recording = false;
    QElapsedTimer m_recordClock;
    std::mutex m_voiceMutex;
    std::vector<char> m_voiceBuffer; // under m_voiceMutex
    std::vector<char> m_voiceSpare;  // GUI thread: the other half of the swap
    std::atomic<float> m_peak {0.0f};
    double m_recordLevel = -90;
    QTimer* m_tickTimer = nullptr;
    QPointer<MicCapture> m_tapped; // the microphone whose tap is set
    bool m_micWaiting = false;     // the tap's: no block of this take yet
    qint64 m_firstBlockMs = -1;    // under m_voiceMutex: the take's clock at its first block
    qint64 m_micFrames = 0;        // under m_voiceMutex: the frames the tap gave this take
    // Under m_voiceMutex: the least, over the tap's blocks, of the take's
    // clock at a block less the sound given up to it (ms): no later than
    // where the microphone's first sound lies on the take's clock.
    qint64 m_soundFromMs = 0;
    bool m_leadPending = false;    // GUI thread: the silence before the first sound not written yet
    qint64 m_leadMs = 0;           // GUI thread: the silence written (less: sound left out) before it
    QString m_soundSource;         // "test tone", "mic" or "no mic"
    std::unique_ptr<WavWriter> m_voice;
    QString m_voicePath;
    qint64 m_voiceLimit = 0;    // 0: as much as the file format holds
    qint64 m_soundBytes = 0;    // sound received this take
    // The test tone.
    QTimer* m_toneTimer = nullptr;
    double m_toneFreq = 0;
    double m_tonePhase = 0;
    qint64 m_toneSamples = 0;
    QElapsedTimer m_toneClock;
    qint64 m_toneAdvanceMs = 0;
    // The camera.
    QProcess* m_camProc = nullptr;
    int m_camW = 0;
    int m_camH = 0;
    QString m_camPath;
    QImage m_camPicture;
    qint64 m_camFrames = 0;
};

// The studio recordings folder ("studio" in the local data folder), made
// when missing; returned whether or not that worked.
QString studioDir();
