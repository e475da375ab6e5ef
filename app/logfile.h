// The program's log file and the Qt message handler that writes it.
//
// Every message of every thread goes through fileMessageHandler once it is
// installed: one line "time [level] category: message" per message, UTF-8,
// flushed at once. When the file grows past kLogRotateBytes it is moved to
// the same name followed by ".1" (replacing an older one) and a new file is
// started.
//
// The three objects below live until the process ends (they are never
// destroyed), so threads that still log while the program exits find them
// valid.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// The log file; closed until openLogFile opens it.
extern QFile& g_logFile;
// Serialises every size check, rotation, write and flush of g_logFile.
extern QMutex& g_logMutex;
// The handler that was in place before ours; every message is passed on to it.
extern QtMessageHandler g_prevHandler;

namespace korvel::log {

// Rotation happens when the file is larger than this (exactly this size does
// not rotate).
constexpr qint64 kLogRotateBytes = 0x200000;

// The level word of a message type ("debug", "warn", "crit", "fatal", "info").
QString levelName(QtMsgType type);

// One log line, ending in "\n": "%1 [%2] %3: %4" with the local time as
// "yyyy-MM-dd HH:mm:ss.zzz", the level word, the category ("default" when
// null) and the message, substituted in one step so that "%" sequences in the
// message stay as they are.
QString formatLine(QtMsgType type, char const* category, QString const& message, QDateTime const& when);

// Closes any open log, names the file `path` and opens it for appending in
// text mode. True when it opened.
bool openLogFile(QString const& path);

// Installs fileMessageHandler and keeps the one it replaces in g_prevHandler.
void installHandler();

} // namespace korvel::log

// The process-wide message handler.
void fileMessageHandler(QtMsgType type, QMessageLogContext const& context, QString const& message);
