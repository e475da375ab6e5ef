#include "capture/capturefile.h"
#include "capture/capturefile_inspector.h"

#include "capture/dasminrecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::mutex g_hookMutex;
std::function<void(const QString&)> g_beforeNameCheck;

void runBeforeNameCheck(const QString& path)
{
    std::function<void(const QString&)> call;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        call = g_beforeNameCheck;
    }
    if (call)
        call(path);
}

QString tr(const char* text)
{
    return QCoreApplication::translate("HeldCaptureFile", text);
}

// Gives a complete copy its capture name; the copy goes when it can't.
QString claimCopy(const QString& temp, const QString& wanted, QString* error)
{
    QString claimed;
    if (claimCaptureFile(temp, wanted, &claimed, error))
        return claimed;
    QFile::remove(temp);
    return {};
}

#ifndef _WIN32
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}
#endif

}  // namespace

void HeldCaptureFileInspector::setBeforeNameCheck(std::function<void(const QString& path)> call)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_beforeNameCheck = std::move(call);
}

HeldCaptureFile::~HeldCaptureFile()
{
    release();
}

#ifdef _WIN32

namespace {

bool identityOf(HANDLE h, BY_HANDLE_FILE_INFORMATION* info)
{
    return GetFileInformationByHandle(h, info) != 0;
}

}  // namespace

bool HeldCaptureFile::hold(const QString& path)
{
    release();
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    handle_ = h;
    return true;
}

bool HeldCaptureFile::held() const { return handle_ != nullptr; }

void HeldCaptureFile::release()
{
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

bool HeldCaptureFile::isNamedBy(const QString& path) const
{
    runBeforeNameCheck(path);
    if (!handle_)
        return false;
    HeldCaptureFile other;
    if (!other.hold(path))
        return false;
    BY_HANDLE_FILE_INFORMATION mine{}, theirs{};
    if (!identityOf(static_cast<HANDLE>(handle_), &mine) || !identityOf(static_cast<HANDLE>(other.handle_), &theirs))
        return false;
    return mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber && mine.nFileIndexHigh == theirs.nFileIndexHigh &&
           mine.nFileIndexLow == theirs.nFileIndexLow;
}

QString HeldCaptureFile::copyInto(const QString& folder, const QString& name, QString* error) const
{
    if (!handle_) {
        *error = tr("The file is not held.");
        return {};
    }
    QString target;
    const QString wanted = QDir(folder).filePath(name);
    if (!QDir().mkpath(folder) || !reserveCaptureFile(captureTempPath(wanted, "rescue"), &target, error))
        return {};
    QFile out(target);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    std::vector<char> buffer(1 << 20);
    quint64 offset = 0;
    while (ok) {
        OVERLAPPED at{};
        at.Offset = DWORD(offset & 0xffffffffu);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(handle_), buffer.data(), DWORD(buffer.size()), &got, &at)) {
            ok = GetLastError() == ERROR_HANDLE_EOF;
            break;
        }
        if (got == 0)
            break;
        ok = out.write(buffer.data(), qint64(got)) == qint64(got);
        offset += got;
    }
    ok = ok && out.flush();
    if (!ok) {
        *error = tr("Could not copy the file to %1: %2").arg(QDir::toNativeSeparators(wanted), out.errorString());
        out.close();
        QFile::remove(target);
        return {};
    }
    out.close();
    return claimCopy(target, wanted, error);
}

#else

bool HeldCaptureFile::hold(const QString& path)
{
    release();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    fd_ = fd;
    return true;
}

bool HeldCaptureFile::held() const { return fd_ >= 0; }

void HeldCaptureFile::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool HeldCaptureFile::isNamedBy(const QString& path) const
{
    runBeforeNameCheck(path);
    if (fd_ < 0)
        return false;
    struct stat mine {};
    struct stat theirs {};
    if (::fstat(fd_, &mine) != 0 || ::stat(QFile::encodeName(path).constData(), &theirs) != 0)
        return false;
    return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

QString HeldCaptureFile::copyInto(const QString& folder, const QString& name, QString* error) const
{
    if (fd_ < 0) {
        *error = tr("The file is not held.");
        return {};
    }
    QString target;
    if (!QDir().mkpath(folder)) {
        *error = tr("Could not create the folder %1.").arg(QDir::toNativeSeparators(folder));
        return {};
    }
    // Written beside its name first and named once complete, so that a copy
    // cut short never looks like the capture.
    const QString wanted = QDir(folder).filePath(name);
    if (!reserveCaptureFile(captureTempPath(wanted, "rescue"), &target, error))
        return {};
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int failure = out < 0 ? errno : 0;
    std::vector<char> buffer(1 << 20);
    off_t offset = 0;
    while (failure == 0) {
        const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno != EINTR)
                failure = errno;
            continue;
        }
        if (got == 0)
            break;
        offset += got;
        for (ssize_t done = 0; done < got && failure == 0;) {
            const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
            if (put < 0) {
                if (errno != EINTR)
                    failure = errno;
                continue;
            }
            done += put;
        }
    }
    // On disk before it is reported: it is the only copy there is.
    if (failure == 0 && ::fsync(out) != 0)
        failure = errno;
    if (out >= 0 && ::close(out) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        *error = tr("Could not copy the file to %1: %2").arg(QDir::toNativeSeparators(wanted), systemError(failure));
        QFile::remove(target);
        return {};
    }
    return claimCopy(target, wanted, error);
}

#endif
