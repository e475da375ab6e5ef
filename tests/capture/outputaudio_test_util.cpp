#include "outputaudio_test_util.h"

#include "log_capture.h"

namespace oatest {

namespace {

// The capture of the whole run, once installed.
korvel::test::LogCapture* g_log = nullptr;

class FakeSink final : public korvel::outputaudio::OutputSink {
public:
    explicit FakeSink(std::shared_ptr<FakeWorld> world) : m_world(std::move(world))
    {
        std::lock_guard<std::mutex> lock(m_world->lock);
        ++m_world->sinksAlive;
    }
    ~FakeSink() override
    {
        std::lock_guard<std::mutex> lock(m_world->lock);
        --m_world->sinksAlive;
    }
    bool start(korvel::outputaudio::OutputDevice const& device, QAudioFormat const& format, int bufferBytes,
               double volume) override
    {
        std::lock_guard<std::mutex> lock(m_world->lock);
        if (m_world->sinkFails)
            return false;
        m_world->sinkDevice = device.id;
        m_world->sinkFormat = format;
        m_world->sinkBuffer = bufferBytes;
        m_world->sinkVolume = volume;
        ++m_world->sinksStarted;
        return true;
    }
    qint64 bytesFree() override { return m_world->freeBytes.load(); }
    void write(char const* data, qint64 bytes) override
    {
        std::lock_guard<std::mutex> lock(m_world->lock);
        m_world->written.append(data, bytes);
    }
    void setVolume(double volume) override
    {
        std::lock_guard<std::mutex> lock(m_world->lock);
        m_world->sinkVolume = volume;
    }

private:
    std::shared_ptr<FakeWorld> m_world;
};

class FakeLoopback final : public korvel::platform::AppAudioCapture {
public:
    explicit FakeLoopback(std::shared_ptr<FakeWorld> world) : m_world(std::move(world)) {}
    ~FakeLoopback() override { stop(); }
    bool start(unsigned pid, bool include, std::function<void(float const*, int)> sink) override
    {
        std::lock_guard<std::mutex> lock(m_world->lock);
        if (m_world->loopbackFails)
            return false;
        m_world->loopbackPid = pid;
        m_world->loopbackInclude = include;
        m_world->loopbackSink = std::move(sink);
        ++m_world->loopbacksRunning;
        m_running = true;
        return true;
    }
    void stop() override
    {
        std::lock_guard<std::mutex> lock(m_world->lock);
        if (!m_running)
            return;
        m_running = false;
        --m_world->loopbacksRunning;
        m_world->loopbackSink = nullptr;
    }

private:
    std::shared_ptr<FakeWorld> m_world;
    bool m_running = false;
};

class FakeBackend final : public korvel::outputaudio::OutputAudioBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeWorld> world) : m_world(std::move(world)) {}
    bool announcesChanges() override { return m_world->announcesChanges; }
    QList<korvel::outputaudio::OutputDevice> outputs() override { return m_world->outputs; }
    korvel::outputaudio::OutputDevice defaultOutput() override { return m_world->defaultDevice; }
    bool supports(korvel::outputaudio::OutputDevice const&, QAudioFormat const& format) override
    {
        if (m_world->refuseStereo)
            return false;
        if (!m_world->accepted.isEmpty())
            return m_world->accepted.contains(format);
        if (m_world->refuseMonitorFormat)
            return format == m_world->preferred;
        return true;
    }
    QAudioFormat preferred(korvel::outputaudio::OutputDevice const&) override { return m_world->preferred; }
    std::unique_ptr<korvel::outputaudio::OutputSink> makeSink() override
    {
        return std::make_unique<FakeSink>(m_world);
    }
    std::unique_ptr<korvel::platform::AppAudioCapture> makeLoopback() override
    {
        if (m_world->noLoopback)
            return nullptr;
        return std::make_unique<FakeLoopback>(m_world);
    }

private:
    std::shared_ptr<FakeWorld> m_world;
};

} // namespace

korvel::outputaudio::OutputDevice device(QByteArray const& id, QString const& description)
{
    korvel::outputaudio::OutputDevice d;
    d.valid = true;
    d.id = id;
    d.description = description;
    return d;
}

std::shared_ptr<korvel::outputaudio::OutputAudioBackend> makeFakeBackend(std::shared_ptr<FakeWorld> world)
{
    return std::make_shared<FakeBackend>(std::move(world));
}

QStringList logLines() { return g_log ? g_log->lines() : QStringList(); }

void clearLog()
{
    if (g_log)
        g_log->clear();
}

void installLogCapture()
{
    if (!g_log)
        g_log = new korvel::test::LogCapture;
}

} // namespace oatest
