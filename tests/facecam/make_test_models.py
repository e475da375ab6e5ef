#!/usr/bin/python3
"""Writes the facecam tests' stand-in models into a folder.

The person-segmentation stand-ins take "pixel_values" float32 [1, 3, 256, 256]
(planar R, G, B, 0..1) and give "alphas" float32, a fixed linear map of the
red plane: (255 * R - 100) / 100, so that uniform pictures give chosen values
exactly (red 230 -> 1.3, 80 -> -0.2, 150 -> 0.5, 200 -> 1.0).

  make_test_models.py <folder>

  segmentation.onnx        alphas [1, 1, 256, 256]
  segmentation_128.onnx    alphas [1, 1, 128, 128] (every other place)
  segmentation_int64.onnx  alphas int64 [1, 1, 256, 256]
  segmentation_slow.onnx   as segmentation.onnx, after a chain of matrix
                           products over the picture (about a second a run)
  corrupt.onnx             not a model
  selfie_segmentation.onnx segmentation.onnx under the name the program looks
                           for beside itself

The face detector stand-ins take the detector's four inputs ("image" float32
[1, 3, 128, 128], "conf_threshold", "iou_threshold", "max_detections") and
find the pixels brighter than conf_threshold in any colour; the bounding box
of those (from the row and column profiles) is the face, its six key points
at fixed fractions of the box (eyes (0.3, 0.4) and (0.7, 0.4), nose
(0.5, 0.55), mouth (0.5, 0.75), sides (0.05, 0.5) and (0.95, 0.5)).
"selectedBoxes" holds one row of 16 values (ymin, xmin, ymax, xmax, the key
points (x, y)) when something is bright and none when nothing is. A white
square on black is a face wherever it is.

The face mesh stand-ins take "input_12" float32 [1, 256, 256, 3] and give
"Identity" [1, 1434], a fixed template of 478 points (x, y, z; eyes, nose,
mouth, forehead, chin and temples at face-like places, seen straight on)
scaled onto the bright box of the picture in its pixels, and "Identity_1"
[1, 1], a face-presence logit of +8 when something is bright and -8 when not.

  blazeface.onnx           the detector
  face_mesh.onnx           the mesh
  face_mesh_100.onnx       a mesh of only 100 points ("Identity" [1, 300])
  face_mesh_float16.onnx   the mesh with "Identity" in float16
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]


def const(name, value, dtype=np.float32):
    return numpy_helper.from_array(np.array(value, dtype=dtype), name)


def red_map(nodes, inits, out):
    """nodes computing `out` = (255 * red - 100) / 100 from pixel_values."""
    inits += [const("starts", [0], np.int64), const("ends", [1], np.int64), const("axes", [1], np.int64),
              const("k255", 255.0), const("k100", 100.0)]
    nodes += [
        helper.make_node("Slice", ["pixel_values", "starts", "ends", "axes"], ["red"]),
        helper.make_node("Mul", ["red", "k255"], ["scaled"]),
        helper.make_node("Sub", ["scaled", "k100"], ["shifted"]),
        helper.make_node("Div", ["shifted", "k100"], [out]),
    ]


def save(folder, name, nodes, inits, out_type, out_shape):
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, 256, 256])],
        [helper.make_tensor_value_info("alphas", out_type, out_shape)],
        inits)
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="korvel-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, name + ".onnx"))


def segmentation(folder, name="segmentation"):
    nodes, inits = [], []
    red_map(nodes, inits, "alphas")
    save(folder, name, nodes, inits, TensorProto.FLOAT, [1, 1, 256, 256])


def segmentation_128(folder):
    nodes, inits = [], []
    red_map(nodes, inits, "full")
    inits += [const("s0", [0, 0], np.int64), const("s1", [256, 256], np.int64), const("sa", [2, 3], np.int64),
              const("ss", [2, 2], np.int64)]
    nodes.append(helper.make_node("Slice", ["full", "s0", "s1", "sa", "ss"], ["alphas"]))
    save(folder, "segmentation_128", nodes, inits, TensorProto.FLOAT, [1, 1, 128, 128])


def segmentation_int64(folder):
    nodes, inits = [], []
    red_map(nodes, inits, "full")
    nodes.append(helper.make_node("Cast", ["full"], ["alphas"], to=TensorProto.INT64))
    save(folder, "segmentation_int64", nodes, inits, TensorProto.INT64, [1, 1, 256, 256])


def segmentation_slow(folder, name, size, products):
    """The red map plus zero times the mean of `products` chained products of
    a size x size matrix tiled from the picture (the chain depends on the
    input, so no part of it can be worked out before a run)."""
    nodes, inits = [], []
    red_map(nodes, inits, "mapped")
    reps = size // 256
    inits += [const("plane", [256, 256], np.int64), const("reps", [reps, reps], np.int64),
              const("square", [size, size], np.int64), const("zero", 0.0)]
    nodes += [
        helper.make_node("ConstantOfShape", ["square"], ["weights"],
                         value=numpy_helper.from_array(np.array([1.0 / size], np.float32))),
        helper.make_node("Reshape", ["red", "plane"], ["plane2d"]),
        helper.make_node("Tile", ["plane2d", "reps"], ["m0"]),
    ]
    for i in range(products):
        nodes.append(helper.make_node("MatMul", ["m%d" % i, "weights"], ["m%d" % (i + 1)]))
    nodes += [
        helper.make_node("ReduceMean", ["m%d" % products], ["mean"], keepdims=0),
        helper.make_node("Mul", ["mean", "zero"], ["nothing"]),
        helper.make_node("Add", ["mapped", "nothing"], ["alphas"]),
    ]
    save(folder, name, nodes, inits, TensorProto.FLOAT, [1, 1, 256, 256])


# The mesh template's numbered points (x, y in the face's box, 0..1).
MESH_POINTS = {
    1: (0.5, 0.55), 6: (0.5, 0.4), 10: (0.5, 0.0), 152: (0.5, 1.0), 13: (0.5, 0.72), 14: (0.5, 0.78),
    61: (0.35, 0.75), 291: (0.65, 0.75), 234: (0.0, 0.5), 454: (1.0, 0.5),
    33: (0.2, 0.4), 133: (0.4, 0.4), 159: (0.3, 0.37), 145: (0.3, 0.43),
    263: (0.8, 0.4), 362: (0.6, 0.4), 386: (0.7, 0.37), 374: (0.7, 0.43),
}
DETECTOR_KEYS = [(0.3, 0.4), (0.7, 0.4), (0.5, 0.55), (0.5, 0.75), (0.05, 0.5), (0.95, 0.5)]


def mesh_template(count):
    """x, y, z of `count` points: the numbered ones, the rest on a grid inside
    the face."""
    t = np.zeros((count, 3), np.float32)
    for i in range(count):
        t[i] = (0.25 + 0.5 * ((i * 7) % 23) / 22.0, 0.25 + 0.5 * ((i * 11) % 19) / 18.0, 0.0)
    for i, (x, y) in MESH_POINTS.items():
        if i < count:
            t[i] = (x, y, 0.0)
    return t


def bright_box(nodes, inits, plane, side, prefix):
    """nodes giving the bright box of `plane` [side, side] (0/1 floats):
    <prefix>ymin, ymax, xmin, xmax as float [1] in pixels (max exclusive) and
    <prefix>any, 1 when something is bright."""
    p = prefix
    inits += [const(p + "one", [1.0])]
    nodes += [
        helper.make_node("ReduceMax", [plane], [p + "rows"], axes=[1], keepdims=0),
        helper.make_node("ReduceMax", [plane], [p + "cols"], axes=[0], keepdims=0),
        helper.make_node("ReduceMax", [p + "rows"], [p + "any"], axes=[0], keepdims=1),
    ]
    for axis_name, profile in (("y", p + "rows"), ("x", p + "cols")):
        for end, last in (("min", 0), ("max", 1)):
            nodes += [
                helper.make_node("ArgMax", [profile], [p + axis_name + end + "_i"], axis=0, keepdims=1,
                                 select_last_index=last),
                helper.make_node("Cast", [p + axis_name + end + "_i"], [p + axis_name + end + "_f"],
                                 to=TensorProto.FLOAT),
            ]
            if end == "max":
                nodes.append(helper.make_node("Add", [p + axis_name + end + "_f", p + "one"],
                                              [p + axis_name + end]))
            else:
                nodes.append(helper.make_node("Identity", [p + axis_name + end + "_f"], [p + axis_name + end]))


def detector(folder, name="blazeface"):
    nodes, inits = [], []
    inits += [const("d_side", [128.0]), const("d_shape", [128, 128], np.int64)]
    nodes += [
        helper.make_node("ReduceMax", ["image"], ["d_gray4"], axes=[1], keepdims=0),
        helper.make_node("Reshape", ["d_gray4", "d_shape"], ["d_gray"]),
        helper.make_node("Greater", ["d_gray", "conf_threshold"], ["d_bright_b"]),
        helper.make_node("Cast", ["d_bright_b"], ["d_bright"], to=TensorProto.FLOAT),
    ]
    bright_box(nodes, inits, "d_bright", 128, "d_")
    values = []
    for v in ("ymin", "xmin", "ymax", "xmax"):
        nodes.append(helper.make_node("Div", ["d_" + v, "d_side"], ["d_" + v + "_u"]))
        values.append("d_" + v + "_u")
    nodes += [
        helper.make_node("Sub", ["d_xmax_u", "d_xmin_u"], ["d_w"]),
        helper.make_node("Sub", ["d_ymax_u", "d_ymin_u"], ["d_h"]),
    ]
    for k, (fx, fy) in enumerate(DETECTOR_KEYS):
        inits += [const("d_k%dx" % k, [fx]), const("d_k%dy" % k, [fy])]
        for axis, low, size in (("x", "d_xmin_u", "d_w"), ("y", "d_ymin_u", "d_h")):
            n = "d_k%d%s" % (k, axis)
            nodes += [
                helper.make_node("Mul", [size, n], [n + "_s"]),
                helper.make_node("Add", [low, n + "_s"], [n + "_v"]),
            ]
            values.append(n + "_v")
    inits += [const("d_row_shape", [1, 16], np.int64), const("d_half", [0.5])]
    nodes += [
        helper.make_node("Concat", values, ["d_row16"], axis=0),
        helper.make_node("Reshape", ["d_row16", "d_row_shape"], ["d_row"]),
        helper.make_node("Greater", ["d_any", "d_half"], ["d_found"]),
        helper.make_node("Compress", ["d_row", "d_found"], ["selectedBoxes"], axis=0),
    ]
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, 128, 128]),
         helper.make_tensor_value_info("conf_threshold", TensorProto.FLOAT, [1]),
         helper.make_tensor_value_info("iou_threshold", TensorProto.FLOAT, [1]),
         helper.make_tensor_value_info("max_detections", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("selectedBoxes", TensorProto.FLOAT, ["n", 16])],
        inits)
    write(folder, name, graph)


def mesh(folder, name="face_mesh", count=478, out_type=TensorProto.FLOAT):
    nodes, inits = [], []
    template = mesh_template(count)
    inits += [const("m_shape", [256, 256], np.int64), const("m_half", 0.5),
              const("m_tx", template[:, 0]), const("m_ty", template[:, 1]), const("m_tz", template[:, 2]),
              const("m_out_shape", [1, count * 3], np.int64), const("m_sixteen", [[16.0]]),
              const("m_eight", [[8.0]]), const("m_any_shape", [1, 1], np.int64)]
    nodes += [
        helper.make_node("ReduceMax", ["input_12"], ["m_gray3"], axes=[3], keepdims=0),
        helper.make_node("Reshape", ["m_gray3", "m_shape"], ["m_gray"]),
        helper.make_node("Greater", ["m_gray", "m_half"], ["m_bright_b"]),
        helper.make_node("Cast", ["m_bright_b"], ["m_bright"], to=TensorProto.FLOAT),
    ]
    bright_box(nodes, inits, "m_bright", 256, "m_")
    nodes += [
        helper.make_node("Sub", ["m_xmax", "m_xmin"], ["m_w"]),
        helper.make_node("Sub", ["m_ymax", "m_ymin"], ["m_h"]),
        helper.make_node("Mul", ["m_tx", "m_w"], ["m_xs"]),
        helper.make_node("Add", ["m_xs", "m_xmin"], ["m_x"]),
        helper.make_node("Mul", ["m_ty", "m_h"], ["m_ys"]),
        helper.make_node("Add", ["m_ys", "m_ymin"], ["m_y"]),
        helper.make_node("Mul", ["m_tz", "m_w"], ["m_z"]),
        helper.make_node("Unsqueeze", ["m_x", "m_axis1"], ["m_x1"]),
        helper.make_node("Unsqueeze", ["m_y", "m_axis1"], ["m_y1"]),
        helper.make_node("Unsqueeze", ["m_z", "m_axis1"], ["m_z1"]),
        helper.make_node("Concat", ["m_x1", "m_y1", "m_z1"], ["m_xyz"], axis=1),
        helper.make_node("Reshape", ["m_xyz", "m_out_shape"], ["m_points"]),
        helper.make_node("Reshape", ["m_any", "m_any_shape"], ["m_any2"]),
        helper.make_node("Mul", ["m_any2", "m_sixteen"], ["m_any16"]),
        helper.make_node("Sub", ["m_any16", "m_eight"], ["Identity_1"]),
    ]
    inits.append(const("m_axis1", [1], np.int64))
    if out_type == TensorProto.FLOAT:
        nodes.append(helper.make_node("Identity", ["m_points"], ["Identity"]))
    else:
        nodes.append(helper.make_node("Cast", ["m_points"], ["Identity"], to=out_type))
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("input_12", TensorProto.FLOAT, [1, 256, 256, 3])],
        [helper.make_tensor_value_info("Identity", out_type, [1, count * 3]),
         helper.make_tensor_value_info("Identity_1", TensorProto.FLOAT, [1, 1])],
        inits)
    write(folder, name, graph)


def write(folder, name, graph):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="korvel-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, name + ".onnx"))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    segmentation(folder)
    segmentation(folder, "selfie_segmentation")
    segmentation_128(folder)
    segmentation_int64(folder)
    segmentation_slow(folder, "segmentation_slow", 1024, int(os.environ.get("KORVEL_SLOW_PRODUCTS", "24")))
    detector(folder)
    mesh(folder)
    mesh(folder, "face_mesh_100", 100)
    mesh(folder, "face_mesh_float16", out_type=TensorProto.FLOAT16)
    with open(os.path.join(folder, "corrupt.onnx"), "wb") as f:
        f.write(b"\x08\x07\x12\x0bnot a model at all\xff\xff")


if __name__ == "__main__":
    main()
