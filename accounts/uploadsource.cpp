#include "accounts/uploadsource.h"

#include <QCoreApplication>

namespace korvel::accounts {

namespace {

QString tr(char const* text) { return QCoreApplication::translate("ConnectedAccounts", text); }

} // namespace

bool UploadSource::open(QString const& path)
{
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = tr("Couldn't read the file.");
        return false;
    }
    // Both read from the open file, not from whatever the path names later.
    m_size = m_file.size();
    m_modified = m_file.fileTime(QFileDevice::FileModificationTime);
    m_error.clear();
    return true;
}

bool UploadSource::read(qint64 offset, qint64 max, QByteArray* out)
{
    out->clear();
    if (!m_file.isOpen()) {
        m_error = tr("Couldn't read the file.");
        return false;
    }
    if (m_file.size() != m_size || m_file.fileTime(QFileDevice::FileModificationTime) != m_modified) {
        m_error = tr("The file changed while uploading.");
        return false;
    }
    if (offset < 0 || max <= 0 || !m_file.seek(offset)) {
        m_error = tr("Couldn't read the file.");
        return false;
    }
    out->resize(max);
    qint64 done = 0;
    while (done < max) {
        qint64 const n = m_file.read(out->data() + done, max - done);
        if (n <= 0)
            break;
        done += n;
    }
    out->resize(done);
    if (done == 0) {
        m_error = tr("Couldn't read the file.");
        return false;
    }
    return true;
}

} // namespace korvel::accounts
