// The settings window's Gallery and Studio pages on the real controller, root
// document and gallery model, over a capture folder with one real clip, on
// the test session's X server: the Gallery page selects and loads the clip,
// "Edit in Studio" turns to the Studio page with the clip in the editor, the
// rail folds while it edits, and a minimised window holds no file.
#include "audio_test_support.h"
#include "config_pages_rig.h"
#include "tree_paths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>

using configpages::ConfigPages;
using configpages::waitFor;

namespace {

// How many descriptors of this process name `path`.
int openCount(QString const& path)
{
    QString const target = QFileInfo(path).canonicalFilePath();
    QDir const fds(QStringLiteral("/proc/self/fd"));
    int n = 0;
    for (QString const& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            ++n;
    }
    return n;
}

// Whether a descriptor of this process names `path`.
bool fileOpen(QString const& path)
{
    return openCount(path) > 0;
}

QString sourceOf(QQuickItem* page)
{
    auto* player = page->property("gPlayer").value<QObject*>();
    return player ? player->property("source").toUrl().toLocalFile() : QStringLiteral("<no player>");
}

// The settings window on its Gallery page over a capture folder that holds
// one clip, a copy of `media`.
class GalleryClip : public ConfigPages {
protected:
    void startWith(QString const& media)
    {
        ASSERT_TRUE(folder.isValid());
        clip = folder.filePath(QStringLiteral("KORVEL 2026-03-04 10-12-00.mp4"));
        ASSERT_TRUE(QFile::copy(media, clip));
        QSettings().setValue(QStringLiteral("capture/folder"), folder.path());
        qputenv("KORVEL_TEST_GALLERY_ONLY", "1");
        start();
        open(11);
        gallery = item(QStringLiteral("galleryPage"));
        ASSERT_NE(gallery, nullptr);
    }
    void TearDown() override
    {
        qunsetenv("KORVEL_TEST_GALLERY_ONLY");
        ConfigPages::TearDown();
    }

    QTemporaryDir folder;
    QString clip;
    QQuickItem* gallery = nullptr;
    QQuickItem* studio = nullptr;
};

} // namespace

TEST_F(GalleryClip, GalleryHandsAClipToTheStudio)
{
    startWith(korveltest::qTreePath(KORVEL_TEST_MEDIA_DIR "/tone.mp4"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(gallery->isVisible());
    EXPECT_EQ(gallery->property("mode").toString(), "gallery");
    ASSERT_TRUE(waitFor([&] { return gallery->property("selVideo").toBool(); }, 10000));
    QString const id = gallery->property("selId").toString();
    EXPECT_EQ(sourceOf(gallery), clip);
    EXPECT_EQ(findItem(QStringLiteral("studioPage")), nullptr) << "the Studio page is made when first shown";
    EXPECT_FALSE(root->property("config").value<QObject*>()->property("navFolded").toBool());

    QMetaObject::invokeMethod(gallery, "openInStudio", Q_ARG(QString, id));
    QObject* win = root->property("config").value<QObject*>();
    EXPECT_EQ(win->property("page").toInt(), 12);
    studio = item(QStringLiteral("studioPage"));
    ASSERT_NE(studio, nullptr);
    EXPECT_EQ(studio->property("mode").toString(), "studio");
    ASSERT_TRUE(waitFor([&] { return studio->property("editing").toBool(); }, 10000));
    EXPECT_EQ(studio->property("selId").toString(), id);
    EXPECT_TRUE(win->property("navFolded").toBool());
    EXPECT_EQ(sourceOf(gallery), "") << "the hidden Gallery page let go of the file";
    EXPECT_EQ(sourceOf(studio), clip);
    settle();
    grab(config, QStringLiteral("gallery-studio-editing"));

    QMetaObject::invokeMethod(studio, "stopEdit");
    ASSERT_TRUE(waitFor([&] { return studio->property("selId").toString().isEmpty(); }));
    EXPECT_FALSE(win->property("navFolded").toBool());
    EXPECT_EQ(sourceOf(studio), "");

    win->setProperty("page", 11);
    ASSERT_TRUE(waitFor([&] { return sourceOf(gallery) == clip; }));
    // The check below sees an open file: the player holds the clip now.
    EXPECT_TRUE(waitFor([&] { return fileOpen(clip); }, 10000)) << "the loaded clip is not open";
    config->showMinimized();
    ASSERT_TRUE(waitFor([&] { return sourceOf(gallery).isEmpty(); }, 10000)) << "a minimised window holds no file";
    EXPECT_TRUE(waitFor([&] { return !fileOpen(clip); }, 10000)) << "a descriptor still names the clip";
}

namespace {

// A capture folder like a user's: a clip with three markers, a replay, a
// 9:16 clip, two screenshots and a cover, each dated apart (newest first:
// the 9:16 clip), from the media the build makes for the gallery tests.
void fillGallery(QTemporaryDir const& folder)
{
    QString const media = korveltest::qTreePath(KORVEL_GALLERY_QML_MEDIA "/");
    struct File {
        char const* media;
        char const* name;
    };
    File const files[] = {
        {"marked.mp4", "KORVEL 2026-01-01 10-00-00.mp4"},
        {"cover.jpg", "KORVEL 2026-01-01 10-00-00 (cover).jpg"},
        {"shot.png", "KORVEL Shot 2026-01-03 10-00-00-000.png"},
        {"shot.png", "KORVEL Shot 2026-01-04 10-00-00-000.png"},
        {"plain.mp4", "KORVEL Replay 2026-01-06 10-00-00.mp4"},
        {"tall.mp4", "KORVEL 9x16 2026-01-07 10-00-00.mp4"},
    };
    QDateTime when = QDateTime::currentDateTime().addDays(-20);
    for (File const& f : files) {
        QString const path = folder.filePath(QString::fromLatin1(f.name));
        ASSERT_TRUE(QFile::copy(media + QString::fromLatin1(f.media), path)) << f.media;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(when, QFileDevice::FileModificationTime);
        when = when.addDays(3);
    }
}

// Every listed item has its thumbnail.
bool thumbsReady(QObject* gallery)
{
    int const count = gallery->property("count").toInt();
    for (int row = 0; row < count; ++row) {
        QString id;
        QMetaObject::invokeMethod(gallery, "idAt", Q_RETURN_ARG(QString, id), Q_ARG(int, row));
        QVariantMap item;
        QMetaObject::invokeMethod(gallery, "get", Q_RETURN_ARG(QVariantMap, item), Q_ARG(QString, id));
        if (item.value(QStringLiteral("thumb")).toUrl().isEmpty())
            return false;
    }
    return true;
}

// The settings window over a capture folder filled by fillGallery, the
// catalogue listed.
class GalleryPages : public ConfigPages {
protected:
    // Starts the program on `page` (11 Gallery, 12 Studio) and answers the
    // page named `name`; null (with a failure) when it does not come up.
    QQuickItem* startOn(int page, QString const& name)
    {
        if (!folder.isValid())
            return nullptr;
        fillGallery(folder);
        QSettings().setValue(QStringLiteral("capture/folder"), folder.path());
        qputenv("KORVEL_TEST_GALLERY_ONLY", "1");
        start();
        open(page);
        QQuickItem* found = item(name);
        QObject* model = found ? found->property("g").value<QObject*>() : nullptr;
        if (!model || !waitFor([&] { return model->property("totalCount").toInt() == 6; }, 10000)) {
            ADD_FAILURE() << "the gallery did not list the folder";
            return nullptr;
        }
        return found;
    }
    void TearDown() override
    {
        qunsetenv("KORVEL_TEST_GALLERY_ONLY");
        ConfigPages::TearDown();
    }

    QTemporaryDir folder;
};

} // namespace

// The Gallery page as a user meets it: chips chosen and tiles picked with
// the pointer, the window narrowed until the chips wrap and the grid falls
// to two and one columns, and pictures at two sizes and with a light accent.
TEST_F(GalleryPages, GalleryBrowsedWithThePointer)
{
    QQuickItem* gallery = startOn(11, QStringLiteral("galleryPage"));
    ASSERT_NE(gallery, nullptr);
    QObject* model = gallery->property("g").value<QObject*>();
    ASSERT_TRUE(waitFor([&] { return thumbsReady(model); }, 20000)) << "thumbnails not made";
    ASSERT_TRUE(waitFor([&] { return gallery->property("hasSel").toBool(); }));
    settle();
    grab(config, QStringLiteral("gallery-window-1040"));

    QQuickItem* shots = item(QStringLiteral("chip_shot"), gallery);
    ASSERT_NE(shots, nullptr);
    click(shots);
    EXPECT_EQ(model->property("filter").toString(), "shot");
    EXPECT_EQ(model->property("count").toInt(), 2);
    EXPECT_EQ(gallery->property("sel").toMap().value("kind").toString(), "shot") << "the first shot selected";
    QQuickItem* grid = item(QStringLiteral("grid"), gallery);
    ASSERT_NE(grid, nullptr);
    // The second tile: the grid's rows are the delegates' order.
    QString second;
    QMetaObject::invokeMethod(model, "idAt", Q_RETURN_ARG(QString, second), Q_ARG(int, 1));
    QQuickItem* tile = nullptr;
    for (QQuickItem* c : grid->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (c->property("itemId").toString() == second)
            tile = c;
    }
    ASSERT_NE(tile, nullptr);
    click(tile);
    EXPECT_EQ(gallery->property("selId").toString(), second);
    settle();
    grab(config, QStringLiteral("gallery-window-shots"));

    click(item(QStringLiteral("chip_all"), gallery));
    EXPECT_EQ(gallery->property("selId").toString(), second) << "a selection the filter shows stays";

    // Narrower: the chips take more lines, the grid two columns, then one.
    QQuickItem* line = item(QStringLiteral("filterLine"), gallery);
    ASSERT_NE(line, nullptr);
    EXPECT_GT(line->height(), 34) << "at 1040 px the count line already goes below the chips";
    double const twoLines = line->height();
    EXPECT_EQ(grid->property("cols").toInt(), 2) << "a 1040 px window leaves a grid under 560 px";
    // (The window's narrowest is 860 px.)
    config->resize(900, 720);
    ASSERT_TRUE(waitFor([&] { return x.screenRect(config->winId()).width() == 900; }, 10000));
    settle();
    EXPECT_GT(line->height(), twoLines) << "the chips wrap further";
    EXPECT_EQ(grid->property("cols").toInt(), 1);
    grab(config, QStringLiteral("gallery-window-narrow"));

    config->resize(1600, 1000);
    ASSERT_TRUE(waitFor([&] { return x.screenRect(config->winId()).width() == 1600; }, 10000));
    settle();
    EXPECT_EQ(grid->property("cols").toInt(), 3);
    EXPECT_EQ(line->height(), 34) << "chips and count on one line";
    grab(config, QStringLiteral("gallery-window-1600"));
    controller->setAccent(QStringLiteral("#ffe066"));
    settle();
    grab(config, QStringLiteral("gallery-window-light"));
}

// A clip opened in the Studio from its draft: the editor header with the
// clip's name and "Draft restored", and back to the Studio home.
TEST_F(GalleryPages, StudioEditorHeader)
{
    QQuickItem* studio = startOn(12, QStringLiteral("studioPage"));
    ASSERT_NE(studio, nullptr);
    QObject* model = studio->property("g").value<QObject*>();
    QString id;
    model->setProperty("filter", "clip");
    QMetaObject::invokeMethod(model, "idAt", Q_RETURN_ARG(QString, id), Q_ARG(int, 0));
    model->setProperty("filter", "all");
    ASSERT_FALSE(id.isEmpty());
    QVariantMap const draft{{QStringLiteral("in"), 500}, {QStringLiteral("out"), 3000}};
    QMetaObject::invokeMethod(model, "setDraft", Q_ARG(QString, id), Q_ARG(QVariantMap, draft));
    EXPECT_TRUE(item(QStringLiteral("homePlace"), studio)->isVisible());
    QMetaObject::invokeMethod(studio, "openClip", Q_ARG(QVariant, QVariant(id)));
    ASSERT_TRUE(waitFor([&] { return studio->property("editing").toBool(); }, 10000))
        << studio->property("selId").toString().toStdString() << " video "
        << studio->property("selVideo").toBool() << " busy " << studio->property("editBusy").toBool() << " live "
        << studio->property("live").toBool();
    EXPECT_EQ(studio->property("draftState").toString(), "restored");
    QQuickItem* panel = item(QStringLiteral("panel"), studio);
    ASSERT_NE(panel, nullptr);
    settle();
    EXPECT_EQ(panel->width(), studio->width());
    EXPECT_TRUE(item(QStringLiteral("draftChip"), panel)->isVisible());
    grab(config, QStringLiteral("gallery-studio-header"));

    click(item(QStringLiteral("backButton"), panel));
    EXPECT_FALSE(studio->property("editing").toBool());
    ASSERT_TRUE(waitFor([&] { return studio->property("selId").toString().isEmpty(); }));
    EXPECT_TRUE(item(QStringLiteral("homePlace"), studio)->isVisible());
    EXPECT_FALSE(panel->isVisible());
    QMetaObject::invokeMethod(model, "setDraft", Q_ARG(QString, id), Q_ARG(QVariantMap, QVariantMap{}));
}

// The full-screen viewer and the delete confirmation in the real program: the
// viewer covers the settings window's screen through the window manager,
// is active and kept out of screen capture, shows the page's playback
// without opening the file again, and the window manager's close leaves the
// page playing; the confirmation over the Gallery page.
TEST_F(GalleryPages, GalleryViewerAndDeleteConfirmation)
{
    QQuickItem* gallery = startOn(11, QStringLiteral("galleryPage"));
    ASSERT_NE(gallery, nullptr);
    QString const clip = folder.filePath(QStringLiteral("KORVEL 2026-01-01 10-00-00.mp4"));
    QObject* model = gallery->property("g").value<QObject*>();
    model->setProperty("filter", "clip");
    ASSERT_TRUE(waitFor([&] { return gallery->property("selVideo").toBool(); }, 10000));
    EXPECT_EQ(sourceOf(gallery), clip);
    auto* player = gallery->property("gPlayer").value<QObject*>();
    QMetaObject::invokeMethod(gallery, "togglePlay");
    ASSERT_TRUE(waitFor([&] { return player->property("position").toLongLong() > 300; }, 10000));
    ASSERT_TRUE(waitFor([&] { return openCount(clip) > 0; }, 10000));
    int const opened = openCount(clip);

    auto* full = qobject_cast<QQuickWindow*>(gallery->property("full").value<QObject*>());
    ASSERT_NE(full, nullptr);
    QMetaObject::invokeMethod(gallery, "openFull");
    QRect const screen = config->screen()->geometry();
    ASSERT_TRUE(waitFor([&] { return full->isVisible() && x.screenRect(full->winId()) == screen; }, 10000))
        << "the viewer does not cover the screen";
    EXPECT_TRUE(waitFor([&] { return x.activeWindow() == Window(full->winId()); }, 10000));
    EXPECT_TRUE(korvel::platform::linux_layer::is_capture_excluded(std::uint32_t(full->winId())));
    qint64 const before = player->property("position").toLongLong();
    EXPECT_TRUE(waitFor([&] { return player->property("position").toLongLong() > before + 300; }, 10000))
        << "playback runs on";
    EXPECT_EQ(openCount(clip), opened) << "the viewer opened the file again";
    settle();
    grab(full, QStringLiteral("gallery-window-viewer"));

    x.closeByWindowManager(full->winId());
    ASSERT_TRUE(waitFor([&] { return !full->isVisible(); }, 10000));
    EXPECT_EQ(player->property("playbackState").toInt(), 1) << "the page plays on";

    model->setProperty("filter", "all");
    QMetaObject::invokeMethod(gallery, "askDelete");
    QObject* dialog = gallery->property("delDialog").value<QObject*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("width").toDouble(), 460);
    settle();
    grab(config, QStringLiteral("gallery-window-delete"));
    QMetaObject::invokeMethod(dialog, "reject");
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_TRUE(QFileInfo::exists(clip));
}

namespace {

// What the test session's null sink plays, read with parec from its monitor.
class SinkListener {
public:
    bool start()
    {
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, [this] {
            m_pending += m_parec.readAllStandardOutput();
            int const frames = int(m_pending.size() / 8);
            m_tap.push(reinterpret_cast<float const*>(m_pending.constData()), frames, 2);
            m_pending.remove(0, qsizetype(frames) * 8);
        });
        m_parec.start(QStringLiteral("parec"), {"-d", "null.monitor", "--format=float32le", "--rate=48000",
                                                "--channels=2", "--raw", "--latency-msec=20"});
        return m_parec.waitForStarted(5000);
    }
    ~SinkListener()
    {
        m_parec.kill();
        m_parec.waitForFinished(5000);
    }
    // The amplitude of the clip's 550 Hz tone over the newest 200 ms.
    double tone() const { return m_tap.tone(550, 0, 9600); }

private:
    QProcess m_parec;
    QByteArray m_pending;
    korvel::test::Tap m_tap;
};

} // namespace

// A user's way from the Gallery to the Studio with sound: the viewing row's
// and the viewer's mute and volume on the Gallery page, the marker-less
// clip's "Continue in Studio" opening its draft on page 12, and the editor's
// transport row there; the three controls of a page agree, and what the null
// sink plays follows them.
TEST_F(GalleryClip, StudioEntryAndSharedSound)
{
    startWith(korveltest::qTreePath(KORVEL_STUDIO_MEDIA_DIR "/KORVEL 2026-12-01 09-00-00.mp4"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor([&] { return gallery->property("selVideo").toBool(); }, 10000));
    QString const id = gallery->property("selId").toString();
    QObject* model = gallery->property("g").value<QObject*>();
    auto* player = gallery->property("gPlayer").value<QObject*>();
    auto* audio = gallery->property("gAudio").value<QObject*>();
    auto* full = qobject_cast<QQuickWindow*>(gallery->property("full").value<QObject*>());
    ASSERT_TRUE(model && player && audio && full);
    QVariantMap const draft{{QStringLiteral("in"), 5000}, {QStringLiteral("out"), 30000}};
    QMetaObject::invokeMethod(model, "setDraft", Q_ARG(QString, id), Q_ARG(QVariantMap, draft));
    QQuickItem* studioButton = item(QStringLiteral("studioButton"), gallery);
    ASSERT_NE(studioButton, nullptr);
    ASSERT_TRUE(waitFor([&] { return studioButton->property("text").toString() == "Continue in Studio"; }));

    SinkListener sink;
    ASSERT_TRUE(sink.start());
    QMetaObject::invokeMethod(gallery, "togglePlay");
    ASSERT_TRUE(waitFor([&] { return sink.tone() > 0.1; }, 15000)) << "the clip's tone is not heard: " << sink.tone();
    double const loud = sink.tone();

    // The viewing row: mute, then the slider at a quarter (which unmutes).
    QQuickItem* viewMute = item(QStringLiteral("viewMute"), gallery);
    QQuickItem* viewVolume = item(QStringLiteral("viewVolume"), gallery);
    QQuickItem* rowMute = item(QStringLiteral("transportMute"), gallery);
    QQuickItem* rowVolume = item(QStringLiteral("transportVolume"), gallery);
    ASSERT_TRUE(viewMute && viewVolume && rowMute && rowVolume);
    click(viewMute);
    EXPECT_TRUE(audio->property("muted").toBool());
    QQuickItem* fullMute = item(QStringLiteral("fullMute"), full->contentItem());
    QQuickItem* fullVolume = item(QStringLiteral("fullVolume"), full->contentItem());
    ASSERT_TRUE(fullMute && fullVolume);
    for (QQuickItem* mute : {viewMute, rowMute, fullMute})
        EXPECT_EQ(mute->property("accessibleName").toString(), "Unmute") << mute->objectName().toStdString();
    EXPECT_TRUE(waitFor([&] { return sink.tone() < 0.01; }, 10000)) << "still heard muted: " << sink.tone();
    x.click(viewVolume->mapToGlobal(QPointF(viewVolume->width() * 0.25, viewVolume->height() / 2)).toPoint(), 1);
    ASSERT_TRUE(waitFor([&] { return !audio->property("muted").toBool(); }));
    double const quarter = audio->property("volume").toDouble();
    EXPECT_GT(quarter, 0.1);
    EXPECT_LT(quarter, 0.45);
    for (QQuickItem* slider : {viewVolume, rowVolume, fullVolume})
        EXPECT_NEAR(slider->property("value").toDouble(), quarter, 1e-6) << slider->objectName().toStdString();
    for (QQuickItem* mute : {viewMute, rowMute, fullMute})
        EXPECT_EQ(mute->property("accessibleName").toString(), "Mute") << mute->objectName().toStdString();
    EXPECT_TRUE(waitFor([&] {
        double const t = sink.tone();
        return t > 0.01 && t < loud * 0.7;
    }, 10000)) << "at volume " << quarter << " the tone is " << sink.tone() << " (loud " << loud << ")";

    // The viewer's mute on the same page.
    QMetaObject::invokeMethod(gallery, "openFull");
    ASSERT_TRUE(waitFor([&] { return full->isVisible() && x.activeWindow() == Window(full->winId()); }, 10000));
    ASSERT_TRUE(waitFor([&] { return full->property("shown").toBool() && fullMute->isVisible(); }));
    settle();
    x.click(fullMute->mapToGlobal(QPointF(fullMute->width() / 2, fullMute->height() / 2)).toPoint(), 1);
    ASSERT_TRUE(waitFor([&] { return audio->property("muted").toBool(); })) << "the viewer's mute";
    EXPECT_EQ(viewMute->property("accessibleName").toString(), "Unmute");
    EXPECT_TRUE(waitFor([&] { return sink.tone() < 0.01; }, 10000));
    x.closeByWindowManager(full->winId());
    ASSERT_TRUE(waitFor([&] { return !full->isVisible(); }, 10000));
    QMetaObject::invokeMethod(player, "pause");

    // "Continue in Studio": page 12 edits the clip from its draft.
    ASSERT_TRUE(waitFor([&] { return x.activeWindow() == Window(config->winId()); }, 10000));
    click(studioButton);
    QObject* win = root->property("config").value<QObject*>();
    EXPECT_EQ(win->property("page").toInt(), 12);
    studio = item(QStringLiteral("studioPage"));
    ASSERT_NE(studio, nullptr);
    ASSERT_TRUE(waitFor([&] { return studio->property("editing").toBool(); }, 10000));
    EXPECT_EQ(studio->property("selId").toString(), id);
    EXPECT_EQ(studio->property("draftState").toString(), "restored");
    EXPECT_EQ(studio->property("inMs").toDouble(), 5000);
    EXPECT_EQ(studio->property("outMs").toDouble(), 30000);

    // The transport row on the Studio page, whose sound is its own.
    auto* studioAudio = studio->property("gAudio").value<QObject*>();
    QQuickItem* play = item(QStringLiteral("playButton"), studio);
    QQuickItem* studioMute = item(QStringLiteral("transportMute"), studio);
    ASSERT_TRUE(studioAudio && play && studioMute);
    EXPECT_FALSE(studioAudio->property("muted").toBool());
    click(play);
    ASSERT_TRUE(waitFor([&] { return studio->property("playing").toBool(); }, 10000));
    EXPECT_TRUE(waitFor([&] { return sink.tone() > loud * 0.7; }, 15000)) << "the Studio plays at 0.8: " << sink.tone();
    click(studioMute);
    EXPECT_TRUE(studioAudio->property("muted").toBool());
    EXPECT_EQ(item(QStringLiteral("viewMute"), studio)->property("accessibleName").toString(), "Unmute");
    EXPECT_TRUE(waitFor([&] { return sink.tone() < 0.01; }, 10000)) << "the transport row's mute: " << sink.tone();
    settle();
    grab(config, QStringLiteral("gallery-studio-transport"));
    click(item(QStringLiteral("backButton"), studio));
    EXPECT_FALSE(studio->property("editing").toBool());
    QMetaObject::invokeMethod(model, "setDraft", Q_ARG(QString, id), Q_ARG(QVariantMap, QVariantMap{}));
}
