// The chat card's copies as users of the live chat, counted by the
// controller's own user sets: the reader runs from the first shown copy to
// the last, also when a shown copy is destroyed; on a double of the reader
// and on the real controller and reader.
#include "app/appcontroller.h"
#include "app/datasourceusers.h"
#include "live/dasminchat.h"
#include "recording_window_system.h"
#include "support.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

// The members of the live chat reader that the card reads, with counted
// starts and stops.
class ChatDouble : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
public:
    QVariantList messages() const { return {}; }
    bool running() const { return m_running; }
    QString status() const { return {}; }
    Q_INVOKABLE void start()
    {
        ++starts;
        m_running = true;
        emit runningChanged();
    }
    Q_INVOKABLE void stop()
    {
        ++stops;
        m_running = false;
        emit runningChanged();
    }
    int starts = 0;
    int stops = 0;

signals:
    void messagesChanged();
    void runningChanged();
    void statusChanged();

private:
    bool m_running = false;
};

// The controller as the card sees it: its live chat and useChat(), which
// goes to the user sets.
class ChatController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* liveChat READ liveChat CONSTANT)
public:
    explicit ChatController(ChatDouble* chat) : m_chat(chat)
    {
        m_users.setChat([chat] { chat->start(); }, [chat] { chat->stop(); });
    }
    QObject* liveChat() const { return m_chat; }
    Q_INVOKABLE void useChat(QObject* who, bool on) { m_users.useChat(who, on); }
    DataSourceUsers m_users;

private:
    ChatDouble* m_chat;
};

class ChatCardUsers : public ::testing::Test {
protected:
    ChatCardUsers() : controller(&chat)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.rootContext()->setContextProperty(QStringLiteral("app"), &controller);
    }
    // A copy of the card, created shown or hidden.
    std::unique_ptr<QObject> card(bool active)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Korvel\nChatCard {}\n", QUrl(QStringLiteral("qrc:/test/Host.qml")));
        std::unique_ptr<QObject> made(component.createWithInitialProperties({{QStringLiteral("active"), active}}));
        EXPECT_TRUE(made) << component.errorString().toStdString();
        return made;
    }

    ChatDouble chat;
    ChatController controller;
    QQmlEngine engine;
};

} // namespace

TEST_F(ChatCardUsers, ReaderRunsFromTheFirstShownCopyToTheLast)
{
    std::unique_ptr<QObject> one = card(true);
    ASSERT_TRUE(one);
    EXPECT_EQ(controller.m_users.chatUserCount(), 1);
    EXPECT_EQ(chat.starts, 1);
    EXPECT_TRUE(one->property("chat").value<QObject*>() == &chat);

    std::unique_ptr<QObject> two = card(false);
    EXPECT_EQ(controller.m_users.chatUserCount(), 1);
    two->setProperty("active", true);
    EXPECT_EQ(controller.m_users.chatUserCount(), 2);
    one->setProperty("active", false);
    EXPECT_EQ(controller.m_users.chatUserCount(), 1);
    EXPECT_EQ(chat.stops, 0);

    // The last shown copy destroyed: no user left, the reader stopped.
    two.reset();
    EXPECT_EQ(controller.m_users.chatUserCount(), 0);
    EXPECT_EQ(chat.starts, 1);
    EXPECT_EQ(chat.stops, 1);
    EXPECT_FALSE(chat.running());

    // A hidden copy destroyed changes nothing.
    one.reset();
    EXPECT_EQ(chat.stops, 1);
}

TEST(ChatCardOnTheController, TheFirstShownCopyStartsTheReaderAndTheLastStopsIt)
{
    clearSettings();
    AppController controller(std::make_unique<RecordingWindowSystem>(std::make_shared<WindowSystemState>()));
    controller.initCapture(nullptr);
    DasminLiveChat* const reader = controller.liveChatReader();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("app"), &controller);
    auto card = [&engine](bool active) {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Korvel\nChatCard {}\n", QUrl(QStringLiteral("qrc:/test/Host.qml")));
        std::unique_ptr<QObject> made(component.createWithInitialProperties({{QStringLiteral("active"), active}}));
        EXPECT_TRUE(made) << component.errorString().toStdString();
        return made;
    };

    std::unique_ptr<QObject> hidden = card(false);
    EXPECT_FALSE(reader->running());
    std::unique_ptr<QObject> one = card(true);
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->property("chat").value<QObject*>() == reader);
    EXPECT_TRUE(reader->running());
    std::unique_ptr<QObject> two = card(true);
    one.reset();
    EXPECT_TRUE(reader->running());
    two->setProperty("active", false);
    EXPECT_FALSE(reader->running());
    two->setProperty("active", true);
    EXPECT_TRUE(reader->running());
    two.reset();
    EXPECT_FALSE(reader->running());
    hidden.reset();
    clearSettings();
}

#include "test_chatcard_users.moc"
