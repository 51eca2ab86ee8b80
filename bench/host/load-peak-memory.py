#!/usr/bin/env python3
"""Peak memory of imageeng loading an image, as a multiple of the image.

    python3 bench/host/load-peak-memory.py build/ImageEngine/Host/imageeng/imageeng

Runs, in one go, a script that only starts and one that loads a 4000 x 4000
image (48 MB of pixels) as PPM, PNG and JPEG, each in a process of its own,
and prints each load's extra peak resident memory over the start's divided
by the pixel bytes. Every type is read or decoded straight into the engine
bitmap: near 1 (0.9 here: start-up's own passing peak is absorbed).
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
        convert = os.path.join(work, "convert.lua")
        with open(idle, "w") as out:
            out.write("local path = ...\n")
        with open(load, "w") as out:
            out.write("local b = assert(LoadBitmap(...))\n")
        with open(convert, "w") as out:
            out.write("local from, to = ...\nassert(SaveBitmap(assert(LoadBitmap(from)), to))\n")
        images = [image]
        for extension in ("png", "jpg"):
            images.append(os.path.join(work, "big." + extension))
            subprocess.run([imageeng, "-q", convert, image, images[-1]], check=True)
        base = peak_kib([imageeng, "-q", idle, image])
        pixels_kib = WIDTH * HEIGHT * 3 / 1024
        for path in images:
            loaded = peak_kib([imageeng, "-q", load, path])
            print(f"{os.path.basename(path)}: start-up peak {base} KiB, load peak {loaded} KiB, "
                  f"image {pixels_kib:.0f} KiB: {(loaded - base) / pixels_kib:.2f} x the image")

if __name__ == "__main__":
    main()
