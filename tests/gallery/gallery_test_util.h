// Helpers of the catalogue tests: capture files with a chosen size and time,
// waiting for a condition, and the private data folder of the run.
#pragma once

#include "log_capture.h"
#include "wait.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace gallerytest {

// Writes `bytes` bytes to `path` (creating folders) and dates it `ageMs`
// before now (negative: ahead of now). Returns the path.
QString writeFile(QString const& path, qint64 bytes = 100, qint64 ageMs = 3600 * 1000);
// A file of `bytes` bytes without writing them (sparse), dated `ageMs` ago.
QString sparseFile(QString const& path, qint64 bytes, qint64 ageMs = 3600 * 1000);
// Sets the modification time of `path` to now minus `ageMs`, or to `when`
// (milliseconds since the epoch).
void dateFile(QString const& path, qint64 ageMs);
void dateFileAt(QString const& path, qint64 when);
// Runs the event loop until `condition` holds or `ms` passed.
inline bool waitFor(std::function<bool()> const& condition, int ms = 15000)
{
    return korvel::test::waitFor(condition, ms);
}
using korvel::test::spin;
// The application's local data folder of this test run.
QString dataFolder();
// Removes the thumbnail folder, the games file and the drafts file of the
// test run.
void clearData();

// Collects every message logged while it exists (and passes nothing on).
using LogLines = korvel::test::LogCapture;

} // namespace gallerytest
