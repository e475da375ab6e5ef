// The Deck file share: a paired phone fetches a gallery file over a WebRTC
// data channel "file", in byte ranges it asks for.
//
// Every phone has at most one session (`Peer`): its own peer connection with
// one reliable, ordered channel, the served file open read-only, a queue of
// at most four accepted range requests and a reader thread (`Peer::run`)
// that sends the data in chunks of a 16-byte header and up to 60 KiB. The
// PC offers, the phone answers, candidates are trickled both ways over the
// Deck connection. The file share and the Deck preview together serve at
// most two sessions.
//
// The channel protocol: the PC's first text is {"mime":…,"size":…}; the
// phone asks {"r":id,"o":offset,"n":length} (at most 1 MiB, cut at the end
// of the file); a refused request gets {"err":"range"|"too_many"|"io","r":id};
// a chunk is the request id (32 bits), the chunk's file offset (64 bits),
// two zero bytes and the data length (16 bits), all big-endian, then the
// data.
//
// Threads: every operation runs on the GUI thread, which alone touches the
// session map and the negotiation fields. The library's callbacks change
// only the queue, the flags and the atomics, send the opening text and the
// refusals on the channel themselves, and post the rest to the GUI thread
// with the client id and the session's generation; a post whose session has
// ended or been replaced is dropped.
#pragma once

#include "deck/deckrtc.h"

#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rtc {
class DataChannel;
class PeerConnection;
}

class DeckFileShareInspector;

class DeckFileShare : public QObject, public DeckFileRtc {
    Q_OBJECT
public:
    // Chunks carry at most this many data bytes.
    static constexpr std::int64_t kChunkBytes = 61440;
    // A request names at most this many bytes.
    static constexpr std::int64_t kRequestBytes = 1048576;
    // Requests queued per session, the one being sent included.
    static constexpr std::size_t kMaxJobs = 4;
    // The reader waits while more than this is buffered on the channel.
    static constexpr std::size_t kHighWater = 1048575;
    // The channel reports a low buffer at this amount.
    static constexpr std::size_t kLowWater = 262144;
    // Request texts above this are ignored.
    static constexpr std::size_t kMaxRequestText = 256;

    // One phone's file-share session.
    struct Peer {
        // One accepted range request.
        struct Job {
            std::uint32_t requestId = 0;
            // One past the last byte to send.
            std::int64_t end = 0;
            // The next byte to send.
            std::int64_t pos = 0;
            std::uint64_t seq = 0;
        };

        quint64 clientId = 0;
        // Only for log lines.
        QString name;
        QString fileName;
        QString path;
        QString mime;
        std::uint64_t gen = 0;
        std::shared_ptr<rtc::PeerConnection> pc;
        std::shared_ptr<rtc::DataChannel> dc;
        // Read by the reader thread only, once the session is set up.
        QFile file;
        std::int64_t size = 0;
        bool offerSent = false;
        bool answered = false;
        bool connected = false;
        // Milliseconds since the epoch by which the session must connect.
        qint64 deadline = 0;
        // Remote candidates that came before the answer (at most 32).
        std::vector<std::pair<std::string, std::string>> pendingCandidates;

        // Guards jobs, jobSeq, quit, open and drained.
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        std::uint64_t jobSeq = 0;
        bool quit = false;
        bool open = false;
        bool drained = false;
        std::thread reader;

        std::atomic<std::size_t> maxMessage {0};
        std::atomic<qint64> lastActivity {0};
        std::atomic<std::uint64_t> bytesSent {0};
        std::atomic<std::uint64_t> requests {0};
        std::atomic<std::uint64_t> refused {0};
        std::atomic<std::uint64_t> jobsDone {0};

        // The wall clock in ms since the epoch, as the file share reads it.
        std::function<qint64()> clock;
        // Called on the reader thread when the channel failed under it and
        // the thread ends.
        std::function<void()> readerFailed;

        // The reader thread's body: serves the front job while the channel
        // is open, waits while the channel holds more than the high water,
        // ends on `quit` or on a channel error.
        void run();
        // One text from the phone (the library's thread): a range request,
        // checked, queued or refused on the channel.
        void request(std::string const& text);
        // The channel opened: the size and type go to the phone, the reader
        // may serve.
        void channelOpen();
        // The channel's buffered amount fell to the low water.
        void bufferLow();

        // The 16-byte header of a chunk.
        static void chunkHeader(unsigned char* out, std::uint32_t requestId, std::uint64_t offset,
                                std::uint16_t length);

    private:
        qint64 now() const;
        void refuse(std::uint32_t requestId, char const* code);
    };

    explicit DeckFileShare(QObject* parent = nullptr);
    ~DeckFileShare() override;

    QString start(quint64 clientId, QString const& deviceName, QString const& path,
                  QJsonObject const& turn) override;
    void answer(quint64 clientId, QString const& sdp) override;
    void candidate(quint64 clientId, QString const& candidate, QString const& mid) override;
    void stop(quint64 clientId, char const* reason) override;
    // Ends every session that serves exactly this path and tells its phone;
    // returns once their readers have ended and their files are closed.
    void release(QString const& path);
    int sessionCount() const { return int(sessions_.size()); }

    // Sends one message to one Deck client.
    std::function<void(quint64 clientId, QJsonObject const& message)> sendToClient;
    // The other Deck media sessions counted against the limit of two.
    std::function<int()> otherSessions;

private:
    friend class ::DeckFileShareInspector;
    using Work = std::function<void(DeckFileShare*, std::shared_ptr<Peer> const&)>;

    void tick();
    void fail(quint64 clientId, char const* code, char const* reason);
    void setupPeer(std::shared_ptr<Peer> const& peer, QJsonObject const& turn);
    void post(quint64 clientId, std::uint64_t gen, Work work);
    void send(quint64 clientId, QJsonObject const& message);
    qint64 nowMs() const;

    std::map<quint64, std::shared_ptr<Peer>> sessions_;
    QTimer timer_;
    int idleMs_ = 60000;
    // Test seam: the wall clock (called on every thread).
    std::function<qint64()> clockMs_;
};
