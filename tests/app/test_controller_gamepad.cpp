// The gamepad reader in the controller: built in the constructor, handed to
// the QML as "gamepad", run while it has users.
#include "app/appcontroller.h"
#include "inputs/gamepadreader.h"

#include "support.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

TEST(ControllerGamepad, ReaderIsAConstantPropertyThatRunsWhileUsed)
{
    clearSettings();
    auto c = std::make_unique<AppController>(nullptr);
    // There before initCapture: the constructor builds it.
    auto* reader = qobject_cast<GamepadReader*>(c->property("gamepad").value<QObject*>());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader, c->gamepadReader());
    EXPECT_EQ(reader->parent(), nullptr);
    c->initCapture(nullptr);
    EXPECT_EQ(c->property("gamepad").value<QObject*>(), reader);
    int const index = c->metaObject()->indexOfProperty("gamepad");
    ASSERT_GE(index, 0);
    EXPECT_TRUE(c->metaObject()->property(index).isConstant());

    EXPECT_FALSE(reader->enabled());
    QObject card;
    QObject preview;
    c->use(reader, &card, true);
    c->use(reader, &preview, true);
    EXPECT_TRUE(reader->enabled());
    c->use(reader, &card, false);
    EXPECT_TRUE(reader->enabled());
    c->use(reader, &preview, false);
    EXPECT_FALSE(reader->enabled());
}
