// Quick Test runner of the cover maker and the upload dialog's cover views:
// the real controller behind "app" (its accounts, webcam settings and
// gallery with the studio engine), the "clipframe" and "cover" providers
// added as start-up adds them, on the test desktop. The tests get
// "testMedia" (the folder with the clips and pictures the build made with
// the ffmpeg program) and "testShotsDir" (the build folder's test-shots/,
// for grabbed pictures), "assistive" (presses and names controls as an
// assistive tool does) and "fakeGoogle", the local stand-in for Google whose
// address KORVEL_GOOGLE_BASE gives the accounts, and "uploadRig" (its
// scripted answers, the addresses the program opens, the clipboard). The runtime and the
// stand-in person-segmentation model lie beside the program.
#include "frame_wait.h"
#include "app/nativetypes.h"
#include "../../qml/loop_warnings.h"
#include "app/processend.h"
#include "fake_google.h"
#include "test_browser.h"
#include "url_catcher.h"

#include "app/appcontroller.h"
#include "app/sinkmirror.h"
#include "capture/gameview.h"
#include "cover/clipcover.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"
#include "platform/backend_registry.h"
#include "accounts/accounts.h"
#include "accounts/accounts_inspector.h"
#include "accounts/dasminsecrets.h"
#include "studio/clipframeprovider.h"
#include "tree_paths.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QSettings>
#include <QStandardPaths>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

korvel::test::FakeGoogle* g_google = nullptr;
// The run's own copy of the clips the build made.
QString g_clips;

// Copies the clips of `from` into `to` with their times, so that the
// gallery takes them at once; false when one could not be copied.
bool copyClips(QString const& from, QString const& to)
{
    for (QFileInfo const& clip : QDir(from).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files)) {
        QString const copy = QDir(to).filePath(clip.fileName());
        if (!QFile::copy(clip.filePath(), copy))
            return false;
        QFile file(copy);
        if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(clip.lastModified(), QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

// What an assistive tool does: presses a control, reads its name, sets a
// slider's value.
class Assistive : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE bool press(QObject* item)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
        if (!iface || !iface->actionInterface())
            return false;
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }
    Q_INVOKABLE QString name(QObject* item)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
        return iface ? iface->text(QAccessible::Name) : QString();
    }
    Q_INVOKABLE bool setValue(QObject* item, double value)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
        if (!iface || !iface->valueInterface())
            return false;
        iface->valueInterface()->setCurrentValue(value);
        return true;
    }
};

// What the upload dialog's tests ask of the stand-in for Google: the
// requests it received, the upload's metadata and thumbnails, and the
// playlists and verification state it answers with.
class GoogleRig : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int count(QString const& method, QString const& path) const
    {
        return int(g_google->requests(method.toUtf8(), path).size());
    }
    // The value of query entry `name` of the last such request.
    Q_INVOKABLE QString lastQuery(QString const& method, QString const& path, QString const& name) const
    {
        auto const list = g_google->requests(method.toUtf8(), path);
        if (list.isEmpty())
            return QString();
        for (auto const& pair : list.last().query) {
            if (pair.first == name)
                return pair.second;
        }
        return QString();
    }
    // The metadata of the last upload session, as the program sent it.
    Q_INVOKABLE QVariantMap lastUploadMeta() const
    {
        auto const& sessions = g_google->uploadSessions();
        return sessions.isEmpty() ? QVariantMap() : QJsonDocument::fromJson(sessions.last().meta).object().toVariantMap();
    }
    Q_INVOKABLE qint64 lastUploadSize() const
    {
        auto const& sessions = g_google->uploadSessions();
        return sessions.isEmpty() ? -1 : sessions.last().held;
    }
    Q_INVOKABLE void setPlaylists(QStringList const& titles)
    {
        g_google->setDefault("GET", QStringLiteral("/youtube/v3/playlists"), [titles](korvel::test::FakeRequest const&) {
            QJsonArray items;
            for (QString const& t : titles)
                items.append(QJsonObject {{QStringLiteral("id"), QStringLiteral("PL") + QString::number(items.size())},
                                          {QStringLiteral("snippet"), QJsonObject {{QStringLiteral("title"), t}}}});
            return korvel::test::jsonReply(200, QJsonObject {{QStringLiteral("items"), items}});
        });
    }
    // The long-uploads status the channel request answers with ("" for none).
    Q_INVOKABLE void setLongUploads(QString const& status)
    {
        g_google->setDefault("GET", QStringLiteral("/youtube/v3/channels"), [status](korvel::test::FakeRequest const&) {
            QJsonObject item {{QStringLiteral("id"), QStringLiteral("UC1")}};
            if (!status.isEmpty())
                item.insert(QStringLiteral("status"), QJsonObject {{QStringLiteral("longUploadsStatus"), status}});
            return korvel::test::jsonReply(200, QJsonObject {{QStringLiteral("items"), QJsonArray {item}}});
        });
    }
};

// What the upload dialog's progress tests do around the program: script
// the stand-in's answers, catch the https addresses the program opens (or
// let one go to the test desktop's recording browser through xdg-open),
// read the X clipboard with xclip as another program would, and move or
// remove clips.
class UploadRig : public QObject {
    Q_OBJECT
public:
    explicit UploadRig(ConnectedAccounts* accounts) : m_accounts(accounts) { useCatcher(); }

    // The next request on that route is answered with `status` and `body`
    // (a JSON text), never answered (`stall`) or dropped (`drop`).
    Q_INVOKABLE void queue(QString const& method, QString const& path, int status, QString const& body = QString(),
                           bool stall = false, bool drop = false)
    {
        korvel::test::FakeReply reply;
        reply.status = status;
        reply.body = body.toUtf8();
        reply.stall = stall;
        reply.drop = drop;
        g_google->queue(method.toUtf8(), path, reply);
    }
    // Drops the connections held by stalled answers.
    Q_INVOKABLE int dropStalled() { return g_google->dropStalled(); }
    // The upload's back-off, `divisor` times shorter.
    Q_INVOKABLE void setUploadTimeDivisor(int divisor) { ConnectedAccountsInspector(*m_accounts).setUploadTimeDivisor(divisor); }
    // The privacy the finished video reports ("" for the one asked for).
    Q_INVOKABLE void setReturnedPrivacy(QString const& privacy) { g_google->setReturnedPrivacy(privacy); }
    // Whether the last upload session holds exactly the bytes of `path`.
    Q_INVOKABLE bool lastUploadEquals(QString const& path) const
    {
        auto const& sessions = g_google->uploadSessions();
        if (sessions.isEmpty())
            return false;
        QFile held(sessions.last().file);
        QFile clip(path);
        return held.open(QIODevice::ReadOnly) && clip.open(QIODevice::ReadOnly) && held.size() == clip.size()
            && sessions.last().held == clip.size() && held.readAll() == clip.readAll();
    }
    Q_INVOKABLE int uploadSessions() const { return int(g_google->uploadSessions().size()); }
    // The bytes of the thumbnail last sent for a video equal `path`'s.
    Q_INVOKABLE bool lastThumbnailEquals(QString const& path) const
    {
        auto const list = g_google->requests("POST", QStringLiteral("/upload/youtube/v3/thumbnails/set"));
        QFile file(path);
        return !list.isEmpty() && file.open(QIODevice::ReadOnly) && list.last().body == file.readAll();
    }

    // The running upload's record as `sent` of `size` bytes, announced as
    // the upload announces its progress (for shares a real chunk can't hit
    // exactly; the upload itself is held by a stalled answer meanwhile).
    Q_INVOKABLE void setUploadBytes(qint64 sent, qint64 size)
    {
        ConnectedAccountsInspector look(*m_accounts);
        look.upload().sent = sent;
        look.upload().size = size;
        emit m_accounts->uploadChanged();
    }

    // The https addresses opened since the last clear.
    Q_INVOKABLE QStringList caught() const
    {
        QStringList list;
        if (m_catcher) {
            for (QUrl const& url : m_catcher->urls)
                list << url.toString();
        }
        return list;
    }
    Q_INVOKABLE void clearCaught()
    {
        if (m_catcher)
            m_catcher->urls.clear();
    }
    // Addresses go to the test desktop's default browser (a recording one,
    // started by xdg-open) instead of the catcher; false when xdg-mime
    // would not make it the default.
    Q_INVOKABLE bool useBrowser()
    {
        m_catcher.reset();
        m_browser = std::make_unique<korvel::test::TestBrowser>(korvel::test::TestBrowser::Recording);
        return m_browser->ready();
    }
    Q_INVOKABLE void useCatcher()
    {
        m_browser.reset();
        // The old catcher goes first: going, it unsets the scheme's handler.
        m_catcher.reset();
        m_catcher = std::make_unique<korvel::test::UrlCatcher>(QStringList {QStringLiteral("https")});
    }
    // What the browser was started with; empty until it ran.
    Q_INVOKABLE QString browserOpened() const
    {
        return m_browser && m_browser->ran() ? m_browser->waitResult(0) : QString();
    }

    // Reads the clipboard with xclip; clipboardText holds it once
    // clipboardRead is true. The program answers xclip from its event loop,
    // so nothing here waits for it.
    Q_INVOKABLE void readClipboard()
    {
        m_clipboardRead = false;
        m_clipboard.clear();
        auto* p = new QProcess(this);
        connect(p, &QProcess::finished, this, [this, p] {
            m_clipboard = QString::fromUtf8(p->readAllStandardOutput());
            m_clipboardRead = true;
            p->deleteLater();
        });
        p->start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    }
    Q_INVOKABLE bool clipboardRead() const { return m_clipboardRead; }
    Q_INVOKABLE QString clipboardText() const { return m_clipboard; }

    // A folder of the test's own, with a copy of `clip` in it (its time
    // kept, so the gallery takes it at once); the copy's path.
    Q_INVOKABLE QString copyToOwnFolder(QString const& clip)
    {
        m_own = std::make_unique<QTemporaryDir>();
        QString const copy = m_own->filePath(QFileInfo(clip).fileName());
        if (!QFile::copy(clip, copy))
            return QString();
        QFile file(copy);
        if (!file.open(QIODevice::ReadWrite)
            || !file.setFileTime(QFileInfo(clip).lastModified(), QFileDevice::FileModificationTime))
            return QString();
        return copy;
    }
    Q_INVOKABLE bool removeOwnFolder() { return m_own && m_own->remove(); }

private:
    ConnectedAccounts* m_accounts;
    std::unique_ptr<korvel::test::UrlCatcher> m_catcher;
    std::unique_ptr<korvel::test::TestBrowser> m_browser;
    std::unique_ptr<QTemporaryDir> m_own;
    bool m_clipboardRead = false;
    QString m_clipboard;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("frameWait"), new korveltest::FrameWait(engine));
        korveltest::LoopWarnings::watch(engine, korveltest::qTreePath(QUICK_TEST_SOURCE_DIR));
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        GameView::setRegistry(&m_registry);
        auto* controller = new AppController(nullptr, engine);
        controller->initCapture(&m_registry);
        // The seeded channels' refresh tokens, in the test desktop's keyring.
        if (auto* accounts = qobject_cast<ConnectedAccounts*>(controller->accounts())) {
            for (QString const& id : {QStringLiteral("UC1"), QStringLiteral("UC2")})
                DasminSecrets::write(accounts->secretTarget(id), korvel::test::FakeGoogle::refreshToken());
            auto* uploadRig = new UploadRig(accounts);
            uploadRig->setParent(engine);
            engine->rootContext()->setContextProperty(QStringLiteral("uploadRig"), uploadRig);
        }
        engine->rootContext()->setContextProperty(QStringLiteral("app"), controller);
        engine->addImageProvider(QStringLiteral("clipframe"), new ClipFrameProvider);
        engine->addImageProvider(QStringLiteral("cover"), new CoverImageProvider);
        QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("testShotsDir"), korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("fakeGoogle"), g_google);
        auto* rig = new GoogleRig;
        rig->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("googleRig"), rig);
        engine->rootContext()->setContextProperty(QStringLiteral("testClips"), g_clips);
        auto* assistive = new Assistive;
        assistive->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("assistive"), assistive);
        engine->rootContext()->setContextProperty(QStringLiteral("testMedia"), korveltest::qTreePath(KORVEL_COVER_TEST_MEDIA));
    }

private:
    korvel::BackendRegistry m_registry;
};

} // namespace

int runTests(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-cover-maker-tests"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    // The covers folder starts empty in every run.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/covers"))
        .removeRecursively();
    qputenv("KORVEL_TEST_GALLERY_ONLY", "1");
    // The gallery lists a copy of the clips the build made, of this run
    // alone: the covers saved beside them never meet another run's. Two
    // channels are connected.
    QTemporaryDir clips;
    if (!clips.isValid() || !copyClips(korveltest::qTreePath(KORVEL_COVER_TEST_MEDIA "/clips"), clips.path()))
        return 1;
    g_clips = clips.path();
    QSettings().setValue(QStringLiteral("capture/folder"), g_clips);
    QSettings().setValue(QStringLiteral("accounts/youtube"),
                         QStringLiteral("[{\"id\":\"UC1\",\"title\":\"One\"},{\"id\":\"UC2\",\"title\":\"Two\"}]"));
    // The accounts talk to the local stand-in for Google.
    korvel::test::FakeGoogle google;
    if (!google.listen())
        return 1;
    qputenv("KORVEL_GOOGLE_BASE", google.base().toUtf8());
    qputenv("KORVEL_GOOGLE_CLIENT_ID", "fake-client");
    qputenv("KORVEL_GOOGLE_CLIENT_SECRET", "fake-secret");
    g_google = &google;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    clipcover::loadFonts();
    korvel::registerNativeTypes();
    Setup setup;
    int const tests = quick_test_main_with_setup(argc, argv, "korvel_cover_maker", korveltest::treePath(QUICK_TEST_SOURCE_DIR).c_str(), &setup);
    // The test runner's engine can leave its image reader, and with it the
    // cover provider, for the application object's end; the program ends
    // the renders first, as the real one does.
    CoverImageProvider::finishRenders();
    int const result = tests + korveltest::LoopWarnings::failedOutside();
    GameView::setRegistry(nullptr);
    return result;
}

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }

#include "main.moc"
