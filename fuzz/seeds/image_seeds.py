"""Seeds and hand-made regression inputs of fuzz_image_decoders: PNM, PNG and
JPEG files (the PNG and JPEG seeds written with Pillow when it is installed,
python3-pil; without it they are left as they are)."""
import io
import struct
import zlib

from fuzz_input import write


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
