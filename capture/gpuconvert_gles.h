// The conversion on OpenGL ES 3.0 (Linux): the five conversion shaders as
// GLSL ES 3.00, drawn through EGL on Mesa's surfaceless platform, so no X
// display is needed. One context per engine; it is made current on the
// calling thread for each call and released (the thread's previous context
// restored) before the call returns, so the engine may move between threads
// as long as one thread uses it at a time.
//
// The captured picture is in memory: only the area's pixels are uploaded,
// into a source texture kept while the picture's size and format stay (BGRA8
// through a texture swizzle, RGBA16F as half floats). The targets are
// textures with framebuffers, read back with glReadPixels. Row 0 is the
// picture's top row in every texture and read-back. The context is the
// engine's device: its set-up (context, shaders, sampler, buffer) is done
// once; a set-up that failed is not tried again until reset().
#pragma once

#include "capture/gpuconvert_engine.h"
#include "capture/gpuconvert_reference.h"

#include <memory>
#include <string>

namespace gpuconv {

class GlesEngine : public EngineBase {
public:
    GlesEngine();

    // Runs the set-up when it has not been run; false with lastError() when
    // it failed (now or before).
    bool setUp();
    // GL_RENDERER of the context (empty before a successful set-up).
    std::string renderer() const;
    // True for Mesa's CPU renderers (llvmpipe, softpipe, swrast).
    bool softwareRenderer() const;

    // Converts the area of `src` into the planes given (any may be null).
    // False with lastError() when something requested was not produced.
    bool convert(SourcePicture const& src, Params const& params, Planes const& planes, LogSink const& log = {});
    // Drops the context and everything made in it; the next call sets up again.
    void reset();

private:
    struct Impl;
    Impl& impl() const;
};

} // namespace gpuconv
