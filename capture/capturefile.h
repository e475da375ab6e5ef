// A capture file held open from the moment it is made until it is reported,
// so that its content outlives its name: a folder removed while the file is
// written (or the file renamed or replaced meanwhile) takes the name away,
// never the data, which the held handle still reaches and can copy
// somewhere else.
#pragma once

#include <QString>

class HeldCaptureFile {
public:
    HeldCaptureFile() = default;
    ~HeldCaptureFile();
    HeldCaptureFile(const HeldCaptureFile&) = delete;
    HeldCaptureFile& operator=(const HeldCaptureFile&) = delete;

    // Holds the file that `path` names now (read access). False when there
    // is none; an earlier hold is given up first.
    bool hold(const QString& path);
    bool held() const;
    void release();

    // Whether `path` names the held file itself (the same device and file
    // number), not merely a file of that name.
    bool isNamedBy(const QString& path) const;

    // Copies the held content into a new file `name` in `folder` (made with
    // its missing levels; a number is added when the name is taken). The copy
    // is written beside its name and takes it once complete and on disk. The
    // path written, or empty with the reason in `*error` and no file left.
    QString copyInto(const QString& folder, const QString& name, QString* error) const;

private:
    friend class HeldCaptureFileInspector;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};
