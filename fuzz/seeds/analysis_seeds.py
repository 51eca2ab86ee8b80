"""Seeds and hand-made regression inputs of fuzz_define_expcorr_params."""
from fuzz_input import fill_constant, fill_input, fill_ramp, i32, small, u32, write


def analysis_seed(fmt, width, pad, pre, bands, via_set_image_info=False):
    out = u32(fmt) + small(width) + small(pad) + u32(0) + i32(pre[0]) + i32(pre[1])
    out += small(0xFF if via_set_image_info else 0) + small(len(bands) - 1)
    for rows, stage, fill in bands:
        out += small(rows) + small(stage) + fill
    return out


def analysis_seeds():
    t = "fuzz_define_expcorr_params"
    pattern = bytes((i * 37 + 11) % 256 for i in range(61))
    write(t, "seed", "rgb-ramp", analysis_seed(3, 64, 0, (0, 0), [(20, 0, fill_input(pattern)), (20, 2, fill_ramp(20))]))
    write(t, "seed", "gray-narrow-range", analysis_seed(5, 95, 1, (0, 0), [(40, 0, fill_input(bytes(range(60, 124)))), (2, 1, fill_constant(100))]))
    write(t, "seed", "xrgb-pre-adjustment", analysis_seed(0, 32, 2, (10, 20), [(30, 0, fill_input(pattern))]))
    write(t, "seed", "bgrx-dark", analysis_seed(1, 48, 0, (0, 0), [(30, 0, fill_input(bytes(range(0, 40))))], via_set_image_info=True))
    write(t, "seed", "unsupported-format", analysis_seed(2, 10, 0, (0, 0), [(3, 0, fill_ramp(0)), (0, 1, b"")]))
    write(t, "seed", "empty-band-gray", analysis_seed(5, 8, 0, (0, 0), [(0, 0, b""), (9, 1, fill_ramp(0))]))
    write(t, "regression", "tone-curve-overflow-pre-adjustment", analysis_seed(
        5, 40, 0, (2147483647, -2147483648), [(30, 0, fill_input(pattern))]))
