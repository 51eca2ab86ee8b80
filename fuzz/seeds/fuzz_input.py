"""How the structured fuzz targets read their input (FuzzInput.h), as bytes to
write: an integer is a selector byte naming one of its special values, or a
selector of 16 (32 for doubles and unsigned values) or more followed by the
raw little-endian bytes; "Below(n)" reads one byte modulo n + 1. And where
the seeds go."""
import math
import os
import struct

# The corpus folders, beside this folder.
CORPUS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "corpus")

INT_SPECIAL = [0, 1, -1, 100, -100, 255, -255, 101, -101, 2147483647, -2147483648, 8388608, -8388608, 256, 1000, -1000]
DOUBLE_SPECIAL = [1.0, 0.0, -0.0, -1.0, "nan", "inf", "-inf"]
UINT_SPECIAL = [0, 1, 2, 3, 4, 5, 6, 255, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF]


def i32(v):
    if v in INT_SPECIAL:
        return bytes([INT_SPECIAL.index(v)])
    return bytes([0x10]) + struct.pack("<i", v)


def u32(v):
    if v in UINT_SPECIAL:
        return bytes([UINT_SPECIAL.index(v)])
    return bytes([0x20]) + struct.pack("<I", v)


def f64(v):
    if isinstance(v, str):
        return bytes([DOUBLE_SPECIAL.index(v)])
    if v in (1.0, 0.0, -1.0) and not (v == 0.0 and math.copysign(1, v) < 0):
        return bytes([DOUBLE_SPECIAL.index(v)])
    return bytes([0x20]) + struct.pack("<d", v)


def small(v):
    return bytes([v])


# Fill modes of FuzzInput::Fill: constant, ramp, a repeated pattern.
def fill_constant(value):
    return bytes([0, value])


def fill_ramp(start):
    return bytes([1, start])


def fill_input(pattern):
    assert 1 <= len(pattern) <= 64
    return bytes([2, len(pattern) - 1]) + pattern


def write(target, kind, name, data):
    folder = os.path.join(CORPUS, target, kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
