// The file share's channel side: the phone's range requests, checked and
// queued on the library's thread, and the session's reader thread, which
// sends the queued ranges in chunks and holds back while the channel is
// full.
#include "deck/deckfileshare.h"

#include "rtc/rtc.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonValue>

#include <chrono>
#include <cmath>
#include <exception>

namespace {

constexpr int kJobWaitMs = 200;
constexpr int kBufferWaitMs = 20;
constexpr double kMaxOffset = 9007199254740991.0; // 2^53 - 1

// A JSON number that is a whole number from 0 to `max`.
bool wholeNumber(QJsonValue const& v, double max, double* out)
{
    if (!v.isDouble())
        return false;
    double const d = v.toDouble();
    if (!std::isfinite(d) || d < 0 || d > max || std::floor(d) != d)
        return false;
    *out = d;
    return true;
}

std::string compact(QJsonObject const& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

} // namespace

qint64 DeckFileShare::Peer::now() const { return clock ? clock() : QDateTime::currentMSecsSinceEpoch(); }

void DeckFileShare::Peer::chunkHeader(unsigned char* out, std::uint32_t requestId, std::uint64_t offset,
                                      std::uint16_t length)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(requestId >> (24 - 8 * i));
    for (int i = 0; i < 8; ++i)
        out[4 + i] = static_cast<unsigned char>(offset >> (56 - 8 * i));
    out[12] = 0;
    out[13] = 0;
    out[14] = static_cast<unsigned char>(length >> 8);
    out[15] = static_cast<unsigned char>(length);
}

void DeckFileShare::Peer::channelOpen()
{
    std::shared_ptr<rtc::DataChannel> const channel = dc;
    if (!channel)
        return;
    maxMessage = channel->maxMessageSize();
    lastActivity = now();
    try {
        channel->send(compact({{QStringLiteral("size"), qint64(size)}, {QStringLiteral("mime"), mime}}));
    } catch (std::exception const&) {
    }
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    wake.notify_all();
}

void DeckFileShare::Peer::bufferLow()
{
    {
        std::lock_guard lock(mutex);
        drained = true;
    }
    wake.notify_all();
}

void DeckFileShare::Peer::refuse(std::uint32_t requestId, char const* code)
{
    ++refused;
    std::shared_ptr<rtc::DataChannel> const channel = dc;
    if (!channel)
        return;
    try {
        channel->send(compact({{QStringLiteral("r"), qint64(requestId)}, {QStringLiteral("err"), QString::fromLatin1(code)}}));
    } catch (std::exception const&) {
    }
}

void DeckFileShare::Peer::request(std::string const& text)
{
    // Too long to be a request: not even activity.
    if (text.size() > kMaxRequestText)
        return;
    lastActivity = now();
    QJsonDocument const doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!doc.isObject())
        return;
    QJsonObject const msg = doc.object();
    double r = 0;
    if (!wholeNumber(msg.value(QStringLiteral("r")), 4294967295.0, &r))
        return;
    auto const id = static_cast<std::uint32_t>(r);
    double o = 0;
    if (!wholeNumber(msg.value(QStringLiteral("o")), kMaxOffset, &o)) {
        refuse(id, "range");
        return;
    }
    double n = 0;
    if (!wholeNumber(msg.value(QStringLiteral("n")), double(kRequestBytes), &n))
        n = 0;
    auto const offset = static_cast<std::int64_t>(o);
    auto const length = static_cast<std::int64_t>(n);
    if (length == 0 || offset >= size) {
        refuse(id, "range");
        return;
    }
    {
        std::lock_guard lock(mutex);
        if (jobs.size() >= kMaxJobs) {
            // Refused below, outside the lock.
            r = -1;
        } else {
            ++jobSeq;
            // offset < size and length <= 1 MiB: no overflow.
            jobs.push_back(Job {id, std::min(offset + length, size), offset, jobSeq});
            ++requests;
        }
    }
    if (r < 0) {
        refuse(id, "too_many");
        return;
    }
    wake.notify_all();
}

void DeckFileShare::Peer::run()
{
    std::vector<unsigned char> chunk(16 + std::size_t(kChunkBytes));
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            for (;;) {
                if (quit)
                    return;
                if (open && !jobs.empty()) {
                    job = jobs.front();
                    break;
                }
                wake.wait_for(lock, std::chrono::milliseconds(kJobWaitMs));
            }
        }
        std::shared_ptr<rtc::DataChannel> const channel = dc;
        bool channelFailed = false;
        try {
            if (channel->bufferedAmount() > kHighWater) {
                std::unique_lock lock(mutex);
                auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBufferWaitMs);
                while (!drained && !quit) {
                    if (wake.wait_until(lock, until) == std::cv_status::timeout)
                        break;
                }
                drained = false;
                continue;
            }
            std::int64_t length = std::min(job.end - job.pos, kChunkBytes);
            std::size_t const max = maxMessage;
            if (max > 16)
                length = std::min(length, std::int64_t(max - 16));
            bool ok = length > 0;
            if (ok && file.pos() != job.pos)
                ok = file.seek(job.pos);
            if (ok)
                ok = file.read(reinterpret_cast<char*>(chunk.data() + 16), length) == length;
            if (ok) {
                chunkHeader(chunk.data(), job.requestId, std::uint64_t(job.pos), std::uint16_t(length));
                if (!channel->send(chunk.data(), 16 + std::size_t(length))) {
                    channelFailed = true;
                } else {
                    bytesSent += std::uint64_t(length);
                    lastActivity = now();
                    std::lock_guard lock(mutex);
                    if (!jobs.empty() && jobs.front().seq == job.seq) {
                        jobs.front().pos += length;
                        if (jobs.front().pos >= jobs.front().end) {
                            jobs.pop_front();
                            ++jobsDone;
                        }
                    }
                }
            } else {
                try {
                    channel->send(compact({{QStringLiteral("r"), qint64(job.requestId)}, {QStringLiteral("err"), QStringLiteral("io")}}));
                } catch (std::exception const&) {
                }
                std::lock_guard lock(mutex);
                if (!jobs.empty() && jobs.front().seq == job.seq)
                    jobs.pop_front();
            }
        } catch (std::exception const&) {
            channelFailed = true;
        }
        if (channelFailed) {
            // A channel that closed is the close callback's to report; one
            // that failed while open would leave the session without a
            // reader, so the session is ended.
            bool stillOpen = false;
            {
                std::lock_guard lock(mutex);
                stillOpen = open && !quit;
            }
            if (stillOpen && readerFailed)
                readerFailed();
            return;
        }
    }
}
