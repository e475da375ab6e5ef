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


MODELS = {"selfie_segmentation": selfie_segmentation}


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
