// The export command: one Clip Studio project turned into the argument list
// of one run of the ffmpeg program (the export's MP4, or the mix preview's
// WAV). Nothing is started here; the caption pictures and the chapter file
// are written into the engine's work folder.
#include "studio/zuzudavazu.h"

#include "studio/clipedit.h"
#include "studio/inputpolicy.h"
#include "studio/zuzudavazu_detail.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace zuzu::detail {

bool geometry(Probe const& source, qint64 inMs, qint64 outMs, QVariantMap const& opts, Geometry* g, QString* error)
{
    auto fail = [error](char const* text) {
        if (error)
            *error = QCoreApplication::translate("ZuzuDavazu", text);
        return false;
    };
    if (!source.ok || !source.hasVideo)
        return fail("Couldn't read the clip.");
    qint64 const in = std::max<qint64>(0, inMs);
    if (in >= outMs)
        return fail("The selection is empty.");
    qint64 out = outMs;
    if (source.ms > 0) {
        out = std::min(outMs, source.ms);
        if (source.ms <= in)
            return fail("The selection is empty.");
    }
    Geometry r;
    r.in = in;
    r.out = out;
    r.D = (out - in) / 1000.0;

    QVariantMap const crop = opts.value(QStringLiteral("crop")).toMap();
    if (!crop.isEmpty()) {
        auto frac = [&](char const* key) { return std::clamp(crop.value(QLatin1String(key)).toDouble(), 0.0, 1.0); };
        double const w = frac("w");
        double const h = frac("h");
        if (w > 0.05 && h > 0.05 && !(w >= 0.999 && h >= 0.999)) {
            r.cropActive = true;
            r.cx = frac("x");
            r.cy = frac("y");
            r.cw = w;
            r.ch = h;
        }
    }
    int const height = opts.value(QStringLiteral("height")).toInt();
    r.H = even(height > 0 ? std::lround(height / r.ch) : long(source.h));
    r.W = std::max(2, even(std::lround(double(source.w) * r.H / std::max(1, source.h))));
    r.H = std::max(2, r.H);

    double fps = opts.value(QStringLiteral("fps")).toDouble();
    if (!std::isfinite(fps) || fps < 1 || fps > 240)
        fps = 0; // a hand-edited draft
    r.rateChosen = fps > 0;
    r.F = fps > 0 ? fps : source.fps > 0 ? source.fps : 60;

    // A tall cut of a large frame would compose gigapixel pictures: the
    // frame is composed at the largest size of its shape within the limit
    // and the cut scaled to the asked size at the end.
    r.composeW = r.W;
    r.composeH = r.H;
    if (r.W > kMaxComposeSide || r.H > kMaxComposeSide || qint64(r.W) * r.H > kMaxComposePixels) {
        double const s = std::min({double(kMaxComposeSide) / r.W, double(kMaxComposeSide) / r.H,
                                   std::sqrt(double(kMaxComposePixels) / (double(r.W) * r.H))});
        r.composeW = std::max(2, even(long(std::floor(r.W * s))));
        r.composeH = std::max(2, even(long(std::floor(r.H * s))));
    }
    *g = r;
    return true;
}

QString chanFilter(bool left, bool right, double balance, QString const& mode)
{
    double gl = left ? 1 : 0;
    double gr = right ? 1 : 0;
    double const b = std::clamp(balance, -100.0, 100.0);
    if (b > 0.5)
        gl *= 1 - b / 100;
    if (b < -0.5)
        gr *= 1 + b / 100;
    QString l;
    QString r;
    if (mode == QLatin1String("mono")) {
        l = QStringLiteral("%1*c0+%1*c1").arg(num3(gl * 0.5));
        r = QStringLiteral("%1*c0+%1*c1").arg(num3(gr * 0.5));
    } else if (mode == QLatin1String("swap")) {
        l = num3(gl) + QStringLiteral("*c1");
        r = num3(gr) + QStringLiteral("*c0");
    } else {
        if (std::abs(b) <= 0.5 && gl > 0.999 && gr > 0.999)
            return QString();
        l = num3(gl) + QStringLiteral("*c0");
        r = num3(gr) + QStringLiteral("*c1");
    }
    return QStringLiteral(",aformat=channel_layouts=stereo,pan=stereo|c0=%1|c1=%2").arg(l, r);
}

} // namespace zuzu::detail

namespace {

using namespace zuzu::detail;

// A gain field in dB: used when it is a number, held to -60 .. 24.
double gainOf(QVariantMap const& map, QString const& key)
{
    bool ok = false;
    double const v = map.value(key).toDouble(&ok);
    return ok && std::isfinite(v) ? std::clamp(v, -60.0, 24.0) : 0.0;
}

QString localPath(QString const& text)
{
    return text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? QUrl(text).toLocalFile() : text;
}

// A file as the program is to take it: local, by its absolute path.
QString fileArg(QString const& path)
{
    return QStringLiteral("file:") + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The next input, read under the same policy as the engine's own probes.
void addInput(QStringList& args, QStringList const& before, QString const& path)
{
    args << before << QStringLiteral("-protocol_whitelist") << QLatin1String(inputpolicy::kProtocols)
         << QStringLiteral("-format_whitelist") << QLatin1String(inputpolicy::kFormats) << QStringLiteral("-i")
         << fileArg(path);
}

QString chapterTitle(QString title)
{
    if (title.isEmpty())
        return QStringLiteral("Marker");
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString out;
    for (QChar const c : title) {
        if (c == u'#' || c == u';' || c == u'=' || c == u'\\')
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace

bool ZuzuDavazu::buildArgs(QString const& source, qint64 inMs, qint64 outMs, QVariantMap const& project,
                           QVariantMap const& opts, bool preview, QString const& outputPath, QString const& encoder,
                           QStringList* argsOut, double* durationOut, QString* error, int* layerCount) const
{
    Probe const src = probe(source);
    Geometry g;
    if (!geometry(src, inMs, outMs, preview ? QVariantMap() : opts, &g, error))
        return false;
    double const D = g.D;
    bool const separate = !preview && opts.value(QStringLiteral("separate")).toBool();

    QStringList args {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
                      QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-progress"),
                      QStringLiteral("pipe:1"), QStringLiteral("-nostats")};
    addInput(args, {QStringLiteral("-ss"), num3(g.in / 1000.0), QStringLiteral("-to"), num3(g.out / 1000.0)}, source);
    int nextInput = 1;
    QStringList chains;
    QStringList maps;

    if (!preview) {
        QString main = QStringLiteral("[0:v]setpts=PTS-STARTPTS");
        if (g.composeH != src.h || g.composeW != src.w)
            main += QStringLiteral(",scale=%1:%2:flags=bicubic").arg(g.composeW).arg(g.composeH);
        if (g.rateChosen)
            main += QStringLiteral(",fps=%1").arg(num3(g.F));
        chains << main + QStringLiteral("[v0]");
    }

    // Every sound input: its chain, its label in the mix and, with
    // "separate", a track of its own.
    int audioCounter = 0;
    QStringList mixLabels;
    QList<std::pair<QString, QString>> splits;
    auto addAudio = [&](QString const& head, double gainDb, QString const& title, QString const& channelFilter) {
        QString const label = QStringLiteral("a%1").arg(audioCounter++);
        QString chain = head + QStringLiteral(",aresample=48000") + channelFilter;
        if (std::abs(gainDb) > 0.01)
            chain += QStringLiteral(",volume=%1dB").arg(num3(gainDb));
        if (separate) {
            chain += QStringLiteral(",asplit=2[%1][%1s]").arg(label);
            splits << std::pair(label + QLatin1Char('s'), title);
        } else {
            chain += QStringLiteral("[%1]").arg(label);
        }
        chains << chain;
        mixLabels << label;
    };

    QVariantMap const mix = project.value(QStringLiteral("mix")).toMap();
    bool mixTrack = false;
    QList<clipedit::Lane> const lanes = clipedit::audioLanes(source, &mixTrack);
    for (int p = 0; p < lanes.size(); ++p) {
        QString const key = mixTrack ? (p == 0 ? QStringLiteral("game") : QStringLiteral("mic"))
                                     : (p == 0 ? QStringLiteral("audio") : QStringLiteral("audio2"));
        if (mix.value(key + QStringLiteral("Mute")).toBool())
            continue;
        bool const left = mix.value(key + QStringLiteral("L"), true).toBool();
        bool const right = mix.value(key + QStringLiteral("R"), true).toBool();
        if (!left && !right)
            continue;
        QString const filter = chanFilter(left, right, mix.value(key + QStringLiteral("Bal")).toDouble(),
                                          mix.value(key + QStringLiteral("Mode")).toString());
        QString const title = mixTrack ? (p == 0 ? QStringLiteral("Game") : QStringLiteral("Mic")) : lanes.at(p).name;
        addAudio(QStringLiteral("[0:a:%1]asetpts=PTS-STARTPTS").arg(lanes.at(p).audioIndex), gainOf(mix, key), title,
                 filter);
    }

    QString const work = workDir();
    if (!work.isEmpty())
        QDir().mkpath(work);

    QString stage = QStringLiteral("v0");
    int overlays = 0;
    int used = 0;
    QVariantList const layers = project.value(QStringLiteral("layers")).toList();
    for (int i = 0; i < layers.size(); ++i) {
        QVariantMap const layer = layers.at(i).toMap();
        QString const type = layer.value(QStringLiteral("type")).toString();
        double const startMs = layer.value(QStringLiteral("start")).toDouble();
        double const start = std::clamp((startMs - g.in) / 1000.0, 0.0, D);
        double const end = std::clamp((layer.value(QStringLiteral("end")).toDouble() - g.in) / 1000.0, 0.0, D);
        double const len = end - start;
        if (len < 0.04)
            continue;
        bool const visual = type == QLatin1String("caption") || type == QLatin1String("image")
            || type == QLatin1String("video") || type == QLatin1String("camera");
        bool const sounding = type == QLatin1String("music") || type == QLatin1String("voice")
            || ((type == QLatin1String("video") || type == QLatin1String("camera"))
                && layer.value(QStringLiteral("keepAudio")).toBool());
        if (!visual && !sounding)
            continue;
        if (preview && !sounding)
            continue;
        QString const file = localPath(layer.value(QStringLiteral("path")).toString());
        if (type != QLatin1String("caption") && !QFileInfo(file).isFile())
            continue;
        bool const still = type != QLatin1String("caption") && isImageFile(file);
        // A layer that began before the selection plays on from where the
        // selection meets it, and fades in only when it begins inside.
        double const skip = still || type == QLatin1String("caption") ? 0.0 : std::max(0.0, (g.in - startMs) / 1000.0);
        bool const beginsInside = startMs >= double(g.in);
        QString const trimStart = skip > 0.0005 ? QStringLiteral("start=%1:").arg(num3(skip)) : QString();

        int layerInput = -1;
        if (!preview && visual) {
            int const N = nextInput;
            QString chain;
            if (type == QLatin1String("caption")) {
                QImage const picture = renderCaption(layer, g.composeH / 1080.0);
                QString const png = QDir(work).filePath(
                    QStringLiteral("cap-%1-%2.png").arg(i).arg(QDateTime::currentMSecsSinceEpoch()));
                if (work.isEmpty() || picture.isNull() || !picture.save(png, "PNG"))
                    continue;
                addInput(args, {QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-framerate"), num3(g.F),
                                QStringLiteral("-t"), num3(D)},
                         png);
                chain = QStringLiteral("[%1:v]format=rgba,trim=duration=%2").arg(N).arg(num3(len));
            } else {
                if (still) {
                    addInput(args, {QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-framerate"),
                                    num3(g.F), QStringLiteral("-t"), num3(D)},
                             file);
                } else {
                    addInput(args, {}, file);
                }
                chain = QStringLiteral("[%1:v]trim=%2duration=%3,setpts=PTS-STARTPTS,format=rgba")
                            .arg(N)
                            .arg(trimStart, num3(len));
                double const w = layer.value(QStringLiteral("w"), 0.25).toDouble();
                int const px = std::max(2, even(std::lround(std::clamp(w, 0.02, 1.0) * g.composeW)));
                if (layer.value(QStringLiteral("round")).toBool()) {
                    chain += QStringLiteral(",crop=w='min(iw,ih)':h='min(iw,ih)',scale=%1:%1,geq=r='r(X,Y)':"
                                            "g='g(X,Y)':b='b(X,Y)':a='if(lte(hypot(X-W/2,Y-H/2),W/2),alpha(X,Y),0)'")
                                 .arg(px);
                } else {
                    chain += QStringLiteral(",scale=%1:-2").arg(px);
                }
                if (!still && g.rateChosen)
                    chain += QStringLiteral(",fps=%1").arg(num3(g.F));
            }
            nextInput = N + 1;
            double const opacity = std::clamp(layer.value(QStringLiteral("opacity"), 1.0).toDouble(), 0.0, 1.0);
            if (opacity < 0.999)
                chain += QStringLiteral(",colorchannelmixer=aa=%1").arg(num3(opacity));
            if (layer.value(QStringLiteral("anim")).toString() == QLatin1String("fade")) {
                if (beginsInside)
                    chain += QStringLiteral(",fade=t=in:st=0:d=0.25:alpha=1");
                chain += QStringLiteral(",fade=t=out:st=%1:d=0.25:alpha=1").arg(num3(std::max(0.0, len - 0.25)));
            }
            chain += QStringLiteral(",setpts=PTS-STARTPTS+%1/TB[l%2]").arg(num3(start)).arg(i);
            chains << chain;
            double const cx = std::clamp(layer.value(QStringLiteral("cx"), 0.5).toDouble(), 0.0, 1.0);
            double const cy = std::clamp(layer.value(QStringLiteral("cy"), 0.5).toDouble(), 0.0, 1.0);
            QString const next = QStringLiteral("v%1").arg(++overlays);
            chains << QStringLiteral("[%1][l%2]overlay=x='%3*main_w-overlay_w/2':y='%4*main_h-overlay_h/2':"
                                     "eof_action=pass:enable='between(t,%5,%6)'[%7]")
                          .arg(stage)
                          .arg(i)
                          .arg(num3(cx), num3(cy), num3(start), num3(end), next);
            stage = next;
            layerInput = N;
            ++used;
        }

        if (sounding && !layer.value(QStringLiteral("mute")).toBool() && probe(file).hasAudio) {
            int input = layerInput;
            if (input < 0) {
                addInput(args, {}, file);
                input = nextInput++;
            }
            QString head = QStringLiteral("[%1:a]atrim=%2duration=%3,asetpts=PTS-STARTPTS")
                               .arg(input)
                               .arg(trimStart, num3(len));
            double const fi = layer.value(QStringLiteral("fadeIn")).toDouble() / 1000;
            if (fi > 0.01 && beginsInside)
                head += QStringLiteral(",afade=t=in:st=0:d=%1").arg(num3(std::min(fi, len)));
            double const fo = layer.value(QStringLiteral("fadeOut")).toDouble() / 1000;
            if (fo > 0.01)
                head += QStringLiteral(",afade=t=out:st=%1:d=%2").arg(num3(std::max(0.0, len - fo)), num3(std::min(fo, len)));
            if (start > 0.0005)
                head += QStringLiteral(",adelay=%1:all=1").arg(std::lround(start * 1000));
            bool const muteL = layer.value(QStringLiteral("muteL")).toBool();
            bool const muteR = layer.value(QStringLiteral("muteR")).toBool();
            if (!(muteL && muteR)) {
                QString const title = type == QLatin1String("music") ? QStringLiteral("Music")
                    : type == QLatin1String("voice")                 ? QStringLiteral("Voice")
                                                                     : QStringLiteral("Overlay");
                addAudio(head, gainOf(layer, QStringLiteral("volume")), title,
                         chanFilter(!muteL, !muteR, layer.value(QStringLiteral("balance")).toDouble(),
                                    layer.value(QStringLiteral("chMode")).toString()));
                if (!visual)
                    ++used;
            }
        }
    }

    if (!preview) {
        QString finish;
        int cutW = g.composeW;
        int cutH = g.composeH;
        if (g.cropActive) {
            cutW = std::max(2, even(std::lround(g.cw * g.composeW)));
            cutH = std::max(2, even(std::lround(g.ch * g.composeH)));
            int const x = std::clamp(even(std::lround(g.cx * g.composeW)), 0, g.composeW - cutW);
            int const y = std::clamp(even(std::lround(g.cy * g.composeH)), 0, g.composeH - cutH);
            finish = QStringLiteral("crop=%1:%2:%3:%4,").arg(cutW).arg(cutH).arg(std::max(0, x)).arg(std::max(0, y));
            qInfo("studio: export crop %dx%d at %d,%d of %dx%d", cutW, cutH, std::max(0, x), std::max(0, y),
                  g.composeW, g.composeH);
        }
        if (g.composeW != g.W || g.composeH != g.H) {
            // The size the options ask for, held to the largest side.
            int tw = g.cropActive ? std::max(2, even(std::lround(g.cw * g.W))) : g.W;
            int th = g.cropActive ? std::max(2, even(std::lround(g.ch * g.H))) : g.H;
            if (tw > kMaxComposeSide || th > kMaxComposeSide) {
                double const s = std::min(double(kMaxComposeSide) / tw, double(kMaxComposeSide) / th);
                tw = std::max(2, even(long(std::floor(tw * s))));
                th = std::max(2, even(long(std::floor(th * s))));
            }
            if (tw != cutW || th != cutH)
                finish += QStringLiteral("scale=%1:%2:flags=bicubic,").arg(tw).arg(th);
        }
        chains << QStringLiteral("[%1]%2format=yuv420p[vout]").arg(stage, finish);
        maps << QStringLiteral("-map") << QStringLiteral("[vout]");
    }

    if (!mixLabels.isEmpty()) {
        QString chain;
        for (QString const& l : mixLabels)
            chain += QStringLiteral("[%1]").arg(l);
        chain += mixLabels.size() == 1
            ? QStringLiteral("anull")
            : QStringLiteral("amix=inputs=%1:duration=longest:normalize=0:dropout_transition=0").arg(mixLabels.size());
        chain += QStringLiteral(",atrim=duration=%1").arg(num3(D));
        double const master = gainOf(mix, QStringLiteral("master"));
        if (std::abs(master) > 0.01)
            chain += QStringLiteral(",volume=%1dB").arg(num3(master));
        chains << chain + QStringLiteral(",alimiter=limit=0.95:level=disabled[aout]");
        maps << QStringLiteral("-map") << QStringLiteral("[aout]");
        for (auto const& [label, title] : splits) {
            chains << QStringLiteral("[%1]atrim=duration=%2[%1o]").arg(label, num3(D));
            maps << QStringLiteral("-map") << QStringLiteral("[%1o]").arg(label);
        }
    } else if (preview) {
        chains << QStringLiteral("anullsrc=r=48000:cl=stereo,atrim=duration=%1[aout]").arg(num3(D));
        maps << QStringLiteral("-map") << QStringLiteral("[aout]");
        qInfo("studio: mix preview silent (every channel off)");
    }

    // The chapters: the project's moments inside the selection, on the new
    // file's clock; none means none, so the source's never come along.
    int chapterInput = -1;
    if (!preview) {
        QList<std::pair<qint64, QString>> chapters;
        qint64 const span = g.out - g.in;
        for (QVariant const& entry : project.value(QStringLiteral("moments")).toList()) {
            QVariantMap const m = entry.toMap();
            qint64 const rel = qint64(m.value(QStringLiteral("ms")).toDouble()) - g.in;
            if (rel >= 0 && rel < span - 200)
                chapters << std::pair(rel, m.value(QStringLiteral("name")).toString().trimmed());
        }
        std::stable_sort(chapters.begin(), chapters.end(),
                         [](auto const& a, auto const& b) { return a.first < b.first; });
        if (!chapters.isEmpty()) {
            if (chapters.first().first > 500)
                chapters.prepend(std::pair(qint64(0), QStringLiteral("Start")));
            QString text = QStringLiteral(";FFMETADATA1\n");
            for (int c = 0; c < chapters.size(); ++c) {
                qint64 const endMs = c + 1 < chapters.size() ? chapters.at(c + 1).first : span;
                text += QStringLiteral("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=%3\n")
                            .arg(chapters.at(c).first)
                            .arg(endMs)
                            .arg(chapterTitle(chapters.at(c).second));
            }
            QString const path =
                QDir(work).filePath(QStringLiteral("chapters-%1.txt").arg(QDateTime::currentMSecsSinceEpoch()));
            QFile f(path);
            if (!work.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0) {
                f.close();
                chapterInput = nextInput++;
                addInput(args, {QStringLiteral("-f"), QStringLiteral("ffmetadata")}, path);
            }
        }
    }

    args << QStringLiteral("-filter_complex") << chains.join(QLatin1Char(';')) << maps;
    if (!preview) {
        args << QStringLiteral("-c:v") << encoder;
        if (encoder == QLatin1String("h264_nvenc")) {
            args << QStringList {"-preset", "p5", "-tune", "hq", "-rc", "vbr", "-cq", "19", "-b:v", "0"};
        } else if (encoder == QLatin1String("h264_amf")) {
            args << QStringList {"-quality", "quality", "-rc", "cqp", "-qp_i", "20", "-qp_p", "22"};
        } else {
            args << QStringList {"-preset", "veryfast", "-crf", "19"};
        }
        args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
        if (mixLabels.isEmpty()) {
            args << QStringLiteral("-an");
        } else {
            args << QStringList {"-c:a",           "aac",       "-b:a",           "192k",
                                 "-ar",            "48000",     "-metadata:s:a:0", "title=Mix",
                                 "-metadata:s:a:0", "handler_name=Mix"};
            for (int k = 1; k <= splits.size(); ++k) {
                QString const title = splits.at(k - 1).second;
                args << QStringLiteral("-metadata:s:a:%1").arg(k) << QStringLiteral("title=%1").arg(title)
                     << QStringLiteral("-metadata:s:a:%1").arg(k) << QStringLiteral("handler_name=%1").arg(title)
                     << QStringLiteral("-disposition:a:%1").arg(k) << QStringLiteral("0");
            }
        }
        // The MP4 muxer writes its own name as "encoder"; the tool tag is
        // what readers show as the file's encoder.
        args << QStringLiteral("-map_chapters") << QString::number(chapterInput) << QStringLiteral("-metadata")
             << QStringLiteral("encoding_tool=KORVEL") << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    } else {
        args << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le") << QStringLiteral("-ar") << QStringLiteral("48000");
    }
    args << fileArg(outputPath);

    *argsOut = args;
    *durationOut = D;
    if (layerCount)
        *layerCount = used;
    return true;
}
