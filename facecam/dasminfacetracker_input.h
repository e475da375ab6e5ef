// The face tracker worker's picture work before the models' runs: the
// detector's planar 128 x 128 input of a whole picture and the mesh's
// interleaved 256 x 256 input of a region of it.
#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>

namespace faceInput {

constexpr int kDetectorSide = 128;
constexpr int kDetectorPlane = kDetectorSide * kDetectorSide;
constexpr int kMeshSide = 256;
constexpr int kMeshValues = kMeshSide * kMeshSide * 3;
// Smallest mesh crop, in pixels, either way.
constexpr int kMeshMinSide = 8;

// Fills `input` (3 x 16384 floats) with `image` squeezed to 128 x 128 (a
// picture wider than 512 pixels is first reduced to 512 x 512 with the fast
// scaling, then smooth scaling; aspect ignored): R / 255, then G / 255, then
// B / 255, each plane in row order.
void fillDetector(QImage const& image, float* input);

// The crop of `region` (frame units) in `image`, in pixels: the nearest
// integers to its place and size.
QRect meshCrop(QImage const& image, QRectF const& region);
// Fills `input` (256 x 256 x 3 floats) with `crop` of `image` scaled to
// 256 x 256 (smooth scaling), R, G, B / 255 interleaved, row after row; what
// lies outside the picture is black. False when the crop is under 8 pixels
// either way or does not meet the picture.
bool fillMesh(QImage const& image, QRect const& crop, float* input);

} // namespace faceInput
