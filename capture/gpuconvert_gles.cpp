#include "capture/gpuconvert_gles.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstring>
#include <vector>

namespace gpuconv {

namespace {

// The shaders. GL's window origin is the bottom-left corner and texture row 0
// is the first row uploaded, so the vertex shader maps texture coordinate
// (0, 0) to framebuffer row 0: row 0 is the picture's top row everywhere.
char const kVertex[] = R"(#version 300 es
out vec2 vTex;
void main()
{
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vTex = p;
    gl_Position = vec4(2.0 * p.x - 1.0, 2.0 * p.y - 1.0, 0.0, 1.0);
}
)";

char const kFragmentHead[] = R"(#version 300 es
precision highp float;
uniform sampler2D src;
layout(std140) uniform P {
    vec4 srcRect;
    vec2 texSize;
    vec2 dstSize;
    float sdrScale;
    float hdr;
    float bicubic;
    float sharpness;
};
in vec2 vTex;
layout(location = 0) out vec4 fragColor;

vec3 toSrgb(vec3 c)
{
    vec3 hi = 1.055 * pow(max(c, vec3(0.0)), vec3(1.0 / 2.4)) - 0.055;
    return mix(hi, 12.92 * c, vec3(lessThan(c, vec3(0.0031308))));
}
)";

char const kSdr[] = R"(
void main()
{
    vec2 uv = mix(srcRect.xy, srcRect.zw, vTex);
    vec3 c = textureLod(src, uv, 0.0).rgb;
    if (hdr > 0.5) {
        c = max(c * sdrScale, vec3(0.0));
        const float k = 0.95;
        vec3 o = max(c - k, vec3(0.0));
        vec3 kneed = k + (1.0 - k) * o / (o + (1.0 - k));
        c = mix(c, kneed, vec3(greaterThanEqual(c, vec3(k))));
        c = toSrgb(clamp(c, 0.0, 1.0));
    }
    fragColor = vec4(c, 1.0);
}
)";

char const kResize[] = R"(
vec3 catmull(vec2 uv)
{
    vec2 pos = uv * texSize;
    vec2 tc = floor(pos - 0.5) + 0.5;
    vec2 f = pos - tc;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 t0 = (tc - 1.0) / texSize;
    vec2 t12 = (tc + w2 / w12) / texSize;
    vec2 t3 = (tc + 2.0) / texSize;
    vec3 r = vec3(0.0);
    r += textureLod(src, vec2(t0.x, t0.y), 0.0).rgb * w0.x * w0.y;
    r += textureLod(src, vec2(t12.x, t0.y), 0.0).rgb * w12.x * w0.y;
    r += textureLod(src, vec2(t3.x, t0.y), 0.0).rgb * w3.x * w0.y;
    r += textureLod(src, vec2(t0.x, t12.y), 0.0).rgb * w0.x * w12.y;
    r += textureLod(src, vec2(t12.x, t12.y), 0.0).rgb * w12.x * w12.y;
    r += textureLod(src, vec2(t3.x, t12.y), 0.0).rgb * w3.x * w12.y;
    r += textureLod(src, vec2(t0.x, t3.y), 0.0).rgb * w0.x * w3.y;
    r += textureLod(src, vec2(t12.x, t3.y), 0.0).rgb * w12.x * w3.y;
    r += textureLod(src, vec2(t3.x, t3.y), 0.0).rgb * w3.x * w3.y;
    return clamp(r, 0.0, 1.0);
}

void main()
{
    if (bicubic < 0.5) {
        fragColor = vec4(texture(src, vTex).rgb, 1.0);
        return;
    }
    vec3 c = catmull(vTex);
    vec2 px = 1.0 / texSize;
    vec3 n = textureLod(src, vTex - vec2(0.0, px.y), 0.0).rgb;
    vec3 s = textureLod(src, vTex + vec2(0.0, px.y), 0.0).rgb;
    vec3 e = textureLod(src, vTex + vec2(px.x, 0.0), 0.0).rgb;
    vec3 w = textureLod(src, vTex - vec2(px.x, 0.0), 0.0).rgb;
    vec3 lo = min(c, min(min(n, s), min(e, w)));
    vec3 hi = max(c, max(max(n, s), max(e, w)));
    vec3 amount = sqrt(clamp(min(lo, 1.0 - hi) / max(hi, vec3(0.0001)), 0.0, 1.0));
    vec3 weight = amount * (-1.0 / mix(10.0, 5.0, sharpness));
    if (sharpness < 0.001)
        weight = vec3(0.0);
    vec3 r = (c + (n + s + e + w) * weight) / (1.0 + 4.0 * weight);
    fragColor = vec4(clamp(r, 0.0, 1.0), 1.0);
}
)";

char const kY[] = R"(
void main()
{
    vec3 c = textureLod(src, vTex, 0.0).rgb;
    float y = dot(c, vec3(0.2126, 0.7152, 0.0722));
    fragColor = vec4((16.0 + 219.0 * y) / 255.0, 0.0, 0.0, 1.0);
}
)";

char const kUV[] = R"(
void main()
{
    vec3 c = textureLod(src, vTex, 0.0).rgb;
    float u = dot(c, vec3(-0.1146, -0.3854, 0.5));
    float v = dot(c, vec3(0.5, -0.4542, -0.0458));
    fragColor = vec4((128.0 + 224.0 * u) / 255.0, (128.0 + 224.0 * v) / 255.0, 0.0, 1.0);
}
)";

struct Target {
    GLuint texture = 0;
    GLuint fbo = 0;
    int width = 0;
    int height = 0;
    GLenum format = 0; // sized internal format, 0 when none
    bool mips = false;
    int levels = 0;
};

int mipLevels(int w, int h)
{
    int levels = 1;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ++levels;
    }
    return levels;
}

// The current EGL binding of the calling thread, put back on scope exit.
class CurrentGuard {
public:
    CurrentGuard()
        : display_(eglGetCurrentDisplay())
        , draw_(eglGetCurrentSurface(EGL_DRAW))
        , read_(eglGetCurrentSurface(EGL_READ))
        , context_(eglGetCurrentContext())
        , api_(eglQueryAPI())
    {
    }
    ~CurrentGuard()
    {
        if (mine_ != EGL_NO_DISPLAY)
            eglMakeCurrent(mine_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT) {
            eglBindAPI(api_);
            eglMakeCurrent(display_, draw_, read_, context_);
        }
    }
    bool bind(EGLDisplay display, EGLContext context)
    {
        eglBindAPI(EGL_OPENGL_ES_API);
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
            return false;
        mine_ = display;
        return true;
    }
    CurrentGuard(CurrentGuard const&) = delete;
    CurrentGuard& operator=(CurrentGuard const&) = delete;

private:
    EGLDisplay display_;
    EGLSurface draw_;
    EGLSurface read_;
    EGLContext context_;
    EGLenum api_;
    EGLDisplay mine_ = EGL_NO_DISPLAY;
};

} // namespace

struct GlesEngine::Impl : EngineState {
    bool setUpDone = false;
    bool setUpFailed = false;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string renderer;
    GLuint psSdr = 0, psResize = 0, psY = 0, psUV = 0; // linked programs
    GLuint sampler = 0;
    GLuint cb = 0;
    GLuint vao = 0;
    Target targets[4];
    GLuint srcTexture = 0;
    int srcWidth = 0, srcHeight = 0, srcFormat = 0;
    GLenum redRead = 0; // how R8 and RG8 targets read back (GL_RED / GL_RG, or GL_RGBA)
    GLenum rgRead = 0;
    std::vector<std::uint8_t> scratch;

    ~Impl() { release(); }

    void release()
    {
        if (context == EGL_NO_CONTEXT)
            return;
        {
            CurrentGuard guard;
            if (guard.bind(display, context)) {
                for (Target& t : targets) {
                    glDeleteFramebuffers(1, &t.fbo);
                    glDeleteTextures(1, &t.texture);
                    t = Target();
                }
                glDeleteTextures(1, &srcTexture);
                GLuint const programs[] = {psSdr, psResize, psY, psUV};
                for (GLuint p : programs)
                    glDeleteProgram(p);
                glDeleteSamplers(1, &sampler);
                glDeleteBuffers(1, &cb);
                glDeleteVertexArrays(1, &vao);
            }
        }
        eglDestroyContext(display, context);
        context = EGL_NO_CONTEXT;
    }

    GLuint compile(GLenum kind, char const* name, std::string const& text)
    {
        GLuint const shader = glCreateShader(kind);
        char const* source = text.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
            lastError = std::string("shader ") + name + ": " + (log[0] ? std::string(log) : std::string("compile failed"));
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    }

    GLuint program(GLuint vs, char const* name, char const* body)
    {
        GLuint const fs = compile(GL_FRAGMENT_SHADER, name, std::string(kFragmentHead) + body);
        if (!fs)
            return 0;
        GLuint const p = glCreateProgram();
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        glLinkProgram(p);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetProgramInfoLog(p, sizeof log - 1, nullptr, log);
            lastError = std::string("shader ") + name + ": " + (log[0] ? std::string(log) : std::string("link failed"));
            glDeleteProgram(p);
            return 0;
        }
        glUseProgram(p);
        glUniform1i(glGetUniformLocation(p, "src"), 0);
        GLuint const block = glGetUniformBlockIndex(p, "P");
        if (block != GL_INVALID_INDEX)
            glUniformBlockBinding(p, block, 0);
        return p;
    }

    // With the context current.
    bool buildPipeline()
    {
        GLuint const vs = compile(GL_VERTEX_SHADER, "VS", kVertex);
        if (!vs)
            return false;
        psSdr = program(vs, "PS_Sdr", kSdr);
        psResize = psSdr ? program(vs, "PS_Resize", kResize) : 0;
        psY = psResize ? program(vs, "PS_Y", kY) : 0;
        psUV = psY ? program(vs, "PS_UV", kUV) : 0;
        glDeleteShader(vs);
        if (!psUV)
            return false;
        glGenSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        glGenBuffers(1, &cb);
        glBindBuffer(GL_UNIFORM_BUFFER, cb);
        glBufferData(GL_UNIFORM_BUFFER, sizeof(CbParams), nullptr, GL_DYNAMIC_DRAW);
        glGenVertexArrays(1, &vao);
        return glGetError() == GL_NO_ERROR;
    }

    bool setUp()
    {
        if (setUpDone)
            return true;
        if (setUpFailed)
            return false; // lastError still says why
        counts.setups += 1;
        auto const getPlatformDisplay
            = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
            setUpFailed = true;
            return fail("no EGL display (surfaceless platform)");
        }
        // The display stays initialised for the process: other users of the
        // same display may hold contexts on it.
        eglBindAPI(EGL_OPENGL_ES_API);
        EGLint const configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                        EGL_RED_SIZE, 8, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint found = 0;
        if (!eglChooseConfig(display, configAttribs, &config, 1, &found) || found < 1)
            config = nullptr; // EGL_KHR_no_config_context, which Mesa has
        EGLint const contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
        if (context == EGL_NO_CONTEXT) {
            setUpFailed = true;
            return fail("no OpenGL ES 3.0 context");
        }
        bool ok = false;
        {
            CurrentGuard guard;
            if (!guard.bind(display, context)) {
                lastError = "the OpenGL ES context can't be made current";
            } else {
                if (auto const* name = reinterpret_cast<char const*>(glGetString(GL_RENDERER)))
                    renderer = name;
                ok = buildPipeline();
                if (!ok && lastError.empty())
                    lastError = "couldn't create the GPU pipeline";
            }
        }
        if (!ok) {
            // Keep the failure (and its text) until reset: no new compiles per frame.
            std::string const text = lastError;
            release();
            lastError = text;
            setUpFailed = true;
            return false;
        }
        setUpDone = true;
        return true;
    }

    bool ensureSource(SourcePicture const& src)
    {
        if (srcTexture && src.width == srcWidth && src.height == srcHeight && src.format == srcFormat)
            return true;
        glDeleteTextures(1, &srcTexture);
        srcTexture = 0;
        srcWidth = srcHeight = srcFormat = 0;
        glGenTextures(1, &srcTexture);
        glBindTexture(GL_TEXTURE_2D, srcTexture);
        glTexStorage2D(GL_TEXTURE_2D, 1, src.format == kSourceRgba16f ? GL_RGBA16F : GL_RGBA8, src.width, src.height);
        if (src.format == kSourceBgra8) {
            // The bytes are B, G, R, A: the shaders read them as R, G, B, A.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
        }
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &srcTexture);
            srcTexture = 0;
            return false;
        }
        srcWidth = src.width;
        srcHeight = src.height;
        srcFormat = src.format;
        counts.sourceViews += 1;
        return true;
    }

    void upload(SourcePicture const& src, Params const& p, int w, int h)
    {
        int const bpp = src.format == kSourceRgba16f ? 8 : 4;
        glBindTexture(GL_TEXTURE_2D, srcTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        GLenum const type = src.format == kSourceRgba16f ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
        if (src.stride % bpp == 0) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, src.stride / bpp);
            glTexSubImage2D(GL_TEXTURE_2D, 0, p.x, p.y, w, h, GL_RGBA, type,
                            src.data + std::size_t(p.y) * std::size_t(src.stride) + std::size_t(p.x) * std::size_t(bpp));
        } else {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            for (int row = 0; row < h; ++row)
                glTexSubImage2D(GL_TEXTURE_2D, 0, p.x, p.y + row, w, 1, GL_RGBA, type,
                                src.data + std::size_t(p.y + row) * std::size_t(src.stride)
                                    + std::size_t(p.x) * std::size_t(bpp));
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    bool ensureTarget(int index, int w, int h, GLenum format, bool mips)
    {
        Target& t = targets[index];
        if (t.texture && t.width == w && t.height == h && t.format == format && t.mips == mips)
            return true;
        glDeleteFramebuffers(1, &t.fbo);
        glDeleteTextures(1, &t.texture);
        t = Target();
        counts.targetBuilds[index] += 1;
        int const levels = mips ? mipLevels(w, h) : 1;
        glGenTextures(1, &t.texture);
        glBindTexture(GL_TEXTURE_2D, t.texture);
        glTexStorage2D(GL_TEXTURE_2D, levels, format, w, h);
        glGenFramebuffers(1, &t.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
        bool const complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete || glGetError() != GL_NO_ERROR) {
            glDeleteFramebuffers(1, &t.fbo);
            glDeleteTextures(1, &t.texture);
            t = Target();
            return false;
        }
        t.width = w;
        t.height = h;
        t.format = format;
        t.mips = mips;
        t.levels = levels;
        return true;
    }

    void draw(GLuint program, GLuint input, Target const& target, CbParams const& values)
    {
        glBindBuffer(GL_UNIFORM_BUFFER, cb);
        glBufferData(GL_UNIFORM_BUFFER, sizeof values, &values, GL_DYNAMIC_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, cb);
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        glViewport(0, 0, target.width, target.height);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glBindVertexArray(vao);
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, input);
        glBindSampler(0, sampler);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Reads a w x h area of the target's level 0 into dst (bytes per pixel
    // `channels`, rows `stride` apart).
    bool readBack(Target const& t, int channels, std::uint8_t* dst, int stride)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        GLenum format = GL_RGBA;
        if (channels == 1 || channels == 2) {
            GLenum& known = channels == 1 ? redRead : rgRead;
            if (!known) {
                GLint implFormat = 0;
                GLint implType = 0;
                glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &implFormat);
                glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &implType);
                GLenum const wanted = channels == 1 ? GL_RED : GL_RG;
                known = (GLenum(implFormat) == wanted && implType == GL_UNSIGNED_BYTE) ? wanted : GL_RGBA;
            }
            format = known;
        }
        bool ok = true;
        if (format != GL_RGBA || channels == 4) {
            if (stride % channels == 0) {
                glPixelStorei(GL_PACK_ROW_LENGTH, stride / channels);
                glReadPixels(0, 0, t.width, t.height, format, GL_UNSIGNED_BYTE, dst);
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            } else {
                for (int row = 0; row < t.height; ++row)
                    glReadPixels(0, row, t.width, 1, format, GL_UNSIGNED_BYTE, dst + std::size_t(row) * std::size_t(stride));
            }
        } else {
            // The implementation reads this target only as RGBA.
            scratch.resize(std::size_t(t.width) * std::size_t(t.height) * 4);
            glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, scratch.data());
            for (int row = 0; row < t.height; ++row) {
                std::uint8_t const* s = scratch.data() + std::size_t(row) * std::size_t(t.width) * 4;
                std::uint8_t* o = dst + std::size_t(row) * std::size_t(stride);
                for (int x = 0; x < t.width; ++x)
                    for (int c = 0; c < channels; ++c)
                        o[x * channels + c] = s[x * 4 + c];
            }
        }
        ok = glGetError() == GL_NO_ERROR;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return ok;
    }

    std::array<int, 3> readPixel(Target const& t, int x, int y)
    {
        std::uint8_t p[4] = {0, 0, 0, 0};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return {p[0], p[1], p[2]};
    }

    bool convert(SourcePicture const& src, Params const& p, Planes const& planes, LogSink const& log);
};

bool GlesEngine::Impl::convert(SourcePicture const& src, Params const& p, Planes const& planes, LogSink const& log)
{
    Plan plan;
    if (!src.data || !makePlan(p, src.width, src.height, &plan))
        return fail(nothingToConvertText());
    if (p.x < 0 || p.y < 0 || p.x + p.width > src.width || p.y + p.height > src.height)
        return fail("area outside the picture");
    if (src.format != kSourceBgra8 && src.format != kSourceRgba16f)
        return fail("unknown picture format");
    if (!setUp())
        return false;

    CurrentGuard guard;
    if (!guard.bind(display, context))
        return fail("the OpenGL ES context can't be made current");
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!ensureSource(src))
        return fail("source texture isn't shader-readable");
    upload(src, p, plan.evenW, plan.evenH);

    if (!ensureTarget(kTargetSdr, plan.evenW, plan.evenH, GL_RGBA8, plan.shrinking)
        || !ensureTarget(kTargetOut, p.outWidth, p.outHeight, GL_RGBA8, false)
        || !ensureTarget(kTargetY, p.outWidth, p.outHeight, GL_R8, false)
        || !ensureTarget(kTargetUv, p.outWidth / 2, p.outHeight / 2, GL_RG8, false))
        return fail("couldn't create GPU targets");
    Target& sdr = targets[kTargetSdr];
    Target& out = targets[kTargetOut];

    draw(psSdr, srcTexture, sdr, plan.passA);

    bool const dump = debugEnabled() && claimDebugDump();
    if (dump && log) {
        log(passAHeader(sdr.levels, 87, plan.passA.sdrScale, plan.passA.hdr)
            + probeText(plan.evenW, plan.evenH, [&](int x, int y) { return readPixel(sdr, x, y); }));
    }

    if (plan.shrinking) {
        glBindTexture(GL_TEXTURE_2D, sdr.texture);
        glGenerateMipmap(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        counts.mipGenerations += 1;
    } else {
        counts.bicubicPasses += 1;
    }
    draw(psResize, sdr.texture, out, plan.passB);

    if (dump && log) {
        log("gpu debug pass B (out):"
            + probeText(p.outWidth, p.outHeight, [&](int x, int y) { return readPixel(out, x, y); }));
    }

    if (planes.y || planes.uv) {
        draw(psY, out.texture, targets[kTargetY], plan.passB);
        draw(psUV, out.texture, targets[kTargetUv], plan.passB);
        counts.lumaPasses += 1;
        counts.chromaPasses += 1;
        if (planes.y && !readBack(targets[kTargetY], 1, planes.y, planes.yStride))
            return fail("GPU readback failed");
        if (planes.uv && !readBack(targets[kTargetUv], 2, planes.uv, planes.uvStride))
            return fail("GPU readback failed");
    }
    if (planes.bgra) {
        if (!readBack(out, 4, planes.bgra, planes.bgraStride))
            return fail("GPU readback failed");
        // R, G, B, A in memory: the still is B, G, R, opaque.
        for (int row = 0; row < out.height; ++row) {
            std::uint8_t* px = planes.bgra + std::size_t(row) * std::size_t(planes.bgraStride);
            for (int x = 0; x < out.width; ++x, px += 4) {
                std::swap(px[0], px[2]);
                px[3] = 255;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------

GlesEngine::GlesEngine()
    : EngineBase(std::make_unique<Impl>())
{
}

GlesEngine::Impl& GlesEngine::impl() const { return static_cast<Impl&>(*state_); }

bool GlesEngine::setUp() { return impl().setUp(); }

std::string GlesEngine::renderer() const { return impl().renderer; }

bool GlesEngine::softwareRenderer() const
{
    std::string const& r = impl().renderer;
    return r.find("llvmpipe") != std::string::npos || r.find("softpipe") != std::string::npos
        || r.find("Software Rasterizer") != std::string::npos || r.find("swrast") != std::string::npos;
}

bool GlesEngine::convert(SourcePicture const& src, Params const& params, Planes const& planes, LogSink const& log)
{
    return impl().convert(src, params, planes, log);
}

void GlesEngine::reset() { state_ = std::make_unique<Impl>(); }

} // namespace gpuconv
