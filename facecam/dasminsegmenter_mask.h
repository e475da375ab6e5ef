// The segmenter worker's picture work around the model's run: the planar
// 256 x 256 input of a frame, and the smoothed mask of the model's output.
#pragma once

#include <QVideoFrame>

namespace segmenter {

constexpr int kSide = 256;
constexpr int kPlane = kSide * kSide;

// Fills `input` (3 x 65536 floats) with the frame squeezed to 256 x 256
// (smooth scaling, aspect ignored): R / 255, then G / 255, then B / 255, each
// plane in row order. False when the frame cannot be converted.
bool fillInput(QVideoFrame const& frame, float* input);

// The mask of the model's 65536 person values `alphas` (each clamped to
// 0..1), smoothed with `previous` (updated in place) by `s`: m = q (1 - s) +
// previous s. A 256 x 256 RGBA frame holding (v, v, v, 255), v = 255 m
// rounded; false when the frame cannot be written.
bool writeMask(float const* alphas, float* previous, double s, QVideoFrame& mask);

} // namespace segmenter
