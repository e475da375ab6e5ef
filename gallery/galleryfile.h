// Opening a catalogued file for reading without being led astray: the name
// may meanwhile stand for a link, a FIFO, a device or a folder (someone with
// write access to the capture folder swapped it), and reading any of those
// could block the reader or hand out some other file. The thumbnails, the
// pictures for the phone and the clipboard, and the file server open
// catalogued files this way.
#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

struct AVFormatContext;
struct AVIOContext;

namespace gallery {

// Which file an open file is, on its volume. Equal identities are the same
// file, whatever name reached it.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool known = false;
    bool operator==(FileIdentity const& o) const
    {
        return known && o.known && device == o.device && inode == o.inode;
    }
    bool operator!=(FileIdentity const& o) const { return !(*this == o); }
};

// Opens `path` read-only when its last component is a regular file itself
// (not a link to one, not a FIFO, device or folder), without ever waiting on
// the open. False, with `file` closed, otherwise. `identity`, when given,
// receives the identity of what was opened.
bool openRegular(QString const& path, QFile* file, FileIdentity* identity = nullptr);

// The identity of the regular file at `path` (not known when openRegular
// refuses it).
FileIdentity regularIdentity(QString const& path);

// An FFmpeg demuxer that reads a catalogued video through the file
// openRegular opened, so the name is opened once and never followed
// elsewhere.
class MediaInput {
public:
    MediaInput() = default;
    ~MediaInput();
    MediaInput(MediaInput const&) = delete;
    MediaInput& operator=(MediaInput const&) = delete;

    // Opens `path` with automatic format detection and reads its stream
    // information; false when either fails.
    bool open(QString const& path);

    AVFormatContext* ctx = nullptr;

private:
    void close();

    QFile m_file;
    AVIOContext* m_io = nullptr;
};

} // namespace gallery
