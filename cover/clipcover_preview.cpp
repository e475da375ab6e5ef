// The renderer put to work: the "cover" preview provider, the layer boxes
// the cover maker draws its handles on, the JPEG that is uploaded and the
// cover fonts.
#include "cover/clipcover.h"
#include "cover/clipcover_detail.h"

#include <QBuffer>
#include <QDebug>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickTextureFactory>
#include <QRunnable>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>

namespace {

constexpr qint64 kMaxCoverBytes = 2093056;

// One render on a pool thread. It hands the picture over by a queued
// signal, so the response finishes on its own thread (after the engine has
// connected to it) and one the engine deleted meanwhile is never touched.
class CoverJob : public QObject, public QRunnable {
    Q_OBJECT
public:
    CoverJob(QVariantMap doc, double scale) : doc_(std::move(doc)), scale_(scale) { setAutoDelete(true); }
    void run() override { emit done(clipcover::render(doc_, scale_)); }

signals:
    void done(QImage image);

private:
    QVariantMap doc_;
    double scale_;
};

class CoverResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    CoverResponse(QVariantMap doc, double scale, QThreadPool* pool)
    {
        auto* job = new CoverJob(std::move(doc), scale);
        connect(job, &CoverJob::done, this, &CoverResponse::take, Qt::QueuedConnection);
        pool->start(job);
    }

    QQuickTextureFactory* textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }

private:
    void take(QImage const& image)
    {
        m_image = image;
        emit finished();
    }

    QImage m_image;
};

QVariantMap decode(QString const& id)
{
    QString const data = id.section(QLatin1Char('?'), 0, 0);
    QByteArray const json = QByteArray::fromBase64(data.toLatin1(), QByteArray::Base64UrlEncoding);
    QJsonParseError error {};
    QJsonDocument const doc = QJsonDocument::fromJson(json, &error);
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

// The threads of every provider's renders (the application's shared pool
// is only waited for once the application object is gone).
QThreadPool& coverRenders()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("cover renders"));
        return p;
    }();
    return *pool;
}

} // namespace

CoverImageProvider::~CoverImageProvider() { finishRenders(); }

void CoverImageProvider::finishRenders()
{
    coverRenders().clear();
    coverRenders().waitForDone();
}

QQuickImageResponse* CoverImageProvider::requestImageResponse(QString const& id, QSize const& requestedSize)
{
    double const scale = requestedSize.width() < 0 || requestedSize.height() <= 0
        ? 1.0
        : std::min(1.0, requestedSize.height() / 720.0);
    return new CoverResponse(decode(id), scale, &coverRenders());
}

namespace clipcover {

QVariantList layout(QVariantMap const& doc)
{
    using namespace detail;
    QVariantList boxes;
    QVariantList const layers = doc.value(QStringLiteral("layers")).toList();
    for (int i = 0; i < layers.size(); ++i) {
        QVariantMap const layer = layers.at(i).toMap();
        QString const type = layer.value(QStringLiteral("type")).toString();
        QRectF box;
        if (type == QLatin1String("text")) {
            TextBlock const b = textBlock(layer, 1);
            double const o = std::clamp(num(layer, QStringLiteral("outline"), 8), 0.0, 30.0);
            box = QRectF(num(layer, QStringLiteral("x"), 0.3) * 1280 - b.widest / 2 - o,
                         num(layer, QStringLiteral("y"), 0.4) * 720 - b.height / 2 - o, b.widest + 2 * o,
                         b.height + 2 * o);
        } else if (type == QLatin1String("badge")) {
            box = badgeRect(layer, 1);
        } else if (type == QLatin1String("image")) {
            box = imageRect(layer, 1, layerImage(str(layer, QStringLiteral("file"), QString())));
        }
        boxes << QVariantMap {{QStringLiteral("i"), i},
                              {QStringLiteral("x"), box.x() / 1280},
                              {QStringLiteral("y"), box.y() / 720},
                              {QStringLiteral("w"), box.width() / 1280},
                              {QStringLiteral("h"), box.height() / 720}};
    }
    return boxes;
}

QString save(QVariantMap const& doc, QString const& path)
{
    QImage const cover = render(doc, 1);
    QByteArray bytes;
    for (int quality = 92; quality > 44; quality -= 8) {
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        cover.save(&buffer, "JPG", quality);
        if (bytes.size() <= kMaxCoverBytes)
            break;
    }
    QString const fallback = QStringLiteral("couldn't write the cover");
    if (bytes.isEmpty())
        return fallback;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString().isEmpty() ? fallback : file.errorString();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString().isEmpty() ? fallback : file.errorString();
    return QString();
}

void loadFonts() { detail::loadFontsFrom(QStringLiteral(":/qt/qml/Korvel/res/fonts")); }

} // namespace clipcover

void clipcover::detail::loadFontsFrom(QString const& folder)
{
    for (char const* name : {"Anton-Regular.ttf", "BebasNeue-Regular.ttf", "Bangers-Regular.ttf",
                             "ArchivoBlack-Regular.ttf"}) {
        if (QFontDatabase::addApplicationFont(folder + QLatin1Char('/') + QLatin1String(name)) < 0)
            qWarning("cover: font %s not loaded", name);
    }
}

#include "clipcover_preview.moc"
