#include "app/appiconprovider.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <tlhelp32.h>
#else
#include "app/desktopicons.h"
#include "platform/linux/proc_info.h"

#include <QIcon>
#endif

namespace {

QHash<QString, QImage>& cache()
{
    static QHash<QString, QImage> table;
    return table;
}

QMutex& cacheMutex()
{
    static QMutex mutex;
    return mutex;
}

std::atomic<int> g_fetches {0};

#ifdef _WIN32

QString processImagePath(quint32 pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    wchar_t buffer[520];
    DWORD length = 520;
    QString path;
    if (QueryFullProcessImageNameW(process, 0, buffer, &length))
        path = QString::fromWCharArray(buffer, int(length));
    CloseHandle(process);
    return path;
}

quint32 firstProcessNamed(QString const& exe)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof entry;
    quint32 pid = 0;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        if (QString::fromWCharArray(entry.szExeFile).compare(exe, Qt::CaseInsensitive) == 0) {
            pid = entry.th32ProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return pid;
}

bool acceptedProgramFile(QString const& path)
{
    return path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) && QFileInfo(path).isFile();
}

QImage systemIcon(QString const& path)
{
    HRESULT const com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    QImage image;
    SHFILEINFOW info {};
    if (SHGetFileInfoW(reinterpret_cast<wchar_t const*>(QDir::toNativeSeparators(path).utf16()), 0, &info,
                       sizeof info, SHGFI_ICON)
        && info.hIcon) {
        image = QImage::fromHICON(info.hIcon);
        DestroyIcon(info.hIcon);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return image;
}

#else

QString processImagePath(quint32 pid)
{
    return QString::fromStdString(korvel::platform::linux_layer::proc_image_path(pid));
}

quint32 firstProcessNamed(QString const& exe)
{
    for (std::uint32_t pid : korvel::platform::linux_layer::list_pids()) {
        QString const name = QString::fromStdString(korvel::platform::linux_layer::proc_exe_name(pid));
        if (name.compare(exe, Qt::CaseInsensitive) == 0)
            return pid;
    }
    return 0;
}

// Programs here carry no suffix: any executable regular file is a program.
bool acceptedProgramFile(QString const& path)
{
    QFileInfo const info(path);
    return info.isFile() && info.isExecutable();
}

// The icon the desktop shows for a program, read from the desktop entries
// and the icon theme's files (no GUI object, so any thread may ask).
QImage systemIcon(QString const& path) { return korvel::desktop::DesktopIcons::instance().iconFor(path, 32); }

#endif

} // namespace

AppIconProvider::AppIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
#ifndef _WIN32
    // The user's icon theme is known to the GUI side only; the provider is
    // made on the GUI thread and hands it to the file-based lookup.
    korvel::desktop::DesktopIcons::instance().setThemeName(QIcon::themeName());
#endif
}

QString AppIconProvider::resolvePath(QString const& key)
{
    int const slash = key.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return {};
    QString const kind = key.left(slash);
    QString const argument = key.mid(slash + 1);
    if (kind == QLatin1String("path")) {
        QString const path =
            QDir::toNativeSeparators(QUrl::fromPercentEncoding(argument.toUtf8()));
        return acceptedProgramFile(path) ? path : QString();
    }
    quint32 pid = 0;
    if (kind == QLatin1String("pid")) {
        bool ok = false;
        qulonglong const value = argument.toULongLong(&ok, 10);
        if (!ok || value == 0 || value > 4294967295ull)
            return {};
        pid = quint32(value);
    } else if (kind == QLatin1String("exe")) {
        pid = firstProcessNamed(argument);
    } else {
        return {};
    }
    return pid ? processImagePath(pid) : QString();
}

QImage AppIconProvider::load(QString const& key)
{
    QString const path = resolvePath(key);
    if (path.isEmpty())
        return {};
    QString const cacheKey = path.toLower();
    {
        QMutexLocker lock(&cacheMutex());
        auto it = cache().constFind(cacheKey);
        if (it != cache().constEnd())
            return it.value();
    }
    QImage const image = systemIcon(path);
    ++g_fetches;
    {
        QMutexLocker lock(&cacheMutex());
        cache().insert(cacheKey, image);
    }
    qInfo("app icon: %s %dx%d", qUtf8Printable(QFileInfo(path).fileName()), image.width(), image.height());
    return image;
}

int AppIconProvider::fetchCount() { return g_fetches.load(); }

QImage AppIconProvider::requestImage(QString const& id, QSize* size, QSize const& requestedSize)
{
    QImage image = load(id);
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    if (size)
        *size = image.size();
    if (requestedSize.width() > 0 && requestedSize.height() > 0 && image.width() > 1)
        return image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QByteArray AppIconProvider::deckPng(QImage const& image, int maxBytes, int* outWidth)
{
    if (image.isNull() || image.width() <= 1)
        return {};
    for (int side : {64, 48, 32}) {
        QImage scaled = image.width() == side && image.height() == side
            ? image
            : image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled = scaled.convertToFormat(QImage::Format_ARGB32);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        scaled.save(&buffer, "PNG");
        if (!bytes.isEmpty() && bytes.size() <= maxBytes) {
            if (outWidth)
                *outWidth = scaled.width();
            return bytes;
        }
    }
    return {};
}
