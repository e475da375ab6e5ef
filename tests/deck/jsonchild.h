// A test peer run as a child process (Debian's python3 with a script): one
// JSON command a line to its standard input, one JSON event a line from its
// standard output, read as they arrive while the test runs the event loop.
// On destruction the peer is told to quit and is waited for.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <functional>

namespace decktest {

class JsonLineChild {
public:
    using EventHandler = std::function<void(QJsonObject const&)>;

    // Starts /usr/bin/python3 with `arguments`, through `launcher` when it
    // is given (a program and its arguments, such as one that enters a
    // network namespace); every event goes to `onEvent`.
    JsonLineChild(QStringList const& arguments, EventHandler onEvent, QStringList launcher = {});
    ~JsonLineChild();
    JsonLineChild(JsonLineChild const&) = delete;
    JsonLineChild& operator=(JsonLineChild const&) = delete;

    void command(QJsonObject const& cmd);
    bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    void read();
    QProcess m_process;
    QByteArray m_buffer;
    EventHandler m_onEvent;
};

} // namespace decktest
