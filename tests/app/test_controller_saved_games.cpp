// The game each saved capture file is noted with: the game a recording was
// started on, the game the replay buffer recorded last, none when nothing
// with a title was attached.
#include "app/appcontroller.h"
#include "capture/dasminrecorder.h"
#include "capture/exportcapture.h"

#include "capture_rig.h"
#include "qt_print.h"
#include "support.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The saved-file note of `path` in the log.
QString noteOf(LogCapture const& lines, QString const& path)
{
    QString const prefix = QStringLiteral("capture: saved \"%1\" ").arg(QFileInfo(path).fileName());
    for (QString const& line : lines.lines()) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QStringLiteral("(not noted)");
}

struct SavedGames : CaptureRig {
    SavedGames()
    {
        // A window without a title, attached like any other.
        log->windows.push_back(korvel::CaptureTarget{0, "3c", "", "tool", "/usr/bin/tool", 44, 0, false, ""});
    }
    // Records a short clip; `beforeStop` runs while it records.
    void record(std::function<void()> const& beforeStop = {})
    {
        capture()->toggleRecording();
        ASSERT_TRUE(exporttest::waitFor([&] { return capture()->recorder()->isRecording(); }, 15000));
        ASSERT_TRUE(framesArrive(20));
        if (beforeStop)
            beforeStop();
        capture()->toggleRecording();
    }
};

} // namespace

TEST(SavedFileGames, EachRecordingCarriesTheGameItWasStartedOn)
{
    SavedGames rig;
    QSignalSpy saved(rig.capture(), &ExportCapture::recordingSaved);
    LogCapture lines;

    ASSERT_TRUE(rig.attach(QStringLiteral("1a")));
    rig.record();
    ASSERT_TRUE(exporttest::waitFor([&] { return saved.count() == 1; }, 30000));
    EXPECT_EQ(noteOf(lines, saved.at(0).at(0).toString()), QStringLiteral("(game \"Hollow Peak\")"));

    // A window without a title: the next file has no game, not the last one's.
    ASSERT_TRUE(rig.attach(QStringLiteral("3c")));
    rig.record();
    ASSERT_TRUE(exporttest::waitFor([&] { return saved.count() == 2; }, 30000));
    EXPECT_EQ(noteOf(lines, saved.at(1).at(0).toString()), QStringLiteral("(no game)"));

    // A recording with a marker is finished in the background; another game
    // attached meanwhile does not change whose it is.
    ASSERT_TRUE(rig.attach(QStringLiteral("1a")));
    rig.record([&] { ASSERT_TRUE(rig.capture()->addMarker()); });
    ASSERT_TRUE(rig.attach(QStringLiteral("2b")));
    ASSERT_TRUE(exporttest::waitFor([&] { return saved.count() == 3; }, 30000));
    EXPECT_EQ(noteOf(lines, saved.at(2).at(0).toString()), QStringLiteral("(game \"Hollow Peak\")"));
}

TEST(SavedFileGames, ReplayCarriesTheGameTheBufferRecorded)
{
    SavedGames rig;
    QSignalSpy replays(rig.capture(), &ExportCapture::replaySaved);
    LogCapture lines;
    ASSERT_TRUE(rig.attach(QStringLiteral("1a")));
    rig.capture()->setReplayEnabled(true);
    ASSERT_TRUE(exporttest::waitFor([&] { return rig.capture()->replayActive(); }, 15000));
    ASSERT_TRUE(rig.framesArrive(30));

    // Switching games while the buffer runs: it now records the new game.
    ASSERT_TRUE(rig.attach(QStringLiteral("2b")));
    ASSERT_TRUE(rig.capture()->replayActive());
    ASSERT_TRUE(rig.framesArrive(30));
    // Pictures arriving are not yet a key frame in the buffer: on a busy
    // machine the encoder may still be on its first one, and the save says so.
    ASSERT_FALSE(exporttest::saveReplayWhenReady(rig.capture()).isEmpty()) << lines.lines().join('\n').toStdString();
    ASSERT_EQ(replays.count(), 1);
    EXPECT_EQ(noteOf(lines, replays.at(0).at(0).toString()), QStringLiteral("(game \"Kart Rally\")"));

    // Screenshots carry the game attached when they are saved.
    QSignalSpy shots(rig.capture(), &ExportCapture::screenshotSaved);
    rig.capture()->takeScreenshot();
    ASSERT_TRUE(exporttest::waitFor([&] { return shots.count() == 1; }, 15000));
    EXPECT_EQ(noteOf(lines, shots.at(0).at(0).toString()), QStringLiteral("(game \"Kart Rally\")"));
}
