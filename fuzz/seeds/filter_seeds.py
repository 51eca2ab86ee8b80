"""Seeds and hand-made regression inputs of fuzz_expcorr_filter."""
from fuzz_input import f64, fill_constant, fill_input, fill_ramp, i32, small, u32, write


def filter_record(brightness=0, contrast=0, gamma=1.0, invert=0, shadows=0, highlights=0, channels=None, pre=(0, 0)):
    out = i32(brightness) + i32(contrast) + f64(gamma) + i32(invert) + i32(shadows) + i32(highlights)
    if channels is None:
        out += small(0)
    else:
        out += small(1)
        for b, c, g, s, h in channels:
            out += i32(b) + i32(c) + f64(g) + i32(s) + i32(h)
    return out + i32(pre[0]) + i32(pre[1])


def filter_image(fmt, width, pad=0, height=0):
    return u32(fmt) + small(width) + small(pad) + u32(height)


def filter_bands(bands):
    """bands: (rows, stage, fill bytes)"""
    out = small(len(bands) - 1)
    for rows, stage, fill in bands:
        out += small(rows - 1) + small(stage) + small(0) + fill
    return out


def filter_seed(record, image, bands, fail_at=0, recreate=None):
    out = small(fail_at) + small(1 if recreate else 0) + record + image + bands
    if recreate:
        out += recreate
    return out


def filter_seeds():
    t = "fuzz_expcorr_filter"
    pattern = bytes(range(0, 256, 7))[:37]
    write(t, "seed", "default-record-rgb", filter_seed(filter_record(), filter_image(3, 5, 1), filter_bands([(4, 0, fill_ramp(3))])))
    write(t, "seed", "brightness-gray", filter_seed(filter_record(brightness=10), filter_image(5, 17, 3), filter_bands([(3, 0, fill_ramp(240))])))
    write(t, "seed", "contrast-shadows-rgb-bands", filter_seed(
        filter_record(contrast=50, shadows=30), filter_image(3, 40, 2),
        filter_bands([(12, 0, fill_input(pattern)), (12, 1, fill_ramp(9)), (5, 2, fill_constant(64))])))
    write(t, "seed", "gamma-channels-xrgb", filter_seed(
        filter_record(gamma=2.2, channels=[(5, 20, 0.5, 0, 0), (0, 0, 1.0, 40, 0), (-10, -30, 1.0, 0, 50)]),
        filter_image(0, 33, 0), filter_bands([(10, 0, fill_input(pattern)), (10, 2, fill_input(pattern[::-1]))])))
    write(t, "seed", "shadows-highlights-bgrx-wide", filter_seed(
        filter_record(shadows=70, highlights=50), filter_image(1, 79, 4),
        filter_bands([(20, 0, fill_input(pattern)), (20, 1, fill_ramp(1)), (9, 2, fill_input(pattern))])))
    write(t, "seed", "invert-xbgr", filter_seed(filter_record(invert=1, highlights=20), filter_image(2, 8, 1), filter_bands([(9, 0, fill_ramp(0))])))
    write(t, "seed", "pre-adjustment-bgr", filter_seed(
        filter_record(contrast=-50, shadows=10, pre=(-20, 30)), filter_image(4, 16, 0), filter_bands([(16, 0, fill_input(pattern))])))
    write(t, "seed", "unknown-format", filter_seed(filter_record(brightness=5, shadows=5), filter_image(6, 12, 30), filter_bands([(3, 0, fill_ramp(0))])))
    write(t, "seed", "alloc-failure-recreate", filter_seed(
        filter_record(shadows=30), filter_image(5, 20, 0), filter_bands([(10, 0, fill_ramp(0))]), fail_at=2,
        recreate=filter_record(highlights=40) + filter_image(3, 10, 0) + filter_bands([(10, 0, fill_ramp(0))])))
    write(t, "seed", "extreme-values", filter_seed(
        filter_record(brightness=-2147483648, contrast=2147483647, gamma="nan", invert=2, shadows=-2147483648, highlights=2147483647),
        filter_image(5, 9, 0), filter_bands([(2, 0, fill_ramp(0))])))
    # Tone curve overflow: gamma 1 and a contrast far below -100 made
    # level x span overflow 64 bits.
    write(t, "regression", "tone-curve-overflow-max-brightness-min-contrast", filter_seed(
        filter_record(brightness=2147483647, contrast=-2147483648), filter_image(5, 16, 0), filter_bands([(2, 0, fill_ramp(0))])))
    write(t, "regression", "tone-curve-overflow-pre-adjustment", filter_seed(
        filter_record(pre=(2147483647, -1800000000)), filter_image(3, 4, 0), filter_bands([(2, 0, fill_ramp(0))])))
