// The text rules of the diagnostics report: which log lines it carries and
// how credentials that slipped into a line are kept out of it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace korvel::diag {

// The last `count` lines of a log file's contents (UTF-8, split at "\n"),
// after dropping blank lines at the end; lines are otherwise unchanged.
QStringList lastLines(QByteArray const& contents, int count);

// A log line with anything shaped like a credential masked: bearer and basic
// tokens, the values of URL or form parameters named like secrets (token,
// secret, password, key, code, signature ...), and the stream key at the end
// of an RTMP address. Everything else stays as it was.
QString maskSecrets(QString const& line);

} // namespace korvel::diag
