// The settings window's Go Live page on the real controller and root
// document, on the test session's X server: a Custom RTMP(S) destination
// made with the page's chooser, its server typed and its stream key saved
// through the page (the key in the test desktop's keyring, read back with
// secret-tool, and in no settings file), then "Start live" with the capture
// tests' stand-in game attached streams to an nginx ingest on 127.0.0.1,
// whose recording shows the game's grid, and "Stop live" ends it.
#include "../accounts/secret_tool.h"
#include "../capture/capture_test_game.h"
#include "audio_test_support.h"
#include "live_ingest.h"

#include "live/dasminlive.h"

#include <QProcess>

#include "config_pages_rig.h"
#include "tree_paths.h"

using configpages::ConfigPages;
using configpages::filesHolding;
using configpages::typeText;
using configpages::waitFor;

namespace {

// One picture of the recording, 1 s in, as ffmpeg decodes it.
QImage frameOf(QString const& recording, QString const& png)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                        QStringLiteral("-y"), QStringLiteral("-ss"), QStringLiteral("1"),
                                        QStringLiteral("-i"), recording, QStringLiteral("-frames:v"),
                                        QStringLiteral("1"), png});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QImage(png);
}

bool near(QRgb a, unsigned long b, int tolerance)
{
    return std::abs(qRed(a) - int((b >> 16) & 0xff)) <= tolerance
        && std::abs(qGreen(a) - int((b >> 8) & 0xff)) <= tolerance && std::abs(qBlue(a) - int(b & 0xff)) <= tolerance;
}

} // namespace

TEST_F(ConfigPages, GoLivePageStreamsACustomDestination)
{
    korvel::test::NginxIngest ingest;
    ASSERT_TRUE(ingest.start()) << ingest.errorLog().toStdString();
    // The real window capture, for the recorder that Go Live sends from.
    korvel::platform::register_backends(registry);
    start();
    auto* live = qobject_cast<DasminGoLive*>(controller->goLive());
    ASSERT_NE(live, nullptr);

    korvel::test::Child game({korveltest::treePath(KORVEL_CAPTURE_TEST_GAME), "--size", "640x360", "--title", "KORVEL Live Game"});
    ASSERT_GT(game.pid(), 0);
    ASSERT_TRUE(attachProcess(game.pid())) << "the game's window was not found";

    open(9, QSize(1100, 900));
    QQuickItem* page = item(QStringLiteral("goLivePage"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(item(QStringLiteral("stateLine"), page)->property("text").toString(),
              QStringLiteral("Add a destination below, then start."));
    EXPECT_TRUE(item(QStringLiteral("noDestinations"), page)->isVisible());

    // Custom RTMP(S) from the chooser, then "Add destination".
    QQuickItem* box = item(QStringLiteral("addPlatformBox"), page);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->property("currentValue").toString(), QStringLiteral("youtube"));
    click(box);
    ASSERT_TRUE(waitFor([&] { return eval(page, QStringLiteral("addPlatformBox.popup.opened")).toBool(); }));
    settle();
    auto* custom = eval(page, QStringLiteral("addPlatformBox.popup.contentItem.itemAtIndex(7)")).value<QQuickItem*>();
    ASSERT_NE(custom, nullptr);
    nextFrame();
    x.click(centre(custom), 1);
    ASSERT_TRUE(waitFor([&] { return box->property("currentValue").toString() == QLatin1String("custom"); }));
    settle();
    click(item(QStringLiteral("addDestination"), page));
    ASSERT_TRUE(waitFor([&] { return live->destinations()->rowCount() == 1; }));
    QString const id = live->destinations()->rows()[0].id;
    EXPECT_TRUE(id.startsWith(QLatin1String("custom-"))) << id.toStdString();
    nextFrame();
    QQuickItem* row = item(QStringLiteral("destinationRow"), page);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(item(QStringLiteral("noDestinations"), page)->isVisible());

    // The ingest's address in the server field, the key saved.
    QString const server = ingest.url();
    click(item(QStringLiteral("serverField"), row));
    typeText(x, server);
    x.chord({XK_Return});
    ASSERT_TRUE(waitFor([&] { return live->destinations()->rows()[0].server == server; }))
        << live->destinations()->rows()[0].server.toStdString();
    QString const key = QStringLiteral("e2ekey7");
    QQuickItem* keyField = item(QStringLiteral("keyField"), row);
    click(keyField);
    typeText(x, key);
    settle();
    EXPECT_EQ(keyField->property("echoMode").toInt(), 2) << "the key is masked";
    click(item(QStringLiteral("saveKey"), row));
    ASSERT_TRUE(waitFor([&] { return live->destinations()->rows()[0].keySaved; }));
    EXPECT_EQ(keyField->property("text").toString(), QString());
    auto const stored = korvel::test::lookupTarget(live->target(id));
    EXPECT_EQ(stored.exitCode, 0);
    EXPECT_EQ(stored.output, key.toUtf8());
    EXPECT_EQ(filesHolding(key), QStringList());

    // The game's size is known to the quality choices.
    QQuickItem* note = item(QStringLiteral("qualityNote"), row);
    EXPECT_TRUE(waitFor([&] {
        return note->property("text").toString().startsWith(QStringLiteral("Sends 360p at 60 fps (your game is 360p)"));
    })) << note->property("text").toString().toStdString();

    QQuickItem* startButton = item(QStringLiteral("startButton"), page);
    QQuickItem* stateLine = item(QStringLiteral("stateLine"), page);
    ASSERT_TRUE(waitFor([&] { return startButton->isEnabled(); }));
    EXPECT_TRUE(stateLine->property("text").toString().startsWith(QStringLiteral("1 destination(s) ready · ")))
        << stateLine->property("text").toString().toStdString();
    grab(config, QStringLiteral("golive-real-ready"));

    // Live: the dot pulses in the danger colour, the row says how fast it
    // sends, and the destinations cannot be changed.
    click(startButton);
    ASSERT_TRUE(waitFor([&] { return live->live(); }, 20000)) << live->lastError().toStdString();
    QQuickItem* status = item(QStringLiteral("statusLabel"), row);
    ASSERT_TRUE(waitFor([&] {
        return QRegularExpression(QStringLiteral("^Live · \\d+\\.\\d Mbps$"))
            .match(status->property("text").toString())
            .hasMatch();
    }, 30000)) << status->property("text").toString().toStdString();
    EXPECT_EQ(status->property("color").value<QColor>(), QColor(0x3d, 0xdc, 0x84));
    QQuickItem* dot = item(QStringLiteral("statusDot"), page);
    ASSERT_TRUE(waitFor([&] { return live->state() == QLatin1String("live"); }, 30000));
    EXPECT_EQ(dot->property("color").value<QColor>(), QColor(0xff, 0x5c, 0x5c));
    EXPECT_TRUE(waitFor([&] { return dot->opacity() < 0.9; }, 3000));
    EXPECT_TRUE(waitFor([&] { return dot->opacity() > 0.9; }, 3000));
    EXPECT_FALSE(item(QStringLiteral("destinationsCard"), page)->isEnabled());
    EXPECT_EQ(startButton->property("text").toString(), QStringLiteral("Stop live"));
    EXPECT_TRUE(startButton->isEnabled());
    grab(config, QStringLiteral("golive-real-live"));

    // The ingest records the game's picture.
    QString const streamName = key;
    ASSERT_TRUE(waitFor([&] {
        QString const f = ingest.recordings(streamName).value(qsizetype(0));
        return !f.isEmpty() && korvel::test::probeRecording(f).duration >= 2;
    }, 60000)) << ingest.errorLog().toStdString();

    click(startButton);
    ASSERT_TRUE(waitFor([&] { return !live->live(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return live->destinations()->rows()[0].status == 0; }));
    EXPECT_EQ(status->property("text").toString(), QString());
    EXPECT_TRUE(item(QStringLiteral("destinationsCard"), page)->isEnabled());
    EXPECT_EQ(startButton->property("text").toString(), QStringLiteral("Start live"));

    QString const recording = ingest.recordings(streamName).value(qsizetype(0));
    auto const probed = korvel::test::probeRecording(recording);
    ASSERT_TRUE(probed.ok);
    EXPECT_EQ(probed.videoCodec, QStringLiteral("h264"));
    ASSERT_GT(probed.width, 0);
    QImage const picture = frameOf(recording, QDir(configpages::shotsDir()).filePath(QStringLiteral("golive-real-ingest.png")));
    ASSERT_FALSE(picture.isNull());
    // Nine points of each cell: the overlay's cards drawn on the stream
    // cover a few of them.
    int cellsSeen = 0, pointsMatching = 0;
    for (int cy = 0; cy < 4; ++cy) {
        for (int cx = 0; cx < 4; ++cx) {
            int here = 0;
            for (int py = 1; py <= 3; ++py) {
                for (int px = 1; px <= 3; ++px) {
                    int const at_x = (4 * cx + px) * picture.width() / 16;
                    int const at_y = (4 * cy + py) * picture.height() / 16;
                    if (near(picture.pixel(at_x, at_y), capture_game::kCells[cy * 4 + cx], 40))
                        ++here;
                }
            }
            pointsMatching += here;
            cellsSeen += here > 0;
        }
    }
    EXPECT_EQ(cellsSeen, 16) << "the ingest's picture is not the game's grid";
    EXPECT_GE(pointsMatching, 16 * 9 * 3 / 4);
}
