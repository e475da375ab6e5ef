// Quick Test runner of the Clip Studio tests: the real controller behind
// "app" (its gallery catalogue and the catalogue's studio engine), a private
// home (settings, drafts.json and the studio's work folder), and the media
// the build makes once (make-media.sh). "studioMedia.folder()" gives each
// test a capture folder of its own with every medium hard-linked into it,
// so that catalogue ids and drafts belong to that test alone;
// "studioMedia.path(name)" names a medium in that folder once it is made.
// "studioMedia.listen()" opens a listener on the loopback address and gives
// its port; "studioMedia.connections()" counts the connections it took.
// "studioMedia.storedDrafts()" reads drafts.json as a restarted catalogue
// would; "studioMedia.blockDrafts(true)" puts a folder where the file goes
// (false takes it away again). "studioMedia.pixel(path, x, y)" is the colour
// of a pixel of a picture file, "studioMedia.framePixel(path, ms, x, y)" that
// of the ffmpeg program's frame of a video at ms.
// The tests also get "testShotsDir" for grabbed pictures.
#include "../loop_warnings.h"
#include "app/processend.h"
#include "private_home.h"

#include "app/appcontroller.h"
#include "app/sinkmirror.h"
#include "capture/gameview.h"
#include "platform/backend_registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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
    Q_INVOKABLE QString folder()
    {
        auto dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid())
            return {};
        QDir const media(QStringLiteral(KORVEL_STUDIO_MEDIA_DIR));
        for (QFileInfo const& file : media.entryInfoList(QDir::Files)) {
            if (file.suffix() == QLatin1String("stamp"))
                continue;
            QString const target = dir->filePath(file.fileName());
            if (::link(QFile::encodeName(file.filePath()).constData(), QFile::encodeName(target).constData()) != 0
                && !QFile::copy(file.filePath(), target))
                return {};
        }
        m_current = dir->path();
        m_folders.push_back(std::move(dir));
        return m_current;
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
    Q_INVOKABLE QString pixel(QString const& path, int x, int y) const
    {
        QImage const image(path);
        return image.valid(x, y) ? image.pixelColor(x, y).name() : QString();
    }
    Q_INVOKABLE QString framePixel(QString const& path, int ms, int x, int y) const
    {
        QTemporaryDir dir;
        QString const out = dir.filePath(QStringLiteral("frame.png"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-i", path, "-ss",
                                                QString::number(ms / 1000.0, 'f', 3), "-frames:v", "1", out});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return {};
        return pixel(out, x, y);
    }

private:
    static QString draftsFile()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/drafts.json");
    }

    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
    QString m_current;
    QTcpServer m_server;
    int m_connections = 0;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        korveltest::LoopWarnings::watch(engine, QStringLiteral(QUICK_TEST_SOURCE_DIR "/.."));
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        GameView::setRegistry(&m_registry);
        auto* controller = new AppController(nullptr, engine);
        controller->initCapture(&m_registry);
        engine->rootContext()->setContextProperty(QStringLiteral("app"), controller);
        auto* media = new StudioMedia;
        media->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("studioMedia"), media);
        QDir().mkpath(QStringLiteral(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("testShotsDir"), QStringLiteral(KORVEL_TEST_SHOTS_DIR));
    }

private:
    korvel::BackendRegistry m_registry;
};

} // namespace

int runTests(int argc, char** argv)
{
    korvel::test::PrivateHome const home;
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-qml-studio-tests"));
    // The gallery lists the capture folder alone, an empty one until a test
    // points it at its own.
    QTemporaryDir captures;
    qputenv("KORVEL_TEST_GALLERY_ONLY", "1");
    QSettings().setValue(QStringLiteral("capture/folder"), captures.path());
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qmlRegisterType<GameView>("Korvel.Native", 1, 0, "GameView");
    // The gallery page's full-screen viewer mirrors the page's video view.
    qmlRegisterType<SinkMirror>("Korvel.Native", 1, 0, "SinkMirror");
    Setup setup;
    int const tests = quick_test_main_with_setup(argc, argv, "korvel_qml_studio", QUICK_TEST_SOURCE_DIR, &setup);
    int const result = tests + korveltest::LoopWarnings::failedOutside();
    GameView::setRegistry(nullptr);
    return result;
}

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }

#include "main.moc"
