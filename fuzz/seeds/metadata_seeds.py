"""Seeds of fuzz_metadata_segments: JPEG marker segments of EXIF, XMP and an
ICC profile in pieces."""
import struct

from fuzz_input import write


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
