// The HDR-to-SDR conversion of the taps that send the game to phones and
// friends: 10-bit PQ (BT.2100) pictures in P010 to 8-bit limited-range NV12,
// with two tables looked up per sample. 1.0 of the curve is the 203-nit
// reference white; highlights roll off towards 1000 nits.
#pragma once

#include <cstdint>

struct AVFrame;

// Indexed by a 10-bit code value: the 8-bit luma for that PQ luma, and the
// chroma gain (8.8 fixed point) for a mean luma of that value. Built once,
// on first use.
struct PqToneTables {
    std::uint8_t luma[1024];
    std::uint16_t gain[1024];
};
PqToneTables const& pqToneTables();

// P010 (little-endian, samples in the high bits) to NV12 of the target's
// size; the source is at least that large.
void tonemapP010ToNv12(AVFrame const* source, AVFrame* target);
