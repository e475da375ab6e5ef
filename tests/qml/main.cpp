// Quick Test runner for the Korvel module. Each test file gets a fresh
// engine with its own controller double ("app", from FakeApp.qml) and a
// stand-in for the program-icon image provider. Tests also get "testShotsDir"
// (the build folder's test-shots/, where grabbed pictures are saved),
// "testEmojiDir" (the folder URL of the emoji library with a test table),
// "testLog" (the messages written between its start() and stop()),
// "xtest" (real input through the X server, see xtestinput.h) and
// "settingsProbe" (the keys of the settings store), "urlCatcher" (the https
// addresses the documents open, caught instead of opened) and "httpProbe"
// (a local web server that only counts the requests it gets). Every GameView of the
// engine takes its pictures from a "wgc" capture double that the tests feed
// through "gameFeed" (gamefeed.h).
#include "frame_wait.h"
#include "app/nativetypes.h"
#include "loop_warnings.h"
#include "object_tree.h"
#include "app/processend.h"
#include "gamefeed.h"
#include "xtestinput.h"

#include "app/sinkmirror.h"
#include "capture/gameview.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"
#include "platform/backend_registry.h"
#include "url_catcher.h"
#include "tree_paths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickImageProvider>
#include <QQuickStyle>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QtQuickTest/quicktest.h>
#include <QtQml/qqml.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

// Answers every request with a small opaque square, so rows with icons load.
class IconProvider : public QQuickImageProvider {
public:
    IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(QString const&, QSize* size, QSize const& requested) override
    {
        QSize const s = requested.isValid() ? requested : QSize(64, 64);
        QImage img(s, QImage::Format_ARGB32);
        img.fill(Qt::darkCyan);
        if (size)
            *size = s;
        return img;
    }
};

// Keeps the messages written while it listens and hands each on to the
// handler that was in place (the test log's), so that the test framework
// still sees every message.
class MessageLog : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void start()
    {
        lines_.clear();
        if (!listening_) {
            previous_ = qInstallMessageHandler(&MessageLog::handle);
            listening_ = true;
        }
    }
    Q_INVOKABLE void stop()
    {
        if (listening_) {
            qInstallMessageHandler(previous_);
            listening_ = false;
        }
    }
    Q_INVOKABLE QStringList lines() const { return lines_; }

private:
    static void handle(QtMsgType type, QMessageLogContext const& context, QString const& text)
    {
        lines_.append(text);
        if (previous_)
            previous_(type, context, text);
    }

    static inline QStringList lines_;
    static inline QtMessageHandler previous_ = nullptr;
    bool listening_ = false;
};

// The program's settings store as the settings objects of the documents
// write it: which keys a group holds, and emptying a group.
class SettingsProbe : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QStringList keys(QString const& group) const
    {
        QSettings settings;
        settings.beginGroup(group);
        return settings.childKeys();
    }
    Q_INVOKABLE QVariant value(QString const& key) const { return QSettings().value(key); }
    Q_INVOKABLE void removeGroup(QString const& group)
    {
        QSettings settings;
        settings.remove(group);
        settings.sync();
    }
};

// The https addresses handed to the desktop while the tests run.
class UrlProbe : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QStringList urls() const
    {
        QStringList out;
        for (QUrl const& url : catcher_.urls)
            out << url.toString();
        return out;
    }
    Q_INVOKABLE void clear() { catcher_.urls.clear(); }

private:
    korvel::test::UrlCatcher catcher_ {{QStringLiteral("https")}};
};

// A web server on the loopback that answers nothing and counts the
// connections made to it: a picture address on it that a document fetched
// shows up in `requests`.
class HttpProbe : public QObject {
    Q_OBJECT
public:
    explicit HttpProbe(QObject* parent) : QObject(parent)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++requests_;
                socket->disconnectFromHost();
                socket->deleteLater();
            }
        });
    }
    Q_INVOKABLE QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    Q_INVOKABLE int requests() const { return requests_; }

private:
    QTcpServer server_;
    int requests_ = 0;
};

std::shared_ptr<gameviewtest::DoubleHub> g_hub;

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("frameWait"), new korveltest::FrameWait(engine));
        korveltest::LoopWarnings::watch(engine, korveltest::qTreePath(QUICK_TEST_SOURCE_DIR));
        // The module's documents and qmldir live under this resource path.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->addImageProvider(QStringLiteral("appicon"), new IconProvider);
        QQmlComponent component(engine, QUrl::fromLocalFile(korveltest::qTreePath(QUICK_TEST_SOURCE_DIR "/FakeApp.qml")));
        QObject* app = component.create();
        if (!app) {
            std::fprintf(stderr, "FakeApp.qml: %s\n", qPrintable(component.errorString()));
            return;
        }
        app->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("app"), app);
        QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("testShotsDir"), korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(
            QStringLiteral("testMediaDir"), QUrl::fromLocalFile(korveltest::qTreePath(KORVEL_TEST_MEDIA_DIR)).toString());
        engine->rootContext()->setContextProperty(
            QStringLiteral("testEmojiDir"), QUrl::fromLocalFile(korveltest::qTreePath(KORVEL_TEST_EMOJI_DIR)).toString());
        auto* log = new MessageLog;
        log->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("testLog"), log);
        auto* input = new XTestInput(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("xtest"), input);
        auto* settings = new SettingsProbe;
        settings->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("settingsProbe"), settings);
        engine->rootContext()->setContextProperty(QStringLiteral("gameFeed"), new GameFeed(g_hub, engine));
        engine->rootContext()->setContextProperty(QStringLiteral("urlCatcher"), new UrlProbe(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("httpProbe"), new HttpProbe(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("objectTree"), new korveltest::ObjectTree(engine));
    }
};

} // namespace

int runTests(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-qml-tests"));
    QStandardPaths::setTestModeEnabled(true);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    g_hub = std::make_shared<gameviewtest::DoubleHub>();
    korvel::BackendRegistry registry;
    gameviewtest::registerDouble(registry, g_hub);
    GameView::setRegistry(&registry);
    // The game view and the facecam card's view, as the program registers them.
    korvel::registerNativeTypes();
    Setup setup;
    int const tests = quick_test_main_with_setup(argc, argv, "korvel_qml", korveltest::treePath(QUICK_TEST_SOURCE_DIR).c_str(), &setup);
    int const result = tests + korveltest::LoopWarnings::failedOutside();
    GameView::setRegistry(nullptr);
    return result;
}

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }

#include "main.moc"
