// Real ingests on 127.0.0.1 for the Go Live tests, started and stopped by
// the tests themselves: nginx with its RTMP module, stunnel as an RTMPS
// front with certificates from CAs the test makes, servers that misbehave
// on purpose, and a packet source made with the ffmpeg program.
#pragma once

#include "capture/dasminrecorder.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVPacket;
class DasminPacketSink;

namespace korvel::test {

// A port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();
// Whether something accepts connections on 127.0.0.1:port now.
bool portAccepts(int port);

// How much stream FLV recordings hold while nginx writes them: from a
// file's first video picture to its last whole video tag, in seconds (0
// before the first picture). A file that a first connection made starts at
// 0, and this is what ffprobe gives as its duration once the stream ends (the
// muxer's closing tag carries the last video time stamp; the sound may run a
// little ahead). A file of a later connection carries on with the stream's
// time stamps, and only what it holds is counted. Each file is read on from
// the tag where the last call for it stopped, so a wait may ask at every turn
// of its loop without reading the file again or starting a program.
class FlvProgress {
public:
    double seconds(QString const& path);

private:
    struct File {
        qint64 offset = 0;  // the next tag's header; 0 before the file header is read
        qint64 firstMs = -1;
        qint64 lastMs = 0;
        double seconds() const { return firstMs < 0 ? 0 : (lastMs - firstMs) / 1000.0; }
    };
    std::map<QString, File> files_;
};

// nginx in the foreground with a prefix of its own. Application "live"
// records each publish to "<stream name>-<time>.flv" in recordDir();
// application "closed" refuses every publish.
class NginxIngest {
public:
    NginxIngest();
    ~NginxIngest();
    bool start(int port = 0);  // 0: a free port
    void stop();
    void suspend();  // SIGSTOP
    void resume();   // SIGCONT
    void kill();     // SIGKILL, the port is kept for start(port())
    int port() const { return port_; }
    QString url(const char* application = "live") const;
    QString recordDir() const;
    // Recordings whose name begins with the stream name, oldest first.
    QStringList recordings(const QString& streamName) const;
    // How far one of those recordings has got (FlvProgress), e.g. to wait
    // for a stream to have run a while: recordedSeconds(recordings(n).value(0)).
    double recordedSeconds(const QString& path) const { return progress_.seconds(path); }
    QByteArray errorLog() const;

private:
    mutable FlvProgress progress_;
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

// Certificates made with openssl: a CA and a server certificate it signs.
class TestCertificates {
public:
    // `hosts`: the names in the server certificate (SAN), e.g.
    // {"IP:127.0.0.1", "DNS:localhost"}.
    explicit TestCertificates(QStringList const& hosts);
    bool ok() const { return ok_; }
    QString caFile() const;
    QString certFile() const;
    QString keyFile() const;

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

// stunnel in the foreground: TLS on its own port, plain TCP to `target`.
class StunnelFront {
public:
    StunnelFront();
    ~StunnelFront();
    bool start(TestCertificates const& certificates, int targetPort);
    void stop();
    int port() const { return port_; }
    QByteArray log() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

// A listening socket with a behaviour of the test's choosing.
class FaultServer {
public:
    enum Kind {
        Refuse,          // the port is bound, nobody listens
        CloseAtOnce,     // accept, then close without reading
        NeverAnswer,     // accept and keep the connection silent
        SlowHandshake,   // accept, then one byte every `pace` (5 s unless told)
    };
    explicit FaultServer(Kind kind, std::chrono::milliseconds pace = std::chrono::seconds(5));
    ~FaultServer();
    int port() const { return port_; }
    int accepted() const { return accepted_; }
    QString url() const;

private:
    void serve();
    Kind kind_;
    std::chrono::milliseconds pace_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ {false};
    std::atomic<int> accepted_ {0};
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
};

// A rendition's packets: H.264 High 60 fps at a constant 16 Mbit/s with 2 s
// key frames and AAC
// 48 kHz stereo with a 440 Hz tone, made once per test program with the
// ffmpeg program, demuxed and rescaled to 1/1000 and 1/48000.
class LivePackets {
public:
    static LivePackets& instance();
    bool ok() const { return !packets_.empty(); }
    const DasminEncodedLayout& layout() const { return layout_; }
    const std::vector<AVPacket*>& packets() const { return packets_; }
    int width() const { return 320; }
    int height() const { return 180; }
    qint64 durationUs() const { return durationUs_; }

private:
    LivePackets();
    QTemporaryDir dir_;
    DasminEncodedLayout layout_;
    std::vector<AVPacket*> packets_;
    qint64 durationUs_ = 0;
};

// Feeds the packets to sinks in real time on a thread of its own, looping
// the source with rising times, until stopped.
class PacketFeeder {
public:
    explicit PacketFeeder(std::vector<DasminPacketSink*> sinks);
    ~PacketFeeder();
    void stop();
    // The longest write() call so far, in microseconds.
    qint64 longestWriteUs() const { return longest_; }

private:
    std::vector<DasminPacketSink*> sinks_;
    std::atomic<bool> stop_ {false};
    std::atomic<qint64> longest_ {0};
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
};

// What ffprobe reads of a recording.
struct ProbedRecording {
    bool ok = false;
    QString videoCodec, videoProfile, audioCodec;
    int width = 0, height = 0, sampleRate = 0, channels = 0;
    QString frameRate;    // as the stream gives it
    double measuredFps = 0;  // video packets over their time span
    bool firstVideoKey = false;
    double firstVideoTime = -1, firstAudioTime = -1;
    double largestVideoGap = 0;  // seconds between neighbouring video packets
    int videoPackets = 0;
    double duration = 0;
    // Share of the decoded sound's energy near 440 Hz.
    double toneShare = 0;
};
ProbedRecording probeRecording(QString const& path);

// A recording's video packets as ffprobe lists them.
struct VideoPacket {
    qint64 size;
    bool key;
    double time;
};
std::vector<VideoPacket> videoPackets(QString const& path);
// The longest run of equal packet sizes of `b` found in `a`, starting at key
// frames of both: the packets that one encode made for both.
size_t commonRun(std::vector<VideoPacket> const& a, std::vector<VideoPacket> const& b);

// Whether the FLV file's last tag is the H.264 end-of-sequence tag that the
// muxer's trailer writes.
bool flvEndsWithSequenceEnd(QString const& path);

} // namespace korvel::test
