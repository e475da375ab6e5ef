#include "live_ingest.h"

#include "wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace korvel::test {

namespace {

bool runTool(QString const& program, QStringList const& arguments, QByteArray* output = nullptr, int ms = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void writeText(QString const& path, QByteArray const& text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
}

} // namespace

int freeLoopbackPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool portAccepts(int port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    bool const ok = s.waitForConnected(500);
    s.abort();
    return ok;
}

// ---------------------------------------------------------------------------
// FLV recordings in progress

namespace {

// `n` bytes from `at` as a big-endian number.
quint32 bigEndian(QByteArray const& bytes, int at, int n)
{
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | quint8(bytes[at + i]);
    return v;
}

} // namespace

double FlvProgress::seconds(QString const& path)
{
    if (path.isEmpty())
        return 0;
    File& f = files_[path];
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return f.seconds();
    qint64 const size = file.size();
    if (f.offset == 0) {
        // "FLV", version, flags, the header's size; then the first
        // previous-tag size.
        QByteArray const header = file.read(9);
        if (header.size() < 9 || !header.startsWith("FLV"))
            return 0;
        f.offset = qint64(bigEndian(header, 5, 4)) + 4;
    }
    // A tag: type, data size (24 bits), time stamp (24 bits, then 8 more
    // above them), stream id (24 bits), the data, then the tag's size (32
    // bits). A tag is whole once its closing size is in the file. Video data
    // begins with the frame type and codec, then (H.264) the packet type:
    // 0 for the decoder configuration, which carries no picture.
    while (f.offset + 11 <= size && file.seek(f.offset)) {
        QByteArray const header = file.read(13);
        if (header.size() < 11)
            break;
        qint64 const dataSize = bigEndian(header, 1, 3);
        qint64 const end = f.offset + 11 + dataSize + 4;
        if (end > size || !file.seek(end - 4))
            break;
        QByteArray const closing = file.read(4);
        if (closing.size() < 4 || bigEndian(closing, 0, 4) != quint32(11 + dataSize))
            break;  // not where a tag ends: read no further
        if ((quint8(header[0]) & 0x1f) == 9) {
            qint64 const ms = qint64(bigEndian(header, 7, 1) << 24 | bigEndian(header, 4, 3));
            bool const configuration = dataSize >= 2 && (quint8(header[11]) & 0x0f) == 7 && header[12] == 0;
            if (f.firstMs < 0 && !configuration)
                f.firstMs = ms;
            f.lastMs = std::max(f.lastMs, ms);
        }
        f.offset = end;
    }
    return f.seconds();
}

// ---------------------------------------------------------------------------
// nginx

NginxIngest::NginxIngest() { QDir(dir_.path()).mkpath(QStringLiteral("rec")); }

NginxIngest::~NginxIngest() { stop(); }

bool NginxIngest::start(int port)
{
    stop();
    port_ = port > 0 ? port : freeLoopbackPort();
    QString const d = dir_.path();
    QByteArray conf;
    conf += "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n";
    conf += "daemon off;\nmaster_process off;\n";
    conf += "error_log " + (d + "/error.log").toUtf8() + " info;\n";
    conf += "pid " + (d + "/nginx.pid").toUtf8() + ";\n";
    conf += "events { worker_connections 64; }\n";
    conf += "rtmp {\n  server {\n    listen 127.0.0.1:" + QByteArray::number(port_) + ";\n    chunk_size 4096;\n";
    conf += "    application live {\n      live on;\n      record all;\n      record_path " + (d + "/rec").toUtf8()
            + ";\n      record_unique on;\n      record_suffix .flv;\n    }\n";
    conf += "    application closed {\n      live on;\n      deny publish all;\n    }\n  }\n}\n";
    writeText(d + "/nginx.conf", conf);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/sbin/nginx"),
                   {QStringLiteral("-p"), d, QStringLiteral("-c"), d + "/nginx.conf", QStringLiteral("-e"),
                    d + "/error.log"});
    if (!process_.waitForStarted(10000))
        return false;
    return korvel::test::pollUntil([&] { return process_.state() == QProcess::Running && portAccepts(port_); }, 10000);
}

void NginxIngest::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process_.processId()), SIGCONT);
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

void NginxIngest::suspend() { ::kill(pid_t(process_.processId()), SIGSTOP); }
void NginxIngest::resume() { ::kill(pid_t(process_.processId()), SIGCONT); }

void NginxIngest::kill()
{
    process_.kill();
    process_.waitForFinished();
}

QString NginxIngest::url(const char* application) const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(port_).arg(QLatin1String(application));
}

QString NginxIngest::recordDir() const { return dir_.path() + QStringLiteral("/rec"); }

QStringList NginxIngest::recordings(QString const& streamName) const
{
    QStringList out;
    QFileInfoList const files =
        QDir(recordDir()).entryInfoList({streamName + QStringLiteral("*.flv")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (QFileInfo const& f : files)
        out << f.absoluteFilePath();
    return out;
}

QByteArray NginxIngest::errorLog() const
{
    QFile f(dir_.path() + QStringLiteral("/error.log"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// ---------------------------------------------------------------------------
// Certificates and stunnel

TestCertificates::TestCertificates(QStringList const& hosts)
{
    QString const d = dir_.path();
    QString const openssl = QStringLiteral("openssl");
    QByteArray out;
    ok_ = runTool(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                            "/CN=KORVEL test CA", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-addext",
                            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                  &out)
          && runTool(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + hosts.value(0).section(':', 1),
                               "-keyout", d + "/server.key", "-out", d + "/server.csr"},
                     &out);
    writeText(d + "/ext.cnf", ("subjectAltName=" + hosts.join(',') + "\nbasicConstraints=CA:FALSE\n"
                               "extendedKeyUsage=serverAuth\n")
                                  .toUtf8());
    ok_ = ok_
          && runTool(openssl, {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
                               "-CAcreateserial", "-days", "2", "-extfile", d + "/ext.cnf", "-out", d + "/server.pem"},
                     &out);
}

QString TestCertificates::caFile() const { return dir_.path() + QStringLiteral("/ca.pem"); }
QString TestCertificates::certFile() const { return dir_.path() + QStringLiteral("/server.pem"); }
QString TestCertificates::keyFile() const { return dir_.path() + QStringLiteral("/server.key"); }

StunnelFront::StunnelFront() = default;
StunnelFront::~StunnelFront() { stop(); }

bool StunnelFront::start(TestCertificates const& certificates, int targetPort)
{
    stop();
    port_ = freeLoopbackPort();
    QString const d = dir_.path();
    QByteArray conf;
    conf += "foreground = yes\npid =\ndebug = info\noutput = " + (d + "/stunnel.log").toUtf8() + "\n";
    conf += "[rtmps]\naccept = 127.0.0.1:" + QByteArray::number(port_) + "\n";
    conf += "connect = 127.0.0.1:" + QByteArray::number(targetPort) + "\n";
    conf += "cert = " + certificates.certFile().toUtf8() + "\nkey = " + certificates.keyFile().toUtf8() + "\n";
    writeText(d + "/stunnel.conf", conf);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("stunnel4"), {d + "/stunnel.conf"});
    if (!process_.waitForStarted(10000))
        return false;
    return korvel::test::pollUntil([&] { return process_.state() == QProcess::Running && portAccepts(port_); }, 10000);
}

void StunnelFront::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

QByteArray StunnelFront::log() const
{
    QFile f(dir_.path() + QStringLiteral("/stunnel.log"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// ---------------------------------------------------------------------------
// Fault servers

FaultServer::FaultServer(Kind kind, std::chrono::milliseconds pace)
    : kind_(kind)
    , pace_(pace)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (kind_ == Refuse)
        return;
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
}

FaultServer::~FaultServer()
{
    stop_ = true;
    wake_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    ::close(fd_);
}

QString FaultServer::url() const { return QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port_); }

void FaultServer::serve()
{
    std::vector<int> open;
    std::vector<std::thread> slow;
    while (!stop_) {
        int const c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            break;
        ++accepted_;
        if (kind_ == CloseAtOnce) {
            ::close(c);
        } else if (kind_ == NeverAnswer) {
            open.push_back(c);
        } else {
            open.push_back(c);
            slow.emplace_back([this, c] {
                std::unique_lock<std::mutex> lock(lock_);
                while (!stop_) {
                    char const byte = 3;
                    if (::send(c, &byte, 1, MSG_NOSIGNAL) != 1)
                        break;
                    wake_.wait_for(lock, pace_);
                }
            });
        }
    }
    for (std::thread& t : slow)
        t.join();
    for (int c : open)
        ::close(c);
}

// ---------------------------------------------------------------------------
// Packets

LivePackets& LivePackets::instance()
{
    static LivePackets packets;
    return packets;
}

LivePackets::LivePackets()
{
    QString const file = dir_.path() + QStringLiteral("/source.mp4");
    QByteArray out;
    if (!runTool(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=60", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=48000", "-t", "4", "-c:v", "libx264", "-profile:v", "high",
                  "-pix_fmt", "yuv420p", "-g", "120", "-keyint_min", "120", "-sc_threshold", "0", "-bf", "2",
                  // A constant 16 Mbit/s (with filler): a stopped ingest fills the
                  // socket buffers within seconds, as a real upload would.
                  "-b:v", "16M", "-minrate", "16M", "-maxrate", "16M", "-bufsize", "4M", "-x264-params", "nal-hrd=cbr",
                  "-c:a", "aac", "-ac", "2", "-ar", "48000", "-b:a", "128k", file},
                 &out)) {
        qWarning("ffmpeg: %s", out.constData());
        return;
    }
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, file.toUtf8().constData(), nullptr, nullptr) < 0)
        return;
    avformat_find_stream_info(in, nullptr);
    int map[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    AVRational inTb[8];
    for (unsigned i = 0; i < in->nb_streams && i < 8; ++i) {
        AVStream* st = in->streams[i];
        bool const video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (!video && st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        int const at = layout_.count++;
        map[i] = at;
        inTb[i] = st->time_base;
        layout_.streams[at].codecpar = avcodec_parameters_alloc();
        avcodec_parameters_copy(layout_.streams[at].codecpar, st->codecpar);
        layout_.streams[at].isVideo = video;
        layout_.streams[at].timeBase = video ? AVRational {1, 1000} : AVRational {1, 48000};
    }
    layout_.fps = 60;
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(in, p) >= 0) {
        if (p->stream_index < 8 && map[p->stream_index] >= 0) {
            int const from = p->stream_index;
            p->stream_index = map[from];
            av_packet_rescale_ts(p, inTb[from], layout_.streams[p->stream_index].timeBase);
            p->pos = -1;
            // The encoder's priming packet before 0 would run back in time
            // where the source starts again.
            bool const priming = !layout_.streams[p->stream_index].isVideo && p->pts < 0;
            if (!priming)
                packets_.push_back(av_packet_clone(p));
            // The loop length: the end of the longest stream, so that every
            // stream's times keep rising when the source starts again.
            AVRational const tb = layout_.streams[p->stream_index].timeBase;
            durationUs_ = std::max<qint64>(
                durationUs_, av_rescale_q(std::max(p->pts, p->dts) + p->duration, tb, AVRational {1, 1000000}));
        }
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&in);
}

PacketFeeder::PacketFeeder(std::vector<DasminPacketSink*> sinks) : sinks_(std::move(sinks))
{
    thread_ = std::thread([this] {
        LivePackets const& src = LivePackets::instance();
        qint64 const started = av_gettime_relative();
        AVPacket* p = av_packet_alloc();
        for (qint64 loop = 0; !stop_; ++loop) {
            qint64 const offsetUs = loop * src.durationUs();
            for (AVPacket const* original : src.packets()) {
                if (stop_)
                    break;
                AVRational const tb = src.layout().streams[original->stream_index].timeBase;
                qint64 const offset = av_rescale_q(offsetUs, AVRational {1, 1000000}, tb);
                qint64 const dueUs =
                    started + offsetUs + av_rescale_q(original->dts, tb, AVRational {1, 1000000});
                {
                    std::unique_lock<std::mutex> lock(lock_);
                    while (!stop_ && av_gettime_relative() < dueUs)
                        wake_.wait_for(lock, std::chrono::microseconds(dueUs - av_gettime_relative()));
                }
                if (stop_)
                    break;
                av_packet_ref(p, original);
                p->pts += offset;
                p->dts += offset;
                for (DasminPacketSink* sink : sinks_) {
                    qint64 const before = av_gettime_relative();
                    sink->write(p);
                    qint64 const took = av_gettime_relative() - before;
                    if (took > longest_)
                        longest_ = took;
                }
                av_packet_unref(p);
            }
        }
        av_packet_free(&p);
    });
}

PacketFeeder::~PacketFeeder() { stop(); }

void PacketFeeder::stop()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// ---------------------------------------------------------------------------
// ffprobe

ProbedRecording probeRecording(QString const& path)
{
    ProbedRecording r;
    QByteArray json;
    if (!runTool(QStringLiteral("ffprobe"),
                 {"-v", "error", "-show_streams", "-show_packets", "-show_format", "-of", "json", path}, &json))
        return r;
    QJsonObject const doc = QJsonDocument::fromJson(json).object();
    int videoIndex = -1;
    for (QJsonValue const& v : doc.value("streams").toArray()) {
        QJsonObject const s = v.toObject();
        if (s.value("codec_type").toString() == "video") {
            videoIndex = s.value("index").toInt();
            r.videoCodec = s.value("codec_name").toString();
            r.videoProfile = s.value("profile").toString();
            r.width = s.value("width").toInt();
            r.height = s.value("height").toInt();
            r.frameRate = s.value("r_frame_rate").toString();
        } else if (s.value("codec_type").toString() == "audio") {
            r.audioCodec = s.value("codec_name").toString();
            r.sampleRate = s.value("sample_rate").toString().toInt();
            r.channels = s.value("channels").toInt();
        }
    }
    double previous = -1, firstDts = -1;
    for (QJsonValue const& v : doc.value("packets").toArray()) {
        QJsonObject const p = v.toObject();
        double const t = p.value("dts_time").toString().toDouble();
        if (p.value("stream_index").toInt() == videoIndex) {
            if (r.videoPackets++ == 0) {
                r.firstVideoKey = p.value("flags").toString().startsWith('K');
                r.firstVideoTime = p.value("pts_time").toString().toDouble();
            }
            if (firstDts < 0)
                firstDts = t;
            if (previous >= 0)
                r.largestVideoGap = std::max(r.largestVideoGap, t - previous);
            previous = t;
        } else if (r.firstAudioTime < 0) {
            r.firstAudioTime = p.value("pts_time").toString().toDouble();
        }
    }
    if (r.videoPackets > 1 && previous > firstDts)
        r.measuredFps = (r.videoPackets - 1) / (previous - firstDts);
    r.duration = doc.value("format").toObject().value("duration").toString().toDouble();

    // The sound as 48 kHz mono samples: the energy at 440 Hz against all of it.
    QByteArray pcm;
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:a", "-ac", "1", "-ar", "48000", "-f",
                                        "s16le", "-"});
    ff.waitForFinished(60000);
    pcm = ff.readAllStandardOutput();
    auto const* s = reinterpret_cast<qint16 const*>(pcm.constData());
    qsizetype const n = pcm.size() / 2;
    if (n > 4800) {
        // Goertzel at 440 Hz over whole 100 ms windows after the first.
        double tone = 0, total = 0;
        for (qsizetype start = 4800; start + 4800 <= n; start += 4800) {
            double const w = 2 * M_PI * 440.0 / 48000.0, c = 2 * std::cos(w);
            double s1 = 0, s2 = 0, energy = 0;
            for (qsizetype i = start; i < start + 4800; ++i) {
                double const x = s[i] / 32768.0;
                double const s0 = x + c * s1 - s2;
                s2 = s1;
                s1 = s0;
                energy += x * x;
            }
            double const power = s1 * s1 + s2 * s2 - c * s1 * s2;
            tone += power * 2 / 4800;
            total += energy;
        }
        r.toneShare = total > 0 ? tone / total : 0;
    }
    r.ok = r.videoPackets > 0;
    return r;
}

bool flvEndsWithSequenceEnd(QString const& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray const data = f.readAll();
    if (data.size() < 4 + 11 + 2)
        return false;
    auto const* b = reinterpret_cast<unsigned char const*>(data.constData());
    qsizetype const end = data.size();
    quint32 const previous = quint32(b[end - 4]) << 24 | quint32(b[end - 3]) << 16 | quint32(b[end - 2]) << 8 | b[end - 1];
    qsizetype const tag = end - 4 - qsizetype(previous);
    if (previous < 11 + 2 || tag < 0)
        return false;
    // Tag type 9 (video); its data: key frame + AVC (0x17), packet type 2.
    return b[tag] == 9 && b[tag + 11] == 0x17 && b[tag + 12] == 2;
}

namespace {

QByteArray ffprobeOutput(QStringList const& arguments)
{
    QByteArray out;
    runTool(QStringLiteral("ffprobe"), arguments, &out);
    return out;
}

} // namespace

std::vector<VideoPacket> videoPackets(const QString& path)
{
    const QJsonObject o = QJsonDocument::fromJson(
                              ffprobeOutput({"-v", "error", "-print_format", "json", "-select_streams", "v:0",
                                                     "-show_entries", "packet=size,flags,pts_time", path}))
                              .object();
    std::vector<VideoPacket> out;
    for (const QJsonValue& v : o["packets"].toArray()) {
        const QJsonObject p = v.toObject();
        out.push_back({p["size"].toString().toLongLong(), p["flags"].toString().startsWith('K'),
                       p["pts_time"].toString().toDouble()});
    }
    return out;
}

size_t commonRun(const std::vector<VideoPacket>& a, const std::vector<VideoPacket>& b)
{
    size_t best = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i].key)
            continue;
        for (size_t j = 0; j < b.size(); ++j) {
            if (!b[j].key || a[i].size != b[j].size)
                continue;
            size_t n = 0;
            while (i + n < a.size() && j + n < b.size() && a[i + n].size == b[j + n].size)
                ++n;
            best = std::max(best, n);
        }
        if (best > 0)
            return best;
    }
    return best;
}

} // namespace korvel::test
