// What the cover maker's stage costs while a layer is dragged: the real
// cover maker in a 1384x720 window (the upload dialog's widest) on the
// display of the session (run it under the test desktop), the real accounts
// object and the "cover" provider, a 1920x1080 clip made here with the
// ffmpeg program as background. A text layer is dragged back and forth
// across the stage for 5 s by the program's own pointer moves, one every
// 16 ms. Prints the previews shown per second and the median and 95th
// percentile of the time from a change of the document to its preview
// shown, beside the time of one render at the preview's scale (what
// bench/cover_render measures, median of five). No threshold.
//
//   cover_stage
#include "app/nativetypes.h"
#include "accounts/accounts.h"
#include "app/sinkmirror.h"
#include "capture/gameview.h"
#include "cover/clipcover.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"
#include "studio/clipframeprovider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqml.h>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <cmath>
#include <cstdio>
#include <vector>

#include "cover_clip.h"
#include "stats.h"

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

// Notes when each document was made and when its preview was shown.
class Watch : public QObject {
    Q_OBJECT
public:
    Watch(QObject* maker, QObject* stageBox) : m_maker(maker), m_box(stageBox)
    {
        m_clock.start();
        connect(maker, SIGNAL(docChanged()), this, SLOT(docChanged()));
        connect(stageBox, SIGNAL(useAChanged()), this, SLOT(shown()));
    }
    bool measuring = false;
    std::vector<double> latencies;
    int shownCount = 0;

public slots:
    void docChanged()
    {
        if (!measuring)
            return;
        // The drag passes the same places again: the latest document of an
        // address is the one its preview answers.
        m_made.insert(m_box->property("src").toString(), m_clock.nsecsElapsed() / 1e6);
    }
    void shown()
    {
        if (!measuring)
            return;
        bool const useA = m_box->property("useA").toBool();
        auto* img = m_box->findChild<QObject*>(useA ? QStringLiteral("imgA") : QStringLiteral("imgB"));
        QString const src = img ? img->property("source").toUrl().toString() : QString();
        ++shownCount;
        auto it = m_made.find(src);
        if (it != m_made.end()) {
            latencies.push_back(m_clock.nsecsElapsed() / 1e6 - it.value());
            m_made.erase(it);
        }
    }

private:
    QObject* m_maker;
    QObject* m_box;
    QElapsedTimer m_clock;
    QHash<QString, double> m_made;
};

// An item below `root` in the item tree (delegates of repeaters are not
// their parents' QObject children).
QQuickItem* findItem(QQuickItem* root, QString const& name)
{
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms - int(t.elapsed()));
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::ceil(p * double(v.size())) - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench-cover-stage"));
    QTemporaryDir dir;
    QString const clip = dir.filePath("clip.mp4");
    if (!bench::makeCoverClip(clip)) {
        std::fprintf(stderr, "cover_stage: the test clip could not be made\n");
        return 1;
    }
    clipcover::loadFonts();
    // The native elements of the facecam card, as the program registers them.
    korvel::registerNativeTypes();
    QString const qml = dir.filePath("stage.qml");
    {
        QFile f(qml);
        f.open(QIODevice::WriteOnly);
        f.write("import QtQuick\nimport Korvel\n"
                "CoverMaker { width: 1384; height: 720; acc: accounts; clipPath: benchClip; durationMs: 10000 }\n");
    }
    ConnectedAccounts accounts(nullptr, nullptr, {});
    QObject noApp;
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.engine()->addImageProvider(QStringLiteral("clipframe"), new ClipFrameProvider);
    view.engine()->addImageProvider(QStringLiteral("cover"), new CoverImageProvider);
    view.rootContext()->setContextProperty(QStringLiteral("accounts"), &accounts);
    view.rootContext()->setContextProperty(QStringLiteral("benchClip"), clip);
    view.rootContext()->setContextProperty(QStringLiteral("app"), &noApp);
    view.setSource(QUrl::fromLocalFile(qml));
    QObject* maker = view.rootObject();
    if (!maker) {
        std::fprintf(stderr, "cover_stage: the cover maker did not load\n");
        return 1;
    }
    view.resize(1384, 720);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "cover_stage: no window (run it on a display)\n");
        return 1;
    }
    QMetaObject::invokeMethod(maker, "start", Q_ARG(QVariant, 4000));
    auto* box = maker->findChild<QObject*>(QStringLiteral("stageBox"));
    auto* stage = maker->findChild<QQuickItem*>(QStringLiteral("stage"));
    spin(2000); // the first preview and the layer boxes
    QQuickItem* layerBox = findItem(stage, QStringLiteral("box0"));
    if (!layerBox) {
        std::fprintf(stderr, "cover_stage: no layer box\n");
        return 1;
    }
    QPointF const centre = layerBox->mapToScene(QPointF(layerBox->width() / 2, layerBox->height() / 2));

    Watch watch(maker, box);
    watch.measuring = true;
    QPoint p = centre.toPoint();
    QTest::mousePress(&view, Qt::LeftButton, {}, p);
    QElapsedTimer run;
    run.start();
    int moves = 0;
    while (run.elapsed() < 5000) {
        // Back and forth across the middle half of the stage, once a second.
        double const phase = std::sin(run.elapsed() / 1000.0 * 2 * M_PI);
        p = QPoint(int(centre.x() + phase * stage->width() * 0.25), int(centre.y() + phase * 40));
        QTest::mouseMove(&view, p);
        ++moves;
        spin(16);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, p);
    double const seconds = run.elapsed() / 1000.0;
    spin(1000);
    watch.measuring = false;

    double const previewScale = std::min(1.0, std::round(stage->height() * 1.5) / 720.0);
    QVariantMap const doc = maker->property("doc").toMap();
    std::vector<double> renders;
    for (int i = 0; i < 5; ++i) {
        QVariantMap d = doc;
        QVariantList layers = d["layers"].toList();
        QVariantMap text = layers[0].toMap();
        text["x"] = 0.3 + i * 0.01;
        layers[0] = text;
        d["layers"] = layers;
        QElapsedTimer t;
        t.start();
        clipcover::render(d, previewScale);
        renders.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("cover stage, a text layer dragged for %.1f s (%d pointer moves), stage %.0fx%.0f\n", seconds, moves,
                stage->width(), stage->height());
    std::printf("  previews shown per second        %8.1f\n", watch.shownCount / seconds);
    std::printf("  document to preview shown (ms)   median %8.1f   95th percentile %8.1f   (%zu previews)\n",
                bench::median(watch.latencies), percentile(watch.latencies, 0.95), watch.latencies.size());
    std::printf("  one render at scale %.2f (ms)    median %8.1f   (bench/cover_render, background cached)\n",
                previewScale, bench::median(renders));
    return 0;
}

#include "cover_stage.moc"
