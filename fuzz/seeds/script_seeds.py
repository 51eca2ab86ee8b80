"""Seeds and hand-made regression inputs of fuzz_script_functions."""
import struct

from fuzz_input import f64, fill_input, fill_ramp, i32, small, write

# CallBack shapes and argument selectors of ScriptFunctionsFuzzer.cpp.
MISSING, RECORDING, CANCELLING, FAILING, REENTRANT = range(5)
NIL, BOOL, INT, INT64, NUMBER, STRING, TABLE, BITMAP, EMPTY_HANDLE, FOREIGN_USERDATA, LIGHT, LAST, PARAMS = range(13)


def bitmap(fmt, tall, width, height, pad, fill):
    if tall:
        return small(fmt) + small(1) + small(width - 1) + struct.pack("<H", height - 400) + small(pad) + fill
    return small(fmt) + small(0) + small(width) + small(height) + small(pad) + fill


def params(b, c, g, h, s, inv):
    out = small(PARAMS)
    for i, v in enumerate((b, c, g, h, s, inv)):
        out += f64(v) if i == 2 else small(0) + i32(v)
    return out


def call(name, args, fail_at=0):
    return small(1 if name == "GetAutoExposure" else 0) + small(fail_at) + small(len(args)) + b"".join(args)


def script_seed(shape, bitmaps, calls, cancel=False):
    out = small(shape) + small(0xFF if cancel else 0) + small(len(bitmaps)) + b"".join(bitmaps)
    return out + small(len(calls) - 1) + b"".join(calls)


def script_seeds():
    t = "fuzz_script_functions"
    pattern = bytes((i * 53 + 7) % 256 for i in range(50))
    rgb = bitmap(3, False, 9, 7, 1, fill_input(pattern))
    gray_tall = bitmap(5, True, 2, 450, 0, fill_input(pattern))
    b1 = small(BITMAP) + small(0)
    write(t, "seed", "set-exposure-rgb", script_seed(RECORDING, [rgb], [call("SetExposure", [b1, params(10, 20, 1.0, 0, 30, 0)])]))
    write(t, "seed", "auto-then-set-tall-gray", script_seed(RECORDING, [gray_tall], [
        call("GetAutoExposure", [b1]), call("SetExposure", [b1, small(LAST)])]))
    write(t, "seed", "cancel-in-callback", script_seed(CANCELLING, [gray_tall], [call("SetExposure", [b1, params(0, 0, 2.0, 10, 40, 1)])]))
    write(t, "seed", "cancel-before-call", script_seed(RECORDING, [gray_tall], [call("GetAutoExposure", [b1])], cancel=True))
    write(t, "seed", "unsupported-format", script_seed(RECORDING, [bitmap(1, False, 4, 4, 0, fill_ramp(0))], [
        call("SetExposure", [b1, params(0, 0, 1.0, 0, 0, 0)]), call("GetAutoExposure", [b1])]))
    write(t, "seed", "wrong-arguments", script_seed(RECORDING, [rgb], [
        call("SetExposure", [small(TABLE) + small(3) + small(0) + small(NIL) + small(1) + small(7) + small(STRING) + small(4)]),
        call("SetExposure", [b1, small(STRING) + small(1)]),
        call("GetAutoExposure", [small(EMPTY_HANDLE)])]))
    write(t, "seed", "failing-callback-alloc-failure", script_seed(FAILING, [rgb], [call("SetExposure", [b1, params(0, 0, 1.0, 0, 30, 0)], fail_at=2)]))
    write(t, "seed", "reentrant-callback", script_seed(REENTRANT, [gray_tall], [call("SetExposure", [b1, params(5, 5, 1.0, 5, 5, 0)])]))
    write(t, "regression", "tone-curve-overflow", script_seed(RECORDING, [rgb], [
        call("SetExposure", [b1, params(2147483647, -2147483648, 1.0, 0, 0, 0)])]))
