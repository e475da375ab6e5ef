// The game library's portable rules: paths and keys, the stored list, the
// phone's list and launcher recognition, with Windows paths ("\") and with
// real manifest folders of this system.
#include "games/launchlogic.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "log_capture.h"

#include <gtest/gtest.h>

using namespace launch;

namespace {

QChar const kWin = QLatin1Char('\\');

QByteArray compact(QJsonArray const& a) { return QJsonDocument(a).toJson(QJsonDocument::Compact); }

QJsonObject stored(QString const& path, QString const& exe = QString(), QString const& title = QStringLiteral("T"))
{
    QJsonObject o;
    o.insert(QStringLiteral("key"), keyFor(path, kWin));
    o.insert(QStringLiteral("path"), path);
    if (!exe.isNull())
        o.insert(QStringLiteral("exe"), exe);
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("last"), QStringLiteral("2026-03-01T18:05:09Z"));
    o.insert(QStringLiteral("launcher"), QStringLiteral("exe"));
    return o;
}

void writeFile(QString const& path, QByteArray const& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray acf(QString const& appId, QString const& installDir)
{
    return QStringLiteral("\"AppState\"\n{\n\t\"appid\"\t\t\"%1\"\n\t\"name\"\t\t\"Game\"\n\t\"installdir\"\t\t\"%2\"\n}\n")
        .arg(appId, installDir)
        .toUtf8();
}

QByteArray epicItem(QString const& location, QString const& ns = QStringLiteral("ns1"),
                    QString const& item = QStringLiteral("item1"), QString const& app = QStringLiteral("App1"))
{
    QJsonObject o;
    o.insert(QStringLiteral("InstallLocation"), location);
    o.insert(QStringLiteral("CatalogNamespace"), ns);
    o.insert(QStringLiteral("CatalogItemId"), item);
    o.insert(QStringLiteral("AppName"), app);
    o.insert(QStringLiteral("DisplayName"), QStringLiteral("ignored"));
    return QJsonDocument(o).toJson();
}

} // namespace

TEST(LaunchPaths, NormalisesWithTheGivenSeparator)
{
    struct Case {
        char const* in;
        QChar sep;
        char const* out;
    } const cases[] = {
        {"C:/Games//X/../Y/y.exe", kWin, "C:\\Games\\Y\\y.exe"},
        {"C:\\Games\\.\\Y\\\\y.exe", kWin, "C:\\Games\\Y\\y.exe"},
        {"C:\\Games\\Y\\", kWin, "C:\\Games\\Y"},
        {"/home/u/.steam//steamapps/common/G/./g", QLatin1Char('/'), "/home/u/.steam/steamapps/common/G/g"},
        {"/a/b/../c/", QLatin1Char('/'), "/a/c"},
        {"", kWin, ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(normPath(QString::fromUtf8(c.in), c.sep), QString::fromUtf8(c.out)) << c.in;
}

TEST(LaunchPaths, KeysIgnoreCaseSlashesAndDotSegments)
{
    QString const key = keyFor(QStringLiteral("C:\\Games\\Y\\y.exe"), kWin);
    EXPECT_TRUE(isValidKey(key));
    EXPECT_EQ(key.size(), 16);
    EXPECT_EQ(keyFor(QStringLiteral("c:/games/X/../y/Y.EXE"), kWin), key);
    EXPECT_NE(keyFor(QStringLiteral("C:\\Games\\Y\\z.exe"), kWin), key);
    // SHA-1 of the lower-cased normalised path, first 16 hex digits.
    EXPECT_EQ(keyFor(QStringLiteral("/usr/Bin//game"), QLatin1Char('/')),
              QString::fromLatin1(QCryptographicHash::hash("/usr/bin/game", QCryptographicHash::Sha1).toHex().left(16)));

    EXPECT_TRUE(samePath(QStringLiteral("C:/GAMES/y.exe"), QStringLiteral("c:\\games\\.\\y.exe"), kWin));
    EXPECT_FALSE(samePath(QString(), QString(), kWin));
    EXPECT_FALSE(samePath(QStringLiteral("/a/b"), QStringLiteral("/a/c"), QLatin1Char('/')));

    for (char const* bad : {"", "0123456789abcde", "0123456789ABCDEF", "0123456789abcdef0", "0123456789abcdeg"})
        EXPECT_FALSE(isValidKey(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(safeToken(QStringLiteral("Fortnite_1.2-x")));
    EXPECT_FALSE(safeToken(QStringLiteral("a b")));
    EXPECT_FALSE(safeToken(QStringLiteral("a:b")));
    EXPECT_FALSE(safeToken(QString(129, QLatin1Char('a'))));
}

TEST(LaunchList, ParsesOnlyWellFormedLists)
{
    EXPECT_TRUE(parseList(QByteArray(), kWin).isEmpty());
    EXPECT_TRUE(parseList("[]", kWin).isEmpty());
    EXPECT_TRUE(parseList("{\"key\":\"x\"}", kWin).isEmpty());
    EXPECT_TRUE(parseList("[{", kWin).isEmpty());
    EXPECT_TRUE(parseList("[1, \"x\", null]", kWin).isEmpty());
}

TEST(LaunchList, RejectsBadObjectsAndKeepsTheFirstOfEqualKeys)
{
    QString const a = QStringLiteral("C:\\Games\\A\\a.exe");
    QString const b = QStringLiteral("C:\\Games\\B\\b.exe");
    QJsonObject fifteen = stored(b);
    fifteen.insert(QStringLiteral("key"), keyFor(b, kWin).left(15));
    QJsonObject capital = stored(b);
    capital.insert(QStringLiteral("key"), keyFor(b, kWin).toUpper());
    QJsonObject edited = stored(b);
    edited.insert(QStringLiteral("path"), QStringLiteral("C:\\Games\\B\\other.exe"));
    QJsonObject second = stored(a, QString(), QStringLiteral("Second"));
    QJsonObject noPath = stored(a);
    noPath.remove(QStringLiteral("path"));

    QJsonArray list;
    list.append(stored(a, QString(), QStringLiteral("First")));
    list.append(second);
    list.append(fifteen);
    list.append(capital);
    list.append(edited);
    list.append(noPath);
    QList<Entry> const out = parseList(compact(list), kWin);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].title, QStringLiteral("First"));
    // No "exe": the file name of the path.
    EXPECT_EQ(out[0].exe, QStringLiteral("a.exe"));
    EXPECT_EQ(out[0].launcher.kind, QStringLiteral("exe"));
}

TEST(LaunchList, KeepsTwentyValidEntriesAfterInvalidOnes)
{
    QJsonArray list;
    for (int i = 0; i < 5; ++i)
        list.append(QStringLiteral("not an object"));
    QJsonObject broken = stored(QStringLiteral("C:\\x.exe"));
    broken.insert(QStringLiteral("key"), QStringLiteral("0000000000000000"));
    list.append(broken);
    for (int i = 0; i < 25; ++i)
        list.append(stored(QStringLiteral("C:\\Games\\g%1.exe").arg(i)));
    QList<Entry> const out = parseList(compact(list), kWin);
    ASSERT_EQ(out.size(), 20);
    EXPECT_EQ(out.first().exe, QStringLiteral("g0.exe"));
    EXPECT_EQ(out.last().exe, QStringLiteral("g19.exe"));
}

TEST(LaunchList, StoredLaunchersAreCheckedAndWrittenBack)
{
    QString const path = QStringLiteral("C:\\Games\\S\\s.exe");
    QJsonObject steam = stored(path);
    steam.insert(QStringLiteral("launcher"), QStringLiteral("steam"));
    steam.insert(QStringLiteral("uri"), QStringLiteral("steam://rungameid/480"));
    steam.insert(QStringLiteral("extra"), 5);
    Entry e;
    ASSERT_TRUE(fromJson(steam, &e, kWin));
    EXPECT_EQ(e.launcher.kind, QStringLiteral("steam"));
    EXPECT_EQ(e.launcher.uri, QStringLiteral("steam://rungameid/480"));

    // A refused launcher keeps the game as a plain program.
    steam.insert(QStringLiteral("launcher"), QStringLiteral("Steam"));
    ASSERT_TRUE(fromJson(steam, &e, kWin));
    EXPECT_EQ(e.launcher.kind, QStringLiteral("exe"));
    EXPECT_TRUE(e.launcher.uri.isEmpty());

    // The stored form: "uri" only when set, "bnetExe" and "bnetCode" together.
    Entry b = e;
    b.launcher.kind = QStringLiteral("battlenet");
    b.launcher.bnetExe = QStringLiteral("C:\\BN\\Battle.net.exe");
    QJsonObject const o = toJson(b);
    EXPECT_FALSE(o.contains(QStringLiteral("uri")));
    EXPECT_EQ(o.value(QStringLiteral("bnetCode")).toString(), QString());
    EXPECT_TRUE(o.contains(QStringLiteral("bnetCode")));
    QJsonObject const plain = toJson(e);
    EXPECT_FALSE(plain.contains(QStringLiteral("bnetExe")));
    EXPECT_FALSE(plain.contains(QStringLiteral("bnetCode")));
    QByteArray const text = serializeList({e});
    EXPECT_FALSE(text.contains('\n')) << text.toStdString();
    EXPECT_TRUE(text.startsWith("[{\"")) << text.toStdString();
    QList<Entry> const back = parseList(text, kWin);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].path, path);
}

TEST(LaunchEntry, MakesTitleTimeAndKeyFromTheAttach)
{
    QDateTime const when(QDate(2026, 3, 1), QTime(19, 5, 9, 400), Qt::OffsetFromUTC, 3600);
    Entry const e = makeEntry(QStringLiteral("C:/G//x/../foo.bin.exe"), QStringLiteral("  \t "), when, {}, kWin);
    EXPECT_EQ(e.path, QStringLiteral("C:\\G\\foo.bin.exe"));
    EXPECT_EQ(e.key, keyFor(QStringLiteral("c:\\g\\FOO.BIN.EXE"), kWin));
    EXPECT_EQ(e.exe, QStringLiteral("foo.bin.exe"));
    EXPECT_EQ(e.title, QStringLiteral("foo.bin"));
    EXPECT_EQ(e.last, QStringLiteral("2026-03-01T18:05:09Z"));
    EXPECT_EQ(e.launcher.kind, QStringLiteral("exe"));

    Entry const titled = makeEntry(QStringLiteral("C:\\G\\g.exe"), QStringLiteral(" My Game "), when, {}, kWin);
    EXPECT_EQ(titled.title, QStringLiteral("My Game"));
}

TEST(LaunchEntry, BattleNetOnlyWithItsProgramInstalled)
{
    QTemporaryDir dir;
    QString const x86 = dir.filePath(QStringLiteral("x86/Battle.net/Battle.net.exe"));
    QString const plain = dir.filePath(QStringLiteral("pf/Battle.net/Battle.net.exe"));
    writeFile(plain, "stand-in");
    writeFile(x86, "stand-in");
    DetectEnv env;
    env.bnetExes = {x86, plain};
    QDateTime const now = QDateTime::currentDateTimeUtc();

    Entry const ow = makeEntry(QStringLiteral("/games/Overwatch/OverWatch.EXE"), QString(), now, env);
    EXPECT_EQ(ow.launcher.kind, QStringLiteral("battlenet"));
    EXPECT_EQ(ow.launcher.bnetCode, QStringLiteral("Pro"));
    EXPECT_EQ(ow.launcher.bnetExe, x86);
    EXPECT_TRUE(validLauncher(ow.launcher));

    Entry const other = makeEntry(QStringLiteral("/games/Other/other.exe"), QString(), now, env);
    EXPECT_EQ(other.launcher.kind, QStringLiteral("exe"));

    env.bnetExes = {dir.filePath(QStringLiteral("missing/Battle.net.exe")), dir.path()};
    Entry const none = makeEntry(QStringLiteral("/games/Overwatch/overwatch.exe"), QString(), now, env);
    EXPECT_EQ(none.launcher.kind, QStringLiteral("exe"));
    EXPECT_TRUE(none.launcher.bnetExe.isEmpty());
}

TEST(LaunchAck, CutsTitlesAndFitsTheFrame)
{
    Entry e;
    e.key = QStringLiteral("0123456789abcdef");
    e.exe = QString(45, QLatin1Char('e'));
    e.last = QString(40, QLatin1Char('9'));
    e.title = QString(70, QLatin1Char('t'));
    QString surrogate = QString(63, QLatin1Char('s'));
    surrogate += QString::fromUtf8("\xF0\x9F\x8E\xAE"); // units 64 and 65
    surrogate += QStringLiteral("tail");
    Entry s = e;
    s.key = QStringLiteral("1123456789abcdef");
    s.title = surrogate;
    QJsonObject const ack = recentAck({e, s}, {s.key});
    QJsonArray const items = ack.value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 2);
    QJsonObject const first = items[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("title")).toString().size(), 64);
    EXPECT_EQ(first.value(QStringLiteral("exe")).toString().size(), 40);
    EXPECT_EQ(first.value(QStringLiteral("last")).toString().size(), 32);
    EXPECT_FALSE(first.value(QStringLiteral("running")).toBool());
    EXPECT_FALSE(first.contains(QStringLiteral("path")));
    EXPECT_EQ(first.value(QStringLiteral("launcher")).toString(), QStringLiteral("exe"));
    EXPECT_EQ(items[1].toObject().value(QStringLiteral("title")).toString(), QString(63, QLatin1Char('s')));
    EXPECT_TRUE(items[1].toObject().value(QStringLiteral("running")).toBool());

    // Twenty long entries: trailing items go until the text fits.
    QList<Entry> many;
    for (int i = 0; i < 25; ++i) {
        Entry m = e;
        m.key = QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'));
        // Control characters: six bytes each in JSON text.
        m.title = QString(64, QChar(0x01));
        m.exe = QString(40, QChar(0x02));
        m.last = QString(32, QChar(0x03));
        many.append(m);
    }
    QJsonObject const fitted = recentAck(many, {});
    int const n = int(fitted.value(QStringLiteral("items")).toArray().size());
    EXPECT_LT(n, 20);
    EXPECT_GT(n, 0);
    EXPECT_LE(QJsonDocument(fitted).toJson(QJsonDocument::Compact).size(), 12240);
    QJsonObject bigger = fitted;
    QJsonArray more = fitted.value(QStringLiteral("items")).toArray();
    more.append(recentAck(many, {}).value(QStringLiteral("items")).toArray().at(0));
    bigger.insert(QStringLiteral("items"), more);
    EXPECT_GT(QJsonDocument(bigger).toJson(QJsonDocument::Compact).size(), 12240);

    EXPECT_EQ(recentAck({}, {}).value(QStringLiteral("items")).toArray().size(), 0);
}

TEST(LaunchSteam, VdfValuesAreUnescaped)
{
    QString const text = QStringLiteral("\"AppState\" { \"Name\" \"A \\\"quoted\\\" \\\\ name\"\n"
                                        " \"APPID\"  \"480\" \"appid\" \"999\" }");
    EXPECT_EQ(vdfValue(text, QStringLiteral("name")), QStringLiteral("A \"quoted\" \\ name"));
    EXPECT_EQ(vdfValue(text, QStringLiteral("appid")), QStringLiteral("480"));
    EXPECT_TRUE(vdfValue(text, QStringLiteral("installdir")).isNull());
    EXPECT_TRUE(vdfValue(text, QStringLiteral("a.p")).isNull()); // the key stands for itself
    EXPECT_FALSE(vdfValue(QStringLiteral("\"k\" \"\""), QStringLiteral("k")).isNull());
}

TEST(LaunchSteam, RecognisesAGameOfItsLibrary)
{
    QTemporaryDir dir;
    QString const lib = dir.filePath(QStringLiteral("Steam"));
    // Name order: a letter in the app id, then 13 digits, then the match.
    writeFile(lib + QStringLiteral("/SteamApps/appmanifest_1.acf"), acf(QStringLiteral("48a"), QStringLiteral("test game")));
    writeFile(lib + QStringLiteral("/SteamApps/appmanifest_2.acf"),
              acf(QStringLiteral("1234567890123"), QStringLiteral("Test Game")));
    writeFile(lib + QStringLiteral("/SteamApps/appmanifest_3.acf"), acf(QStringLiteral("480"), QStringLiteral("TEST GAME")));
    writeFile(lib + QStringLiteral("/SteamApps/appmanifest_4.acf"), acf(QStringLiteral("500"), QStringLiteral("Test Game")));
    writeFile(lib + QStringLiteral("/SteamApps/appmanifest_0.txt"), acf(QStringLiteral("600"), QStringLiteral("Test Game")));

    // The marker in mixed letter case, the folder in another case.
    Launcher out;
    ASSERT_TRUE(detectSteam(lib + QStringLiteral("/SteamApps/COMMON/./test game/bin/game"), &out));
    EXPECT_EQ(out.kind, QStringLiteral("steam"));
    EXPECT_EQ(out.uri, QStringLiteral("steam://rungameid/480"));
    EXPECT_TRUE(validLauncher(out));

    // Nothing before the marker, another folder, no "common".
    Launcher none;
    EXPECT_FALSE(detectSteam(QStringLiteral("\\steamapps\\common\\G\\g.exe"), &none, kWin));
    EXPECT_FALSE(detectSteam(QStringLiteral("/steamapps/common/Test Game/game"), &none));
    EXPECT_FALSE(detectSteam(lib + QStringLiteral("/SteamApps/common/Other/game"), &none));
    EXPECT_FALSE(detectSteam(lib + QStringLiteral("/SteamApps/other/Test Game/game"), &none));
    EXPECT_EQ(none.kind, QStringLiteral("exe"));
    EXPECT_TRUE(none.uri.isEmpty());
}

TEST(LaunchSteam, ManifestSizeLimit)
{
    QTemporaryDir dir;
    QString const lib = dir.filePath(QStringLiteral("lib"));
    QString const exe = lib + QStringLiteral("/steamapps/common/Big/big");
    QByteArray body = acf(QStringLiteral("77"), QStringLiteral("Big"));
    QByteArray exact = body + QByteArray(kMaxManifestBytes - body.size(), ' ');
    ASSERT_EQ(exact.size(), kMaxManifestBytes);
    writeFile(lib + QStringLiteral("/steamapps/appmanifest_77.acf"), exact);
    Launcher out;
    EXPECT_TRUE(detectSteam(exe, &out));
    EXPECT_EQ(out.uri, QStringLiteral("steam://rungameid/77"));

    writeFile(lib + QStringLiteral("/steamapps/appmanifest_77.acf"), exact + ' ');
    Launcher skipped;
    EXPECT_FALSE(detectSteam(exe, &skipped));
}

TEST(LaunchEpic, LongestInstallLocationWins)
{
    QTemporaryDir dir;
    QString const manifests = dir.filePath(QStringLiteral("Manifests"));
    writeFile(manifests + QStringLiteral("/a.item"), epicItem(QStringLiteral("C:\\Games\\Outer"), QStringLiteral("outer")));
    writeFile(manifests + QStringLiteral("/b.item"),
              epicItem(QStringLiteral("C:/Games/Outer/Inner\\\\"), QStringLiteral("inner"), QStringLiteral("i2"),
                       QStringLiteral("InnerApp")));
    writeFile(manifests + QStringLiteral("/c.item"), epicItem(QStringLiteral("C:\\Games\\Other"), QStringLiteral("has space")));
    writeFile(manifests + QStringLiteral("/d.item"), epicItem(QString(), QStringLiteral("empty")));
    writeFile(manifests + QStringLiteral("/e.item"), "not json");
    writeFile(manifests + QStringLiteral("/f.json"), epicItem(QStringLiteral("C:\\Games\\Other"), QStringLiteral("wrongext")));

    Launcher inner;
    ASSERT_TRUE(detectEpic(QStringLiteral("c:\\games\\outer\\inner\\bin\\x.exe"), manifests, &inner, kWin));
    EXPECT_EQ(inner.kind, QStringLiteral("epic"));
    EXPECT_EQ(inner.uri,
              QStringLiteral("com.epicgames.launcher://apps/inner%3Ai2%3AInnerApp?action=launch&silent=true"));
    EXPECT_TRUE(validLauncher(inner, kWin));

    Launcher outer;
    ASSERT_TRUE(detectEpic(QStringLiteral("C:\\Games\\Outer\\o.exe"), manifests, &outer, kWin));
    EXPECT_EQ(outer.uri, QStringLiteral("com.epicgames.launcher://apps/outer%3Aitem1%3AApp1?action=launch&silent=true"));

    // A sibling with the same beginning, a token with a space, no folder.
    Launcher none;
    EXPECT_FALSE(detectEpic(QStringLiteral("C:\\Games\\OuterSpace\\o.exe"), manifests, &none, kWin));
    EXPECT_FALSE(detectEpic(QStringLiteral("C:\\Games\\Other\\o.exe"), manifests, &none, kWin));
    EXPECT_FALSE(detectEpic(QStringLiteral("C:\\Games\\Outer\\o.exe"), QString(), &none, kWin));
    EXPECT_FALSE(detectEpic(QStringLiteral("C:\\Games\\Outer\\o.exe"), dir.filePath(QStringLiteral("missing")), &none,
                            kWin));
    EXPECT_EQ(none.kind, QStringLiteral("exe"));

    EpicItem item;
    EXPECT_FALSE(parseEpicItem("[]", &item));
    EXPECT_FALSE(parseEpicItem(epicItem(QStringLiteral("C:\\x"), QStringLiteral("a:b")), &item));
    EXPECT_TRUE(parseEpicItem(epicItem(QStringLiteral("C:\\x")), &item));
    EXPECT_EQ(item.appName, QStringLiteral("App1"));
}

TEST(LaunchCheck, ValidLauncherTable)
{
    auto make = [](char const* kind, char const* uri, char const* exe = "", char const* code = "") {
        Launcher l;
        l.kind = QString::fromLatin1(kind);
        l.uri = QString::fromLatin1(uri);
        l.bnetExe = QString::fromLatin1(exe);
        l.bnetCode = QString::fromLatin1(code);
        return l;
    };
    struct Case {
        Launcher l;
        bool valid;
    } const cases[] = {
        {make("exe", ""), true},
        {make("steam", "steam://rungameid/480"), true},
        {make("Steam", "steam://rungameid/480"), false},
        {make("steam", "steam://rungameid/1234567890123"), false},
        {make("steam", "steam://rungameid/480 "), false},
        {make("steam", "steam://rungameid/480\n"), false},
        {make("epic", "com.epicgames.launcher://apps/a%3Ab%3Ac?action=launch&silent=true\n"), false},
        {make("battlenet", "", "C:\\Program Files (x86)\\Battle.net\\Battle.net.exe", "Pro\n"), false},
        {make("battlenet", "", "Battle.net\\Battle.net.exe", "Pro"), false},
        {make("battlenet", "", "\\\\server\\share\\Battle.net.exe", "Pro"), true},
        {make("epic", "com.epicgames.launcher://apps/a%3Ab%3Ac?action=launch&silent=true"), true},
        {make("epic", "com.epicgames.launcher://apps/a b%3Ab%3Ac?action=launch&silent=true"), false},
        {make("battlenet", "", "C:\\Program Files (x86)\\Battle.net\\BATTLE.NET.EXE", "Pro"), true},
        {make("battlenet", "", "C:\\Program Files (x86)\\Battle.net\\Battle.net.exe", "P"), false},
        {make("battlenet", "", "C:\\Program Files (x86)\\Battle.net\\Battle.net.exe", "ABCDEFGHI"), false},
        {make("battlenet", "", "C:\\Battle.net\\Launcher.exe", "Pro"), false},
        {make("origin", ""), false},
        {make("", ""), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(validLauncher(c.l, kWin), c.valid) << c.l.kind.toStdString() << " " << c.l.uri.toStdString()
                                                      << c.l.bnetExe.toStdString() << " " << c.l.bnetCode.toStdString();
}

TEST(LaunchEnv, FromTheSystemVariables)
{
    QByteArray const savedData = qgetenv("ProgramData");
    QByteArray const savedX86 = qgetenv("ProgramFiles(x86)");
    QByteArray const savedPf = qgetenv("ProgramFiles");
    qunsetenv("ProgramData");
    qunsetenv("ProgramFiles(x86)");
    qunsetenv("ProgramFiles");
    DetectEnv none = systemDetectEnv();
#ifdef Q_OS_WIN
    EXPECT_EQ(none.epicManifests, QStringLiteral("C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests"));
#else
    EXPECT_TRUE(none.epicManifests.isEmpty());
#endif
    EXPECT_TRUE(none.bnetExes.isEmpty());

    qputenv("ProgramData", "/data");
    qputenv("ProgramFiles(x86)", "/pf86");
    qputenv("ProgramFiles", "");
    DetectEnv const set = systemDetectEnv();
    QString const s = QString(kNativeSeparator);
    EXPECT_EQ(set.epicManifests, QStringLiteral("/data%1Epic%1EpicGamesLauncher%1Data%1Manifests").arg(s));
    EXPECT_EQ(set.bnetExes, QStringList {QStringLiteral("/pf86%1Battle.net%1Battle.net.exe").arg(s)});

    auto restore = [](char const* name, QByteArray const& v) {
        if (v.isNull())
            qunsetenv(name);
        else
            qputenv(name, v);
    };
    restore("ProgramData", savedData);
    restore("ProgramFiles(x86)", savedX86);
    restore("ProgramFiles", savedPf);
}

TEST(LaunchCheck, AFinalLineBreakOrARelativePathIsRefused)
{
    // A key, an app id and a stored launcher that end in a line feed.
    EXPECT_FALSE(isValidKey(keyFor(QStringLiteral("C:\\g.exe"), kWin) + QLatin1Char('\n')));
    EXPECT_FALSE(safeToken(QStringLiteral("abc\n")));
    QTemporaryDir dir;
    QString const lib = dir.filePath(QStringLiteral("Steam"));
    writeFile(lib + QStringLiteral("/steamapps/appmanifest_570.acf"), acf(QStringLiteral("570\n"), QStringLiteral("G")));
    Launcher steam;
    EXPECT_FALSE(detectSteam(lib + QStringLiteral("/steamapps/common/G/g"), &steam));
    EXPECT_EQ(steam.kind, QStringLiteral("exe"));

    korvel::test::LogCapture lines;
    QJsonObject withBreak = stored(QStringLiteral("C:\\Games\\S\\s.exe"));
    withBreak.insert(QStringLiteral("launcher"), QStringLiteral("steam"));
    withBreak.insert(QStringLiteral("uri"), QStringLiteral("steam://rungameid/570\n"));
    Entry e;
    ASSERT_TRUE(fromJson(withBreak, &e, kWin));
    EXPECT_EQ(e.launcher.kind, QStringLiteral("exe"));
    EXPECT_TRUE(e.launcher.uri.isEmpty());
    EXPECT_TRUE(lines.contains(QStringLiteral("games: stored launcher of s.exe refused \u2014 started as a program")));

    // Programs named from the current folder are not taken into the list.
    struct Case {
        char const* path;
        QChar sep;
        bool taken;
    } const cases[] = {
        {"Games\\g.exe", kWin, false},
        {"g.exe", kWin, false},
        {"C:g.exe", kWin, false},
        {"\\Games\\g.exe", kWin, false},
        {"C:\\Games\\g.exe", kWin, true},
        {"games/g", QLatin1Char('/'), false},
        {"/opt/games/g", QLatin1Char('/'), true},
    };
    for (Case const& c : cases) {
        QString const path = QString::fromLatin1(c.path);
        QJsonObject o;
        o.insert(QStringLiteral("key"), keyFor(path, c.sep));
        o.insert(QStringLiteral("path"), path);
        o.insert(QStringLiteral("launcher"), QStringLiteral("exe"));
        lines.clear();
        EXPECT_EQ(fromJson(o, nullptr, c.sep), c.taken) << c.path;
        EXPECT_EQ(lines.contains(QStringLiteral("games: recent entry %1 refused \u2014 its path is not absolute")
                                     .arg(keyFor(path, c.sep))),
                  !c.taken)
            << c.path;
    }
}
