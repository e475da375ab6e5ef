// The microphone meter and the microphone in the controller: published to
// the QML, switched on by the meter's users, and recorded by the
// capture-to-file path.
#include "app/appcontroller.h"
#include "capture/exportcapture.h"
#include "inputs/dasminmicmeter.h"
#include "inputs/miccapture.h"
#include "inputs/miccapture_inspector.h"

#include "support.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ControllerMic : public ::testing::Test {
protected:
    void SetUp() override { clearSettings(); }
    void TearDown() override { clearSettings(); }
};

} // namespace

TEST_F(ControllerMic, MeterAndMicrophoneArePublished)
{
    AppController c(nullptr);
    auto* meter = qobject_cast<DasminMicMeter*>(c.property("micMeter").value<QObject*>());
    auto* mic = qobject_cast<MicCapture*>(c.property("mic").value<QObject*>());
    ASSERT_NE(meter, nullptr);
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(DasminMicMeter::instance(), meter);
    EXPECT_EQ(c.property("micMeter").value<QObject*>(), meter); // the same object on every read
    EXPECT_TRUE(c.metaObject()->property(c.metaObject()->indexOfProperty("mic")).isConstant());
    EXPECT_TRUE(c.metaObject()->property(c.metaObject()->indexOfProperty("micMeter")).isConstant());

    // A card that shows the meter switches the microphone on; the last one
    // to go switches it off.
    mic->setSource(2); // the phone: opens without a device
    EXPECT_FALSE(mic->running());
    auto card = std::make_unique<QObject>();
    LogCapture log;
    c.use(meter, card.get(), true);
    EXPECT_TRUE(meter->enabled());
    EXPECT_TRUE(mic->running());
    EXPECT_TRUE(log.contains(QStringLiteral("device users: DasminMicMeter = 1")));
    card.reset();
    EXPECT_FALSE(meter->enabled());
    EXPECT_FALSE(mic->running());
}

TEST_F(ControllerMic, TheCaptureToFilePathRecordsTheMicrophone)
{
    AppController c(nullptr);
    c.initCapture(nullptr);
    auto* mic = qobject_cast<MicCapture*>(c.property("mic").value<QObject*>());
    ASSERT_NE(mic, nullptr);
    MicCaptureInspector look(*mic);
    // The 9:16 hold runs the sound feed, which needs the microphone.
    c.exportCapture()->setVerticalHold(true);
    EXPECT_TRUE(look.neededByRecorder());
    EXPECT_TRUE(look.hasTap());
    c.exportCapture()->setVerticalHold(false);
    EXPECT_FALSE(look.neededByRecorder());
    EXPECT_FALSE(look.hasTap());
}
