"""Turns the operators of a TFLite subgraph into ONNX nodes.

Tensors keep TFLite's layout (channels last); the operators that ONNX
defines on channels-first data (convolutions, pooling, resizing) are wrapped
in a pair of Transposes, which ONNX Runtime's layout optimiser folds away
between neighbours. Constant tensors, and float16 weights turned into float32
by DEQUANTIZE, become initializers. Only the operators below are known; any
other stops the conversion with its name (`UnsupportedOperator`).
"""
import struct

import numpy as np
from flatbuffers import flexbuffers
from onnx import TensorProto, helper, numpy_helper


OPSET = 17
NHWC_TO_NCHW = [0, 3, 1, 2]
NCHW_TO_NHWC = [0, 2, 3, 1]

# Fused activations (ActivationFunctionType).
ACT_NONE, ACT_RELU, ACT_RELU_N1_TO_1, ACT_RELU6, ACT_TANH = 0, 1, 2, 3, 4


class UnsupportedOperator(Exception):
    def __init__(self, name):
        super().__init__("unsupported operator: %s" % name)
        self.operator = name


class Graph:
    """ONNX nodes and initializers under construction, with names made
    unique by a prefix (several TFLite graphs can go into one ONNX graph)."""

    def __init__(self, prefix=""):
        self.prefix = prefix
        self.nodes = []
        self.initializers = []
        self._count = 0

    def fresh(self, hint="v"):
        self._count += 1
        return "%s%s_%d" % (self.prefix, hint, self._count)

    def const(self, value, dtype=np.float32, hint="c"):
        name = self.fresh(hint)
        self.initializers.append(numpy_helper.from_array(np.asarray(value, dtype), name))
        return name

    def ints(self, value):
        return self.const(np.asarray(value, np.int64), np.int64, "i")

    def node(self, op, inputs, output=None, **attrs):
        out = output or self.fresh(op.lower())
        self.nodes.append(helper.make_node(op, list(inputs), [out], name=self.fresh("n_" + op), **attrs))
        return out

    def channels_first(self, op, x, inputs, **attrs):
        """`op` on the channels-first view of the NHWC tensor `x`."""
        xt = self.node("Transpose", [x], perm=NHWC_TO_NCHW)
        y = self.node(op, [xt] + list(inputs), **attrs)
        return self.node("Transpose", [y], perm=NCHW_TO_NHWC)


def same_pads(size, kernel, stride, dilation=1):
    """TensorFlow's SAME padding of one axis: (before, after)."""
    out = -(-size // stride)
    effective = (kernel - 1) * dilation + 1
    total = max((out - 1) * stride + effective - size, 0)
    return total // 2, total - total // 2


class SubgraphConverter:
    """Converts subgraph 0 of a TFLite model into `graph`. `inputs` maps the
    subgraph's input tensors (by position) to existing ONNX names."""

    def __init__(self, model, graph):
        self.model = model
        self.g = graph
        self.sub = model.subgraphs[0]
        self.tensors = self.sub.tensors
        self.codes = model.operator_codes
        self.names = {}
        self.values = {}

    # Tensors
    def shape(self, i):
        return self.tensors[i].shape

    def value(self, i):
        """The constant value of tensor i, or None."""
        if i in self.values:
            return self.values[i]
        v = self.model.tensor_value(self.tensors[i])
        if v is not None:
            self.values[i] = v
        return v

    def name(self, i):
        if i in self.names:
            return self.names[i]
        v = self.value(i)
        if v is None:
            raise ValueError("tensor %d (%s) is used before it is made" % (i, self.tensors[i].name))
        dtype = v.dtype if v.dtype != np.float16 else np.float32
        self.names[i] = self.g.const(v.astype(dtype), dtype, "w")
        return self.names[i]

    def set(self, i, name):
        self.names[i] = name

    def activation(self, x, code):
        if code == ACT_NONE:
            return x
        if code == ACT_RELU:
            return self.g.node("Relu", [x])
        if code == ACT_RELU6:
            return self.g.node("Clip", [x, self.g.const(0.0), self.g.const(6.0)])
        if code == ACT_RELU_N1_TO_1:
            return self.g.node("Clip", [x, self.g.const(-1.0), self.g.const(1.0)])
        if code == ACT_TANH:
            return self.g.node("Tanh", [x])
        raise UnsupportedOperator("fused activation %d" % code)

    def convert(self, inputs):
        for i, name in zip(self.sub.inputs, inputs):
            self.names[i] = name
        for op in self.sub.operators:
            code = self.codes[op.opcode_index]
            handler = HANDLERS.get(code.name)
            if handler is None:
                raise UnsupportedOperator(code.name)
            handler(self, op, op.options)
        return [self.names[i] for i in self.sub.outputs]


# Operators. Each reads its inputs through the converter and sets its output.

def _dequantize(c, op, opts):
    src = op.inputs[0]
    v = c.value(src)
    if v is None:
        c.set(op.outputs[0], c.g.node("Cast", [c.name(src)], to=TensorProto.FLOAT))
        return
    if v.dtype == np.float16:
        c.values[op.outputs[0]] = v.astype(np.float32)
        return
    q = c.tensors[src].quantization
    scale, zero = q.scale(), q.zero_point()
    c.values[op.outputs[0]] = ((v.astype(np.float32) - zero.astype(np.float32)) * scale).astype(np.float32)


def _conv(c, op, opts, depthwise):
    x, w, b = op.inputs[0], op.inputs[1], op.inputs[2] if len(op.inputs) > 2 else -1
    weights = c.value(w)
    if weights is None:
        raise UnsupportedOperator("CONV_2D with computed weights")
    weights = weights.astype(np.float32)
    n, h, wd, cin = c.shape(x)
    if depthwise:
        padding, sw, sh = opts.byte(0), opts.int(1), opts.int(2)
        act, dw, dh = opts.byte(4), opts.int(5, 1), opts.int(6, 1)
        kernel = weights.transpose(3, 0, 1, 2)  # [1, KH, KW, C*M] -> [C*M, 1, KH, KW]
        group = cin
    else:
        padding, sw, sh, act = opts.byte(0), opts.int(1), opts.int(2), opts.byte(3)
        dw, dh = opts.int(4, 1), opts.int(5, 1)
        kernel = weights.transpose(0, 3, 1, 2)  # [O, KH, KW, I] -> [O, I, KH, KW]
        group = 1
    kh, kw = kernel.shape[2], kernel.shape[3]
    if padding == 0:  # SAME
        top, bottom = same_pads(h, kh, sh, dh)
        left, right = same_pads(wd, kw, sw, dw)
    else:
        top = bottom = left = right = 0
    inputs = [c.g.const(kernel)]
    if b >= 0:
        inputs.append(c.name(b))
    y = c.g.channels_first("Conv", c.name(x), inputs, strides=[sh, sw], pads=[top, left, bottom, right],
                           dilations=[dh, dw], group=group)
    c.set(op.outputs[0], c.activation(y, act))


def _pool(c, op, opts, kind):
    x = op.inputs[0]
    padding, sw, sh, fw, fh, act = opts.byte(0), opts.int(1), opts.int(2), opts.int(3), opts.int(4), opts.byte(5)
    n, h, w, ch = c.shape(x)
    if padding == 0:
        top, bottom = same_pads(h, fh, sh)
        left, right = same_pads(w, fw, sw)
    else:
        top = bottom = left = right = 0
    attrs = dict(kernel_shape=[fh, fw], strides=[sh, sw], pads=[top, left, bottom, right])
    if kind == "AveragePool":
        attrs["count_include_pad"] = 0
    y = c.g.channels_first(kind, c.name(x), [], **attrs)
    c.set(op.outputs[0], c.activation(y, act))


def _binary(onnx_op, act_slot):
    def handler(c, op, opts):
        y = c.g.node(onnx_op, [c.name(op.inputs[0]), c.name(op.inputs[1])])
        act = opts.byte(act_slot) if act_slot is not None else ACT_NONE
        c.set(op.outputs[0], c.activation(y, act))
    return handler


def _unary(onnx_op):
    def handler(c, op, opts):
        c.set(op.outputs[0], c.g.node(onnx_op, [c.name(op.inputs[0])]))
    return handler


def _relu6(c, op, opts):
    c.set(op.outputs[0], c.activation(c.name(op.inputs[0]), ACT_RELU6))


def _prelu(c, op, opts):
    c.set(op.outputs[0], c.g.node("PRelu", [c.name(op.inputs[0]), c.name(op.inputs[1])]))


def _reshape(c, op, opts):
    target = c.shape(op.outputs[0])
    c.set(op.outputs[0], c.g.node("Reshape", [c.name(op.inputs[0]), c.g.ints(target)]))


def _concatenation(c, op, opts):
    axis, act = opts.int(0), opts.byte(1)
    y = c.g.node("Concat", [c.name(i) for i in op.inputs], axis=axis)
    c.set(op.outputs[0], c.activation(y, act))


def _pad(c, op, opts):
    pads = c.value(op.inputs[1])
    if pads is None:
        raise UnsupportedOperator("PAD with computed paddings")
    pads = np.asarray(pads, np.int64).reshape(-1, 2)
    inputs = [c.name(op.inputs[0]), c.g.ints(np.concatenate([pads[:, 0], pads[:, 1]]))]
    if len(op.inputs) > 2:
        inputs.append(c.name(op.inputs[2]))
    c.set(op.outputs[0], c.g.node("Pad", inputs, mode="constant"))


def _resize_bilinear(c, op, opts):
    x = op.inputs[0]
    size = c.value(op.inputs[1])
    if size is None:
        raise UnsupportedOperator("RESIZE_BILINEAR with a computed size")
    align, half = opts.bool(2), opts.bool(3)
    transform = "align_corners" if align else ("half_pixel" if half else "asymmetric")
    n, h, w, ch = c.shape(x)
    sizes = c.g.ints([n, ch, int(size[0]), int(size[1])])
    c.set(op.outputs[0], c.g.channels_first("Resize", c.name(x), ["", "", sizes], mode="linear",
                                            coordinate_transformation_mode=transform))


def _strided_slice(c, op, opts):
    x = op.inputs[0]
    begin, end, strides = (c.value(i) for i in op.inputs[1:4])
    if begin is None or end is None or strides is None:
        raise UnsupportedOperator("STRIDED_SLICE with computed bounds")
    begin_mask, end_mask = opts.int(0), opts.int(1)
    ellipsis, new_axis, shrink = opts.int(2), opts.int(3), opts.int(4)
    if ellipsis or new_axis:
        raise UnsupportedOperator("STRIDED_SLICE with ellipsis or new axes")
    shape = c.shape(x)
    starts, ends, axes, steps, squeeze = [], [], [], [], []
    for axis, dim in enumerate(shape):
        if axis >= len(begin):
            break
        s, e, st = int(begin[axis]), int(end[axis]), int(strides[axis])
        if shrink & (1 << axis):
            s = s + dim if s < 0 else s
            e, st = s + 1, 1
            squeeze.append(axis)
        else:
            if begin_mask & (1 << axis):
                s = 0 if st > 0 else dim - 1
            if end_mask & (1 << axis):
                e = dim if st > 0 else -(2 ** 62)
        starts.append(s)
        ends.append(e)
        axes.append(axis)
        steps.append(st)
    y = c.g.node("Slice", [c.name(x), c.g.ints(starts), c.g.ints(ends), c.g.ints(axes), c.g.ints(steps)])
    if squeeze:
        y = c.g.node("Squeeze", [y, c.g.ints(squeeze)])
    c.set(op.outputs[0], y)


def _transpose_conv_bias(c, op, opts):
    """MediaPipe's Convolution2DTransposeBias: a transposed convolution with
    weights [O, KH, KW, I], a bias, and TfLiteTransposeConvParams (padding,
    stride_width, stride_height as 32-bit integers; padding 1 is SAME, 2
    VALID) as its custom options."""
    x, w, b = op.inputs
    raw = op.custom_options
    if len(raw) < 12:
        raise UnsupportedOperator("Convolution2DTransposeBias without its parameters")
    padding, sw, sh = struct.unpack_from("<iii", raw)
    weights = c.value(w).astype(np.float32)
    kernel = weights.transpose(3, 0, 1, 2)  # [O, KH, KW, I] -> [I, O, KH, KW]
    kh, kw = kernel.shape[2], kernel.shape[3]
    n, h, wd, cin = c.shape(x)
    if padding == 1:
        th, tw = max(kh - sh, 0), max(kw - sw, 0)
        pads = [th // 2, tw // 2, th - th // 2, tw - tw // 2]
    else:
        pads = [0, 0, 0, 0]
    y = c.g.channels_first("ConvTranspose", c.name(x), [c.g.const(kernel), c.name(b)], strides=[sh, sw],
                           pads=pads)
    c.set(op.outputs[0], y)


def _flex_options(op):
    raw = op.custom_options
    return flexbuffers.Loads(raw) if raw else {}


def _scalar_from(c, tensor, index):
    """Element `index` of a flat view of `tensor`, shape [1]."""
    flat = c.g.node("Reshape", [tensor, c.g.ints([-1])])
    return c.g.node("Gather", [flat, c.g.ints([index])], axis=0)


def _landmarks_to_transform_matrix(c, op, opts):
    """MediaPipe's Landmarks2TransformMatrix (version 2): from landmarks
    [1, N, 3] the 4 x 4 matrix that maps a place of the output_width x
    output_height grid to the rectangle around the landmarks of
    `subset_idxs`, turned so that the line from the left to the right
    rotation landmark lies at `target_rotation_radians`, scaled by scale_x
    and scale_y."""
    o = _flex_options(op)
    if len(c.shape(op.inputs[0])) != 3:
        raise UnsupportedOperator("Landmarks2TransformMatrix version 1")
    g = c.g
    points = g.node("Reshape", [c.name(op.inputs[0]), g.ints([-1, c.shape(op.inputs[0])[-1]])])
    xy = g.node("Slice", [points, g.ints([0]), g.ints([2]), g.ints([1])])  # [N, 2]
    left = g.node("Gather", [xy, g.ints([o["left_rotation_idx"]])], axis=0)  # [1, 2]
    right = g.node("Gather", [xy, g.ints([o["right_rotation_idx"]])], axis=0)
    d = g.node("Sub", [right, left])
    length = g.node("Sqrt", [g.node("ReduceSum", [g.node("Mul", [d, d]), g.ints([1])], keepdims=0)])  # [1]
    dx = g.node("Gather", [d, g.ints([0])], axis=1)
    dy = g.node("Gather", [d, g.ints([1])], axis=1)
    dx, dy = (g.node("Reshape", [v, g.ints([1])]) for v in (dx, dy))
    # The angle of the line (atan2(0, 0) = 0 for two equal points).
    positive = g.node("Greater", [length, g.const([0.0])])
    safe = g.node("Where", [positive, length, g.const([1.0])])
    cos_a = g.node("Where", [positive, g.node("Div", [dx, safe]), g.const([1.0])])
    sin_a = g.node("Where", [positive, g.node("Div", [dy, safe]), g.const([0.0])])
    # r = target - angle
    t = float(o.get("target_rotation_radians", 0.0))
    ct, st = np.float32(np.cos(t)), np.float32(np.sin(t))
    cos_r = g.node("Add", [g.node("Mul", [cos_a, g.const([ct])]), g.node("Mul", [sin_a, g.const([st])])])
    sin_r = g.node("Sub", [g.node("Mul", [cos_a, g.const([st])]), g.node("Mul", [sin_a, g.const([ct])])])
    # The subset turned by r: (c x - s y, s x + c y).
    subset = g.node("Gather", [xy, g.ints(list(o["subset_idxs"]))], axis=0)  # [K, 2]
    sx = g.node("Gather", [subset, g.ints([0])], axis=1)
    sy = g.node("Gather", [subset, g.ints([1])], axis=1)
    rx = g.node("Sub", [g.node("Mul", [sx, cos_r]), g.node("Mul", [sy, sin_r])])
    ry = g.node("Add", [g.node("Mul", [sx, sin_r]), g.node("Mul", [sy, cos_r])])

    def extent(v):
        lo = g.node("ReduceMin", [v], axes=[0, 1], keepdims=0)
        hi = g.node("ReduceMax", [v], axes=[0, 1], keepdims=0)
        lo, hi = (g.node("Reshape", [x, g.ints([1])]) for x in (lo, hi))
        return g.node("Sub", [hi, lo]), g.node("Mul", [g.node("Add", [hi, lo]), g.const([0.5])])

    width, mx = extent(rx)
    height, my = extent(ry)
    # The centre turned back by -r: (c x + s y, -s x + c y).
    cx = g.node("Add", [g.node("Mul", [mx, cos_r]), g.node("Mul", [my, sin_r])])
    cy = g.node("Sub", [g.node("Mul", [my, cos_r]), g.node("Mul", [mx, sin_r])])
    ow, oh = float(o["output_width"]), float(o["output_height"])
    kx = g.node("Mul", [width, g.const([float(o["scale_x"]) / ow])])
    ky = g.node("Mul", [height, g.const([float(o["scale_y"]) / oh])])
    m00 = g.node("Mul", [cos_r, kx])
    m01 = g.node("Mul", [sin_r, ky])
    m10 = g.node("Neg", [g.node("Mul", [sin_r, kx])])
    m11 = g.node("Mul", [cos_r, ky])
    # Translation: the centre minus the matrix times half the grid.
    tx = g.node("Sub", [cx, g.node("Add", [g.node("Mul", [m00, g.const([ow / 2])]),
                                           g.node("Mul", [m01, g.const([oh / 2])])])])
    ty = g.node("Sub", [cy, g.node("Add", [g.node("Mul", [m10, g.const([ow / 2])]),
                                           g.node("Mul", [m11, g.const([oh / 2])])])])
    zero, one = g.const([0.0]), g.const([1.0])
    flat = g.node("Concat", [m00, m01, zero, tx, m10, m11, zero, ty, zero, zero, one, zero, zero, zero, zero, one],
                  axis=0)
    c.set(op.outputs[0], g.node("Reshape", [flat, g.ints([1, 4, 4])]))


def _transform_tensor_bilinear(c, op, opts):
    """MediaPipe's TransformTensorBilinear (version 2): the output grid's
    place centres mapped by the matrix into the input (NHWC), sampled
    bilinearly; places that land outside the input are 0."""
    x, matrix = op.inputs
    n, h, w, ch = c.shape(x)
    n2, oh, ow, ch2 = c.shape(op.outputs[0])
    g = c.g
    ys, xs = np.meshgrid(np.arange(oh, dtype=np.float32), np.arange(ow, dtype=np.float32), indexing="ij")
    base = np.stack([xs.ravel() + 0.5, ys.ravel() + 0.5, np.zeros(oh * ow), np.ones(oh * ow)], 1).astype(np.float32)
    rows = g.node("Slice", [g.node("Reshape", [c.name(matrix), g.ints([4, 4])]), g.ints([0]), g.ints([2]),
                            g.ints([0])])  # [2, 4]
    places = g.node("Sub", [g.node("MatMul", [g.const(base), g.node("Transpose", [rows], perm=[1, 0])]),
                            g.const([0.5, 0.5])])  # [oh * ow, 2], input pixels (x, y)
    low = g.node("GreaterOrEqual", [places, g.const([0.0, 0.0])])
    high = g.node("LessOrEqual", [places, g.const([w - 1.0, h - 1.0])])
    inside = g.node("Cast", [g.node("And", [low, high])], to=TensorProto.FLOAT)
    inside = g.node("ReduceMin", [inside], axes=[1], keepdims=1)  # [oh * ow, 1]
    grid = g.node("Sub", [g.node("Mul", [places, g.const([2.0 / max(w - 1, 1), 2.0 / max(h - 1, 1)])]),
                          g.const([1.0, 1.0])])
    grid = g.node("Reshape", [grid, g.ints([1, oh, ow, 2])])
    sampled = g.channels_first("GridSample", c.name(x), [grid], mode="bilinear", padding_mode="zeros",
                               align_corners=1)
    c.set(op.outputs[0], g.node("Mul", [sampled, g.node("Reshape", [inside, g.ints([1, oh, ow, 1])])]))


def _transform_landmarks(c, op, opts):
    """MediaPipe's TransformLandmarks (version 2): landmarks [1, N, 2 or 3]
    mapped by the matrix's first two rows (x' = m00 x + m01 y + m03, y' =
    m10 x + m11 y + m13); a third coordinate is kept."""
    points, matrix = op.inputs
    shape = c.shape(points)
    if len(shape) != 3:
        raise UnsupportedOperator("TransformLandmarks version 1")
    count, dims = shape[1], shape[2]
    g = c.g
    p = c.name(points)
    xy = g.node("Slice", [p, g.ints([0]), g.ints([2]), g.ints([2])])
    extra = g.const(np.tile(np.array([0.0, 1.0], np.float32), (1, count, 1)))
    lv = g.node("Concat", [xy, extra], axis=2)  # [1, N, 4]
    rows = g.node("Slice", [c.name(matrix), g.ints([0]), g.ints([2]), g.ints([1])])  # [1, 2, 4]
    moved = g.node("MatMul", [lv, g.node("Transpose", [rows], perm=[0, 2, 1])])
    if dims == 3:
        moved = g.node("Concat", [moved, g.node("Slice", [p, g.ints([2]), g.ints([3]), g.ints([2])])], axis=2)
    c.set(op.outputs[0], moved)


HANDLERS = {
    "DEQUANTIZE": _dequantize,
    "CONV_2D": lambda c, op, o: _conv(c, op, o, False),
    "DEPTHWISE_CONV_2D": lambda c, op, o: _conv(c, op, o, True),
    "AVERAGE_POOL_2D": lambda c, op, o: _pool(c, op, o, "AveragePool"),
    "MAX_POOL_2D": lambda c, op, o: _pool(c, op, o, "MaxPool"),
    "ADD": _binary("Add", 0),
    "SUB": _binary("Sub", 0),
    "MUL": _binary("Mul", 0),
    "DIV": _binary("Div", 0),
    "RELU": _unary("Relu"),
    "RELU6": _relu6,
    "LOGISTIC": _unary("Sigmoid"),
    "TANH": _unary("Tanh"),
    "HARD_SWISH": _unary("HardSwish"),
    "PRELU": _prelu,
    "RESHAPE": _reshape,
    "CONCATENATION": _concatenation,
    "PAD": _pad,
    "PADV2": _pad,
    "RESIZE_BILINEAR": _resize_bilinear,
    "STRIDED_SLICE": _strided_slice,
    "Convolution2DTransposeBias": _transpose_conv_bias,
    "Landmarks2TransformMatrix": _landmarks_to_transform_matrix,
    "TransformTensorBilinear": _transform_tensor_bilinear,
    "TransformLandmarks": _transform_landmarks,
}


def io_info(name, shape, dtype=TensorProto.FLOAT):
    return helper.make_tensor_value_info(name, dtype, shape)


def make_model(graph, name, inputs, outputs):
    g = helper.make_graph(graph.nodes, name, inputs, outputs, graph.initializers)
    model = helper.make_model(g, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="korvel")
    model.ir_version = 8
    return model
