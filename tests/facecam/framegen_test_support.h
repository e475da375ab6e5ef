// What the frame generator's tests and benchmark share: model folders in a
// temporary folder, frames of one colour, and a backend whose runner the test
// holds back and counts.
#pragma once

#include "facecam/framegen.h"
#include "facecam/framegen_runner.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

namespace framegentest {

// A model folder of a temporary folder. By default it holds both files with
// ncnn's magic line.
struct ModelFolder {
    QTemporaryDir dir;

    explicit ModelFolder(QByteArray const& param = QByteArrayLiteral("7767517\n3 3\n"), bool bin = true)
    {
        if (!param.isNull())
            write(QStringLiteral("flownet.param"), param);
        if (bin)
            write(QStringLiteral("flownet.bin"), QByteArray(64, '\1'));
    }
    QString path() const { return dir.path(); }
    void write(QString const& name, QByteArray const& bytes) const
    {
        QFile f(QDir(dir.path()).filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
};

// A frame of one colour: for RGBX, R G B and X; for YUV 4:2:0, Y U V.
inline QVideoFrame rgbxFrame(int width, int height, int r, int g, int b, int x = 0)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_RGBX8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    for (int y = 0; y < height; ++y) {
        uchar* px = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int i = 0; i < width; ++i, px += 4) {
            px[0] = uchar(r);
            px[1] = uchar(g);
            px[2] = uchar(b);
            px[3] = uchar(x);
        }
    }
    frame.unmap();
    return frame;
}

inline QVideoFrame yuvFrame(int width, int height, int yv, int uv, int vv,
                            QVideoFrameFormat::ColorSpace space = QVideoFrameFormat::ColorSpace_BT601,
                            QVideoFrameFormat::ColorRange range = QVideoFrameFormat::ColorRange_Video)
{
    QVideoFrameFormat format(QSize(width, height), QVideoFrameFormat::Format_YUV420P);
    format.setColorSpace(space);
    format.setColorRange(range);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    int const values[3] = {yv, uv, vv};
    for (int plane = 0; plane < 3; ++plane) {
        int const rows = plane == 0 ? height : (height + 1) / 2;
        std::memset(frame.bits(plane), values[plane], std::size_t(frame.bytesPerLine(plane)) * std::size_t(rows));
    }
    frame.unmap();
    return frame;
}

// A frame of another pixel format (its bytes do not matter).
inline QVideoFrame otherFrame(QVideoFrameFormat::PixelFormat pixelFormat, int width, int height)
{
    return QVideoFrame(QVideoFrameFormat(QSize(width, height), pixelFormat));
}

// Byte `index` of row `y`, pixel `x` of plane `plane` (for YUV 4:2:0 the
// chroma planes take half coordinates).
inline int sample(QVideoFrame frame, int plane, int x, int y, int index = 0)
{
    if (!frame.map(QVideoFrame::ReadOnly))
        return -1;
    int const bytes = frame.pixelFormat() == QVideoFrameFormat::Format_RGBX8888 ? 4 : 1;
    int const value = frame.bits(plane)[y * frame.bytesPerLine(plane) + x * bytes + index];
    frame.unmap();
    return value;
}

// Where the test runner stands: how often it was entered and finished, and
// a gate that holds it inside process() while closed.
struct RunnerLog {
    std::mutex mutex;
    std::condition_variable changed;
    bool gateOpen = true;
    int entered = 0;
    int finished = 0;
    int result = 0; // what process() returns
    int instancesCreated = 0;
    int instancesDestroyed = 0;
    int runnersMade = 0;
    int runnersDestroyed = 0;
    int gpus = 1;
    int loadResult = 0;

    void closeGate()
    {
        std::lock_guard lock(mutex);
        gateOpen = false;
    }
    void openGate()
    {
        {
            std::lock_guard lock(mutex);
            gateOpen = true;
        }
        changed.notify_all();
    }
    // Waits until process() was entered `n` times in all.
    bool waitEntered(int n, int ms = 10000)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return entered >= n; });
    }
    bool waitFinished(int n, int ms = 10000)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return finished >= n; });
    }
    int count(int RunnerLog::*field)
    {
        std::lock_guard lock(mutex);
        return this->*field;
    }
};

// Fills the output with the first picture's bytes, once the gate is open.
class TestRunner : public framegen::Runner {
public:
    explicit TestRunner(std::shared_ptr<RunnerLog> log) : log_(std::move(log)) {}
    ~TestRunner() override
    {
        std::lock_guard lock(log_->mutex);
        ++log_->runnersDestroyed;
    }
    QString name() const override { return QStringLiteral("test runner"); }
    int load(std::wstring const&) override
    {
        std::lock_guard lock(log_->mutex);
        return log_->loadResult;
    }
    int process(framegen::RgbPicture a, framegen::RgbPicture, float, framegen::RgbTarget out) const override
    {
        int result = 0;
        {
            std::unique_lock lock(log_->mutex);
            ++log_->entered;
            log_->changed.notify_all();
            log_->changed.wait(lock, [&] { return log_->gateOpen; });
            result = log_->result;
        }
        std::memcpy(out.data, a.data, std::size_t(out.width) * std::size_t(out.height) * 3);
        {
            std::lock_guard lock(log_->mutex);
            ++log_->finished;
        }
        log_->changed.notify_all();
        return result;
    }

private:
    std::shared_ptr<RunnerLog> log_;
};

class TestBackend : public framegen::Backend {
public:
    explicit TestBackend(std::shared_ptr<RunnerLog> log) : log_(std::move(log)) {}
    int createGpuInstance() override
    {
        std::lock_guard lock(log_->mutex);
        ++log_->instancesCreated;
        live_ = true;
        return log_->gpus > 0 ? 0 : -1;
    }
    int gpuCount() const override
    {
        std::lock_guard lock(log_->mutex);
        return live_ ? log_->gpus : 0;
    }
    QString gpuName(int index) const override { return index == 0 ? QStringLiteral("test GPU") : QString(); }
    void destroyGpuInstance() override
    {
        std::lock_guard lock(log_->mutex);
        if (live_)
            ++log_->instancesDestroyed;
        live_ = false;
    }
    std::unique_ptr<framegen::Runner> makeRunner(framegen::RunnerOptions const&) override
    {
        {
            std::lock_guard lock(log_->mutex);
            ++log_->runnersMade;
        }
        return std::make_unique<TestRunner>(log_);
    }

private:
    std::shared_ptr<RunnerLog> log_;
    bool live_ = false;
};

} // namespace framegentest
