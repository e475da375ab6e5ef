#include "studio/wavwriter.h"

#include <QtEndian>

#include <algorithm>

namespace {

void put32(char* at, quint32 v) { qToLittleEndian(v, at); }
void put16(char* at, quint16 v) { qToLittleEndian(v, at); }

// Writes all of `bytes` or fails.
bool writeAll(QFile& file, char const* data, qint64 bytes)
{
    while (bytes > 0) {
        qint64 const n = file.write(data, bytes);
        if (n <= 0)
            return false;
        data += n;
        bytes -= n;
    }
    return true;
}

} // namespace

QByteArray WavWriter::header(qint64 dataBytes)
{
    QByteArray h(44, '\0');
    char* p = h.data();
    auto const size = quint32(std::clamp<qint64>(dataBytes, 0, kMaxData));
    std::copy_n("RIFF", 4, p);
    put32(p + 4, size + 36);
    std::copy_n("WAVEfmt ", 8, p + 8);
    put32(p + 16, 16);
    put16(p + 20, 1);
    put16(p + 22, 2);
    put32(p + 24, 48000);
    put32(p + 28, 192000);
    put16(p + 32, 4);
    put16(p + 34, 16);
    std::copy_n("data", 4, p + 36);
    put32(p + 40, size);
    return h;
}

bool WavWriter::open(QString const& path)
{
    discard();
    m_data = 0;
    m_full = false;
    m_error.clear();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        // Not ours to remove: it may be someone else's file of that name.
        m_error = m_file.errorString();
        m_file.setFileName(QString());
        return false;
    }
    QByteArray const h = header(0);
    if (!writeAll(m_file, h.constData(), h.size())) {
        m_error = m_file.errorString();
        discard();
        return false;
    }
    return true;
}

bool WavWriter::append(char const* data, qint64 bytes)
{
    if (!m_file.isOpen())
        return false;
    qint64 const room = m_limit - m_data;
    if (bytes > room) {
        bytes = std::max<qint64>(room, 0);
        m_full = true;
    }
    if (bytes == 0)
        return true;
    if (!writeAll(m_file, data, bytes)) {
        m_error = m_file.errorString();
        return false;
    }
    m_data += bytes;
    return true;
}

bool WavWriter::dropFront(qint64 bytes)
{
    if (!m_file.isOpen())
        return false;
    bytes = std::min(m_data, bytes / 4 * 4);
    if (bytes <= 0)
        return true;
    constexpr qint64 kHeader = 44;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    qint64 from = kHeader + bytes;
    qint64 to = kHeader;
    qint64 const end = kHeader + m_data;
    while (from < end) {
        qint64 const want = std::min<qint64>(chunk.size(), end - from);
        if (!m_file.seek(from) || m_file.read(chunk.data(), want) != want || !m_file.seek(to)
            || !writeAll(m_file, chunk.constData(), want)) {
            m_error = m_file.errorString();
            return false;
        }
        from += want;
        to += want;
    }
    m_data -= bytes;
    if (!m_file.resize(kHeader + m_data) || !m_file.seek(kHeader + m_data)) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

bool WavWriter::finish()
{
    if (!m_file.isOpen())
        return false;
    QByteArray const h = header(m_data);
    bool ok = m_file.seek(4) && writeAll(m_file, h.constData() + 4, 4) && m_file.seek(40)
        && writeAll(m_file, h.constData() + 40, 4);
    m_file.close();
    ok = ok && m_file.error() == QFileDevice::NoError;
    if (!ok) {
        m_error = m_file.errorString();
        return false;
    }
    // Finished: the caller's file now, no longer removed with the writer.
    m_file.setFileName(QString());
    return true;
}

void WavWriter::discard()
{
    if (m_file.fileName().isEmpty())
        return;
    if (m_file.isOpen())
        m_file.close();
    if (m_file.exists())
        m_file.remove();
    m_file.setFileName(QString());
}
