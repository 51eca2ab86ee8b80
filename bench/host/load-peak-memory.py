#!/usr/bin/env python3
"""Peak memory of imageeng loading an image, as a multiple of the image.

    python3 bench/host/load-peak-memory.py build/ImageEngine/Host/imageeng/imageeng

Runs, in one go, a script that only starts and one that loads a 4000 x 4000
PPM (48 MB of pixels), each in a process of its own, and prints the second's
extra peak resident memory over the first divided by the pixel bytes. With
the raster read straight into the engine bitmap this comes out near 1 (0.9
here: start-up's own passing peak is absorbed); a decoded copy held beside
the bitmap makes it near 2.
"""
import os
import resource
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 4000, 4000


def peak_kib(command):
    """Peak resident set of one child process, in KiB (Linux ru_maxrss)."""
    pid = os.fork()
    if pid == 0:
        try:
            os.execv(command[0], command)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit(f"{' '.join(command)} failed ({status})")
    return usage.ru_maxrss


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    imageeng = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        image = os.path.join(work, "big.ppm")
        with open(image, "wb") as out:
            out.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT))
            out.write(bytes(range(256)) * (WIDTH * HEIGHT * 3 // 256))
        idle = os.path.join(work, "idle.lua")
        load = os.path.join(work, "load.lua")
        with open(idle, "w") as out:
            out.write("local path = ...\n")
        with open(load, "w") as out:
            out.write("local b = assert(LoadBitmap(...))\n")
        base = peak_kib([imageeng, "-q", idle, image])
        loaded = peak_kib([imageeng, "-q", load, image])
    pixels_kib = WIDTH * HEIGHT * 3 / 1024
    print(f"start-up peak {base} KiB, load peak {loaded} KiB, image {pixels_kib:.0f} KiB: "
          f"{(loaded - base) / pixels_kib:.2f} x the image")


if __name__ == "__main__":
    main()
