// The microphone card on the real controller with a test microphone playing
// a 1 kHz tone on the test session's sound server: shown cards are the
// meter's users and open the microphone, the last one to go closes it, and
// muting shows at once on the card. Pictures of the card live, muted and off
// go to test-shots.
#include "app/appcontroller.h"
#include "inputs/dasminmicmeter.h"
#include "inputs/miccapture.h"

#include "../inputs/test_microphone.h"

#include "log_capture.h"
#include "wait.h"
#include "tree_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

using korvel::test::LogCapture;
using korvel::test::TestMicrophone;

bool waitFor(std::function<bool()> const& done, int ms = 15000)
{
    return korvel::test::waitFor(done, ms);
}

// One card on a plain backdrop, drawn at `scale` times its design size.
constexpr char const* kCardScene = R"(
import QtQuick
import Korvel

Rectangle {
    id: scene
    property real s: 1
    property alias card: mic
    color: "#3a5a78"
    width: 320 * s + 40
    height: 110 * s + 40
    MicCard {
        id: mic
        x: 20
        y: 20
        transform: Scale { xScale: scene.s; yScale: scene.s }
    }
}
)";

class Scene {
public:
    Scene(QQmlEngine& engine, QQuickWindow& window, double scale)
    {
        QQmlComponent component(&engine);
        component.setData(kCardScene, QUrl(QStringLiteral("qrc:/miccard_session/scene.qml")));
        QObject* made = component.beginCreate(engine.rootContext());
        if (!made) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        root.reset(qobject_cast<QQuickItem*>(made));
        root->setProperty("s", scale);
        component.completeCreate();
        root->setParentItem(window.contentItem());
        card = root->property("card").value<QQuickItem*>();
    }
    void setActive(bool on) { card->setProperty("active", on); }
    QString label(char const* name) const
    {
        auto* item = card->findChild<QObject*>(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }

    std::unique_ptr<QQuickItem> root;
    QQuickItem* card = nullptr;
};

void save(QQuickWindow& window, Scene const& scene, QString const& name)
{
    QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
    QImage const whole = window.grabWindow();
    double const r = whole.devicePixelRatio();
    QImage const image = whole.copy(QRectF(scene.root->x() * r, scene.root->y() * r, scene.root->width() * r,
                                           scene.root->height() * r).toAlignedRect());
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR "/") + name + QStringLiteral(".png")))
        << name.toStdString();
}

// Whether the waveform shows over the spectrum: its near-white line crosses
// the area (the bars' caps alone are a few short dashes). The shape's
// geometry is built off the GUI thread and shows a frame or more later.
bool waveDrawn(QQuickWindow& window, Scene const& scene)
{
    auto* spectrum = scene.card->findChild<QQuickItem*>(QStringLiteral("spectrum"));
    if (!spectrum)
        return false;
    QImage const image = window.grabWindow();
    double const r = image.devicePixelRatio();
    QRect const area = spectrum->mapRectToScene(QRectF(0, 0, spectrum->width(), spectrum->height())).toAlignedRect();
    QRect const pixels = QRectF(area.x() * r, area.y() * r, area.width() * r, area.height() * r).toAlignedRect();
    int columns = 0;
    for (int x = pixels.left(); x <= pixels.right(); ++x) {
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            QRgb const p = image.pixel(x, y);
            if (qRed(p) > 215 && qGreen(p) > 215 && qBlue(p) > 215) {
                ++columns;
                break;
            }
        }
    }
    return columns > pixels.width() * 3 / 4;
}

int loudestBand(QQuickItem* card)
{
    QVariantList const bands = card->property("bands").toList();
    if (bands.isEmpty())
        return -1;
    int best = 0;
    for (int i = 1; i < bands.size(); ++i) {
        if (bands.at(i).toDouble() > bands.at(best).toDouble())
            best = i;
    }
    return best;
}

} // namespace

TEST(MicCardSession, ShownCardsRunTheMicrophoneAndShowItsState)
{
    ASSERT_TRUE(korvel::test::have_sound_server());
    QSettings().clear();
    TestMicrophone plugged("korvel_cardmic_" + std::to_string(getpid()), "Korvel Card Mic", 1000);
    ASSERT_TRUE(plugged.plugged());
    plugged.makeDefault();

    AppController controller(nullptr);
    auto* meter = qobject_cast<DasminMicMeter*>(controller.property("micMeter").value<QObject*>());
    auto* mic = qobject_cast<MicCapture*>(controller.property("mic").value<QObject*>());
    ASSERT_NE(meter, nullptr);
    ASSERT_NE(mic, nullptr);
    ASSERT_TRUE(waitFor([&] { return mic->devices().size() >= 2; }));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("app"), &controller);
    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(1100, 300);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isExposed() && window.width() == 1100; }));

    LogCapture log;
    auto one = std::make_unique<Scene>(engine, window, 1.0);
    ASSERT_NE(one->card, nullptr);
    // Created hidden: not a user.
    EXPECT_TRUE(log.contains(QStringLiteral("device users: DasminMicMeter = 0")));
    EXPECT_FALSE(meter->enabled());
    EXPECT_FALSE(mic->running());

    one->setActive(true);
    EXPECT_TRUE(log.contains(QStringLiteral("device users: DasminMicMeter = 1")));
    EXPECT_TRUE(meter->enabled());
    EXPECT_TRUE(waitFor([&] {
        auto const sources = korvel::test::recordingSources();
        return mic->running() && std::count(sources.begin(), sources.end(), plugged.name()) == 1;
    }));
    EXPECT_TRUE(waitFor([&] { return one->label("stateLabel") == QStringLiteral("LIVE"); }));

    auto two = std::make_unique<Scene>(engine, window, 2.0);
    two->root->setX(380);
    two->setActive(true);
    EXPECT_TRUE(log.contains(QStringLiteral("device users: DasminMicMeter = 2")));

    // Hiding one keeps the meter running for the other.
    one->setActive(false);
    EXPECT_EQ(log.linesWith(QStringLiteral("device users:")).last(), QStringLiteral("device users: DasminMicMeter = 1"));
    EXPECT_TRUE(meter->enabled());
    EXPECT_TRUE(mic->running());
    EXPECT_EQ(one->card->property("bands").toList().size(), 0);

    // The 1 kHz tone is tallest in bars 16 and 17.
    EXPECT_TRUE(waitFor([&] {
        int const loudest = loudestBand(two->card);
        return (loudest == 16 || loudest == 17) && two->card->property("liveMix").toDouble() == 1.0
            && two->card->property("level").toDouble() > 0.3;
    })) << "loudest bar " << loudestBand(two->card);
    EXPECT_TRUE(waitFor([&] { return waveDrawn(window, *two); })) << "no waveform drawn";
    save(window, *two, QStringLiteral("card-mic-live-x2"));
    one->setActive(true);
    EXPECT_TRUE(waitFor([&] {
        int const loudest = loudestBand(one->card);
        return (loudest == 16 || loudest == 17) && one->card->property("level").toDouble() > 0.3;
    }));
    EXPECT_TRUE(waitFor([&] { return waveDrawn(window, *one); })) << "no waveform drawn";
    save(window, *one, QStringLiteral("card-mic-live-x1"));

    // Muting: the pill says so at once, the label once the sound has stopped
    // arriving (the meter's 300 ms on its 16 ms tick, after the source's own
    // stop; how long that took is printed, the bound only catches a label
    // that hangs on).
    QElapsedTimer clock;
    clock.start();
    mic->setMuted(true);
    qint64 const stopped = clock.elapsed();
    EXPECT_EQ(one->label("idleLabel"), QStringLiteral("Mic muted"));
    EXPECT_TRUE(waitFor([&] { return one->label("stateLabel") == QStringLiteral("MUTED"); }, 2000));
    std::fprintf(stderr, "muted: source stopped after %lld ms, \"MUTED\" shown after %lld ms\n",
                 static_cast<long long>(stopped), static_cast<long long>(clock.elapsed()));
    EXPECT_LE(clock.elapsed(), 1500);
    EXPECT_EQ(two->label("stateLabel"), QStringLiteral("MUTED"));
    EXPECT_TRUE(waitFor([&] { return one->card->property("liveMix").toDouble() == 0.0; }));
    EXPECT_TRUE(waitFor([&] { return two->card->property("liveMix").toDouble() == 0.0; }));
    save(window, *one, QStringLiteral("card-mic-muted-x1"));
    save(window, *two, QStringLiteral("card-mic-muted-x2"));

    // Unmuting: off until the sound arrives again, then live.
    mic->setMuted(false);
    EXPECT_EQ(one->label("stateLabel"), QStringLiteral("OFF"));
    EXPECT_EQ(one->label("idleLabel"), QStringLiteral("Mic off"));
    save(window, *one, QStringLiteral("card-mic-off-x1"));
    save(window, *two, QStringLiteral("card-mic-off-x2"));
    EXPECT_TRUE(waitFor([&] { return one->label("stateLabel") == QStringLiteral("LIVE"); }));

    // Destroying the last user stops the meter and the microphone.
    one.reset();
    EXPECT_TRUE(meter->enabled());
    two.reset();
    EXPECT_FALSE(meter->enabled());
    EXPECT_TRUE(waitFor([&] { return !mic->running(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("device users: DasminMicMeter = 0")));

    // A waveform whose geometry was still being built when its card went
    // leaves the job to the event loop, which frees it once it ends: give
    // the loop that chance before the program does.
    korvel::test::spin(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QSettings().clear();
}
