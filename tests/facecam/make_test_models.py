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
  segmentation_stuck.onnx  the same with a longer chain (several seconds)
  corrupt.onnx             not a model
  selfie_segmentation.onnx segmentation.onnx under the name the program looks
                           for beside itself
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


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    segmentation(folder)
    segmentation(folder, "selfie_segmentation")
    segmentation_128(folder)
    segmentation_int64(folder)
    segmentation_slow(folder, "segmentation_slow", 1024, int(os.environ.get("KORVEL_SLOW_PRODUCTS", "24")))
    segmentation_slow(folder, "segmentation_stuck", 1024, int(os.environ.get("KORVEL_STUCK_PRODUCTS", "160")))
    with open(os.path.join(folder, "corrupt.onnx"), "wb") as f:
        f.write(b"\x08\x07\x12\x0bnot a model at all\xff\xff")


if __name__ == "__main__":
    main()
