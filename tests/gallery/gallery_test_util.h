// Helpers of the catalogue tests: capture files with a chosen size and time,
// waiting for a condition, and the private data folder of the run.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace gallerytest {

// Writes `bytes` bytes to `path` (creating folders) and dates it `ageMs`
// before now (negative: ahead of now). Returns the path.
QString writeFile(QString const& path, qint64 bytes = 100, qint64 ageMs = 3600 * 1000);
// A file of `bytes` bytes without writing them (sparse), dated `ageMs` ago.
QString sparseFile(QString const& path, qint64 bytes, qint64 ageMs = 3600 * 1000);
// Sets the modification time of `path` to now minus `ageMs`.
void dateFile(QString const& path, qint64 ageMs);
// Runs the event loop until `condition` holds or `ms` passed.
bool waitFor(std::function<bool()> const& condition, int ms = 15000);
// Runs the event loop for `ms`.
void spin(int ms);
// The application's local data folder of this test run.
QString dataFolder();
// Removes the thumbnail folder and the games file of the test run.
void clearData();

// Collects every message logged while it exists (and passes nothing on).
class LogLines {
public:
    LogLines();
    ~LogLines();
    QStringList lines() const;
    int count(QString const& line) const { return int(lines().count(line)); }
};

} // namespace gallerytest
