#include "segmenter_test_support.h"

#include "facecam/dasminsegmenter_inspector.h"

#include "wait.h"
#include "tree_paths.h"

#include <QVideoFrameFormat>

#include <dlfcn.h>

namespace korvel::test {

namespace {

QVideoFrame filledFrame(int width, int height, std::function<QColor(int, int)> const& colorAt)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_RGBA8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < height; ++y) {
        uchar* line = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < width; ++x) {
            QColor const c = colorAt(x, y);
            line[4 * x] = uchar(c.red());
            line[4 * x + 1] = uchar(c.green());
            line[4 * x + 2] = uchar(c.blue());
            line[4 * x + 3] = 255;
        }
    }
    frame.unmap();
    return frame;
}

} // namespace

QVideoFrame uniformFrame(int width, int height, QColor color)
{
    return filledFrame(width, height, [color](int, int) { return color; });
}

QVideoFrame quarterFrame(int width, int height, QColor inside, QColor outside)
{
    return filledFrame(width, height,
                       [=](int x, int y) { return x < width / 2 && y < height / 2 ? inside : outside; });
}

int maskValue(QVideoFrame mask, int r, int c)
{
    if (!mask.map(QVideoFrame::ReadOnly))
        return -1;
    int const value = mask.bits(0)[r * mask.bytesPerLine(0) + 4 * c];
    mask.unmap();
    return value;
}

bool maskAreaIs(QVideoFrame mask, int r0, int r1, int c0, int c1, int value, QString* where)
{
    if (!mask.map(QVideoFrame::ReadOnly))
        return false;
    bool same = true;
    for (int r = r0; r < r1 && same; ++r) {
        uchar const* line = mask.bits(0) + r * mask.bytesPerLine(0);
        for (int c = c0; c < c1 && same; ++c) {
            // Every colour channel carries the value; alpha is opaque.
            if (line[4 * c] != value || line[4 * c + 1] != value || line[4 * c + 2] != value || line[4 * c + 3] != 255) {
                same = false;
                if (where)
                    *where = QStringLiteral("row %1 column %2 reads %3").arg(r).arg(c).arg(line[4 * c]);
            }
        }
    }
    mask.unmap();
    return same;
}

QString testModel(char const* name) { return korveltest::qTreePath(KORVEL_TEST_MODELS "/%1.onnx").arg(QLatin1String(name)); }

MaskCatcher::MaskCatcher()
{
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink,
                     [this](QVideoFrame const& frame) { masks.append(frame); });
}

FrameCatcher::FrameCatcher()
{
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink,
                     [this](QVideoFrame const& frame) { frames.append(frame); });
}

RuntimeShim::RuntimeShim()
{
    m_library = dlopen(korveltest::treePath(KORVEL_RUNTIME_SHIM).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library) {
        m_count = reinterpret_cast<long (*)(char const*)>(dlsym(m_library, "korvel_shim_count"));
        m_last = reinterpret_cast<long (*)(char const*)>(dlsym(m_library, "korvel_shim_last"));
        m_hold = reinterpret_cast<void (*)(int)>(dlsym(m_library, "korvel_shim_hold_runs"));
        m_letGo = reinterpret_cast<void (*)(long)>(dlsym(m_library, "korvel_shim_let_runs_go"));
    }
}

RuntimeShim::~RuntimeShim()
{
    // A test that ended early lets a held run go.
    holdRuns(false);
    if (m_library)
        dlclose(m_library);
}

QString RuntimeShim::path() { return korveltest::qTreePath(KORVEL_RUNTIME_SHIM); }

SegmenterRig::SegmenterRig(QString const& runtime, QString const& model, double smoothing)
{
    DasminSegmenterInspector inspector(segmenter);
    inspector.setRuntimePath(runtime);
    inspector.setModelPath(model);
    segmenter.setSmoothing(smoothing);
    segmenter.setMaskSink(&masks.sink);
}

bool SegmenterRig::enableAndWait(int ms)
{
    segmenter.setEnabled(true);
    return waitFor([this] { return segmenter.ready(); }, ms);
}

bool SegmenterRig::feedAndWaitMask(QVideoFrame const& frame, int ms)
{
    auto const before = masks.masks.size();
    segmenter.feed(frame);
    return waitFor([&] { return masks.masks.size() > before; }, ms);
}

} // namespace korvel::test
