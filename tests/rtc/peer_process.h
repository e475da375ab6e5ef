// A test peer in a child process that speaks JSON lines: commands on its
// standard input, events on its standard output.
#pragma once

#include "wait.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::test {

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(PeerProcess const&) = delete;
    PeerProcess& operator=(PeerProcess const&) = delete;

    bool start(std::vector<std::string> const& argv, std::string* error);
    void send(QJsonObject const& command);
    // Waits for the first event not yet taken for which `match` holds and
    // takes it; an empty object after `ms` (or when the peer ended).
    QJsonObject take(std::function<bool(QJsonObject const&)> const& match, int ms);
    QJsonObject take(QString const& type, int ms);
    // Waits until `done` holds over all events seen so far (taken or not).
    bool waitUntil(std::function<bool(std::vector<QJsonObject> const&)> const& done, int ms);
    std::vector<QJsonObject> events() const;
    // What the peer wrote on its standard error, for failure messages.
    std::string errors() const;
    // Closes the peer's input, on which it ends, without waiting for it:
    // several peers told so first end side by side in their stop().
    void endInput();
    void stop();

private:
    void readEvents(int fd);
    void readErrors(int fd);

    int pid_ = -1;
    int in_ = -1;
    std::thread outReader_, errReader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<QJsonObject> all_;
    std::deque<QJsonObject> pending_;
    std::string errors_;
    bool ended_ = false;
};

// The process's first event that `match` holds for, taken with the event
// loop running (what the test drives beside the peer needs it: a Link, a
// rendezvous's socket); an empty object after `ms`.
inline QJsonObject takeLive(PeerProcess& p, std::function<bool(QJsonObject const&)> const& match, int ms)
{
    QJsonObject out;
    waitFor([&] {
        out = p.take(match, 0);
        return !out.isEmpty();
    }, ms);
    return out;
}
inline QJsonObject takeLive(PeerProcess& p, QString const& type, int ms)
{
    return takeLive(p, [type](QJsonObject const& e) { return e.value("t").toString() == type; }, ms);
}

} // namespace korvel::test
