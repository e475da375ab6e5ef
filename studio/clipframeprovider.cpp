// Requests of the "clipframe" provider and their decoding jobs.
#include "studio/clipframeprovider.h"

#include "studio/clipedit.h"

#include <QImage>
#include <QQuickTextureFactory>
#include <QRunnable>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <memory>

namespace {

// The decoding of one picture on a pool thread. It hands the picture over
// by a queued signal, so a response that the engine has deleted meanwhile
// is never touched. A job whose response was cancelled before it started
// does not decode.
class FrameJob : public QObject, public QRunnable {
    Q_OBJECT
public:
    FrameJob(QString path, qint64 ms, int maxHeight, std::shared_ptr<std::atomic<bool>> cancelled)
        : path_(std::move(path)), ms_(ms), maxHeight_(maxHeight), cancelled_(std::move(cancelled))
    {
        setAutoDelete(true);
    }

    void run() override
    {
        QImage image;
        if (!cancelled_->load())
            image = clipedit::frameAt(path_, ms_, maxHeight_);
        emit done(image);
    }

signals:
    void done(QImage image);

private:
    QString path_;
    qint64 ms_;
    int maxHeight_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class FrameResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    FrameResponse(QString const& path, qint64 ms, int maxHeight)
    {
        auto* job = new FrameJob(path, ms, maxHeight, cancelled_);
        connect(job, &FrameJob::done, this, &FrameResponse::take, Qt::QueuedConnection);
        QThreadPool::globalInstance()->start(job);
    }

    QQuickTextureFactory* textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(image_);
    }

    QString errorString() const override { return image_.isNull() ? QStringLiteral("no frame") : QString(); }

    // Still finishes (the engine deletes the response then); a job that has
    // not started yet skips the decoding.
    void cancel() override { cancelled_->store(true); }

private:
    void take(QImage const& image)
    {
        image_ = image;
        emit finished();
    }

    QImage image_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace

QQuickImageResponse* ClipFrameProvider::requestImageResponse(QString const& id, QSize const& requestedSize)
{
    QString const text = QUrl::fromPercentEncoding(id.toUtf8());
    QString path = text;
    qint64 ms = 0;
    qsizetype const bar = text.lastIndexOf(QLatin1Char('|'));
    if (bar >= 0) {
        path = text.left(bar);
        bool ok = false;
        ms = text.mid(bar + 1).toLongLong(&ok);
        if (!ok)
            ms = 0;
    }
    int const maxHeight = requestedSize.height() < 0 ? 0 : requestedSize.height();
    return new FrameResponse(path, ms, maxHeight);
}

#include "clipframeprovider.moc"
