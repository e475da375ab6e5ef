#include "camera_test_support.h"

#include "facecam/dasmincamera.h"
#include "facecam/dasmincamera_inspector.h"
#include "wait.h"
#include "tree_paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace camtest {

// ---- TestCamera ------------------------------------------------------------

TestCamera::TestCamera(QString name) : m_name(std::move(name))
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The producer runs with GStreamer's own plugins, whatever this
    // program's GStreamer was given.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (char const* var : {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_REGISTRY_1_0", "GST_REGISTRY", "LD_PRELOAD"})
        env.remove(QString::fromLatin1(var));
    m_process.setProcessEnvironment(env);
    m_process.start(QStringLiteral("bash"), {korveltest::qTreePath(KORVEL_TEST_CAMERA_SCRIPT), m_name});
    m_process.waitForStarted();
}

int pipewireNodes(QString const& name)
{
    QProcess list;
    list.start(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Node")});
    if (!list.waitForFinished(2000)) {
        list.kill();
        list.waitForFinished(1000);
        return -1;
    }
    return int(list.readAllStandardOutput().count(QStringLiteral("node.description = \"%1\"").arg(name).toUtf8()));
}

int pipewireReaders(QString const& name)
{
    QProcess dump;
    dump.start(QStringLiteral("pw-dump"), {});
    if (!dump.waitForFinished(5000)) {
        dump.kill();
        dump.waitForFinished(1000);
        return -1;
    }
    QJsonArray const objects = QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
    if (objects.isEmpty())
        return -1;
    QList<int> nodes;
    for (QJsonValue const& o : objects) {
        QJsonObject const info = o[QStringLiteral("info")].toObject();
        if (o[QStringLiteral("type")].toString().endsWith(QLatin1String(":Node"))
            && info[QStringLiteral("props")][QStringLiteral("node.description")].toString() == name)
            nodes.append(o[QStringLiteral("id")].toInt());
    }
    int links = 0;
    for (QJsonValue const& o : objects) {
        if (o[QStringLiteral("type")].toString().endsWith(QLatin1String(":Link"))
            && nodes.contains(o[QStringLiteral("info")][QStringLiteral("output-node-id")].toInt(-1)))
            ++links;
    }
    return links;
}

void gstreamerWithoutPipeWire(QString const& folder)
{
    QDir const plugins(QStringLiteral("/usr/lib/x86_64-linux-gnu/gstreamer-1.0"));
    QDir().mkpath(folder);
    for (QString const& name : plugins.entryList({QStringLiteral("*.so")}, QDir::Files)) {
        if (name != QLatin1String("libgstpipewire.so"))
            QFile::link(plugins.filePath(name), QDir(folder).filePath(name));
    }
    qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", folder.toLocal8Bit());
    qputenv("GST_REGISTRY_1_0", (folder + QStringLiteral("/registry.bin")).toLocal8Bit());
    qputenv("GST_REGISTRY", (folder + QStringLiteral("/registry.bin")).toLocal8Bit());
}

TestCamera::~TestCamera()
{
    resume();
    kill();
    // Gone from PipeWire, so that the next camera takes the first node. Not
    // looked for through the V4L2 layer: an open of a node that is going can
    // hang inside the layer.
    korvel::test::waitFor([&] { return pipewireNodes(m_name) == 0; }, 5000);
}

bool TestCamera::listed(int ms) const
{
    QDeadlineTimer const deadline(ms);
    // PipeWire has the node first; then the element's list, a few times a
    // second: each look opens every node through the V4L2 layer, whose
    // teardown of an open hangs now and then.
    if (!korvel::test::waitFor([&] { return pipewireNodes(m_name) > 0; }, ms))
        return false;
    DasminCamera probe;
    for (;;) {
        probe.refreshDevices();
        if (probe.devices().contains(m_name))
            return true;
        if (deadline.hasExpired())
            return false;
        korvel::test::spin(200);
    }
}

void TestCamera::pause() { ::kill(pid_t(m_process.processId()), SIGSTOP); }

void TestCamera::resume()
{
    if (m_process.state() != QProcess::NotRunning)
        ::kill(pid_t(m_process.processId()), SIGCONT);
}

void TestCamera::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

// ---- ScriptedInput ---------------------------------------------------------

namespace {

constexpr char kScheme[] = "scripted:";
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The device name in a scripted URL ("scripted:NAME").
std::string deviceName(char const* url) { return std::string(url).substr(sizeof(kScheme) - 1); }

} // namespace

ScriptedInput::ScriptedInput() { dasmin_camera_inspector::setInput(this); }

ScriptedInput::~ScriptedInput()
{
    release();
    dasmin_camera_inspector::setInput(nullptr);
}

void ScriptedInput::script(std::string const& name, Script script)
{
    std::lock_guard<std::mutex> const locker(m_mutex);
    m_scripts[name] = script;
}

void ScriptedInput::release()
{
    std::lock_guard<std::mutex> const locker(m_mutex);
    m_isReleased = true;
    m_released.notify_all();
}

std::vector<bool> ScriptedInput::opens(std::string const& name)
{
    std::lock_guard<std::mutex> const locker(m_mutex);
    return m_opens[name];
}

int ScriptedInput::closesStarted(std::string const& name)
{
    std::lock_guard<std::mutex> const locker(m_mutex);
    return m_closes[name];
}

std::optional<std::string> ScriptedInput::url(std::string const& name) { return kScheme + name; }

Script ScriptedInput::scriptOf(AVFormatContext* ctx)
{
    std::lock_guard<std::mutex> const locker(m_mutex);
    return m_scripts[deviceName(ctx->url)];
}

int ScriptedInput::open(AVFormatContext** ctx, char const* url, AVInputFormat const*, AVDictionary** options)
{
    std::string const name = deviceName(url);
    Script script;
    {
        std::lock_guard<std::mutex> const locker(m_mutex);
        std::vector<bool>& opens = m_opens[name];
        opens.push_back(av_dict_get(*options, "video_size", nullptr, 0) != nullptr);
        script = m_scripts[name];
        if (int(opens.size()) <= script.failingOpens) {
            avformat_free_context(*ctx);
            *ctx = nullptr;
            return AVERROR(EBUSY);
        }
    }
    AVFormatContext* const context = *ctx;
    context->url = av_strdup(url);
    AVStream* const stream = avformat_new_stream(context, nullptr);
    if (script.audioOnly) {
        stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    } else {
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = script.unknownCodec ? AV_CODEC_ID_NONE : AV_CODEC_ID_RAWVIDEO;
        stream->codecpar->format = AV_PIX_FMT_YUYV422;
        stream->codecpar->width = kWidth;
        stream->codecpar->height = kHeight;
    }
    return 0;
}

int ScriptedInput::findStreamInfo(AVFormatContext* ctx)
{
    if (!scriptOf(ctx).probeHangs)
        return 0;
    // As FFmpeg's probe: it looks at the interrupt check now and then.
    while (ctx->interrupt_callback.callback(ctx->interrupt_callback.opaque) == 0) {
    }
    return AVERROR_EXIT;
}

int ScriptedInput::readFrame(AVFormatContext* ctx, AVPacket* packet)
{
    if (ctx->interrupt_callback.callback(ctx->interrupt_callback.opaque) != 0)
        return AVERROR_EXIT;
    Script const script = scriptOf(ctx);
    if (!script.frames)
        return AVERROR(EAGAIN);
    if (script.readsBeforeError >= 0) {
        std::string const name = deviceName(ctx->url);
        std::lock_guard<std::mutex> locker(m_mutex);
        if (m_reads[name]++ >= script.readsBeforeError)
            return AVERROR(EINVAL);
    }
    QThread::msleep(33);
    int const rc = av_new_packet(packet, kWidth * kHeight * 2);
    if (rc < 0)
        return rc;
    // Mid grey.
    for (int i = 0; i < packet->size; ++i)
        packet->data[i] = 128;
    packet->stream_index = 0;
    return 0;
}

void ScriptedInput::close(AVFormatContext** ctx)
{
    Script const script = scriptOf(*ctx);
    std::string const name = deviceName((*ctx)->url);
    std::unique_lock<std::mutex> locker(m_mutex);
    ++m_closes[name];
    if (script.closeBlocks)
        m_released.wait(locker, [this] { return m_isReleased; });
    locker.unlock();
    avformat_free_context(*ctx);
    *ctx = nullptr;
}

} // namespace camtest
