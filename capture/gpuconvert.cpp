#include "capture/gpuconvert.h"

#ifdef _WIN32
#include "capture/gpuconvert_d3d11.h"
#else
#include "capture/gpuconvert_cpu.h"
#include "capture/gpuconvert_gles.h"
#endif

#include <QtGlobal>

#include <mutex>
#include <type_traits>
#include <variant>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

enum class Engine { Gles, Cpu, D3d11 };

// Which engine converts, decided once per process (and logged once).
Engine chosenEngine()
{
#ifdef _WIN32
    return Engine::D3d11;
#else
    static Engine engine = Engine::Cpu;
    static std::once_flag once;
    std::call_once(once, [] {
        gpuconv::GlesEngine probe;
        if (!probe.setUp()) {
            qInfo("capture: screen pictures converted on the CPU (no OpenGL ES: %s)", probe.lastError().c_str());
        } else if (probe.softwareRenderer()) {
            qInfo("capture: screen pictures converted on the CPU (the OpenGL renderer \"%s\" draws on the CPU)",
                  probe.renderer().c_str());
        } else {
            engine = Engine::Gles;
            qInfo("capture: screen pictures converted with OpenGL ES on \"%s\"", probe.renderer().c_str());
        }
    });
    return engine;
#endif
}

void logLine(std::string const& line) { qInfo("%s", line.c_str()); }

} // namespace

struct GpuConvert::Impl {
#ifdef _WIN32
    gpuconv::D3d11Engine engine;
#else
    std::variant<std::monostate, gpuconv::GlesEngine, gpuconv::CpuEngine> engine;
#endif
    QString error;
};

GpuConvert::GpuConvert()
    : d_(std::make_unique<Impl>())
{
}

GpuConvert::~GpuConvert() = default;

char const* GpuConvert::engineName()
{
    switch (chosenEngine()) {
    case Engine::Gles:
        return "gles";
    case Engine::D3d11:
        return "d3d11";
    case Engine::Cpu:
        break;
    }
    return "cpu";
}

bool GpuConvert::convert(korvel::VideoFrame const& picture, Params const& params, AVFrame* frame, QImage* image)
{
    auto fail = [&](QString text) {
        d_->error = std::move(text);
        return false;
    };
    if (params.width < 2 || params.height < 2 || params.outWidth < 2 || params.outHeight < 2)
        return fail(QString::fromLatin1(gpuconv::nothingToConvertText()));
    if (frame
        && (frame->width != params.outWidth || frame->height != params.outHeight || frame->format != AV_PIX_FMT_NV12))
        return fail(QStringLiteral("frame size differs from the output size"));

    gpuconv::Planes planes;
    if (frame) {
        planes.y = frame->data[0];
        planes.yStride = frame->linesize[0];
        planes.uv = frame->data[1];
        planes.uvStride = frame->linesize[1];
    }
    QImage out;
    if (image) {
        out = QImage(params.outWidth, params.outHeight, QImage::Format_RGB32);
        if (out.isNull())
            return fail(QStringLiteral("out of memory for the still"));
        planes.bgra = out.bits();
        planes.bgraStride = int(out.bytesPerLine());
    }

    bool ok = false;
    std::string error;
#ifdef _WIN32
    if (picture.storage != korvel::kFrameStorageTexture || !picture.texture)
        return fail(QString::fromLatin1(gpuconv::nothingToConvertText()));
    ok = d_->engine.convert(picture.texture, params, planes, logLine);
    error = d_->engine.lastError();
#else
    if (picture.storage != korvel::kFrameStorageMemory || !picture.data)
        return fail(QString::fromLatin1(gpuconv::nothingToConvertText()));
    gpuconv::SourcePicture const src {picture.format == korvel::kFrameFormatRgba16f ? gpuconv::kSourceRgba16f
                                                                                    : gpuconv::kSourceBgra8,
                                      picture.data_width, picture.data_height, picture.data, picture.stride};
    if (picture.format != korvel::kFrameFormatBgra8 && picture.format != korvel::kFrameFormatRgba16f)
        return fail(QStringLiteral("unknown picture format %1").arg(picture.format));
    if (d_->engine.index() == 0) {
        if (chosenEngine() == Engine::Gles)
            d_->engine.emplace<gpuconv::GlesEngine>();
        else
            d_->engine.emplace<gpuconv::CpuEngine>();
    }
    std::visit(
        [&](auto& engine) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(engine)>, std::monostate>) {
                ok = engine.convert(src, params, planes, logLine);
                error = engine.lastError();
            }
        },
        d_->engine);
#endif
    if (!ok)
        return fail(QString::fromStdString(error));
    if (image)
        *image = out;
    return true;
}

QString GpuConvert::lastError() const { return d_->error; }

void GpuConvert::reset() { d_ = std::make_unique<Impl>(); }
