// The overlay value store and the overlay switches.
#include "app/appcontroller.h"

#include "support.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

class OverlayStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSettings();
        controller = std::make_unique<AppController>(nullptr);
        controller->initCapture(nullptr);
    }
    void TearDown() override
    {
        controller.reset();
        clearSettings();
    }
    std::unique_ptr<AppController> controller;
};

} // namespace

TEST_F(OverlayStore, ValuesAreReadWithFallbackAndEveryWriteIsAnnounced)
{
    SignalLog emitted(controller.get());
    QStringList keys;
    QObject::connect(controller.get(), &AppController::overlayValueChanged, [&keys](QString key) { keys << key; });

    EXPECT_EQ(controller->overlayValue(QStringLiteral("clock_x"), 7), QVariant(7));
    controller->setOverlayValue(QStringLiteral("clock_x"), 0.25);
    controller->setOverlayValue(QStringLiteral("clock_x"), 0.25);
    EXPECT_EQ(keys, (QStringList{"clock_x", "clock_x"}));
    EXPECT_EQ(controller->overlayValue(QStringLiteral("clock_x"), 7).toDouble(), 0.25);
    EXPECT_EQ(QSettings().value(QStringLiteral("overlay/clock_x")).toDouble(), 0.25);

    // A "%" in a key is kept as it is.
    controller->setOverlayValue(QStringLiteral("odd%1key"), QStringLiteral("v"));
    EXPECT_TRUE(QSettings().contains(QStringLiteral("overlay/odd%1key")));
    EXPECT_EQ(controller->overlayValue(QStringLiteral("odd%1key"), QVariant()).toString(), "v");

    // The write-or-remove form removes on an invalid value and still tells.
    keys.clear();
    controller->writeOverlayValueOrRemove(QStringLiteral("crop_x"), 0.1);
    EXPECT_TRUE(QSettings().contains(QStringLiteral("overlay/crop_x")));
    controller->writeOverlayValueOrRemove(QStringLiteral("crop_x"), QVariant());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("overlay/crop_x")));
    EXPECT_EQ(keys, (QStringList{"crop_x", "crop_x"}));
}

TEST_F(OverlayStore, LayoutResetRemovesPositionsAndScalesOnly)
{
    QStringList const removed = {"clock_x", "clock_y", "clock_scale", "bar_x", "bar_y", "chat_scale"};
    QStringList const kept = {"clock_on", "chat_viewers", "crosshair_size", "link_mini", "clock_X",
                              "clock_SCALE", "x", "clock_xx", "crop_on"};
    for (QString const& k : removed + kept)
        controller->setOverlayValue(k, 1);
    // Keys of a subgroup are not the group's own keys.
    QSettings().setValue(QStringLiteral("overlay/sub/card_x"), 1);
    // Other groups are untouched.
    QSettings().setValue(QStringLiteral("cam/pan_x"), 0.5);

    SignalLog emitted(controller.get());
    controller->resetOverlayLayout();
    EXPECT_EQ(emitted.names, QStringList{"overlayLayoutReset"});
    for (QString const& k : removed)
        EXPECT_EQ(controller->overlayValue(k, QStringLiteral("fallback")).toString(), "fallback") << k.toStdString();
    for (QString const& k : kept)
        EXPECT_EQ(controller->overlayValue(k, QStringLiteral("fallback")).toInt(), 1) << k.toStdString();
    EXPECT_TRUE(QSettings().contains(QStringLiteral("overlay/sub/card_x")));
    EXPECT_TRUE(QSettings().contains(QStringLiteral("cam/pan_x")));

    // An empty group only announces the reset.
    clearSettings();
    emitted.clear();
    controller->resetOverlayLayout();
    EXPECT_EQ(emitted.names, QStringList{"overlayLayoutReset"});
}

TEST_F(OverlayStore, SwitchesWriteOnceAndLog)
{
    SignalLog emitted(controller.get());
    LogCapture log;
    controller->setBarPinned(true);
    controller->setBarPinned(true);
    controller->setOverlayEnabled(false);
    controller->setOverlayEnabled(false);
    controller->setOverlayEnabled(true);
    controller->setHideOverlayFromCapture(true);
    controller->setHideOverlayFromCapture(false);
    controller->setClickThrough(true);
    controller->setHideWhenUnfocused(true);
    EXPECT_EQ(emitted.names,
              (QStringList{"barPinnedChanged", "overlayEnabledChanged", "overlayEnabledChanged",
                           "hideOverlayFromCaptureChanged", "hideOverlayFromCaptureChanged", "clickThroughChanged",
                           "hideWhenUnfocusedChanged"}));
    EXPECT_EQ(log.lines(), (QStringList{"overlay: cards hidden", "overlay: cards shown"}));
    QSettings s;
    EXPECT_TRUE(s.value(QStringLiteral("overlay/bar_pinned")).toBool());
    EXPECT_TRUE(s.value(QStringLiteral("overlay/enabled")).toBool());
    EXPECT_FALSE(s.value(QStringLiteral("overlay/hide_from_capture")).toBool());
    EXPECT_TRUE(s.value(QStringLiteral("overlay/click_through")).toBool());
    EXPECT_TRUE(s.value(QStringLiteral("overlay/hide_unfocused")).toBool());
}
