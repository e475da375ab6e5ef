// GamePresets over recording callbacks: an in-memory overlay group, a
// capture object whose options are dynamic properties, and placement and
// launch hooks that record their calls.
#include "app/gamepresets.h"
#include "app/gamepresets_inspector.h"

#include "support.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class GamePresetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSettings();
        capture = std::make_unique<QObject>();
        capture->setProperty("quality", 2);
        capture->setProperty("fps", 60);
        capture->setProperty("gameAudio", true);
        make();
    }
    void TearDown() override
    {
        presets.reset();
        QDir(QFileInfo(GamePresets::thumbPath(QStringLiteral("x"))).path()).removeRecursively();
        clearSettings();
    }

    void make()
    {
        presets.reset();
        presets = std::make_unique<GamePresets>(
            [this] { return QStringList(overlay.keys()); },
            [this](QString const& key) { return overlay.value(key); },
            [this](QString const& key, QVariant const& value) {
                writes << key;
                if (value.isValid())
                    overlay.insert(key, value);
                else
                    overlay.remove(key);
            },
            capture.get());
        presets->readWindowPlacement = [this] { return placement; };
        presets->writeWindowPlacement = [this](QVariantMap const& want) {
            placementWrites << timer.elapsed();
            if (refuse)
                return false;
            placement = want;
            return true;
        };
        presets->launchPresetGame = [this](QString const& exe) {
            launches << exe;
            if (duringLaunch)
                duringLaunch();
            return launchResult;
        };
        GamePresetsInspector(*presets).setClock([this] { return clock; });
    }

    static QVariantMap place(int x, int y, int w, int h, bool max = false)
    {
        return {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("w"), w},
                {QStringLiteral("h"), h}, {QStringLiteral("maximized"), max}};
    }
    QVariantMap row(int i) const { return presets->presets().value(i).toMap(); }
    QString storedText() const { return QSettings().value(QStringLiteral("presets/games")).toString(); }

    QVariantMap overlay;
    QStringList writes;
    std::unique_ptr<QObject> capture;
    std::unique_ptr<GamePresets> presets;
    QVariantMap placement;
    bool refuse = false;
    QList<qint64> placementWrites;
    QElapsedTimer timer;
    QStringList launches;
    QString launchResult;
    std::function<void()> duringLaunch;
    qint64 clock = 1700000000000LL;
};

} // namespace

TEST_F(GamePresetsTest, ABlankExecutableSavesNothing)
{
    SignalLog log(presets.get());
    presets->saveCurrent(QStringLiteral("   "), QStringLiteral("Name"));
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_TRUE(presets->presets().isEmpty());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("presets/games")));
}

TEST_F(GamePresetsTest, SavingKeysByTheLowerCaseExecutable)
{
    overlay = {{QStringLiteral("clock_x"), 0.25}, {QStringLiteral("clock_on"), true}};
    placement = place(10, 20, 1280, 720);
    SignalLog log(presets.get());
    LogCapture lines;
    presets->saveCurrent(QStringLiteral(" Game.EXE "), QStringLiteral("  "));

    ASSERT_EQ(presets->presets().size(), 1);
    QVariantMap const r = row(0);
    EXPECT_EQ(r.value(QStringLiteral("exe")).toString(), QStringLiteral("game.exe"));
    EXPECT_EQ(r.value(QStringLiteral("name")).toString(), QStringLiteral("Game.EXE"));
    EXPECT_EQ(r.value(QStringLiteral("keys")).toLongLong(), 5); // two overlay values, three options
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                    .match(r.value(QStringLiteral("saved")).toString())
                    .hasMatch());
    EXPECT_TRUE(presets->has(QStringLiteral("GAME.exe")));
    EXPECT_EQ(presets->nameOf(QStringLiteral("game.exe ")), QStringLiteral("Game.EXE"));
    EXPECT_EQ(log.names, (QStringList{"presetsChanged", "thumbnailWanted", "activeChanged", "saved"}));
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "presets: saved \"game.exe\" (Game.EXE · 2 overlay keys · 3 capture values · window 10,20 1280x720)")));

    // Stored as compact JSON: overlay values as text, options in their type.
    QJsonArray const stored = QJsonDocument::fromJson(storedText().toUtf8()).array();
    ASSERT_EQ(stored.size(), 1);
    QJsonObject const o = stored.at(0).toObject();
    EXPECT_EQ(o.value(QLatin1String("overlay")).toObject().value(QLatin1String("clock_on")), QJsonValue("true"));
    EXPECT_EQ(o.value(QLatin1String("capture")).toObject().value(QLatin1String("fps")), QJsonValue(60));
    EXPECT_EQ(o.value(QLatin1String("capture")).toObject().value(QLatin1String("gameAudio")), QJsonValue(true));
    EXPECT_EQ(o.value(QLatin1String("window")).toObject().value(QLatin1String("w")), QJsonValue(1280));
    EXPECT_FALSE(storedText().contains(QLatin1Char('\n')));
}

TEST_F(GamePresetsTest, SavingAgainReplacesTheEntryAndKeepsAKnownPlace)
{
    placement = place(10, 20, 1280, 720);
    presets->saveCurrent(QStringLiteral("game.exe"), QStringLiteral("First"));
    placement.clear();
    overlay.insert(QStringLiteral("stats_on"), false);
    presets->saveCurrent(QStringLiteral("GAME.EXE"), QStringLiteral("Second"));

    ASSERT_EQ(presets->presets().size(), 1);
    EXPECT_EQ(row(0).value(QStringLiteral("name")).toString(), QStringLiteral("Second"));
    EXPECT_EQ(row(0).value(QStringLiteral("keys")).toLongLong(), 4);
    EXPECT_EQ(row(0).value(QStringLiteral("window")).toString(), QStringLiteral("1280×720 at 10, 20"));

    // A fresh object reads the same list back.
    make();
    ASSERT_EQ(presets->presets().size(), 1);
    EXPECT_EQ(row(0).value(QStringLiteral("window")).toString(), QStringLiteral("1280×720 at 10, 20"));
}

TEST_F(GamePresetsTest, TheListIsInNameOrderWithoutRegardToCase)
{
    presets->saveCurrent(QStringLiteral("b.exe"), QStringLiteral("beta"));
    presets->saveCurrent(QStringLiteral("a.exe"), QStringLiteral("Alpha"));
    presets->saveCurrent(QStringLiteral("c.exe"), QStringLiteral("alpha2"));
    QStringList names;
    for (QVariant const& v : presets->presets())
        names << v.toMap().value(QStringLiteral("name")).toString();
    EXPECT_EQ(names, (QStringList{"Alpha", "alpha2", "beta"}));
    make();
    EXPECT_EQ(row(0).value(QStringLiteral("name")).toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(row(2).value(QStringLiteral("name")).toString(), QStringLiteral("beta"));
}

TEST_F(GamePresetsTest, ReadingTheStoredList)
{
    struct Case {
        char const* text;
        QStringList exes;
    };
    Case const cases[] = {
        {"not json", {}},
        {"{\"exe\":\"a.exe\"}", {}},
        {"[{\"exe\":\"  \"},{\"name\":\"no exe\"},{\"exe\":\" B.EXE\",\"name\":\"b\"}]", {"b.exe"}},
        {"[{\"exe\":\"x.exe\",\"name\":\"x\"},{\"exe\":\"x.exe\",\"name\":\"y\"}]", {"x.exe", "x.exe"}},
    };
    for (Case const& c : cases) {
        QSettings().setValue(QStringLiteral("presets/games"), QString::fromUtf8(c.text));
        make();
        QStringList exes;
        for (QVariant const& v : presets->presets()) {
            QVariantMap const m = v.toMap();
            exes << m.value(QStringLiteral("exe")).toString();
            EXPECT_EQ(m.value(QStringLiteral("keys")).toLongLong(), 0) << c.text;
            EXPECT_EQ(m.value(QStringLiteral("window")).toString(), QString()) << c.text;
        }
        EXPECT_EQ(exes, c.exes) << c.text;
    }
    // Several entries of one game: lookups find the first.
    EXPECT_EQ(presets->nameOf(QStringLiteral("x.exe")), QStringLiteral("x"));
}

TEST_F(GamePresetsTest, PicturePathsAndPlacementTexts)
{
    QString const base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    EXPECT_EQ(GamePresets::thumbPath(QStringLiteral(" My Game!.exe")),
              QDir(base).filePath(QStringLiteral("presets/my_game_.exe.jpg")));
    EXPECT_EQ(GamePresets::thumbPath(QStringLiteral("Spiel-Ü/ä.exe")),
              QDir(base).filePath(QStringLiteral("presets/spiel-ü_ä.exe.jpg")));
    EXPECT_EQ(GamePresets::thumbPath(QStringLiteral("../x.exe")),
              QDir(base).filePath(QStringLiteral("presets/.._x.exe.jpg")));

    struct Case {
        QVariantMap window;
        char const* log;
        QString page;
    };
    Case const cases[] = {
        {{}, "-", QString()},
        {place(10, 20, 1280, 720), "10,20 1280x720", QStringLiteral("1280×720 at 10, 20")},
        {place(10, 20, 1280, 720, true), "10,20 1280x720 max", QStringLiteral("maximized")},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(GamePresets::windowText(c.window), QString::fromUtf8(c.log));
        placement = c.window;
        presets->remove(QStringLiteral("g.exe"));
        presets->saveCurrent(QStringLiteral("g.exe"), QStringLiteral("g"));
        EXPECT_EQ(row(0).value(QStringLiteral("window")).toString(), c.page) << c.log;
    }
}

TEST_F(GamePresetsTest, ThePictureIsListedWithAVersionMark)
{
    presets->saveCurrent(QStringLiteral("g.exe"), QStringLiteral("g"));
    EXPECT_EQ(row(0).value(QStringLiteral("thumb")).toString(), QString());
    QString const path = GamePresets::thumbPath(QStringLiteral("g.exe"));
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("jpeg");
    f.close();
    QString const thumb = row(0).value(QStringLiteral("thumb")).toString();
    qint64 const mtime = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    EXPECT_EQ(thumb, QUrl::fromLocalFile(path).toString() + QStringLiteral("?v=%1").arg(mtime));

    // Removing the preset deletes its picture.
    presets->remove(QStringLiteral("G.EXE"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(presets->presets().isEmpty());
    EXPECT_EQ(storedText(), QStringLiteral("[]"));
}

TEST_F(GamePresetsTest, ApplyAndRestoreAroundAnAttach)
{
    // Saved layout: clock at 0.5, crop on, quality 4.
    overlay = {{QStringLiteral("clock_x"), QStringLiteral("0.5")}, {QStringLiteral("crop_on"), true},
               {QStringLiteral("stats_on"), true}};
    capture->setProperty("quality", 4);
    presets->setEnabled(false);
    presets->saveCurrent(QStringLiteral("game.exe"), QStringLiteral("Game"));
    presets->setEnabled(true);

    // Another layout while detached: the clock moved, the crop key gone,
    // stats already as saved, quality 1.
    overlay = {{QStringLiteral("clock_x"), 0.1}, {QStringLiteral("stats_on"), QStringLiteral("true")},
               {QStringLiteral("bar_x"), 0.3}};
    capture->setProperty("quality", 1);
    writes.clear();

    LogCapture lines;
    SignalLog log(presets.get());
    presets->onAttached(QStringLiteral("Game.exe"));
    EXPECT_EQ(presets->activeExe(), QStringLiteral("game.exe"));
    EXPECT_EQ(presets->activeName(), QStringLiteral("Game"));
    EXPECT_EQ(log.names, (QStringList{"activeChanged", "applied"}));
    EXPECT_TRUE(lines.contains(QStringLiteral("presets: applied \"game.exe\" (Game · 3 values changed)")));
    EXPECT_EQ(overlay.value(QStringLiteral("clock_x")).toString(), QStringLiteral("0.5"));
    EXPECT_EQ(overlay.value(QStringLiteral("crop_on")).toString(), QStringLiteral("true"));
    EXPECT_EQ(capture->property("quality").toInt(), 4);
    // An equal value is remembered but not written.
    EXPECT_FALSE(writes.contains(QStringLiteral("stats_on")));
    EXPECT_TRUE(GamePresetsInspector(*presets).overlayBefore().contains(QStringLiteral("stats_on")));
    EXPECT_FALSE(GamePresetsInspector(*presets).overlayBefore().value(QStringLiteral("crop_on")).isValid());
    EXPECT_EQ(GamePresetsInspector(*presets).captureBefore().value(QStringLiteral("quality")).toInt(), 1);
    // A second attach of the same game leaves it as it is.
    presets->onAttached(QStringLiteral("game.exe"));
    EXPECT_EQ(lines.countWith(QStringLiteral("presets: applied")), 1);

    // Detaching unchanged puts everything back and removes the added key;
    // the key the preset does not hold stays.
    writes.clear();
    presets->onDetached();
    EXPECT_TRUE(lines.contains(
        QStringLiteral("presets: restored after \"game.exe\" (3 values back · 0 kept — changed during play)")));
    EXPECT_EQ(overlay.value(QStringLiteral("clock_x")).toString(), QStringLiteral("0.1"));
    EXPECT_FALSE(overlay.contains(QStringLiteral("crop_on")));
    EXPECT_EQ(overlay.value(QStringLiteral("bar_x")).toDouble(), 0.3);
    EXPECT_EQ(capture->property("quality").toInt(), 1);
    EXPECT_FALSE(writes.contains(QStringLiteral("stats_on")));
    EXPECT_EQ(presets->activeExe(), QString());
    EXPECT_TRUE(GamePresetsInspector(*presets).overlayApplied().isEmpty());

    // Values changed during play stay and are counted as kept.
    presets->onAttached(QStringLiteral("game.exe"));
    overlay.insert(QStringLiteral("clock_x"), 0.9);
    capture->setProperty("quality", 5);
    lines.clear();
    presets->onDetached();
    EXPECT_TRUE(lines.contains(
        QStringLiteral("presets: restored after \"game.exe\" (1 values back · 2 kept — changed during play)")));
    EXPECT_EQ(overlay.value(QStringLiteral("clock_x")).toDouble(), 0.9);
    EXPECT_EQ(capture->property("quality").toInt(), 5);
    EXPECT_FALSE(overlay.contains(QStringLiteral("crop_on")));

    // Detaching with nothing active does nothing.
    lines.clear();
    presets->onDetached();
    EXPECT_EQ(lines.countWith(QStringLiteral("presets:")), 0);
}

TEST_F(GamePresetsTest, WithoutCaptureObjectOnlyOverlayValuesAreKept)
{
    overlay = {{QStringLiteral("clock_on"), true}};
    capture.reset();
    presets->saveCurrent(QStringLiteral("g.exe"), QStringLiteral("g"));
    EXPECT_EQ(row(0).value(QStringLiteral("keys")).toLongLong(), 1);
    presets->onDetached();
}

TEST_F(GamePresetsTest, RestoreAtOnceOnRemoveAndSwitchOff)
{
    overlay = {{QStringLiteral("clock_on"), true}};
    presets->setEnabled(false);
    presets->saveCurrent(QStringLiteral("g.exe"), QStringLiteral("g"));
    EXPECT_EQ(presets->activeExe(), QString()); // not made active while off
    presets->setEnabled(true);
    EXPECT_EQ(QSettings().value(QStringLiteral("presets/on")).toBool(), true);

    for (bool byRemove : {false, true}) {
        overlay.insert(QStringLiteral("clock_on"), false);
        presets->onAttached(QStringLiteral("g.exe"));
        ASSERT_EQ(overlay.value(QStringLiteral("clock_on")).toString(), QStringLiteral("true"));
        SignalLog log(presets.get());
        if (byRemove)
            presets->remove(QStringLiteral("g.exe"));
        else
            presets->setEnabled(false);
        EXPECT_EQ(overlay.value(QStringLiteral("clock_on")).toBool(), false) << byRemove;
        EXPECT_EQ(presets->activeExe(), QString());
        EXPECT_TRUE(log.names.contains(QStringLiteral("activeChanged")));
        if (!byRemove) {
            EXPECT_EQ(QSettings().value(QStringLiteral("presets/on")).toBool(), false);
            // While off an attach applies nothing.
            presets->onAttached(QStringLiteral("g.exe"));
            EXPECT_EQ(presets->activeExe(), QString());
            presets->setEnabled(true);
        }
    }
    // The setting is read at construction.
    presets->setEnabled(false);
    make();
    EXPECT_FALSE(presets->enabled());
}

TEST_F(GamePresetsTest, SavingTheActiveOrFirstPresetDropsTheRememberedValues)
{
    overlay = {{QStringLiteral("clock_on"), true}};
    presets->saveCurrent(QStringLiteral("a.exe"), QStringLiteral("A"));
    EXPECT_EQ(presets->activeExe(), QStringLiteral("a.exe"));
    EXPECT_EQ(presets->activeName(), QStringLiteral("A"));

    // Saving again under another name keeps the active name.
    SignalLog log(presets.get());
    presets->saveCurrent(QStringLiteral("a.exe"), QStringLiteral("A2"));
    EXPECT_FALSE(log.names.contains(QStringLiteral("activeChanged")));
    EXPECT_EQ(presets->activeName(), QStringLiteral("A"));

    // Another game's save while A is active changes nothing here.
    presets->saveCurrent(QStringLiteral("b.exe"), QStringLiteral("B"));
    EXPECT_EQ(presets->activeExe(), QStringLiteral("a.exe"));

    // A detach after the save puts nothing back.
    overlay.insert(QStringLiteral("clock_on"), false);
    presets->onAttached(QStringLiteral("b.exe")); // restores A, applies B
    presets->saveCurrent(QStringLiteral("b.exe"), QStringLiteral("B"));
    overlay.insert(QStringLiteral("clock_on"), QStringLiteral("other"));
    LogCapture lines;
    presets->onDetached();
    EXPECT_TRUE(lines.contains(
        QStringLiteral("presets: restored after \"b.exe\" (0 values back · 0 kept — changed during play)")));
    EXPECT_EQ(overlay.value(QStringLiteral("clock_on")).toString(), QStringLiteral("other"));
}

TEST_F(GamePresetsTest, AttachWhileOffAppliesOnlyAYoungLoad)
{
    overlay = {{QStringLiteral("clock_on"), true}};
    placement = place(100, 50, 800, 600);
    presets->setEnabled(false);
    presets->saveCurrent(QStringLiteral("g.exe"), QStringLiteral("G"));
    overlay.insert(QStringLiteral("clock_on"), false);

    presets->onAttached(QStringLiteral("g.exe"));
    EXPECT_EQ(presets->activeExe(), QString());

    launchResult = QString(); // starting
    SignalLog log(presets.get());
    EXPECT_EQ(presets->loadWorkspace(QStringLiteral("G.exe")), QStringLiteral("launching"));
    EXPECT_EQ(launches, QStringList{QStringLiteral("g.exe")});
    EXPECT_EQ(presets->loadingExe(), QStringLiteral("g.exe"));
    EXPECT_EQ(log.names, QStringList{QStringLiteral("loadingChanged")});

    // Another game coming up meanwhile leaves the load pending.
    clock += 60000;
    presets->onAttached(QStringLiteral("other.exe"));
    EXPECT_EQ(presets->loadingExe(), QStringLiteral("g.exe"));

    clock += 119999; // under 3 minutes since the load
    placement = place(500, 300, 800, 600);
    timer.start();
    presets->onAttached(QStringLiteral("g.exe"));
    EXPECT_EQ(presets->loadingExe(), QString());
    EXPECT_EQ(presets->activeExe(), QStringLiteral("g.exe"));
    EXPECT_EQ(overlay.value(QStringLiteral("clock_on")).toString(), QStringLiteral("true"));
    QTRY_COMPARE_WITH_TIMEOUT(placementWrites.size(), 1, 3000);
    EXPECT_EQ(GamePresets::windowText(placement), QStringLiteral("100,50 800x600"));
}

TEST_F(GamePresetsTest, ALoadOlderThanThreeMinutesIsNoLoad)
{
    placement = place(100, 50, 800, 600);
    presets->saveCurrent(QStringLiteral("g.exe"), QStringLiteral("G"));
    presets->onDetached();
    presets->saveCurrent(QStringLiteral("h.exe"), QStringLiteral("H"));
    presets->onDetached();
    EXPECT_EQ(presets->activeExe(), QString());

    for (char const* attached : {"h.exe", "g.exe", "none.exe"}) {
        presets->onDetached();
        launchResult = QString();
        presets->loadWorkspace(QStringLiteral("g.exe"));
        clock += 180000;
        placement = place(500, 300, 800, 600);
        placementWrites.clear();
        presets->onAttached(QString::fromLatin1(attached));
        EXPECT_EQ(presets->loadingExe(), QString()) << attached;
        if (QLatin1String(attached) != QLatin1String("none.exe"))
            EXPECT_EQ(presets->activeExe(), QString::fromLatin1(attached)); // presets are on
        else
            EXPECT_EQ(presets->activeExe(), QString());
    }
    // No placement was started by any of these attaches.
    QTest::qWait(1000);
    EXPECT_TRUE(placementWrites.isEmpty());
    EXPECT_EQ(GamePresets::windowText(placement), QStringLiteral("500,300 800x600"));
}

TEST_F(GamePresetsTest, LoadResults)
{
    placement = place(100, 50, 800, 600);
    overlay = {{QStringLiteral("clock_on"), true}};
    presets->saveCurrent(QStringLiteral("g.exe"), QStringLiteral("G"));
    presets->onDetached();

    {
        SignalLog log(presets.get());
        EXPECT_EQ(presets->loadWorkspace(QStringLiteral("nothing.exe")), QStringLiteral("unknown"));
        EXPECT_TRUE(log.names.isEmpty());
        EXPECT_TRUE(launches.isEmpty());
    }
    struct Failure {
        char const* result;
        bool hook;
    };
    for (Failure f : {Failure{"not_found", true}, Failure{"already_running", true}, Failure{"", false}}) {
        launchResult = QString::fromLatin1(f.result);
        if (!f.hook)
            presets->launchPresetGame = nullptr;
        QSignalSpy failed(presets.get(), &GamePresets::loadFailed);
        QSignalSpy loading(presets.get(), &GamePresets::loadingChanged);
        LogCapture lines;
        QString const expected = f.hook ? launchResult : QStringLiteral("unavailable");
        EXPECT_EQ(presets->loadWorkspace(QStringLiteral("g.exe")), expected);
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("G"));
        EXPECT_EQ(failed.at(0).at(1).toString(), expected);
        EXPECT_EQ(loading.size(), 2);
        EXPECT_EQ(presets->loadingExe(), QString());
        EXPECT_TRUE(lines.contains(QStringLiteral("presets: load \"g.exe\" → %1 (window 100,50 800x600)").arg(expected)));
    }
    make();

    // The attached game: restored, applied again and the window put back.
    launchResult = QStringLiteral("attached_now");
    presets->onAttached(QStringLiteral("g.exe"));
    overlay.insert(QStringLiteral("clock_on"), QStringLiteral("changed"));
    placement = place(500, 300, 800, 600);
    LogCapture lines;
    timer.start();
    EXPECT_EQ(presets->loadWorkspace(QStringLiteral("g.exe")), QString());
    EXPECT_EQ(lines.countWith(QStringLiteral("presets: restored after \"g.exe\" (0 values back · 1 kept")), 1);
    EXPECT_EQ(lines.countWith(QStringLiteral("presets: applied \"g.exe\"")), 1);
    EXPECT_EQ(overlay.value(QStringLiteral("clock_on")).toString(), QStringLiteral("true"));
    EXPECT_EQ(presets->loadingExe(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(placementWrites.size(), 1, 3000);
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "presets: window moved to 100,50 800x600 — ok (try 1, was 500,300 800x600)")));
    QTRY_VERIFY_WITH_TIMEOUT(lines.contains(QStringLiteral("presets: window in place 100,50 800x600 (checked)")), 4000);

    // "attached" after the attach step already applied it: nothing more.
    presets->onDetached();
    launchResult = QStringLiteral("attached");
    duringLaunch = [this] { presets->onAttached(QStringLiteral("g.exe")); };
    lines.clear();
    EXPECT_EQ(presets->loadWorkspace(QStringLiteral("g.exe")), QString());
    EXPECT_EQ(lines.countWith(QStringLiteral("presets: applied")), 1);
    // "attached" without it: applied here.
    presets->onDetached();
    duringLaunch = nullptr;
    lines.clear();
    EXPECT_EQ(presets->loadWorkspace(QStringLiteral("g.exe")), QString());
    EXPECT_EQ(lines.countWith(QStringLiteral("presets: applied")), 1);
    EXPECT_EQ(presets->activeExe(), QStringLiteral("g.exe"));
    EXPECT_EQ(presets->loadingExe(), QString());
}

TEST_F(GamePresetsTest, PlacementInPlaceAndRefused)
{
    placement = place(100, 50, 800, 600);
    presets->saveCurrent(QStringLiteral("g.exe"), QStringLiteral("G"));
    launchResult = QStringLiteral("attached_now");

    // In place at the first compare: nothing written.
    {
        LogCapture lines;
        presets->loadWorkspace(QStringLiteral("g.exe"));
        QTRY_VERIFY_WITH_TIMEOUT(lines.contains(QStringLiteral("presets: window in place 100,50 800x600 (already)")),
                                 3000);
        EXPECT_TRUE(placementWrites.isEmpty());
    }
    // Maximized on both sides is in place whatever the numbers.
    {
        placement = place(0, 0, 1920, 1080, true);
        presets->saveCurrent(QStringLiteral("g.exe"), QStringLiteral("G"));
        placement = place(3, 3, 1900, 1000, true);
        LogCapture lines;
        presets->loadWorkspace(QStringLiteral("g.exe"));
        QTRY_VERIFY_WITH_TIMEOUT(lines.countWith(QStringLiteral("(already)")) == 1, 3000);
        EXPECT_TRUE(placementWrites.isEmpty());
    }
    // Refused every time: written at 0.8, 3.3 and 5.8 s, then left alone.
    placement = place(100, 50, 800, 600);
    presets->saveCurrent(QStringLiteral("g.exe"), QStringLiteral("G"));
    placement = place(500, 300, 800, 600);
    refuse = true;
    LogCapture lines;
    timer.start();
    presets->loadWorkspace(QStringLiteral("g.exe"));
    QTRY_COMPARE_WITH_TIMEOUT(placementWrites.size(), 3, 8000);
    QTest::qWait(2800);
    ASSERT_EQ(placementWrites.size(), 3);
    qint64 const expected[] = {800, 3300, 5800};
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(placementWrites.at(i), expected[i]);
        EXPECT_LT(placementWrites.at(i), expected[i] + 400);
    }
    EXPECT_EQ(lines.countWith(QStringLiteral("— refused (try")), 3);
    EXPECT_TRUE(lines.contains(
        QStringLiteral("presets: window moved to 100,50 800x600 — refused (try 3, was 500,300 800x600)")));

    // A detach ends pending attempts.
    refuse = false;
    placementWrites.clear();
    presets->loadWorkspace(QStringLiteral("g.exe"));
    presets->onDetached();
    QTest::qWait(1200);
    EXPECT_TRUE(placementWrites.isEmpty());
}
