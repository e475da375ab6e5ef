// The messages a test program logs, collected for its checks.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace korvel::test {

// Collects every message logged while it exists (one at a time: a second
// one takes over until it goes). Warnings and worse still reach the handler
// that was there before when `passWarnings` is set; KORVEL_TEST_VERBOSE
// passes every message on. With `withCategory` a line reads
// "category: text" (the default category is "default").
class LogCapture {
public:
    struct Options {
        bool passWarnings = false;
        bool withCategory = false;
    };
    LogCapture() : LogCapture(Options {}) {}
    explicit LogCapture(Options options);
    ~LogCapture();
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    QStringList lines() const;
    // Lines equal to `line`.
    bool contains(QString const& line) const { return count(line) > 0; }
    int count(QString const& line) const;
    // Lines holding `part`, and the first of them (empty when none).
    QStringList linesWith(QString const& part) const;
    int countWith(QString const& part) const { return int(linesWith(part).size()); }
    QString find(QString const& part) const;
    void clear();

private:
    QtMessageHandler m_previous = nullptr;
    Options m_options;
    LogCapture* m_outer = nullptr;
};

} // namespace korvel::test
