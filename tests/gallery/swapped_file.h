// A capture's name made to stand for something that is no regular file, as
// someone with write access to the capture folder could do after a scan.
#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace gallerytest {

// What can stand in a capture's place instead of a regular file.
enum class NotAFile { Fifo, Device, Folder };
char const* nameOf(NotAFile kind);
// Replaces the file at `path` by a FIFO, a character device (the numbers of
// /dev/zero) or an empty folder; false when that cannot be made.
bool swapIn(QString const& path, NotAFile kind);

// Keeps a call that opens a FIFO from hanging the test: unless released
// within `ms`, it marks itself blocked and opens the FIFO at `path` for
// writing once, which lets a reader waiting in open() go on.
class FifoWatch {
public:
    explicit FifoWatch(QString const& path, int ms = 5000);
    ~FifoWatch();
    // Ends the watch; true when it had to unblock a reader.
    bool release();

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_released = false;
    bool m_blocked = false;
    std::thread m_thread;
};

} // namespace gallerytest
