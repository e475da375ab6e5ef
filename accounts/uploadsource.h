// The clip an upload reads: opened once when the upload starts and held open
// until it ends, read one chunk at a time by offset (never whole). A clip
// whose size or modification time moved since the start is refused, so that
// a trimmed or rewritten file never goes up as a mix of old and new bytes.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

namespace korvel::accounts {

class UploadSource {
public:
    // Opens the file; false (with error()) when it cannot be read.
    bool open(QString const& path);
    qint64 size() const { return m_size; }
    // At most `max` bytes from `offset` into `out` (replacing its content).
    // False, with the user's message in error(), when the file changed since
    // open() or could not be positioned or read.
    bool read(qint64 offset, qint64 max, QByteArray* out);
    QString error() const { return m_error; }

private:
    QFile m_file;
    qint64 m_size = 0;
    QDateTime m_modified;
    QString m_error;
};

} // namespace korvel::accounts
