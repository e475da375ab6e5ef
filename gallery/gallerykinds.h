// What the gallery knows from a file's name and path alone: the kind of a
// capture file, the kind names and filters, the run's item identifiers, the
// thumb key of one version of a file and the content type a file is served
// under. One table for the catalogue, the list model, the phone commands and
// the file server.
//
// Every function is re-entrant and may be called from any thread; the
// patterns are compiled once per process.
#pragma once

#include <QByteArray>
#include <QString>

namespace gallery {

// The kind of a capture file. 1 to 3 are videos, 4 and 5 pictures; 0 is no
// capture (never catalogued).
enum Kind : int {
    KindNone = 0,
    KindClip = 1,
    KindReplay = 2,
    KindVertical = 3,
    KindShot = 4,
    KindCover = 5,
};

inline bool isVideo(Kind kind) { return kind == KindClip || kind == KindReplay || kind == KindVertical; }

// The kind of a file from its bare name (no folder part), ignoring case.
Kind kindFromName(QString const& fileName);

// "clip", "replay", "vertical", "shot", "cover"; empty for 0 and any other
// value.
QString kindName(Kind kind);

// Empty text or "all": *all true, *kind 0. A kind name: *all false, *kind
// that kind. Anything else (compared with case): false, outputs untouched.
bool parseFilter(QString const& text, Kind* kind, bool* all);

// The 22-character URL-safe identifier of a path under the run's key: the
// first 16 bytes of HMAC-SHA256(key, UTF-8 path). `path` is the catalogue's
// cleaned absolute form.
QString itemId(QByteArray const& key, QString const& path);

// Whether the text has the shape of an item identifier.
bool validId(QString const& id);

// 32 lower-case hexadecimal characters naming one version of a file: the
// start of SHA-1 over "<path>|<bytes>|<mtime ms>". The same in every run.
QString thumbKey(QString const& path, qint64 bytes, qint64 mtimeMs);

// The MIME type a file is served under, from its ending.
QString contentType(QString const& path);

// A file size for people, in units of 1024: "1.5 MB", "12 KB", "100 B".
QString sizeText(qint64 bytes);

} // namespace gallery
