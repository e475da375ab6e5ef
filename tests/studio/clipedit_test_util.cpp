#include "clipedit_test_util.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace cliptest {

Run run(QString const& program, QStringList const& args)
{
    Run r;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return r;
    p.waitForFinished(120000);
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

bool ffmpeg(QStringList const& args, QString const& output)
{
    QFile::remove(output);
    Run const r = run(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    return r.code == 0 && QFileInfo(output).size() > 0;
}

QString sharedFfmpeg(QStringList const& args, QString const& suffix, QStringList const& inputs)
{
    QCryptographicHash name(QCryptographicHash::Sha1);
    QStringList key = args;
    for (QString const& input : inputs) {
        QFile f(input);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        key.replaceInStrings(input, QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex()));
    }
    name.addData(key.join(QLatin1Char('\n')).toUtf8());
    // Beside the program; without an application, in a folder of this
    // process only.
    static QTemporaryDir own;
    QString const folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + "/test-cache" : own.path();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    QString const path = folder + "/ffmpeg-" + QString::fromLatin1(name.result().toHex().left(20)) + suffix;
    QLockFile lock(path + ".lock");
    lock.setStaleLockTime(0); // stale only once its process has ended
    if (!lock.tryLock(300000))
        return QString();
    if (QFileInfo(path).size() > 0)
        return path;
    QString const part = path.chopped(suffix.size()) + QStringLiteral(".%1").arg(QCoreApplication::applicationPid()) + suffix;
    if (!ffmpeg(args + QStringList {part}, part) || !QFile::rename(part, path)) {
        QFile::remove(part);
        return QString();
    }
    return path;
}

QJsonObject probe(QString const& path)
{
    Run const r = run(QStringLiteral("ffprobe"), {"-v", "error", "-print_format", "json", "-show_streams",
                                                  "-show_chapters", "-show_format", path});
    return QJsonDocument::fromJson(r.out).object();
}

QJsonArray packets(QString const& path, QString const& stream)
{
    Run const r = run(QStringLiteral("ffprobe"), {"-v", "error", "-print_format", "json", "-select_streams", stream,
                                                  "-show_entries", "packet=pts_time,dts_time,duration_time,flags",
                                                  "-show_packets", path});
    return QJsonDocument::fromJson(r.out).object()["packets"].toArray();
}

QByteArray decodeErrors(QString const& path)
{
    Run const r = run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
    return r.code == 0 ? r.err : QByteArray("ffmpeg failed: ") + r.err;
}

QImage ffmpegFrame(QString const& path, double seconds, QString const& scratchPng)
{
    if (!ffmpeg({"-i", path, "-ss", QString::number(seconds, 'f', 3), "-frames:v", "1", scratchPng}, scratchPng))
        return QImage();
    return QImage(scratchPng).convertToFormat(QImage::Format_RGB32);
}

QString chapterText(QList<ChapterSpec> const& chapters)
{
    QString text = QStringLiteral(";FFMETADATA1\n");
    for (ChapterSpec const& c : chapters) {
        text += QStringLiteral("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=%3\n")
                    .arg(c.start)
                    .arg(c.end)
                    .arg(c.title);
    }
    return text;
}

bool makeClip(QString const& path, int seconds, QStringList const& titles, QString const& chapters)
{
    QString const d = QString::number(seconds);
    QStringList args{"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=" + d};
    int const tones[] = {440, 660, 880};
    for (int i = 0; i < titles.size(); ++i)
        args << "-f" << "lavfi" << "-i" << QStringLiteral("sine=f=%1:r=48000:d=%2").arg(tones[i % 3]).arg(d);
    QString const meta = path + ".chapters.txt";
    if (!chapters.isEmpty()) {
        QFile file(meta);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(chapters.toUtf8());
        file.close();
        args << "-f" << "ffmetadata" << "-i" << meta;
    }
    args << "-map" << "0:v";
    for (int i = 0; i < titles.size(); ++i)
        args << "-map" << QStringLiteral("%1:a").arg(i + 1);
    if (!chapters.isEmpty())
        args << "-map_chapters" << QString::number(titles.size() + 1);
    args << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-g" << "60" << "-keyint_min" << "60"
         << "-sc_threshold" << "0" << "-pix_fmt" << "yuv420p" << "-c:a" << "aac" << "-b:a" << "64k";
    for (int i = 0; i < titles.size(); ++i) {
        if (titles[i].isEmpty())
            continue;
        args << QStringLiteral("-metadata:s:a:%1").arg(i) << "title=" + titles[i];
        args << QStringLiteral("-metadata:s:a:%1").arg(i) << "handler_name=" + titles[i];
    }
    args << path;
    bool const ok = ffmpeg(args, path);
    QFile::remove(meta);
    return ok;
}

bool rewrite(QString const& src, QString const& dst, int audioLeadMs, int garbleAudio, QStringList const& titles)
{
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, src.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(in, nullptr) >= 0;
    AVFormatContext* out = nullptr;
    ok = ok && avformat_alloc_output_context2(&out, nullptr, nullptr, dst.toUtf8().constData()) >= 0 && out;
    std::vector<int> audioNumber(in->nb_streams, -1);
    int audio = 0;
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        AVStream* const st = in->streams[i];
        AVStream* const os = avformat_new_stream(out, nullptr);
        ok = os && avcodec_parameters_copy(os->codecpar, st->codecpar) >= 0;
        if (!ok)
            break;
        os->codecpar->codec_tag = 0;
        os->time_base = st->time_base;
        os->disposition = st->disposition;
        av_dict_copy(&os->metadata, st->metadata, 0);
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audioNumber[i] = audio;
            if (audio < titles.size()) {
                av_dict_set(&os->metadata, "title", titles[audio].toUtf8().constData(), 0);
                av_dict_set(&os->metadata, "handler_name", titles[audio].toUtf8().constData(), 0);
            }
            ++audio;
        }
    }
    struct Placed {
        qint64 key;
        AVPacket* packet;
    };
    std::vector<Placed> all;
    AVPacket* pkt = av_packet_alloc();
    while (ok && av_read_frame(in, pkt) >= 0) {
        AVStream const* const st = in->streams[pkt->stream_index];
        int64_t const ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        qint64 key = av_rescale_q(ts, st->time_base, AVRational{1, 1000000});
        if (audioNumber[pkt->stream_index] >= 0)
            key -= qint64(audioLeadMs) * 1000;
        if (garbleAudio >= 0 && audioNumber[pkt->stream_index] == garbleAudio && av_packet_make_writable(pkt) >= 0) {
            for (int b = 0; b < pkt->size; ++b)
                pkt->data[b] = uint8_t(QRandomGenerator::global()->bounded(256));
        }
        all.push_back({key, av_packet_clone(pkt)});
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    std::stable_sort(all.begin(), all.end(), [](Placed const& a, Placed const& b) { return a.key < b.key; });
    ok = ok && avio_open(&out->pb, dst.toUtf8().constData(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(out, nullptr) >= 0;
    for (Placed& p : all) {
        if (ok) {
            AVStream const* const st = in->streams[p.packet->stream_index];
            av_packet_rescale_ts(p.packet, st->time_base, out->streams[p.packet->stream_index]->time_base);
            p.packet->pos = -1;
            ok = av_write_frame(out, p.packet) >= 0;
        }
        av_packet_free(&p.packet);
    }
    ok = ok && av_write_trailer(out) >= 0;
    if (out) {
        avio_closep(&out->pb);
        avformat_free_context(out);
    }
    avformat_close_input(&in);
    return ok;
}

} // namespace cliptest
