#include "app/appiconprovider.h"
#include "app/desktopicons.h"
#include "platform/linux/desktop_entry.h"

#include "icon_desktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

namespace {

using icontest::writeFile;
using icontest::writePicture;

QString ownPath() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

QString encoded(QString const& path) { return QString::fromUtf8(QUrl::toPercentEncoding(path)); }

QImage square(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgba(x * 255 / side, y * 255 / side, (x * y) % 255, 255));
    return image;
}

// Runs `work` on a thread of its own and waits for it.
void onWorker(std::function<void()> const& work)
{
    std::thread worker(work);
    worker.join();
}

// A program running under a name no other process on the machine has: the
// test program itself may run twice at once (two checkouts testing side by
// side), and a key by name finds the first process of that name.
struct NamedProgram {
    QTemporaryDir dir;
    QString path;
    QProcess process;
    NamedProgram()
    {
        path = dir.filePath(QStringLiteral("fixture-named-%1").arg(QCoreApplication::applicationPid()));
        if (!QFile::copy(QStringLiteral("/bin/sleep"), path))
            return;
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process.start(path, {QStringLiteral("600")});
        if (!process.waitForStarted())
            path.clear();
    }
    ~NamedProgram()
    {
        process.kill();
        process.waitForFinished();
    }
    QString name() const { return QFileInfo(path).fileName(); }
    qint64 pid() const { return process.processId(); }
};

QImage loadOnWorker(QString const& program)
{
    QImage image;
    onWorker([&] { image = AppIconProvider::load(QStringLiteral("path/") + encoded(program)); });
    return image;
}

} // namespace

TEST(DesktopEntries, ExecProgramAndIcon)
{
    struct Case {
        char const* text;
        char const* program;
        char const* icon;
    } const cases[] = {
        {"[Desktop Entry]\nExec=/usr/bin/game --fast %U\nIcon=game\n", "/usr/bin/game", "game"},
        {"[Desktop Entry]\nExec=\"/opt/My Game/run\" %f\nIcon=/opt/My Game/icon.png\n", "/opt/My Game/run",
         "/opt/My Game/icon.png"},
        {"[Desktop Entry]\nExec=\"/opt/a\\\"b\"\nIcon=x\n", "/opt/a\"b", "x"},
        {"# comment\n[Desktop Entry]\nIcon[de]=de\nIcon = plain \nExec=tool,with,commas\n", "tool,with,commas",
         "plain"},
        {"[Desktop Action New]\nExec=other\n[Desktop Entry]\nName=N\n", "", ""},
        {"[Desktop Entry]\nExec=\"unclosed\nIcon=y\n", "", "y"},
        // String escapes first, then the quoting: a quote, a backslash and
        // a '%' inside the path, a blank in the icon's path.
        {"[Desktop Entry]\nExec=\"/opt/q\\\\\"b\\\\\\\\c%%d\" %U\nIcon=/opt/My\\sIcons/i.png\n", "/opt/q\"b\\c%d",
         "/opt/My Icons/i.png"},
        {"[Desktop Entry]\nExec=/opt/100%%/run\nIcon=z\n", "/opt/100%/run", "z"},
    };
    for (auto const& c : cases) {
        korvel::desktop::DesktopEntry const e = korvel::desktop::parseDesktopEntry(QByteArray(c.text));
        EXPECT_EQ(e.program, QString::fromUtf8(c.program)) << c.text;
        EXPECT_EQ(e.icon, QString::fromUtf8(c.icon)) << c.text;
    }
}

TEST(DesktopEntries, ReadsWhatTheProgramWrites)
{
    // The program's own desktop entry (its notification identity) is read
    // back to the same program path and icon.
    for (char const* path : {"/opt/My Game/run", "/opt/a\"b", "/opt/100%/x", "/opt/back\\slash", "/opt/$dollar",
                             "/opt/`tick`", "/usr/bin/plain"}) {
        std::string const text =
            korvel::platform::linux_layer::desktop_entry_text("KORVEL", "/icons/my icon.png", path);
        korvel::desktop::DesktopEntry const e = korvel::desktop::parseDesktopEntry(QByteArray::fromStdString(text));
        EXPECT_EQ(e.program, QString::fromUtf8(path)) << text;
        EXPECT_EQ(e.icon, QStringLiteral("/icons/my icon.png")) << text;
    }
}

TEST(DesktopEntries, IconFilesOfTheThemes)
{
    QTemporaryDir dir;
    QString const icons = dir.filePath(QStringLiteral("icons"));
    QString const pixmaps = dir.filePath(QStringLiteral("pixmaps"));
    writeFile(icons + QStringLiteral("/Mine/index.theme"),
              "[Icon Theme]\nInherits=Base\nDirectories=16/apps,64/apps,@2/apps\n"
              "[16/apps]\nSize=16\n[64/apps]\nSize=64\n[@2/apps]\nSize=32\nScale=2\n");
    writeFile(icons + QStringLiteral("/Base/index.theme"),
              "[Icon Theme]\nDirectories=32/apps,scalable/apps\n"
              "[32/apps]\nSize=32\nType=Fixed\n[scalable/apps]\nSize=48\nType=Scalable\nMinSize=8\nMaxSize=512\n");
    writeFile(icons + QStringLiteral("/hicolor/index.theme"), "[Icon Theme]\nDirectories=48/apps\n[48/apps]\nSize=48\n");
    for (char const* file : {"Mine/16/apps/near.png", "Mine/64/apps/near.png", "Mine/@2/apps/near.png",
                             "Base/32/apps/base.svg", "Base/scalable/apps/base.svg", "Base/scalable/apps/fit.svg",
                             "hicolor/48/apps/common.png", "Mine/64/apps/common.png"})
        writeFile(icons + QLatin1Char('/') + QString::fromUtf8(file), "x");
    writeFile(pixmaps + QStringLiteral("/old.xpm"), "x");
    writeFile(pixmaps + QStringLiteral("/named.png"), "x");

    struct Case {
        char const* name;
        int side;
        char const* file; // relative to the temporary folder, "" for none
    } const cases[] = {
        {"near", 32, "icons/Mine/16/apps/near.png"},     // nearest by the theme's rules; HiDPI folders skipped
        {"near", 60, "icons/Mine/64/apps/near.png"},
        {"base", 32, "icons/Base/32/apps/base.svg"},     // the parent theme, exact size first
        {"fit", 100, "icons/Base/scalable/apps/fit.svg"},
        {"common", 48, "icons/Mine/64/apps/common.png"}, // the user's theme before hicolor
        {"old", 32, "pixmaps/old.xpm"},
        {"named.png", 32, "pixmaps/named.png"},
        {"missing", 32, ""},
        {"../near", 32, ""},
    };
    for (auto const& c : cases) {
        QString const found = korvel::desktop::findIconFile(QString::fromUtf8(c.name), c.side, {QStringLiteral("Mine")},
                                                           {icons}, {pixmaps});
        QString const expected = *c.file ? dir.filePath(QString::fromUtf8(c.file)) : QString();
        EXPECT_EQ(found, expected) << c.name << " " << c.side;
    }
    // Without the user's theme, hicolor still answers.
    EXPECT_EQ(korvel::desktop::findIconFile(QStringLiteral("common"), 48, {}, {icons}, {pixmaps}),
              icons + QStringLiteral("/hicolor/48/apps/common.png"));
}

TEST(AppIconProvider, DesktopIconsFromAWorkerThread)
{
    IconDesktop desktop;
    QString const game = desktop.program(QStringLiteral("fixture-game"));
    desktop.icon(QStringLiteral("fixture-game-icon"), Qt::red);
    desktop.entry(QStringLiteral("game.desktop"), game, QStringLiteral("fixture-game-icon"));

    QImage const icon = loadOnWorker(game);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(QColor(icon.pixel(16, 16)), QColor(Qt::red));

    // A program installed while running: its entry is read at the next
    // request, by the program's file name too.
    QThread::msleep(20);
    QString const tool = desktop.program(QStringLiteral("fixture-tool"));
    desktop.icon(QStringLiteral("fixture-tool-icon"), Qt::blue);
    desktop.entry(QStringLiteral("tool.desktop"), QStringLiteral("fixture-tool"), QStringLiteral("fixture-tool-icon"));
    QImage const toolIcon = loadOnWorker(tool);
    ASSERT_FALSE(toolIcon.isNull());
    EXPECT_EQ(QColor(toolIcon.pixel(16, 16)), QColor(Qt::blue));

    // An entry changed in place is read again as well.
    QString const editor = desktop.program(QStringLiteral("fixture-editor"));
    desktop.entry(QStringLiteral("editor.desktop"), editor, QStringLiteral("no-such-icon"));
    // A request for a program without an entry reads the index with the
    // editor's first form.
    EXPECT_TRUE(loadOnWorker(desktop.program(QStringLiteral("fixture-other"))).isNull());
    QThread::msleep(20);
    desktop.entry(QStringLiteral("editor.desktop"), editor, QStringLiteral("fixture-tool-icon"));
    EXPECT_FALSE(loadOnWorker(editor).isNull());

    // A program without an entry has no icon: the provider answers a
    // transparent pixel; an icon is scaled to the requested size.
    QString const bare = desktop.program(QStringLiteral("fixture-bare"));
    AppIconProvider provider;
    QSize size;
    QImage const none = provider.requestImage(QStringLiteral("path/") + encoded(bare), &size, QSize(44, 44));
    EXPECT_EQ(none.size(), QSize(1, 1));
    EXPECT_EQ(qAlpha(none.pixel(0, 0)), 0);
    QImage const scaled = provider.requestImage(QStringLiteral("path/") + encoded(game), &size, QSize(44, 44));
    EXPECT_EQ(size, QSize(32, 32));
    EXPECT_EQ(scaled.size(), QSize(44, 44));
    EXPECT_EQ(provider.requestImage(QStringLiteral("path/") + encoded(game), &size, QSize()).size(), QSize(32, 32));
}

// A file system keeps times at its clock's tick, so an entry added or
// rewritten within the tick of the last scan leaves every time as that scan
// read it. Here the times are put back by hand to make that tick certain.
TEST(AppIconProvider, ChangeWithinTheTickOfTheLastScan)
{
    IconDesktop desktop;
    QString const game = desktop.program(QStringLiteral("fixture-tick-game"));
    desktop.icon(QStringLiteral("fixture-tick-icon"), Qt::green);
    QString const applications = desktop.share + QStringLiteral("/applications");
    desktop.entry(QStringLiteral("game.desktop"), game, QStringLiteral("fixture-tick-icon"));
    ASSERT_FALSE(loadOnWorker(game).isNull());

    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(applications).constData(), &folder), 0);
    auto keepTimes = [](QString const& path, struct stat const& was) {
        timespec const times[2] = {was.st_atim, was.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
    };

    // A new entry: the folder keeps the time the scan read.
    QString const tool = desktop.program(QStringLiteral("fixture-tick-tool"));
    desktop.entry(QStringLiteral("tool.desktop"), tool, QStringLiteral("fixture-tick-icon"));
    keepTimes(applications, folder);
    EXPECT_FALSE(loadOnWorker(tool).isNull());

    // An entry rewritten in place: it keeps the time the scan read.
    QString const entry = applications + QStringLiteral("/tool.desktop");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(entry).constData(), &before), 0);
    QString const editor = desktop.program(QStringLiteral("fixture-tick-editor"));
    desktop.entry(QStringLiteral("tool.desktop"), editor, QStringLiteral("fixture-tick-icon"));
    keepTimes(entry, before);
    keepTimes(applications, folder);
    EXPECT_FALSE(loadOnWorker(editor).isNull());
}

TEST(AppIconProvider, KeysResolveToProgramPaths)
{
    QString const self = ownPath();
    ASSERT_FALSE(self.isEmpty());
    QTemporaryDir dir;
    QString const plain = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    NamedProgram named;
    ASSERT_FALSE(named.path.isEmpty());

    struct Case {
        QString key;
        QString path;
    };
    Case const cases[] = {
        {QStringLiteral("path/") + encoded(self), self},
        {QStringLiteral("path/") + encoded(plain), QString()}, // not a program
        {QStringLiteral("path/") + encoded(dir.filePath(QStringLiteral("gone"))), QString()},
        {QStringLiteral("pid/") + QString::number(QCoreApplication::applicationPid()), self},
        {QStringLiteral("pid/0"), QString()},
        {QStringLiteral("pid/abc"), QString()},
        {QStringLiteral("pid/4294967296"), QString()},
        {QStringLiteral("pid/") + QString::number(named.pid()), named.path},
        {QStringLiteral("exe/") + named.name().toUpper(), named.path},
        {QStringLiteral("exe/no-such-program-here"), QString()},
        {QStringLiteral("nokind"), QString()},
        {QStringLiteral("/x"), QString()},
        {QStringLiteral("icon/x"), QString()},
    };
    for (auto const& c : cases)
        EXPECT_EQ(AppIconProvider::resolvePath(c.key), c.path) << qPrintable(c.key);
}

TEST(AppIconProvider, OneFetchPerProgramWhateverTheKey)
{
    NamedProgram named;
    ASSERT_FALSE(named.path.isEmpty());
    int const before = AppIconProvider::fetchCount();
    AppIconProvider::load(QStringLiteral("path/") + encoded(named.path));
    AppIconProvider::load(QStringLiteral("pid/") + QString::number(named.pid()));
    AppIconProvider::load(QStringLiteral("exe/") + named.name());
    EXPECT_EQ(AppIconProvider::fetchCount(), before + 1);
}

TEST(AppIconProvider, UnknownKeysGiveATransparentPixel)
{
    AppIconProvider provider;
    QSize size;
    QImage const image = provider.requestImage(QStringLiteral("pid/0"), &size, QSize(44, 44));
    EXPECT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(size, QSize(1, 1));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST(AppIconProvider, PhonePngFallsBackToSmallerSides)
{
    QImage const icon = square(32);
    int width = 0;
    int const size64 = int(AppIconProvider::deckPng(icon, 1 << 20, &width).size());
    ASSERT_GT(size64, 0);
    EXPECT_EQ(width, 64) << "a 32-pixel icon is scaled up for the first try";

    // One below each encoding's size gives the next smaller side.
    int const size48 = int(AppIconProvider::deckPng(icon, size64 - 1, &width).size());
    ASSERT_GT(size48, 0);
    ASSERT_LT(size48, size64) << "the picture must encode smaller at 48 pixels";
    EXPECT_EQ(width, 48);
    int const size32 = int(AppIconProvider::deckPng(icon, size48 - 1, &width).size());
    ASSERT_GT(size32, 0);
    ASSERT_LT(size32, size48);
    EXPECT_EQ(width, 32);
    // Nothing fits below the smallest; the limit is inclusive.
    width = -1;
    EXPECT_TRUE(AppIconProvider::deckPng(icon, size32 - 1, &width).isEmpty());
    EXPECT_EQ(width, -1) << "no width without a picture";
    EXPECT_EQ(int(AppIconProvider::deckPng(icon, size32, &width).size()), size32);
    EXPECT_EQ(width, 32);
    EXPECT_TRUE(AppIconProvider::deckPng(QImage(), 6144).isEmpty());
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::transparent);
    EXPECT_TRUE(AppIconProvider::deckPng(pixel, 6144).isEmpty());

    // A wide picture reports its scaled width.
    QImage wide(QSize(40, 20), QImage::Format_ARGB32);
    wide.fill(Qt::red);
    QByteArray const widePng = AppIconProvider::deckPng(wide, 1 << 20, &width);
    EXPECT_FALSE(widePng.isEmpty());
    EXPECT_EQ(width, 64);
    EXPECT_EQ(QImage::fromData(widePng, "PNG").size(), QSize(64, 32));
}
