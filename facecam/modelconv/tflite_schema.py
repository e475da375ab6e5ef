"""The parts of the TFLite flat-buffer schema that the facecam's published
models use, read with the flatbuffers run-time library (python3-flatbuffers).

Only reading: a Model with its operator codes, buffers and first subgraph;
each tensor's shape, type, buffer, name and quantisation (for float16
weights); each operator's code, inputs, outputs and option table. Option
fields are read by position through `Options`, with the schema's defaults
given by the caller.
"""
import flatbuffers
import numpy as np
from flatbuffers import number_types as N
from flatbuffers.table import Table

# TensorType
FLOAT32, FLOAT16, INT32, UINT8, INT64 = 0, 1, 2, 3, 4
DTYPES = {FLOAT32: np.float32, FLOAT16: np.float16, INT32: np.int32, UINT8: np.uint8, INT64: np.int64}

# BuiltinOperator codes of the operators the converter knows (and a few
# more, so that an unknown operator is reported by its name).
BUILTIN_NAMES = {
    0: "ADD", 1: "AVERAGE_POOL_2D", 2: "CONCATENATION", 3: "CONV_2D", 4: "DEPTHWISE_CONV_2D",
    5: "DEPTH_TO_SPACE", 6: "DEQUANTIZE", 8: "FLOOR", 9: "FULLY_CONNECTED", 11: "L2_NORMALIZATION",
    14: "LOGISTIC", 17: "MAX_POOL_2D", 18: "MUL", 19: "RELU", 20: "RELU_N1_TO_1", 21: "RELU6",
    22: "RESHAPE", 23: "RESIZE_BILINEAR", 25: "SOFTMAX", 26: "SPACE_TO_DEPTH", 28: "TANH", 32: "CUSTOM",
    34: "PAD", 36: "GATHER", 39: "TRANSPOSE", 40: "MEAN", 41: "SUB", 42: "DIV", 43: "SQUEEZE",
    45: "STRIDED_SLICE", 47: "EXP", 49: "SPLIT", 53: "CAST", 54: "PRELU", 55: "MAXIMUM", 57: "MINIMUM",
    59: "NEG", 60: "PADV2", 65: "SLICE", 67: "TRANSPOSE_CONV", 69: "TILE", 70: "EXPAND_DIMS", 74: "SUM",
    75: "SQRT", 76: "RSQRT", 82: "REDUCE_MAX", 83: "PACK", 88: "UNPACK", 92: "SQUARE",
    97: "RESIZE_NEAREST_NEIGHBOR", 98: "LEAKY_RELU", 99: "SQUARED_DIFFERENCE", 101: "ABS", 102: "SPLIT_V",
    114: "QUANTIZE", 117: "HARD_SWISH",
}


_EMPTY = {"Int32Flags": np.int32, "Int64Flags": np.int64, "Uint8Flags": np.uint8, "Float32Flags": np.float32}


class _Table:
    def __init__(self, buf, pos):
        self._t = Table(buf, pos)

    def _off(self, slot):
        return self._t.Offset(4 + 2 * slot)

    def _scalar(self, slot, kind, default):
        o = self._off(slot)
        return self._t.Get(kind, o + self._t.Pos) if o else default

    def _string(self, slot):
        o = self._off(slot)
        return self._t.String(o + self._t.Pos).decode("utf-8") if o else ""

    def _vector(self, slot, dtype):
        o = self._off(slot)
        if not o:
            return np.zeros(0, _EMPTY[dtype])
        return self._t.GetVectorAsNumpy(flatbuffers.number_types.__dict__[dtype], o)

    def _ints(self, slot):
        return [int(v) for v in self._vector(slot, "Int32Flags")]

    def _tables(self, slot, cls):
        o = self._off(slot)
        if not o:
            return []
        start = self._t.Vector(o)
        return [cls(self._t.Bytes, self._t.Indirect(start + 4 * i)) for i in range(self._t.VectorLen(o))]

    def _table(self, slot, cls):
        o = self._off(slot)
        return cls(self._t.Bytes, self._t.Indirect(o + self._t.Pos)) if o else None


class Options(_Table):
    """An operator's option table, read by field position."""

    def int(self, slot, default=0):
        return self._scalar(slot, N.Int32Flags, default)

    def byte(self, slot, default=0):
        return self._scalar(slot, N.Int8Flags, default)

    def bool(self, slot, default=False):
        return bool(self._scalar(slot, N.BoolFlags, default))

    def float(self, slot, default=0.0):
        return self._scalar(slot, N.Float32Flags, default)

    def ints(self, slot):
        return self._ints(slot)


class NoOptions:
    """An operator without an option table: every field reads its default."""

    def int(self, slot, default=0):
        return default

    byte = int

    def bool(self, slot, default=False):
        return default

    def float(self, slot, default=0.0):
        return default

    def ints(self, slot):
        return []


class Quantization(_Table):
    def scale(self):
        return self._vector(1, "Float32Flags")

    def zero_point(self):
        return self._vector(3, "Int64Flags")


class Tensor(_Table):
    @property
    def shape(self):
        return self._ints(0)

    @property
    def type(self):
        return self._scalar(1, N.Uint8Flags, FLOAT32)

    @property
    def buffer(self):
        return self._scalar(2, N.Uint32Flags, 0)

    @property
    def name(self):
        return self._string(3)

    @property
    def quantization(self):
        return self._table(4, Quantization)


class Operator(_Table):
    @property
    def opcode_index(self):
        return self._scalar(0, N.Uint32Flags, 0)

    @property
    def inputs(self):
        return self._ints(1)

    @property
    def outputs(self):
        return self._ints(2)

    @property
    def options(self):
        return self._table(4, Options) or NoOptions()

    @property
    def custom_options(self):
        return bytes(self._vector(5, "Uint8Flags"))


class OperatorCode(_Table):
    @property
    def code(self):
        # The old one-byte field holds codes up to 127; newer files also fill
        # the 32-bit field, which wins when it is larger.
        old = self._scalar(0, N.Int8Flags, 0)
        new = self._scalar(3, N.Int32Flags, 0)
        return max(old, new)

    @property
    def custom_code(self):
        return self._string(1)

    @property
    def name(self):
        code = self.code
        if code == 32:
            return self.custom_code
        return BUILTIN_NAMES.get(code, "BUILTIN_%d" % code)


class Buffer(_Table):
    def data(self):
        return bytes(self._vector(0, "Uint8Flags"))


class SubGraph(_Table):
    @property
    def tensors(self):
        return self._tables(0, Tensor)

    @property
    def inputs(self):
        return self._ints(1)

    @property
    def outputs(self):
        return self._ints(2)

    @property
    def operators(self):
        return self._tables(3, Operator)


class Model(_Table):
    def __init__(self, data):
        if len(data) < 8 or data[4:8] != b"TFL3":
            raise ValueError("not a TFLite model (no TFL3 identifier)")
        buf = bytearray(data)
        super().__init__(buf, flatbuffers.encode.Get(N.UOffsetTFlags.packer_type, buf, 0))

    @property
    def operator_codes(self):
        return self._tables(1, OperatorCode)

    @property
    def subgraphs(self):
        return self._tables(2, SubGraph)

    @property
    def buffers(self):
        return self._tables(4, Buffer)

    def tensor_value(self, tensor):
        """The constant value of a tensor as a numpy array, or None when the
        tensor has no data (an activation)."""
        if tensor.buffer == 0:
            return None
        data = self.buffers[tensor.buffer].data()
        if not data:
            return None
        dtype = DTYPES.get(tensor.type)
        if dtype is None:
            raise ValueError("tensor %s has the unsupported type %d" % (tensor.name, tensor.type))
        return np.frombuffer(data, dtype).reshape(tensor.shape).copy()
