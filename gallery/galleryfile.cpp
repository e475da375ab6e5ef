// Opening catalogued files: no following of a last link, no waiting on a
// FIFO or device, regular files only, and the identity of what was opened.
#include "gallery/galleryfile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace gallery {

bool openRegular(QString const& path, QFile* file, FileIdentity* identity)
{
    if (identity)
        *identity = FileIdentity();
#ifdef Q_OS_UNIX
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
    int const fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    int const flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    if (identity)
        *identity = FileIdentity{quint64(st.st_dev), quint64(st.st_ino), true};
    return true;
#else
    QFileInfo const info(path);
    if (info.isSymLink() || info.isShortcut() || info.isJunction() || !info.isFile())
        return false;
    file->setFileName(path);
    if (!file->open(QIODevice::ReadOnly))
        return false;
#ifdef Q_OS_WIN
    BY_HANDLE_FILE_INFORMATION facts {};
    auto const handle = reinterpret_cast<HANDLE>(_get_osfhandle(file->handle()));
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &facts)
        || (facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        file->close();
        return false;
    }
    if (identity) {
        *identity = FileIdentity{quint64(facts.dwVolumeSerialNumber),
                                 (quint64(facts.nFileIndexHigh) << 32) | quint64(facts.nFileIndexLow), true};
    }
#endif
    return true;
#endif
}

FileIdentity regularIdentity(QString const& path)
{
    QFile file;
    FileIdentity identity;
    openRegular(path, &file, &identity);
    return identity;
}

} // namespace gallery
