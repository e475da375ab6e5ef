"""Writes small TFLite models of one operator for the converter's tests (the
same few tables the converter reads)."""
import flatbuffers
import numpy as np

TYPES = {np.dtype(np.float32): 0, np.dtype(np.float16): 1, np.dtype(np.int32): 2, np.dtype(np.int64): 4}


def _vector(b, kind, values):
    size, prepend = {"i32": (4, b.PrependInt32), "u8": (1, b.PrependUint8), "off": (4, b.PrependUOffsetTRelative)}[kind]
    b.StartVector(size, len(values), size)
    for v in reversed(values):
        prepend(v)
    return b.EndVector()


class OneOperator:
    """A model of one subgraph: tensors added with `tensor`, then one
    operator with `op`."""

    def __init__(self):
        self.tensors = []  # (shape, dtype, data or None)
        self.inputs = []
        self.outputs = []
        self.ops = []  # (code, custom name, inputs, outputs, options, custom bytes)

    def tensor(self, shape, dtype=np.float32, data=None, graph_input=False, graph_output=False):
        self.tensors.append((list(shape), np.dtype(dtype), None if data is None else np.asarray(data, dtype)))
        i = len(self.tensors) - 1
        if graph_input:
            self.inputs.append(i)
        if graph_output:
            self.outputs.append(i)
        return i

    def op(self, code, inputs, outputs, options=(), custom=None, custom_options=b""):
        """options: (slot, kind, value) with kind "int", "byte", "bool",
        "float" or "ints"."""
        self.ops.append((code, custom, list(inputs), list(outputs), list(options), custom_options))

    def build(self):
        b = flatbuffers.Builder(1024)
        # Buffers: 0 is the empty one.
        buffers, buffer_of = [b""], {}
        for i, (shape, dtype, data) in enumerate(self.tensors):
            if data is not None:
                buffer_of[i] = len(buffers)
                buffers.append(data.tobytes())
        buffer_offsets = []
        for raw in buffers:
            data = _vector(b, "u8", list(raw)) if raw else None
            b.StartObject(3)
            if data is not None:
                b.PrependUOffsetTRelativeSlot(0, data, 0)
            buffer_offsets.append(b.EndObject())
        tensor_offsets = []
        for i, (shape, dtype, data) in enumerate(self.tensors):
            name = b.CreateString("t%d" % i)
            shp = _vector(b, "i32", shape)
            b.StartObject(8)
            b.PrependUOffsetTRelativeSlot(0, shp, 0)
            b.PrependUint8Slot(1, TYPES[dtype], 0)
            b.PrependUint32Slot(2, buffer_of.get(i, 0), 0)
            b.PrependUOffsetTRelativeSlot(3, name, 0)
            tensor_offsets.append(b.EndObject())
        codes, code_index, op_offsets = [], {}, []
        for code, custom, ins, outs, options, custom_options in self.ops:
            key = (code, custom)
            if key not in code_index:
                code_index[key] = len(codes)
                codes.append(key)
            opt = None
            if options:
                ints = {slot: _vector(b, "i32", value) for slot, kind, value in options if kind == "ints"}
                b.StartObject(max(slot for slot, _, _ in options) + 1)
                for slot, kind, value in options:
                    if kind == "int":
                        b.PrependInt32Slot(slot, value, 0)
                    elif kind == "byte":
                        b.PrependInt8Slot(slot, value, 0)
                    elif kind == "bool":
                        b.PrependBoolSlot(slot, value, False)
                    elif kind == "float":
                        b.PrependFloat32Slot(slot, value, 0.0)
                    else:
                        b.PrependUOffsetTRelativeSlot(slot, ints[slot], 0)
                opt = b.EndObject()
            iv, ov = _vector(b, "i32", ins), _vector(b, "i32", outs)
            cv = _vector(b, "u8", list(custom_options)) if custom_options else None
            b.StartObject(6)
            b.PrependUint32Slot(0, code_index[key], 0)
            b.PrependUOffsetTRelativeSlot(1, iv, 0)
            b.PrependUOffsetTRelativeSlot(2, ov, 0)
            if opt is not None:
                b.PrependUint8Slot(3, 1, 0)
                b.PrependUOffsetTRelativeSlot(4, opt, 0)
            if cv is not None:
                b.PrependUOffsetTRelativeSlot(5, cv, 0)
            op_offsets.append(b.EndObject())
        code_offsets = []
        for code, custom in codes:
            name = b.CreateString(custom) if custom else None
            b.StartObject(4)
            b.PrependInt8Slot(0, min(code, 127), 0)
            if name is not None:
                b.PrependUOffsetTRelativeSlot(1, name, 0)
            b.PrependInt32Slot(2, 1, 0)
            b.PrependInt32Slot(3, code, 0)
            code_offsets.append(b.EndObject())
        tv, opv = _vector(b, "off", tensor_offsets), _vector(b, "off", op_offsets)
        inv, outv = _vector(b, "i32", self.inputs), _vector(b, "i32", self.outputs)
        b.StartObject(5)
        b.PrependUOffsetTRelativeSlot(0, tv, 0)
        b.PrependUOffsetTRelativeSlot(1, inv, 0)
        b.PrependUOffsetTRelativeSlot(2, outv, 0)
        b.PrependUOffsetTRelativeSlot(3, opv, 0)
        sub = b.EndObject()
        subs = _vector(b, "off", [sub])
        codev = _vector(b, "off", code_offsets)
        bufv = _vector(b, "off", buffer_offsets)
        b.StartObject(5)
        b.PrependUint32Slot(0, 3, 0)
        b.PrependUOffsetTRelativeSlot(1, codev, 0)
        b.PrependUOffsetTRelativeSlot(2, subs, 0)
        b.PrependUOffsetTRelativeSlot(4, bufv, 0)
        model = b.EndObject()
        b.Finish(model, file_identifier=b"TFL3")
        return bytes(b.Output())
