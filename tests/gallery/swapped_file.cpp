#include "swapped_file.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace gallerytest {

char const* nameOf(NotAFile kind)
{
    switch (kind) {
    case NotAFile::Fifo:
        return "a FIFO";
    case NotAFile::Device:
        return "a device";
    case NotAFile::Folder:
        return "a folder";
    }
    return "";
}

bool swapIn(QString const& path, NotAFile kind)
{
    QFile::remove(path);
    QByteArray const name = QFile::encodeName(path);
    switch (kind) {
    case NotAFile::Fifo:
        return ::mkfifo(name.constData(), 0600) == 0;
    case NotAFile::Device:
        return ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
    case NotAFile::Folder:
        return QDir().mkdir(path);
    }
    return false;
}

FifoWatch::FifoWatch(QString const& path, int ms)
{
    QByteArray const name = QFile::encodeName(path);
    m_thread = std::thread([this, name, ms] {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_released; }))
            return;
        // Past the limit the test has failed already; the reader is let go
        // (each open for writing succeeds only while a reader waits in
        // open()) until the test ends the watch.
        m_blocked = true;
        while (!m_released) {
            int const fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            m_done.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_released; });
        }
    });
}

FifoWatch::~FifoWatch() { release(); }

bool FifoWatch::release()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
    }
    m_done.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_blocked;
}

} // namespace gallerytest
