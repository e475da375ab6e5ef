// The settings window's Gallery and Studio pages on the real controller, root
// document and gallery model, over a capture folder with one real clip, on
// the test session's X server: the Gallery page selects and loads the clip,
// "Edit in Studio" turns to the Studio page with the clip in the editor, the
// rail folds while it edits, and a minimised window holds no file.
#include "config_pages_rig.h"

#include <QDateTime>
#include <QFileInfo>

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

} // namespace

TEST_F(ConfigPages, GalleryHandsAClipToTheStudio)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString const clip = folder.filePath(QStringLiteral("KORVEL 2026-03-04 10-12-00.mp4"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVEL_TEST_MEDIA_DIR "/tone.mp4"), clip));
    QSettings().setValue(QStringLiteral("capture/folder"), folder.path());
    qputenv("KORVEL_TEST_GALLERY_ONLY", "1");
    start();
    open(11);
    QQuickItem* gallery = item(QStringLiteral("galleryPage"));
    QQuickItem* studio = item(QStringLiteral("studioPage"));
    ASSERT_NE(gallery, nullptr);
    ASSERT_NE(studio, nullptr);
    EXPECT_TRUE(gallery->isVisible());
    EXPECT_EQ(gallery->property("mode").toString(), "gallery");
    EXPECT_EQ(studio->property("mode").toString(), "studio");
    ASSERT_TRUE(waitFor([&] { return gallery->property("selVideo").toBool(); }, 10000));
    QString const id = gallery->property("selId").toString();
    EXPECT_EQ(sourceOf(gallery), clip);
    EXPECT_EQ(sourceOf(studio), "");
    EXPECT_FALSE(root->property("config").value<QObject*>()->property("navFolded").toBool());

    QMetaObject::invokeMethod(gallery, "openInStudio", Q_ARG(QString, id));
    QObject* win = root->property("config").value<QObject*>();
    EXPECT_EQ(win->property("page").toInt(), 12);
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
    qunsetenv("KORVEL_TEST_GALLERY_ONLY");
}

namespace {

// A capture folder like a user's: a clip with three markers, a replay, a
// 9:16 clip, two screenshots and a cover, each dated apart (newest first:
// the 9:16 clip), from the media the build makes for the gallery tests.
void fillGallery(QTemporaryDir const& folder)
{
    QString const media = QStringLiteral(KORVEL_GALLERY_QML_MEDIA "/");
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
