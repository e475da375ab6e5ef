#!/usr/bin/python3
"""Writes the facecam's models beside the program from the published TFLite
models (scripts/fetch-facecam-models.sh), with the inputs, outputs, layouts
and value ranges the segmenter and the face tracker read.

  convert_models.py <models folder of the fetch> <output folder> [model ...]

model: selfie_segmentation, blazeface, face_mesh (all three when none is
named). An operator the converter does not know stops it with its name and
exit status 1.
"""
import os
import sys

import numpy as np
import onnx
from flatbuffers import flexbuffers
from onnx import TensorProto

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tflite_schema as T  # noqa: E402
from tflite_onnx import Graph, SubgraphConverter, UnsupportedOperator, io_info, make_model  # noqa: E402


def load(path):
    with open(path, "rb") as f:
        return T.Model(f.read())


def selfie_segmentation(source):
    """"pixel_values" [1, 3, 256, 256] planar RGB 0..1 -> "alphas"
    [1, 1, 256, 256], the person value of each place (0..1)."""
    model = load(os.path.join(source, "selfie_segmentation.tflite"))
    g = Graph("seg_")
    x = g.node("Transpose", ["pixel_values"], perm=[0, 2, 3, 1])
    (y,) = SubgraphConverter(model, g).convert([x])
    g.node("Reshape", [y, g.ints([1, 1, 256, 256])], output="alphas")
    return make_model(g, "selfie_segmentation", [io_info("pixel_values", [1, 3, 256, 256])],
                      [io_info("alphas", [1, 1, 256, 256])])


def detector_anchors():
    """The centres of the short-range face detector's 896 anchors, in units
    of the picture: a 16 x 16 grid (stride 8) with two anchors a place, then
    an 8 x 8 grid (strides 16 of three layers joined) with six; every anchor
    is of size 1 (the box sizes are absolute)."""
    centres = []
    for grid, per_place in [(16, 2), (8, 6)]:
        for y in range(grid):
            for x in range(grid):
                centres += [((x + 0.5) / grid, (y + 0.5) / grid)] * per_place
    return np.array(centres, np.float32)


def blazeface(source):
    """"image" [1, 3, 128, 128] planar RGB 0..1, "conf_threshold",
    "iou_threshold", "max_detections" -> "selectedBoxes" [n, 16]: ymin,
    xmin, ymax, xmax, six key points (x, y), in units of the picture, best
    first, after the score threshold and non-maximum suppression."""
    model = load(os.path.join(source, "face_detection_short_range.tflite"))
    g = Graph("det_")
    # The model takes values -1..1, channels last.
    scaled = g.node("Sub", [g.node("Mul", ["image", g.const(2.0)]), g.const(1.0)])
    x = g.node("Transpose", [scaled], perm=[0, 2, 3, 1])
    regressors, classificators = SubgraphConverter(model, g).convert([x])
    anchors = detector_anchors()
    count = anchors.shape[0]
    # Decoding: every value / 128, the anchor's centre added to the box's
    # centre and to each key point.
    offset = np.zeros((count, 16), np.float32)
    offset[:, 0:2] = anchors
    offset[:, 4::2] = anchors[:, 0:1]
    offset[:, 5::2] = anchors[:, 1:2]
    raw = g.node("Reshape", [regressors, g.ints([count, 16])])
    decoded = g.node("Add", [g.node("Mul", [raw, g.const(1.0 / 128.0)]), g.const(offset)])
    # (cx, cy, w, h) -> (ymin, xmin, ymax, xmax)
    corners = np.zeros((16, 4), np.float32)
    corners[1, 0], corners[3, 0] = 1.0, -0.5
    corners[0, 1], corners[2, 1] = 1.0, -0.5
    corners[1, 2], corners[3, 2] = 1.0, 0.5
    corners[0, 3], corners[2, 3] = 1.0, 0.5
    boxes = g.node("MatMul", [decoded, g.const(corners)])
    keys = g.node("Slice", [decoded, g.ints([4]), g.ints([16]), g.ints([1])])
    rows = g.node("Concat", [boxes, keys], axis=1)
    logits = g.node("Clip", [g.node("Reshape", [classificators, g.ints([1, 1, count])]), g.const(-100.0),
                             g.const(100.0)])
    scores = g.node("Sigmoid", [logits])
    selected = g.node("NonMaxSuppression", [g.node("Reshape", [boxes, g.ints([1, count, 4])]), scores,
                                            "max_detections", "iou_threshold", "conf_threshold"])
    index = g.node("Squeeze", [g.node("Slice", [selected, g.ints([2]), g.ints([3]), g.ints([1])]), g.ints([1])])
    g.node("Gather", [rows, index], output="selectedBoxes", axis=0)
    return make_model(g, "blazeface",
                      [io_info("image", [1, 3, 128, 128]), io_info("conf_threshold", [1]),
                       io_info("iou_threshold", [1]), io_info("max_detections", [1], TensorProto.INT64)],
                      [io_info("selectedBoxes", ["detections", 16])])


def refinements(model):
    """For the landmark model with attention: per output name of a refined
    set of points, the mesh indices those points replace, read from the
    graph: each refined set is mapped back by the matrix of a
    Landmarks2TransformMatrix whose subset is the set's own mesh points."""
    sub = model.subgraphs[0]
    tensors, codes = sub.tensors, model.operator_codes
    made_by = {}
    for op in sub.operators:
        for o in op.outputs:
            made_by[o] = op

    def source_matrix(t):
        # Follow the matrix back through the MUL that rescales it.
        while t in made_by:
            op = made_by[t]
            name = codes[op.opcode_index].name
            if name == "Landmarks2TransformMatrix":
                return list(flexbuffers.Loads(op.custom_options)["subset_idxs"])
            t = op.inputs[0]
        return None

    def transform_of(t):
        while t in made_by:
            op = made_by[t]
            if codes[op.opcode_index].name == "TransformLandmarks":
                return source_matrix(op.inputs[1])
            t = op.inputs[0]
        return None

    return {tensors[i].name: transform_of(i) for i in sub.outputs}


def face_mesh(source):
    """"input_12" [1, 256, 256, 3] interleaved RGB 0..1 -> "Identity"
    [1, 1434], 478 points (x, y, z) in pixels of the 256 x 256 input,
    "Identity_1" [1, 1], the face-presence logit. The published landmark
    model with attention takes 192 x 192 and gives the 468 mesh points and,
    apart, refined lips, eyes and irises: the refined points replace the
    mesh's own (x and y; z stays the mesh's), the five points of each iris
    follow as 468-472 (the eye on the picture's left) and 473-477, their z
    the mean z of the first 16 points of their eye's contour."""
    model = load(os.path.join(source, "face_landmark_with_attention.tflite"))
    sub = model.subgraphs[0]
    names = [sub.tensors[i].name for i in sub.outputs]
    expected = ["output_mesh_identity", "output_lips", "output_left_eye", "output_right_eye", "output_left_iris",
                "output_right_iris", "conv_faceflag"]
    if names != expected:
        raise ValueError("the landmark model's outputs are %s, not %s" % (names, expected))
    subsets = refinements(model)
    g = Graph("mesh_")
    nchw = g.node("Transpose", ["input_12"], perm=[0, 3, 1, 2])
    small = g.node("Resize", [nchw, "", "", g.ints([1, 3, 192, 192])], mode="linear",
                   coordinate_transformation_mode="half_pixel")
    x = g.node("Transpose", [small], perm=[0, 2, 3, 1])
    outs = dict(zip(names, SubgraphConverter(model, g).convert([x])))
    mesh = g.node("Reshape", [outs["output_mesh_identity"], g.ints([468, 3])])
    mesh_z = g.node("Slice", [mesh, g.ints([2]), g.ints([3]), g.ints([1])])
    # One table of every candidate point, then one Gather picks each mesh
    # point's newest value.
    table, pick, offset = [mesh], list(range(468)), 468
    for name in ("output_lips", "output_left_eye", "output_right_eye"):
        idx = subsets[name]
        xy = g.node("Reshape", [outs[name], g.ints([len(idx), 2])])
        z = g.node("Gather", [mesh_z, g.ints(idx)], axis=0)
        table.append(g.node("Concat", [xy, z], axis=1))
        for k, i in enumerate(idx):
            pick[i] = offset + k
        offset += len(idx)
    irises = []
    for name, eye in (("output_left_iris", "output_left_eye"), ("output_right_iris", "output_right_eye")):
        xy = g.node("Reshape", [outs[name], g.ints([5, 2])])
        contour = subsets[eye][:16]
        z = g.node("ReduceMean", [g.node("Gather", [mesh_z, g.ints(contour)], axis=0)], axes=[0], keepdims=1)
        irises.append(g.node("Concat", [xy, g.node("Expand", [z, g.ints([5, 1])])], axis=1))
    refined = g.node("Gather", [g.node("Concat", table, axis=0), g.ints(pick)], axis=0)
    points = g.node("Concat", [refined] + irises, axis=0)  # [478, 3], 192 x 192 pixels
    g.node("Reshape", [g.node("Mul", [points, g.const(256.0 / 192.0)]), g.ints([1, 1434])], output="Identity")
    g.node("Reshape", [outs["conv_faceflag"], g.ints([1, 1])], output="Identity_1")
    return make_model(g, "face_mesh", [io_info("input_12", [1, 256, 256, 3])],
                      [io_info("Identity", [1, 1434]), io_info("Identity_1", [1, 1])])


MODELS = {"selfie_segmentation": selfie_segmentation, "blazeface": blazeface, "face_mesh": face_mesh}


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    source, dest = argv[1], argv[2]
    names = argv[3:] or list(MODELS)
    os.makedirs(dest, exist_ok=True)
    for name in names:
        try:
            model = MODELS[name](source)
        except UnsupportedOperator as e:
            sys.stderr.write("convert_models: %s: %s\n" % (name, e))
            return 1
        onnx.checker.check_model(model)
        tmp = os.path.join(dest, ".%s.onnx.tmp" % name)
        onnx.save(model, tmp)
        os.replace(tmp, os.path.join(dest, name + ".onnx"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
