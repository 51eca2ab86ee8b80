"""Seeds and hand-made regression inputs of fuzz_metadata_round_trip: JPEG
and PNG files carrying metadata of every kind the loader keeps."""
import os
import struct
import zlib

from fuzz_input import CORPUS, write
from image_seeds import png_chunk
from metadata_seeds import exif_block, icc_profile, segment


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
    with open(os.path.join(CORPUS, "fuzz_image_decoders", "seed", base), "rb") as f:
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
