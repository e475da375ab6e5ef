// A running Go Live stream: its encodes and destination outputs, and the
// texts start makes for each destination.
#pragma once

#include "live/dasminlive.h"
#include "live/dasminlive_rendition.h"
#include "live/dasminlive_sink.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct DasminGoLive::Active {
    struct Dest {
        QString id;
        QString platform;
        std::shared_ptr<DasminLiveInternal::Sink> sink;
        int status = 1;  // as last copied from the sink
        QString statusText;
        bool errorToasted = false;
    };

    std::vector<std::shared_ptr<DasminLiveInternal::Rendition>> renditions;
    std::vector<Dest> dests;
    quint64 serial = 0;  // which stream of this Go Live
    bool stopping = false;
    bool liveToastShown = false;
    qint64 lastStatusLog = 0;  // ms since the epoch

    // Ends every thread without removing taps: each rendition is stopped
    // and joined in turn, then every output is told to stop, and only then
    // is each joined.
    void stopThreads();
};

namespace DasminLiveInternal {

// Runs `fn` later on the GUI thread; callable from any thread. Nothing runs
// once the application object is gone.
template <typename F>
void postToGui(F fn)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// A stream key: its UTF-8 bytes in one buffer of its own, overwritten with
// zeros when it goes or is cleared, never copied or moved (a moved short
// string leaves its bytes behind).
class StreamKey {
public:
    StreamKey() = default;
    ~StreamKey() { clear(); }
    StreamKey(StreamKey&&) = delete;
    StreamKey& operator=(StreamKey&&) = delete;
    StreamKey(const StreamKey&) = delete;
    StreamKey& operator=(const StreamKey&) = delete;

    // The buffer the credential store reads into.
    std::string* buffer() { return &bytes_; }
    // Takes the text's UTF-8 form and overwrites the text's own characters.
    void takeFrom(QString& text);
    // The key without white space at either end; empty when there is none.
    std::string_view trimmed() const;
    void clear();

private:
    std::string bytes_;
};

// The ingest address the output connects to: the server without trailing
// "/", one "/", then the key trimmed.
QByteArray sinkUrl(const QString& server, const StreamKey& key);
// What is shown and logged of a server: scheme, host and a port above 0, or
// "(invalid server)"; never its path.
QString serverDisplayText(const QString& server);
// Whether the server's scheme is rtmp or rtmps, in any case.
bool rtmpScheme(const QString& server);
// The platform's shown name, or its id when it is not in the table.
QString platformLabel(const QString& platform);

} // namespace DasminLiveInternal
