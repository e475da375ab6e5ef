// The test phone (phonesim/phonesim.py) as a child process: commands go to
// its standard input, its events are collected as they arrive while the
// test runs the event loop.
#pragma once

#include "jsonchild.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

class TestPhone {
public:
    TestPhone();
    // Run through `launcher` (a program and its arguments: one that enters
    // the phone's own network namespace).
    explicit TestPhone(QStringList const& launcher);
    ~TestPhone();
    TestPhone(TestPhone const&) = delete;
    TestPhone& operator=(TestPhone const&) = delete;

    bool started() const { return m_ready; }
    void command(QJsonObject const& cmd);
    // Opens connection `name` to ws://host:port/ (from `local` when given)
    // and waits until it is open; false when it failed.
    bool connect(QString const& name, QString const& host, int port, QString const& local = QString(),
                 bool deaf = false);
    void send(QString const& name, QString const& text);
    void seal(QString const& name, QString const& inner, QString const& how = QString());
    void setKey(QString const& name, QByteArray const& key);
    // A sealed "cmd" of `action` with the members of `args`, and `id` when
    // it is not undefined.
    void cmd(QString const& name, QString const& action, QJsonValue const& id = QJsonValue(QJsonValue::Undefined),
             QJsonObject const& args = {});

    QList<QJsonObject> events() const { return m_events; }
    // The last event `ev` of `name`; empty when none came.
    QJsonObject event(QString const& name, QString const& ev) const;
    QList<QJsonObject> frames(QString const& name) const;
    // The frame objects (parsed "text", or for sealed frames the parsed
    // inner text) of `name`.
    QList<QJsonObject> messages(QString const& name) const;
    // Those of them whose "t" is `type`.
    QList<QJsonObject> messages(QString const& name, QString const& type) const;
    // The closed event of `name`, empty while it is open.
    QJsonObject closed(QString const& name) const;
    // Runs the event loop until `done` holds for the events (or `ms`
    // passed; then false).
    bool waitFor(std::function<bool()> const& done, int ms = 20000);
    bool waitFrames(QString const& name, int count, int ms = 20000);
    bool waitClosed(QString const& name, int ms = 20000);

private:
    QList<QJsonObject> m_events;
    bool m_ready = false;
    decktest::JsonLineChild m_child;
};
