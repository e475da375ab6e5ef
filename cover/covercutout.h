// CoverCutout: removes the background around the person in a picture with
// the facecam's person segmenter and writes the person alone, on a
// transparent ground, as "cutout-<ms>.png" in a folder. Requests wait in a
// queue and are segmented one at a time; every request ends with exactly one
// `finished` carrying its own source path. Lives on the interface thread; the
// segmenter runs the model on its own worker.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

class DasminSegmenter;
class QTimer;
class QVideoSink;

class CoverCutout : public QObject {
    Q_OBJECT

public:
    explicit CoverCutout(QObject* parent);
    ~CoverCutout() override;

    // Starts a job for the picture file `src` writing into `outDir`; returns
    // at once, the outcome comes through `finished`. A job asked for while
    // another is pending waits for it.
    void run(QString const& src, QString const& outDir);

    // The opacity of a mask value: none below 40, full from 215 on.
    static int alphaOf(int maskValue);

signals:
    // Exactly one of `out` (the written PNG) and `error` is not empty.
    void finished(QString src, QString out, QString error);

private slots:
    void tryFeed();
    void onMask();
    void fail(QString const& error);

private:
    friend class CoverCutoutInspector;

    struct Request {
        QString src;
        QString outDir;
    };

    // Starts the next waiting request when no job is pending.
    void startNext();
    // Sets up the segmenter when there is none; false (and the job failed)
    // when it is not installed.
    bool ensureSegmenter();
    void dropSegmenter();
    void onSegmenterError();
    void onTimeout(quint64 job);
    // Ends the current job and goes on with the next request.
    void endJob(QString const& out, QString const& error);
    QString writeCutout(QImage const& cutout);

    DasminSegmenter* m_segmenter = nullptr;
    QVideoSink* m_maskSink = nullptr;
    QString m_src;
    QString m_outDir;
    QImage m_picture;
    bool m_fed = false;

    std::deque<Request> m_queue;
    // Number of the current job, so that a time-out finds its own.
    quint64 m_job = 0;
    QTimer* m_timer = nullptr;
    // A time-out came while the segmenter was still working on a picture:
    // the segmenter is restarted before it is fed again, so that the late
    // mask never counts for another job.
    bool m_restartSegmenter = false;
    // While run() or a finished handler starts jobs, no recursion.
    bool m_starting = false;

    int m_timeoutMs = 15000;
    std::function<qint64()> m_clock;
    std::function<void(DasminSegmenter&)> m_prepareSegmenter;
};
