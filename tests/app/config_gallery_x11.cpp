// The settings window's Gallery and Studio pages on the real controller, root
// document and gallery model, over a capture folder with one real clip, on
// the test session's X server: the Gallery page selects and loads the clip,
// "Edit in Studio" turns to the Studio page with the clip in the editor, the
// rail folds while it edits, and a minimised window holds no file.
#include "config_pages_rig.h"

#include <QFileInfo>

using configpages::ConfigPages;
using configpages::waitFor;

namespace {

// Whether a descriptor of this process names `path`.
bool fileOpen(QString const& path)
{
    QString const target = QFileInfo(path).canonicalFilePath();
    QDir const fds(QStringLiteral("/proc/self/fd"));
    for (QString const& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            return true;
    }
    return false;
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
