// Opening catalogued files: no following of a last link, no waiting on a
// FIFO or device, regular files only, the identity of what was opened, and
// FFmpeg reading through that open file.
#include "gallery/galleryfile.h"

#include "studio/inputpolicy.h"

#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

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

namespace {

constexpr int kIoBufferBytes = 64 * 1024;

int readFile(void* opaque, uint8_t* buffer, int size)
{
    qint64 const n = static_cast<QFile*>(opaque)->read(reinterpret_cast<char*>(buffer), size);
    if (n < 0)
        return AVERROR(EIO);
    return n == 0 ? AVERROR_EOF : int(n);
}

int64_t seekFile(void* opaque, int64_t offset, int whence)
{
    auto* const file = static_cast<QFile*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return file->size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += file->pos();
        break;
    case SEEK_END:
        offset += file->size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    return file->seek(offset) ? offset : AVERROR(EIO);
}

} // namespace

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

MediaInput::~MediaInput() { close(); }

void MediaInput::close()
{
    avformat_close_input(&ctx);
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    m_file.close();
}

bool MediaInput::open(QString const& path)
{
    close();
    if (!openRegular(path, &m_file))
        return false;
    auto* const buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (buffer)
        m_io = avio_alloc_context(buffer, kIoBufferBytes, 0, &m_file, readFile, nullptr, seekFile);
    if (!m_io)
        av_free(buffer);
    ctx = m_io ? avformat_alloc_context() : nullptr;
    if (!ctx) {
        close();
        return false;
    }
    ctx->pb = m_io;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    // With its own I/O the name only helps to tell the format. On failure
    // the context is freed (and ctx set to null); the I/O stays ours.
    if (inputpolicy::open(&ctx, path.toUtf8().constData()) < 0) {
        close();
        return false;
    }
    return avformat_find_stream_info(ctx, nullptr) >= 0;
}

} // namespace gallery
