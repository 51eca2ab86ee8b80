#!/usr/bin/python3
"""Writes the fuzz targets' seed corpora and the hand-made regression inputs.

The structured targets read their input as a stream of choices (FuzzInput.h):
an integer is a selector byte naming one of its special values, or a selector
of 16 (32 for doubles and unsigned values) or more followed by the raw
little-endian bytes; "Below(n)" reads one byte modulo n + 1. The image seeds
are written with Pillow when it is installed (python3-pil); without it they
are left as they are.

    /usr/bin/python3 fuzz/corpus/make-seeds.py  (Debian's python3, which has python3-pil)
"""
import io
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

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
    folder = os.path.join(HERE, target, kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- fuzz_expcorr_filter -----------------------------------------------------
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


# --- fuzz_define_expcorr_params ----------------------------------------------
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


# --- fuzz_script_functions ---------------------------------------------------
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


# --- fuzz_image_decoders -----------------------------------------------------
def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_file(width, height, bit_depth, color_type, image_data):
    header = struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", image_data) +
            png_chunk(b"IEND", b""))


def image_seeds():
    t = "fuzz_image_decoders"
    write(t, "seed", "gray.pgm", b"P5\n# comment\n4 3\n255\n" + bytes(range(0, 240, 20)))
    write(t, "seed", "rgb.ppm", b"P6 3 2 255\n" + bytes(range(18)))
    # A 31-byte PPM that claims 16384 x 16384 pixels made the loader allocate
    # 768 MiB before it found the raster missing. (The loader also once
    # blocked for ever on a FIFO; a corpus file is always a regular file, so
    # that case lives in the host tests instead.)
    write(t, "regression", "lying-ppm-header", b"P6\n16384 16384\n255\n" + b"x" * 12)
    # A PNG tEXt chunk claiming 1.8 GB made libpng reserve that much before
    # it found the file cut short.
    header = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 0, 0, 0, 0))
    write(t, "regression", "png-text-claims-1.8-GB", header + struct.pack(">I", 1862270989) + b"tEXtAb\x00c")
    # A 68-byte PNG claiming 16384 x 16384 RGBA, its image data the first 11
    # bytes of a zlib stream, made the loader allocate and clear 1 GiB before
    # it found the data missing.
    write(t, "regression", "lying-png-header", png_file(16384, 16384, 8, 6, zlib.compress(bytes(64))[:11]))
    try:
        from PIL import Image
    except ImportError:
        return

    def save(name, image, **options):
        data = io.BytesIO()
        image.save(data, **options)
        write(t, "seed", name, data.getvalue())

    ramp = Image.frombytes("L", (8, 6), bytes(range(0, 240, 5)))
    rgb = Image.merge("RGB", (ramp, ramp.transpose(Image.FLIP_LEFT_RIGHT), ramp.transpose(Image.FLIP_TOP_BOTTOM)))
    save("gray.png", ramp, format="PNG")
    save("rgb-interlaced.png", rgb, format="PNG", interlace=1)
    save("palette.png", rgb.convert("P", palette=Image.ADAPTIVE, colors=8), format="PNG", transparency=0)
    save("rgba.png", Image.merge("RGBA", (*rgb.split(), ramp)), format="PNG")
    save("gray-alpha.png", Image.merge("LA", (ramp, ramp)), format="PNG")
    save("gray16.png", ramp.convert("I;16"), format="PNG")
    save("gray1bit.png", ramp.convert("1"), format="PNG")
    save("gray.jpg", ramp, format="JPEG", quality=50)
    save("rgb.jpg", rgb, format="JPEG", quality=50)
    save("rgb-progressive.jpg", rgb, format="JPEG", quality=50, progressive=True)

    # A 16 x 16 JPEG whose frame header claims 16384 x 16384, cut before its
    # end marker, made the loader allocate and clear 768 MiB.
    data = io.BytesIO()
    rgb.resize((16, 16)).save(data, format="JPEG", quality=50)
    jpeg = bytearray(data.getvalue())
    sof = jpeg.find(b"\xff\xc0")
    jpeg[sof + 5:sof + 9] = struct.pack(">HH", 16384, 16384)
    write(t, "regression", "lying-jpeg-header", bytes(jpeg[:-2]))


# --- fuzz_metadata_segments --------------------------------------------------
def segment(marker, payload):
    return bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload


def exif_block(order="<"):
    """A TIFF block, little-endian ("<") or big-endian (">"): IFD0
    (Orientation 6, EXIF pointer), an EXIF IFD with DateTimeOriginal, IFD1
    with a 16-byte thumbnail."""
    def entry(tag, kind, count, value):
        # A SHORT value sits in the first two bytes of its field.
        if kind == 3 and order == ">":
            return struct.pack(">HHIHH", tag, kind, count, value, 0)
        return struct.pack(order + "HHII", tag, kind, count, value)
    block = (b"II*\x00" if order == "<" else b"MM\x00*") + struct.pack(order + "I", 8)
    block += struct.pack(order + "H", 2) + entry(0x0112, 3, 1, 6) + entry(0x8769, 4, 1, 38) + struct.pack(order + "I", 76)
    block += struct.pack(order + "H", 1) + entry(0x9003, 2, 20, 56) + struct.pack(order + "I", 0)
    block += b"2024:01:02 03:04:05\x00"
    block += struct.pack(order + "H", 2) + entry(0x0201, 4, 1, 106) + entry(0x0202, 4, 1, 16)
    block += struct.pack(order + "I", 0)
    return block + bytes([0xFF, 0xD8, 0xFF, 0xDB] + list(range(1, 11)) + [0xFF, 0xD9])


def icc_profile(size):
    """A profile with a valid header and one tag covering the rest."""
    head = bytearray(struct.pack(">I", size) + bytes(124))
    head[12:24] = b"mntrRGB XYZ "
    head[36:40] = b"acsp"
    head[68:80] = bytes([0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D])
    body = head + struct.pack(">I", 1) + b"desc" + struct.pack(">II", 144, size - 144)
    return bytes(body) + bytes((i * 31 + i // 251) & 255 for i in range(len(body), size))


def metadata_seeds():
    t = "fuzz_metadata_segments"
    exif = segment(0xE1, b"Exif\x00\x00" + exif_block())
    xmp = segment(0xE1, b"http://ns.adobe.com/xap/1.0/\x00" +
                  '<x:xmpmeta xmlns:x="adobe:ns:meta/"><dc:creator>Zo\u00e9</dc:creator></x:xmpmeta>'.encode())
    profile = icc_profile(700)
    pieces = [profile[i:i + 300] for i in range(0, len(profile), 300)]
    icc = b"".join(segment(0xE2, b"ICC_PROFILE\x00" + bytes([n + 1, len(pieces)]) + piece)
                   for n, piece in enumerate(pieces))
    write(t, "seed", "exif", exif)
    write(t, "seed", "xmp", xmp)
    write(t, "seed", "icc-three-pieces", icc)
    write(t, "seed", "all-and-comment", exif + xmp + icc + segment(0xFE, b"a comment"))


# --- fuzz_metadata_round_trip ------------------------------------------------
def png_text(keyword, text):
    return png_chunk(b"tEXt", keyword + b"\x00" + text)


def png_ztxt(keyword, text):
    return png_chunk(b"zTXt", keyword + b"\x00\x00" + zlib.compress(text))


def png_itxt(keyword, text, language=b"", translated=b"", compressed=False):
    body = zlib.compress(text) if compressed else text
    return png_chunk(b"iTXt", keyword + b"\x00" + bytes([int(compressed), 0]) + language + b"\x00" +
                     translated + b"\x00" + body)


def small_png(chunks_before=b"", chunks_after=b"", color_type=2):
    """A 4 x 3 PNG (RGB, or gray with color_type 0) with chunks before and
    after its image data."""
    channels = 3 if color_type == 2 else 1
    rows = b"".join(b"\x00" + bytes((x * 40 + y * 70) & 255 for x in range(4 * channels)) for y in range(3))
    header = struct.pack(">IIBBBBB", 4, 3, 8, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + chunks_before +
            png_chunk(b"IDAT", zlib.compress(rows)) + chunks_after + png_chunk(b"IEND", b""))


def jpeg_with(segments, base="rgb.jpg"):
    """A seed JPEG of fuzz_image_decoders with `segments` right after its
    start marker."""
    with open(os.path.join(HERE, "fuzz_image_decoders", "seed", base), "rb") as f:
        jpeg = f.read()
    return jpeg[:2] + b"".join(b"\xff" + segment(marker, payload) for marker, payload in segments) + jpeg[2:]


def icc_chunk(profile):
    return png_chunk(b"iCCP", b"ICC profile\x00\x00" + zlib.compress(profile))


def round_trip_seeds():
    t = "fuzz_metadata_round_trip"
    xmp = ('<x:xmpmeta xmlns:x="adobe:ns:meta/"><dc:creator>Zo\u00e9</dc:creator></x:xmpmeta>').encode()
    xmp_id = b"http://ns.adobe.com/xap/1.0/\x00"
    profile = icc_profile(700)
    pieces = [profile[i:i + 300] for i in range(0, len(profile), 300)]
    icc_pieces = [(0xE2, b"ICC_PROFILE\x00" + bytes([n + 1, len(pieces)]) + piece) for n, piece in enumerate(pieces)]
    write(t, "seed", "exif-little-endian.jpg", jpeg_with([(0xE1, b"Exif\x00\x00" + exif_block("<"))]))
    write(t, "seed", "exif-big-endian-xmp.jpg", jpeg_with([(0xE1, b"Exif\x00\x00" + exif_block(">")),
                                                            (0xE1, xmp_id + xmp)]))
    write(t, "seed", "icc-in-pieces.jpg", jpeg_with(icc_pieces))
    write(t, "seed", "comments-nul-latin1.jpg", jpeg_with([(0xFE, b"caf\xe9 cr\xe8me"), (0xFE, b"before\x00after"),
                                                            (0xFE, b"padded\x00\x00")], base="gray.jpg"))
    write(t, "seed", "exif-icc-xmp.png", small_png(icc_chunk(profile) + png_chunk(b"eXIf", exif_block(">")) +
                                                   png_itxt(b"XML:com.adobe.xmp", xmp)))
    write(t, "seed", "gray-exif.png", small_png(png_chunk(b"eXIf", exif_block("<")), color_type=0))
    write(t, "seed", "texts.png", small_png(
        png_text(b"Title", b"Caf\xe9") + png_ztxt(b"Comment", b"packed comment") +
        png_itxt(b"Description", "d\u00e9crit".encode(), b"fr", "D\u00e9signation".encode()),
        png_itxt(b"Author", b"after the image data", b"en-GB", b"Author", compressed=True) +
        png_text(b"Comment", b"late comment")))
    iim = b"\x1c\x02\x00\x00\x02\x00\x04" + b"\x1c\x02\x19\x00\x06launch"
    irb = b"8BIM\x04\x04\x00\x00" + struct.pack(">I", len(iim)) + iim
    write(t, "seed", "iptc-jfif-density.jpg", jpeg_with([
        (0xE0, b"JFIF\x00\x01\x01\x01" + struct.pack(">HH", 300, 300) + b"\x00\x00"),
        (0xED, b"Photoshop 3.0\x00" + irb)]))
    write(t, "seed", "iptc-split-cm-density.jpg", jpeg_with([
        (0xE0, b"JFIF\x00\x01\x02\x02" + struct.pack(">HH", 118, 59) + b"\x00\x00"),
        (0xED, b"Photoshop 3.0\x00" + irb[:10]), (0xED, b"Photoshop 3.0\x00" + irb[10:])]))
    write(t, "seed", "progressive-exif.jpg", jpeg_with([(0xE1, b"Exif\x00\x00" + exif_block(">"))],
                                                      base="rgb-progressive.jpg"))
    write(t, "seed", "xmp-nul-padded.jpg", jpeg_with([(0xE1, xmp_id + xmp + b"\x00\x00")]))
    write(t, "seed", "iptc-phys.png", small_png(
        png_chunk(b"pHYs", struct.pack(">IIB", 11811, 11811, 1)) +
        png_ztxt(b"Raw profile type iptc", b"\nIPTC profile\n%8d\n" % len(irb) + irb.hex().encode() + b"\n")))
    write(t, "seed", "bare-iim-aspect.png", small_png(
        png_chunk(b"pHYs", struct.pack(">IIB", 2, 3, 0)) +
        png_text(b"Raw profile type iptc", b"\niptc\n%8d\n" % len(iim) + iim.hex().encode() + b"\n"),
        png_itxt(b"XML:com.adobe.xmp", xmp + b"\x00")))
    # Keywords that libpng's writer refuses ("invalid keyword": the save
    # failed) or rewrites (the text came back under another name).
    write(t, "regression", "invalid-png-keywords.png", small_png(
        png_text(b"", b"empty") + png_itxt(b" ", b"one space") + png_ztxt(b"\x01", b"control") +
        png_text(b"Ti\x01tle", b"inner control") + png_text(b"My  Title", b"two spaces") +
        png_text(b"K" * 80, b"80 characters")))
    # 70 comments: the PNG written from them held 70 texts, of which the PNG
    # reader keeps 64.
    write(t, "regression", "seventy-comments.jpg", jpeg_with([(0xFE, b"note %d" % i) for i in range(70)]))
    # Empty comments, written as empty COM segments and lost on reloading.
    write(t, "regression", "empty-comments.jpg", jpeg_with([(0xFE, b""), (0xFE, b"\x00after nul")]))
    write(t, "regression", "empty-comment.png", small_png(png_text(b"Comment", b"")))


if __name__ == "__main__":
    filter_seeds()
    analysis_seeds()
    script_seeds()
    image_seeds()
    metadata_seeds()
    round_trip_seeds()
