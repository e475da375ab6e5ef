#!/usr/bin/python3
"""The model converter's operators, each against a NumPy reference on random
tensors: a TFLite model of the one operator (tflite_writer), converted, run
on the real runtime (the tests' onnx_eval program), compared.

  test_ops.py <onnx_eval program> <runtime library> <converter folder>
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

EVAL, RUNTIME, CONVERTER = sys.argv[1:4]
sys.path.insert(0, CONVERTER)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import onnx  # noqa: E402
from flatbuffers import flexbuffers  # noqa: E402
import tflite_schema  # noqa: E402
from tflite_onnx import Graph, SubgraphConverter, UnsupportedOperator, io_info, make_model  # noqa: E402
from tflite_writer import OneOperator  # noqa: E402

RNG = np.random.default_rng(7)
CODES = {"ADD": 0, "AVERAGE_POOL_2D": 1, "CONCATENATION": 2, "CONV_2D": 3, "DEPTHWISE_CONV_2D": 4, "DEQUANTIZE": 6,
         "LOGISTIC": 14, "MAX_POOL_2D": 17, "MUL": 18, "RELU": 19, "RESHAPE": 22, "RESIZE_BILINEAR": 23,
         "PAD": 34, "SUB": 41, "STRIDED_SLICE": 45, "PRELU": 54, "HARD_SWISH": 117, "SQRT": 75, "CUSTOM": 32}


def rand(*shape):
    return RNG.standard_normal(shape).astype(np.float32)


def run(model_bytes, inputs):
    """Converts the one-operator model and runs it on `inputs` (float32
    arrays); gives its outputs as arrays of the TFLite output shapes."""
    model = tflite_schema.Model(model_bytes)
    sub = model.subgraphs[0]
    g = Graph("t_")
    names = ["x%d" % i for i in range(len(inputs))]
    outs = SubgraphConverter(model, g).convert(names)
    out_shapes = [sub.tensors[i].shape for i in sub.outputs]
    for i, o in enumerate(outs):
        g.node("Identity", [o], output="y%d" % i)
    onnx_model = make_model(g, "case", [io_info(n, list(a.shape)) for n, a in zip(names, inputs)],
                            [io_info("y%d" % i, s) for i, s in enumerate(out_shapes)])
    onnx.checker.check_model(onnx_model)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "case.onnx")
        onnx.save(onnx_model, path)
        args = [EVAL, RUNTIME, path, tmp]
        for n, a in zip(names, inputs):
            f = os.path.join(tmp, n + ".bin")
            np.ascontiguousarray(a, np.float32).tofile(f)
            args += ["--in", n, "f32", ",".join(str(d) for d in a.shape), f]
        for i in range(len(outs)):
            args += ["--out", "y%d" % i]
        done = subprocess.run(args, capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("onnx_eval failed: " + done.stderr)
        return [np.fromfile(os.path.join(tmp, "y%d.f32" % i), np.float32).reshape(s)
                for i, s in enumerate(out_shapes)]


# NumPy references, channels last as TFLite computes them.

def ref_pad_same(size, kernel, stride, dilation=1):
    out = -(-size // stride)
    total = max((out - 1) * stride + (kernel - 1) * dilation + 1 - size, 0)
    return total // 2, total - total // 2, out


def ref_conv(x, w, b, stride, same, dilation=1, depthwise=False):
    n, h, wd, c = x.shape
    if depthwise:
        kh, kw, cout = w.shape[1], w.shape[2], w.shape[3]
    else:
        cout, kh, kw = w.shape[0], w.shape[1], w.shape[2]
    if same:
        t, bt, oh = ref_pad_same(h, kh, stride, dilation)
        l, r, ow = ref_pad_same(wd, kw, stride, dilation)
    else:
        t = bt = l = r = 0
        oh = (h - (kh - 1) * dilation - 1) // stride + 1
        ow = (wd - (kw - 1) * dilation - 1) // stride + 1
    xp = np.pad(x, ((0, 0), (t, bt), (l, r), (0, 0)))
    y = np.zeros((n, oh, ow, cout), np.float64)
    for i in range(kh):
        for j in range(kw):
            patch = xp[:, i * dilation:i * dilation + stride * oh:stride, j * dilation:j * dilation + stride * ow:stride, :]
            if depthwise:
                mult = cout // c
                y += np.repeat(patch, mult, axis=3) * w[0, i, j, :]
            else:
                y += patch @ w[:, i, j, :].T
    return (y + b).astype(np.float32)


def ref_pool(x, size, stride, same, kind):
    n, h, w, c = x.shape
    if same:
        t, _, oh = ref_pad_same(h, size, stride)
        l, _, ow = ref_pad_same(w, size, stride)
    else:
        t = l = 0
        oh, ow = (h - size) // stride + 1, (w - size) // stride + 1
    y = np.zeros((n, oh, ow, c), np.float32)
    for oi in range(oh):
        for oj in range(ow):
            i0, j0 = oi * stride - t, oj * stride - l
            win = x[:, max(i0, 0):min(i0 + size, h), max(j0, 0):min(j0 + size, w), :]
            y[:, oi, oj, :] = win.max(axis=(1, 2)) if kind == "max" else win.mean(axis=(1, 2))
    return y


def ref_resize_bilinear(x, oh, ow, align, half):
    n, h, w, c = x.shape

    def coords(out, size):
        o = np.arange(out, dtype=np.float64)
        if align and out > 1:
            src = o * (size - 1) / (out - 1)
        elif half:
            src = (o + 0.5) * size / out - 0.5
        else:
            src = o * size / out
        src = np.clip(src, 0, None)
        lo = np.minimum(np.floor(src).astype(int), size - 1)
        hi = np.minimum(lo + 1, size - 1)
        return lo, hi, src - np.floor(src)

    y0, y1, fy = coords(oh, h)
    x0, x1, fx = coords(ow, w)
    top = x[:, y0][:, :, x0] * (1 - fx)[None, None, :, None] + x[:, y0][:, :, x1] * fx[None, None, :, None]
    bot = x[:, y1][:, :, x0] * (1 - fx)[None, None, :, None] + x[:, y1][:, :, x1] * fx[None, None, :, None]
    return (top * (1 - fy)[None, :, None, None] + bot * fy[None, :, None, None]).astype(np.float32)


def ref_transpose_conv(x, w, b, stride, same):
    """TensorFlow's conv2d_transpose: every input place scatters its kernel
    into the output; SAME keeps stride x the input's size."""
    n, h, wd, cin = x.shape
    cout, kh, kw = w.shape[0], w.shape[1], w.shape[2]
    full = np.zeros((n, (h - 1) * stride + kh, (wd - 1) * stride + kw, cout), np.float64)
    for i in range(h):
        for j in range(wd):
            full[:, i * stride:i * stride + kh, j * stride:j * stride + kw, :] += np.einsum(
                "nc,okwc->nkwo", x[:, i, j, :], w)
    if same:
        oh, ow = h * stride, wd * stride
        t, l = max(kh - stride, 0) // 2, max(kw - stride, 0) // 2
        full = full[:, t:t + oh, l:l + ow, :]
    return (full + b).astype(np.float32)


def options_conv(padding, stride, act=0, dilation=1):
    return [(0, "byte", padding), (1, "int", stride), (2, "int", stride), (3, "byte", act),
            (4, "int", dilation), (5, "int", dilation)]


class Operators(unittest.TestCase):
    def check(self, got, want, tol=1e-4):
        self.assertEqual(got.shape, want.shape)
        np.testing.assert_allclose(got, want, rtol=tol, atol=tol)

    def test_conv_2d(self):
        # (padding 0 SAME / 1 VALID, stride, dilation, kernel, float16
        # weights through DEQUANTIZE, fused activation)
        for padding, stride, dilation, k, half, act in [(0, 1, 1, 3, False, 0), (0, 2, 1, 3, True, 1),
                                                         (1, 1, 1, 3, False, 0), (0, 2, 1, 5, False, 3),
                                                         (1, 2, 2, 3, True, 0), (0, 1, 1, 1, False, 0)]:
            with self.subTest(padding=padding, stride=stride, dilation=dilation, k=k, half=half, act=act):
                x, w, b = rand(1, 11, 10, 4), rand(6, k, k, 4), rand(6)
                m = OneOperator()
                xi = m.tensor(x.shape, graph_input=True)
                if half:
                    wq = m.tensor(w.shape, np.float16, w.astype(np.float16))
                    wi = m.tensor(w.shape)
                    m.op(CODES["DEQUANTIZE"], [wq], [wi])
                    w = w.astype(np.float16).astype(np.float32)
                else:
                    wi = m.tensor(w.shape, data=w)
                bi = m.tensor(b.shape, data=b)
                want = ref_conv(x, w, b, stride, padding == 0, dilation)
                want = {0: want, 1: np.maximum(want, 0), 3: np.clip(want, 0, 6)}[act]
                yi = m.tensor(want.shape, graph_output=True)
                m.op(CODES["CONV_2D"], [xi, wi, bi], [yi], options_conv(padding, stride, act, dilation))
                self.check(run(m.build(), [x])[0], want)

    def test_depthwise_conv_2d(self):
        for padding, stride, mult in [(0, 1, 1), (0, 2, 1), (1, 1, 2)]:
            with self.subTest(padding=padding, stride=stride, mult=mult):
                x, w, b = rand(1, 9, 12, 3), rand(1, 3, 3, 3 * mult), rand(3 * mult)
                m = OneOperator()
                xi = m.tensor(x.shape, graph_input=True)
                wi, bi = m.tensor(w.shape, data=w), m.tensor(b.shape, data=b)
                want = ref_conv(x, w, b, stride, padding == 0, depthwise=True)
                yi = m.tensor(want.shape, graph_output=True)
                m.op(CODES["DEPTHWISE_CONV_2D"], [xi, wi, bi], [yi],
                     [(0, "byte", padding), (1, "int", stride), (2, "int", stride), (3, "int", mult),
                      (5, "int", 1), (6, "int", 1)])
                self.check(run(m.build(), [x])[0], want)

    def test_pooling(self):
        for kind, padding, size, stride in [("avg", 0, 3, 2), ("avg", 1, 2, 2), ("max", 0, 2, 2),
                                            ("max", 1, 3, 1), ("avg", 0, 3, 1)]:
            with self.subTest(kind=kind, padding=padding, size=size, stride=stride):
                x = rand(1, 9, 8, 5)
                want = ref_pool(x, size, stride, padding == 0, kind)
                m = OneOperator()
                xi = m.tensor(x.shape, graph_input=True)
                yi = m.tensor(want.shape, graph_output=True)
                m.op(CODES["MAX_POOL_2D" if kind == "max" else "AVERAGE_POOL_2D"], [xi], [yi],
                     [(0, "byte", padding), (1, "int", stride), (2, "int", stride), (3, "int", size),
                      (4, "int", size), (5, "byte", 0)])
                self.check(run(m.build(), [x])[0], want)

    def test_elementwise(self):
        x = rand(1, 4, 5, 6)
        c = rand(6)
        alpha = rand(1, 1, 6)
        cases = [
            ("ADD", [c], lambda a: a + c, [(0, "byte", 0)]),
            ("ADD", [c], lambda a: np.clip(a + c, 0, 6), [(0, "byte", 3)]),
            ("MUL", [c], lambda a: np.maximum(a * c, 0), [(0, "byte", 1)]),
            ("SUB", [c], lambda a: a - c, [(0, "byte", 0)]),
            ("RELU", [], lambda a: np.maximum(a, 0), []),
            ("LOGISTIC", [], lambda a: 1 / (1 + np.exp(-a)), []),
            ("HARD_SWISH", [], lambda a: a * np.clip(a + 3, 0, 6) / 6, []),
            ("PRELU", [alpha], lambda a: np.where(a >= 0, a, a * alpha), []),
        ]
        for name, consts, ref, options in cases:
            with self.subTest(op=name, options=options):
                m = OneOperator()
                xi = m.tensor(x.shape, graph_input=True)
                ci = [m.tensor(k.shape, data=k) for k in consts]
                yi = m.tensor(x.shape, graph_output=True)
                m.op(CODES[name], [xi] + ci, [yi], options)
                self.check(run(m.build(), [x])[0], ref(x).astype(np.float32))

    def test_two_activations(self):
        # ADD and MUL of two computed tensors, with broadcasting.
        a, b = rand(1, 4, 5, 6), rand(1, 1, 1, 6)
        for name, ref in [("ADD", a + b), ("MUL", a * b)]:
            with self.subTest(op=name):
                m = OneOperator()
                ai, bi = m.tensor(a.shape, graph_input=True), m.tensor(b.shape, graph_input=True)
                yi = m.tensor(a.shape, graph_output=True)
                m.op(CODES[name], [ai, bi], [yi], [(0, "byte", 0)])
                self.check(run(m.build(), [a, b])[0], ref)

    def test_shapes(self):
        x = rand(1, 4, 6, 8)
        cases = [
            ("RESHAPE", [np.array([1, 24, 8], np.int32)], x.reshape(1, 24, 8), []),
            ("RESHAPE", [np.array([1, 1, 1, 192], np.int32)], x.reshape(1, 1, 1, 192), []),
            ("PAD", [np.array([[0, 0], [1, 2], [0, 3], [0, 4]], np.int32)],
             np.pad(x, ((0, 0), (1, 2), (0, 3), (0, 4))), []),
            ("STRIDED_SLICE", [np.array([0, 1, 0, 2], np.int32), np.array([1, 4, 6, 8], np.int32),
                               np.array([1, 2, 1, 3], np.int32)], x[:, 1:4:2, :, 2:8:3], []),
            # begin and end masks on the first two axes, the last axis shrunk
            ("STRIDED_SLICE", [np.array([3, 9, 0, 5], np.int32), np.array([0, 0, 3, 6], np.int32),
                               np.array([1, 1, 1, 1], np.int32)], x[:, :, 0:3, 5],
             [(0, "int", 3), (1, "int", 3), (4, "int", 8)]),
        ]
        for name, consts, want, options in cases:
            with self.subTest(op=name, want=want.shape):
                m = OneOperator()
                xi = m.tensor(x.shape, graph_input=True)
                ci = [m.tensor(k.shape, k.dtype, k) for k in consts]
                yi = m.tensor(want.shape, graph_output=True)
                m.op(CODES[name], [xi] + ci, [yi], options)
                self.check(run(m.build(), [x])[0], want)

    def test_concatenation(self):
        a, b = rand(1, 4, 5, 3), rand(1, 4, 5, 2)
        for axis, bb, act in [(3, b, 0), (-1, b, 1), (1, rand(1, 2, 5, 3), 0)]:
            with self.subTest(axis=axis, act=act):
                want = np.concatenate([a, bb], axis=axis)
                if act:
                    want = np.maximum(want, 0)
                m = OneOperator()
                ai, bi = m.tensor(a.shape, graph_input=True), m.tensor(bb.shape, graph_input=True)
                yi = m.tensor(want.shape, graph_output=True)
                m.op(CODES["CONCATENATION"], [ai, bi], [yi], [(0, "int", axis), (1, "byte", act)])
                self.check(run(m.build(), [a, bb])[0], want)

    def test_resize_bilinear(self):
        x = rand(1, 6, 5, 3)
        for size, align, half in [((12, 10), False, True), ((12, 10), False, False), ((11, 9), True, False),
                                  ((3, 4), False, True)]:
            with self.subTest(size=size, align=align, half=half):
                want = ref_resize_bilinear(x, size[0], size[1], align, half)
                m = OneOperator()
                xi = m.tensor(x.shape, graph_input=True)
                si = m.tensor([2], np.int32, np.array(size, np.int32))
                yi = m.tensor(want.shape, graph_output=True)
                m.op(CODES["RESIZE_BILINEAR"], [xi, si], [yi], [(2, "bool", align), (3, "bool", half)])
                self.check(run(m.build(), [x])[0], want)

    def test_transpose_conv_bias(self):
        for padding, stride, k in [(1, 2, 2), (1, 2, 3), (2, 2, 2), (1, 1, 3)]:
            with self.subTest(padding=padding, stride=stride, k=k):
                x, w, b = rand(1, 5, 4, 3), rand(2, k, k, 3), rand(2)
                want = ref_transpose_conv(x, w, b, stride, padding == 1)
                m = OneOperator()
                xi = m.tensor(x.shape, graph_input=True)
                wi, bi = m.tensor(w.shape, data=w), m.tensor(b.shape, data=b)
                yi = m.tensor(want.shape, graph_output=True)
                m.op(CODES["CUSTOM"], [xi, wi, bi], [yi], custom="Convolution2DTransposeBias",
                     custom_options=struct.pack("<iii", padding, stride, stride))
                self.check(run(m.build(), [x])[0], want)


def ref_landmarks_to_matrix(points, left, right, subset, target, ow, oh, kx, ky):
    """MediaPipe's Landmarks2TransformMatrix (version 2), step by step."""
    p = points[0, :, :2].astype(np.float64)
    r = target - np.arctan2(p[right, 1] - p[left, 1], p[right, 0] - p[left, 0])
    rot = np.array([[np.cos(r), -np.sin(r)], [np.sin(r), np.cos(r)]])
    turned = p[subset] @ rot.T
    lo, hi = turned.min(0), turned.max(0)
    size, middle = hi - lo, (hi + lo) / 2
    centre = np.array([[np.cos(-r), -np.sin(-r)], [np.sin(-r), np.cos(-r)]]) @ middle

    def m4(a2, t):
        m = np.eye(4)
        m[:2, :2], m[:2, 3] = a2, t
        return m

    t = m4(np.eye(2), centre) @ m4(np.array([[np.cos(-r), -np.sin(-r)], [np.sin(-r), np.cos(-r)]]), [0, 0])
    t = t @ m4(np.diag([kx * size[0] / ow, ky * size[1] / oh]), [0, 0]) @ m4(np.eye(2), [-ow / 2, -oh / 2])
    return t[None].astype(np.float32)


def ref_transform_tensor(x, m, oh, ow):
    """MediaPipe's TransformTensorBilinear (version 2): output place (ox, oy)
    reads the input at the matrix's image of its centre; 0 outside."""
    n, h, w, ch = x.shape
    xt, yt = m[0, 0].astype(np.float64).copy(), m[0, 1].astype(np.float64).copy()
    xt[3] += xt[0] * 0.5 + xt[1] * 0.5 - 0.5
    yt[3] += yt[0] * 0.5 + yt[1] * 0.5 - 0.5
    out = np.zeros((1, oh, ow, ch), np.float32)

    def read(yy, xx):
        return x[0, yy, xx] if 0 <= yy < h and 0 <= xx < w else np.zeros(ch)

    for oy in range(oh):
        for ox in range(ow):
            v = np.array([ox, oy, 0, 1.0])
            tx, ty = xt @ v, yt @ v
            if tx < 0 or tx > w - 1 or ty < 0 or ty > h - 1:
                continue
            fx, fy = int(np.floor(tx)), int(np.floor(ty))
            ax, ay = tx - fx, ty - fy
            upper = (1 - ax) * read(fy, fx) + ax * read(fy, fx + 1)
            lower = (1 - ax) * read(fy + 1, fx) + ax * read(fy + 1, fx + 1)
            out[0, oy, ox] = ay * lower + (1 - ay) * upper
    return out


class MediaPipeOperators(unittest.TestCase):
    def check(self, got, want, tol=1e-4):
        self.assertEqual(got.shape, want.shape)
        np.testing.assert_allclose(got, want, rtol=tol, atol=tol)

    def test_landmarks_to_transform_matrix(self):
        # A turned cloud of points (the left-to-right line at about 25
        # degrees), with and without a target angle; and two equal rotation
        # points (no angle).
        base = RNG.uniform(20, 60, (1, 30, 3)).astype(np.float32)
        for left, right, target in [(3, 17, 0.0), (17, 3, 0.4), (5, 5, 0.0)]:
            with self.subTest(left=left, right=right, target=target):
                subset = [1, 4, 9, 16, 25, 3, 17, 28]
                want = ref_landmarks_to_matrix(base, left, right, subset, target, 16, 12, 1.5, 1.25)
                options = flexbuffers.Dumps({"left_rotation_idx": left, "right_rotation_idx": right,
                                             "subset_idxs": subset, "target_rotation_radians": target,
                                             "output_width": 16, "output_height": 12, "scale_x": 1.5,
                                             "scale_y": 1.25})
                m = OneOperator()
                xi = m.tensor(base.shape, graph_input=True)
                yi = m.tensor([1, 4, 4], graph_output=True)
                m.op(CODES["CUSTOM"], [xi], [yi], custom="Landmarks2TransformMatrix", custom_options=bytes(options))
                self.check(run(m.build(), [base])[0], want, 1e-3)

    def test_transform_tensor_bilinear(self):
        # A turned, scaled crop inside the input, and one that reaches past
        # its edges (those places read 0).
        x = rand(1, 12, 10, 3)
        for angle, scale, shift in [(0.3, 0.6, (2.0, 3.0)), (-0.5, 1.1, (-2.0, 4.0)), (0.0, 1.0, (0.0, 0.0))]:
            with self.subTest(angle=angle, scale=scale, shift=shift):
                c, s = np.cos(angle) * scale, np.sin(angle) * scale
                matrix = np.array([[[c, -s, 0, shift[0]], [s, c, 0, shift[1]], [0, 0, 1, 0], [0, 0, 0, 1]]],
                                  np.float32)
                want = ref_transform_tensor(x, matrix, 7, 6)
                m = OneOperator()
                xi, mi = m.tensor(x.shape, graph_input=True), m.tensor(matrix.shape, graph_input=True)
                yi = m.tensor(want.shape, graph_output=True)
                m.op(CODES["CUSTOM"], [xi, mi], [yi], custom="TransformTensorBilinear",
                     custom_options=bytes(flexbuffers.Dumps({"output_height": 7, "output_width": 6})))
                self.check(run(m.build(), [x, matrix])[0], want)

    def test_transform_landmarks(self):
        matrix = rand(1, 4, 4)
        for dims in (2, 3):
            with self.subTest(dims=dims):
                points = rand(1, 9, dims)
                want = points.copy()
                want[0, :, 0] = points[0, :, 0] * matrix[0, 0, 0] + points[0, :, 1] * matrix[0, 0, 1] + matrix[0, 0, 3]
                want[0, :, 1] = points[0, :, 0] * matrix[0, 1, 0] + points[0, :, 1] * matrix[0, 1, 1] + matrix[0, 1, 3]
                m = OneOperator()
                pi, mi = m.tensor(points.shape, graph_input=True), m.tensor(matrix.shape, graph_input=True)
                yi = m.tensor(points.shape, graph_output=True)
                m.op(CODES["CUSTOM"], [pi, mi], [yi], custom="TransformLandmarks")
                self.check(run(m.build(), [points, matrix])[0], want)


class Unknown(unittest.TestCase):
    def test_unknown_operator_stops_with_its_name(self):
        for code, custom, name in [(CODES["SQRT"], None, "SQRT"), (CODES["CUSTOM"], "FlipFlop", "FlipFlop"),
                                   (250, None, "BUILTIN_250")]:
            with self.subTest(name=name):
                m = OneOperator()
                xi = m.tensor([1, 4], graph_input=True)
                yi = m.tensor([1, 4], graph_output=True)
                m.op(code, [xi], [yi], custom=custom)
                model = tflite_schema.Model(m.build())
                with self.assertRaises(UnsupportedOperator) as caught:
                    SubgraphConverter(model, Graph()).convert(["x0"])
                self.assertEqual(caught.exception.operator, name)
                self.assertIn(name, str(caught.exception))

    def test_not_a_tflite_file(self):
        with self.assertRaises(ValueError):
            tflite_schema.Model(b"\x00" * 64)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
