// The game library's portable rules: the recent-game record and its stored
// JSON form, program paths and keys, and how a game is recognised as a Steam,
// Epic Games or Battle.net game from its install.
//
// Every rule that looks at a path takes the path separator as its last
// argument, the system's own by default: a Windows install ("\steamapps\common\")
// and a Linux Steam library (".../steamapps/common/") are recognised by the
// same rule. Nothing here keeps state, logs or shows anything.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace launch {

// The separator of the system's program paths.
#ifdef Q_OS_WIN
inline constexpr QChar kNativeSeparator = QChar(u'\\');
#else
inline constexpr QChar kNativeSeparator = QChar(u'/');
#endif

// How one game is started again.
struct Launcher {
    QString kind = QStringLiteral("exe"); // "exe", "steam", "epic" or "battlenet"
    QString uri;                          // steam and epic: the launch URI
    QString bnetExe;                      // battlenet: the launcher program, normalised
    QString bnetCode;                     // battlenet: the product code
};

// One recent game.
struct Entry {
    QString key;   // keyFor(path)
    QString exe;   // program file name
    QString path;  // full program path, normalised
    QString title;
    QString last;  // latest attach, UTC ISO 8601 ("2026-03-01T18:05:09Z")
    Launcher launcher;
};

// What recognition needs to know of the machine.
struct DetectEnv {
    QString epicManifests; // the Epic Games launcher's manifests folder; empty: none
    QStringList bnetExes;  // candidate Battle.net launcher programs, in order
};

// The four texts read from one Epic Games manifest.
struct EpicItem {
    QString installLocation;
    QString catalogNamespace;
    QString catalogItemId;
    QString appName;
};

// The most recent games the list keeps.
inline constexpr int kMaxRecent = 20;
// Store manifests larger than this are never read.
inline constexpr qint64 kMaxManifestBytes = 1048576;

// --- paths and keys

// Separators unified to `sep`, repeated separators, "." and ".." segments and
// a trailing separator cleaned away; empty stays empty. Both '/' and `sep`
// count as separators.
QString normPath(QString const& path, QChar sep = kNativeSeparator);
// Both name the same file: normalised and compared ignoring letter case;
// false when `a` is empty.
bool samePath(QString const& a, QString const& b, QChar sep = kNativeSeparator);
// Whether the path names its folder from a root ("/" here; a drive's root
// or a share with the Windows separator), so it never depends on the
// current folder.
bool absolutePath(QString const& path, QChar sep = kNativeSeparator);
// 16 lower-case hex digits of the SHA-1 of the lower-cased normalised path.
QString keyFor(QString const& path, QChar sep = kNativeSeparator);
// The text after the last separator.
QString fileNameOf(QString const& path, QChar sep = kNativeSeparator);
bool isValidKey(QString const& key);
// 1 to 128 characters of A-Z, a-z, 0-9, '.', '_' and '-'.
bool safeToken(QString const& s);

// The first `max` UTF-16 units of `text`, one fewer when the last of them
// would be the first half of a surrogate pair.
QString cutUnits(QString const& text, int max);

// --- the stored list

// Entries from the stored JSON: at most 20, the first of equal keys kept,
// rejected objects left out; anything but an array gives none.
QList<Entry> parseList(QByteArray const& json, QChar sep = kNativeSeparator);
// One stored object into an entry; false rejects it. A launcher that
// validLauncher refuses becomes a plain program launcher.
bool fromJson(QJsonObject const& o, Entry* out, QChar sep = kNativeSeparator);
QJsonObject toJson(Entry const& e);
// The compact stored text of a list.
QByteArray serializeList(QList<Entry> const& entries);

// A new entry for an attached game at `when`, its launcher recognised.
Entry makeEntry(QString const& path, QString const& title, QDateTime const& when, DetectEnv const& env,
                QChar sep = kNativeSeparator);

// The recent list as the phone gets it: {"items": [...]}, at most 20 items
// and at most 12240 bytes of compact JSON.
QJsonObject recentAck(QList<Entry> const& entries, QSet<QString> const& running);

// --- launcher recognition

// The Steam game whose library manifest names the program's folder under
// "<sep>steamapps<sep>common<sep>"; `out` is left alone on false.
bool detectSteam(QString const& exePath, Launcher* out, QChar sep = kNativeSeparator);
// The Epic Games install (the longest install location holding the program)
// among the manifests of `manifestsDir`; `out` is left alone on false.
bool detectEpic(QString const& exePath, QString const& manifestsDir, Launcher* out, QChar sep = kNativeSeparator);
// The first value of `key` in a Steam manifest, unescaped; a null text when
// there is none.
QString vdfValue(QString const& text, QString const& key);
bool parseEpicItem(QByteArray const& json, EpicItem* out);
QString epicUri(EpicItem const& item);
// Whether a stored launcher record may be used (its form only).
bool validLauncher(Launcher const& launcher, QChar sep = kNativeSeparator);

// The machine's recognition facts from the environment. On Windows the
// manifests folder under %ProgramData% ("C:\ProgramData" when unset) and
// Battle.net under %ProgramFiles(x86)% and %ProgramFiles%; elsewhere the same
// variables when they are set, joined with "/", and no manifests folder
// without ProgramData.
DetectEnv systemDetectEnv();

} // namespace launch
