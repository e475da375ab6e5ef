// The conversion of a captured picture for the capture-to-file path, in plain
// C++: the request and its plan (sizes and the per-pass constants that every
// engine uses), the debug probes, and a CPU reference of the five conversion
// shaders that follows them pass by pass and pixel by pixel. The reference is
// the oracle of the engines' tests (OpenGL ES here, Direct3D 11 on Windows);
// it is not fast and is not used to record.
//
// Conventions of every pass: row 0 is the picture's top row; the input
// coordinate of output pixel (px, py) of a W x H target is
// ((px + 0.5) / W, (py + 0.5) / H); reads are bilinear with clamped
// addressing on texel centres at (i + 0.5) / size; 8-bit targets round to
// nearest as UNORM targets do.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gpuconv {

// What to convert (field for field the converter's request).
struct Params {
    int x = 0;             // top-left corner of the game's area in the picture
    int y = 0;
    int width = 0;         // size of the area (at least 2 each)
    int height = 0;
    bool hdr = false;      // the picture holds scRGB linear half floats
    float sdrWhite = 0.0f; // the display's SDR white level in nits
    int outWidth = 0;      // output size (at least 2 each; even for NV12)
    int outHeight = 0;
    float sharpness = 0.5f; // sharpening when enlarging, 0 to 1
};

// The shaders' constant buffer: 48 bytes, three 16-byte rows.
struct CbParams {
    float srcRect[4] = {0, 0, 0, 0}; // the area in normalised picture coordinates x0, y0, x1, y1
    float texSize[2] = {0, 0};       // size of the texture the pass samples
    float dstSize[2] = {0, 0};       // size of the pass's output
    float sdrScale = 1.0f;           // 80 / SDR white in nits
    float hdr = 0.0f;                // 1: tone-map scRGB and encode as sRGB
    float bicubic = 0.0f;            // 1: enlarge with Catmull-Rom and sharpening
    float sharpness = 0.0f;
};
static_assert(sizeof(CbParams) == 48, "the constant buffer is three float4 rows");

// Sizes and constants of one conversion.
struct Plan {
    int evenW = 0;         // the area's width and height rounded down to even
    int evenH = 0;
    bool shrinking = true; // equal sizes count as shrinking (the mip path)
    CbParams passA;        // into `sdr`
    CbParams passB;        // into `out`
};

// 80 / sdrWhite for a white level above 1 nit, else 1.
float sdrScaleFor(float sdrWhite);

// False when there is nothing to convert (a side of the area or of the
// output below 2); otherwise fills `plan` for a texW x texH picture.
bool makePlan(Params const& params, int texW, int texH, Plan* plan);

// The text of a convert that had nothing to convert.
char const* nothingToConvertText();

// ---------------------------------------------------------------------------
// Per-value steps of the shaders.

float toSrgb(float c);
// The soft knee of the tone map: values from 0.95 up are pressed below 1.
float knee(float c);
// Catmull-Rom weights w0..w3 for the fraction f.
std::array<float, 4> catmullWeights(float f);
// An 8-bit UNORM target's code for v.
std::uint8_t unorm8(float v);
// One IEEE half float.
float halfToFloat(std::uint16_t h);
// The nearest half float (round to nearest even; used to make test pictures).
std::uint16_t floatToHalf(float f);
// Limited-range BT.709 codes of an sRGB-encoded colour, unrounded.
float lumaOf(float r, float g, float b);
float cbOf(float r, float g, float b);
float crOf(float r, float g, float b);

// ---------------------------------------------------------------------------
// Pictures.

enum : int {
    kSourceBgra8 = 1,   // 8-bit B, G, R, A per pixel
    kSourceRgba16f = 2, // half-float R, G, B, A per pixel
};

// A picture in memory (the captured texture).
struct SourcePicture {
    int format = kSourceBgra8;
    int width = 0;
    int height = 0;
    std::uint8_t const* data = nullptr;
    int stride = 0; // bytes per row
};

// Where the results go: any plane may be null (not wanted).
struct Planes {
    std::uint8_t* y = nullptr;   // outWidth x outHeight luma
    int yStride = 0;
    std::uint8_t* uv = nullptr;  // outWidth / 2 x outHeight / 2 interleaved Cb, Cr
    int uvStride = 0;
    std::uint8_t* bgra = nullptr; // outWidth x outHeight B, G, R, 255 (the still)
    int bgraStride = 0;
};

// An 8-bit four-channel target in memory order B, G, R, A.
struct Image8 {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
    std::uint8_t const* pixel(int x, int y) const { return bgra.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; }
};

// The passes of the shaders on the CPU.
namespace reference {

// Pass A into a dstW x dstH target (the plan's even area).
Image8 passA(SourcePicture const& src, CbParams const& cb, int dstW, int dstH);
// The mip chain of level 0: each level half the size (rounded down, at
// least 1) and each pixel the mean of the 2x2 block above it, stored as 8-bit.
std::vector<Image8> mipChain(Image8 level0);
// Pass B from `levels` (one level when enlarging).
Image8 passB(std::vector<Image8> const& levels, CbParams const& cb, int dstW, int dstH);
void passY(Image8 const& out, std::uint8_t* y, int stride);
void passUV(Image8 const& out, std::uint8_t* uv, int stride);

// The whole conversion; `out` (if given) receives pass B's picture. False
// when there is nothing to convert.
bool convert(SourcePicture const& src, Params const& params, Planes const& planes, Image8* out = nullptr);

} // namespace reference

// ---------------------------------------------------------------------------
// Debug dumps.

// Whether dumps are on: KORVEL_GPU_DEBUG present at the first ask, kept for
// the life of the process.
bool debugEnabled();
// Claims one pass-A dump (true for the first three conversions that ask).
bool claimDebugDump();

// The four probes of a w x h picture: "bg", "grey", "white", "4x".
struct Probe {
    char const* name;
    int x;
    int y;
    bool inside;
};
std::array<Probe, 4> debugProbes(int w, int h);
// " name (r,g,b)" for each probe, read through `rgbAt` (called only for
// probes inside the picture; the others are written "(none)").
template <typename RgbAt>
std::string probeText(int w, int h, RgbAt rgbAt)
{
    std::string text;
    for (Probe const& p : debugProbes(w, h)) {
        text += ' ';
        text += p.name;
        if (!p.inside) {
            text += " (none)";
            continue;
        }
        std::array<int, 3> const c = rgbAt(p.x, p.y);
        text += " (" + std::to_string(c[0]) + ',' + std::to_string(c[1]) + ',' + std::to_string(c[2]) + ')';
    }
    return text;
}
// "gpu debug pass A (sdr): mips M fmt F sdrScale S hdr H" (the probes follow).
std::string passAHeader(int mips, int format, float sdrScale, float hdr);

} // namespace gpuconv
