#!/usr/bin/env python3
"""The whole-file benchmark: what a user waits for, against the codec
libraries alone, side by side in one run, pinned to one core.

    bench/wholefile/compare.py [--build build] [--before OTHER_BUILD]
                               [--cpu 3] [--workers 4] [--rounds 5]
                               [--work /dev/shm/kiv-wholefile-bench]

--build and --before are build trees (with imageeng, the plug-in and the
tools of bench/wholefile/; --before needs imageeng and the plug-in only);
the tools of --build serve both. Every figure is the best of --rounds
processes, the builds and the reference taking turns, so that other load on
the machine falls on all alike. The work folder (default in /dev/shm, where
the atomic saves' fsync costs nothing, as djpeg and cjpeg do not sync
either) keeps the images between runs.

Figures and targets (the ratio of each build to its yardstick):
  whole 24 MP    imageeng set-exposure of a 24 MP JPEG (10 20 1.2 50 30 0,
                 quality 92, 4:2:0), wall time, against djpeg to a file plus
                 cjpeg -quality 92 -sample 2x2 (plain Huffman tables): <= 1.5
  peak 24/99 MP  the peak resident memory of that job and of a 99 MP one,
                 over the image's bytes: <= 2.2 x image + 30 MB; the same
                 for the job on the 24 MP image as PNG, saved as PNG
  PNG save       SaveBitmap of a 6 MP photograph, CPU time, against libpng's
                 default save of the same pixels: <= 0.35; file size <= 1.03
  PNG load       LoadBitmap of it against a plain libpng decode: <= 1.2
  batch          60 JPEGs of 6 MP on --workers workers (imageeng -j N)
                 against djpeg | cjpeg per file under xargs -P N: <= 1.2
  SetExposure    as a script calls it (a new result bitmap, first call of
                 the process) against the second call after the first
                 result was released and collected, run with glibc told to
                 keep freed memory mapped (mmap_max=0, a huge trim
                 threshold), so the output lands on pages already mapped in
                 any build: <= 1.2. For --build also with huge pages ready
                 (IMAGEENG_HUGE_PAGES=always, right after a run that took
                 and freed them)
The steps of the 24 MP job (load, SetExposure, save; CPU time, one process)
are printed for each build, without a target, and so is the 24 MP job run
after 5 idle seconds: the first run after a pause, when a virtual machine
may have handed its free 2 MB blocks back to the host (free page
reporting) or the kernel must compact memory for huge pages; beside it the
kernel's counts of compaction stalls and of huge page faults over each
build's runs.

The images are mosaics of the photographs in $KIV_SAMPLE_DIR (default
../shared/samples beside the checkout); without them the benchmark stops.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import time

from lua_jobs import CONVERT_LUA, EXPOSURE_LUA, PNG_LUA, STEPS_LUA, script
from processes import KEEP_MAPPED, VMSTAT_KEYS, Build, pinned, run, vmstat

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VALUES = ["10", "20", "1.2", "50", "30", "0"]
JPEG_OPTIONS = ["--quality", "92", "--subsampling", "420"]
MB = 1024 * 1024


def make_images(args, tools):
    stamp = os.path.join(args.work, "made")
    if os.path.exists(stamp):
        return
    samples = os.environ.get("KIV_SAMPLE_DIR", os.path.join(os.path.dirname(ROOT), "shared", "samples"))
    sources = sorted(glob.glob(os.path.join(samples, "*.png")) + glob.glob(os.path.join(samples, "*.jpg")) +
                     glob.glob(os.path.join(samples, "more", "*.jpg")))
    if not sources:
        sys.exit(f"no photographs in {samples} (set KIV_SAMPLE_DIR)")
    os.makedirs(args.work, exist_ok=True)
    print(f"making the images from {len(sources)} photographs in {args.work} ...", flush=True)
    subprocess.run([os.path.join(tools, "make_wholefile_images"), args.work] + sources, check=True)
    open(stamp, "w").close()


def best(values):
    return min(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--before")
    parser.add_argument("--cpu", type=int, default=3)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work", default="/dev/shm/kiv-wholefile-bench")
    args = parser.parse_args()
    for tool in ("djpeg", "cjpeg", "taskset"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (tools/install-deps.sh installs it)")

    after = Build("after", args.build)
    builds = ([Build("before", args.before)] if args.before else []) + [after]
    make_images(args, after.tools)
    w = args.work
    one = str(args.cpu)
    many = f"{args.cpu}-{args.cpu + args.workers - 1}"
    steps_lua = script(args, "steps.lua", STEPS_LUA)
    png_lua = script(args, "png.lua", PNG_LUA)
    exposure_lua = script(args, "exposure.lua", EXPOSURE_LUA)
    convert_lua = script(args, "convert.lua", CONVERT_LUA)
    photo24, photo99, photo6 = (os.path.join(w, n) for n in ("photo24.jpg", "photo99.jpg", "photo6.png"))
    ppm6 = os.path.join(w, "photo6.ppm")
    if not os.path.exists(ppm6):
        run([after.imageeng, "-q", convert_lua, photo6, ppm6])
    png24 = os.path.join(w, "photo24.png")
    if not os.path.exists(png24):
        run([after.imageeng, "-q", convert_lua, photo24, png24])
    batch_inputs = sorted(glob.glob(os.path.join(w, "batch", "*.jpg")))
    png_reference = os.path.join(after.tools, "png_reference")
    mapped_env = dict(os.environ, GLIBC_TUNABLES=KEEP_MAPPED)

    figures = {}  # (figure, who) -> list of values
    kernel = {}  # (build, vmstat key) -> count over the build's runs

    def note(figure, who, value):
        figures.setdefault((figure, who), []).append(value)

    ppm24 = os.path.join(w, "ref24.ppm")
    for round_number in range(args.rounds):
        print(f"round {round_number + 1} of {args.rounds} ...", flush=True)
        # The reference first: djpeg to a file, cjpeg from it.
        t1, _, _ = run(pinned(one, ["sh", "-c", f"djpeg -outfile {ppm24} {photo24}"]))
        t2, _, _ = run(pinned(one, ["sh", "-c", f"cjpeg -quality 92 -sample 2x2 -outfile {w}/ref24.jpg {ppm24}"]))
        note("whole24", "ref", t1 + t2)
        t, _, out = run(pinned(one, [png_reference, "save", ppm6, os.path.join(w, "ref6.png")]))
        note("pngsave", "ref", float(out.split()[0]))
        t, _, out = run(pinned(one, [png_reference, "load", photo6]))
        note("pngload", "ref", float(out.split()[0]))
        outdir = os.path.join(w, "out-ref")
        shutil.rmtree(outdir, ignore_errors=True)
        os.makedirs(outdir)
        listing = "\n".join(batch_inputs)
        t, _, _ = run(pinned(many, ["sh", "-c",
                                    f"printf '%s\\n' {' '.join(batch_inputs)} | xargs -P {args.workers} -I{{}} "
                                    f"sh -c 'djpeg \"$1\" | cjpeg -quality 92 -sample 2x2 > {outdir}/$(basename \"$1\")'"
                                    f" sh {{}}"]))
        note("batch", "ref", t)
        del listing
        for build in builds:
            e = build.imageeng
            counts = vmstat()
            time.sleep(5)
            t, _, _ = run(pinned(one, [e, "-q", "set-exposure", photo24, f"{w}/{build.name}24.jpg"] + VALUES +
                                 JPEG_OPTIONS))
            note("cold24", build.name, t)
            t, rss, _ = run(pinned(one, [e, "-q", "set-exposure", photo24, f"{w}/{build.name}24.jpg"] + VALUES +
                                   JPEG_OPTIONS))
            note("whole24", build.name, t)
            note("peak24", build.name, rss * 1024)
            if round_number < 2:
                t, rss, _ = run(pinned(one, [e, "-q", "set-exposure", photo99, f"{w}/{build.name}99.jpg"] + VALUES +
                                       JPEG_OPTIONS))
                note("whole99", build.name, t)
                note("peak99", build.name, rss * 1024)
                _, rss, _ = run(pinned(one, [e, "-q", "set-exposure", png24, f"{w}/{build.name}24.png"] + VALUES))
                note("peak24png", build.name, rss * 1024)
            _, _, out = run(pinned(one, [e, "-q", steps_lua, photo24, f"{w}/{build.name}-steps.jpg"]))
            for key, value in zip(("load24", "exposure24", "save24"), out.split()):
                note(key, build.name, float(value))
            _, _, out = run(pinned(one, [e, "-q", png_lua, photo6, f"{w}/{build.name}6.png"]))
            load, save = (float(v) for v in out.split())
            note("pngload", build.name, load)
            note("pngsave", build.name, save)
            outdir = os.path.join(w, "out-" + build.name)
            shutil.rmtree(outdir, ignore_errors=True)
            t, _, _ = run(pinned(many, [e, "-q", "-j", str(args.workers), "set-exposure"] + batch_inputs +
                                 [outdir + "/"] + VALUES + JPEG_OPTIONS))
            note("batch", build.name, t)
            _, _, out = run(pinned(one, [e, "-q", exposure_lua, photo24, "fresh"]))
            note("fresh", build.name, float(out))
            _, _, out = run(pinned(one, [e, "-q", exposure_lua, photo24, "mapped"]), env=mapped_env)
            note("mapped", build.name, float(out))
            if build is after:
                # Huge pages ready: the previous run has just freed the
                # ones it was made to take.
                ready_env = dict(os.environ, IMAGEENG_HUGE_PAGES="always")
                run(pinned(one, [e, "-q", exposure_lua, photo24, "fresh"]), env=ready_env)
                _, _, out = run(pinned(one, [e, "-q", exposure_lua, photo24, "fresh"]), env=ready_env)
                note("ready", build.name, float(out))
            after_counts = vmstat()
            for key in VMSTAT_KEYS:
                kernel[(build.name, key)] = kernel.get((build.name, key), 0) + after_counts.get(key, 0) - \
                    counts.get(key, 0)

    image24 = 6000 * 4000 * 3
    image99 = 12192 * 8128 * 3
    sizes = {b.name: os.path.getsize(f"{w}/{b.name}6.png") for b in builds}
    sizes["ref"] = os.path.getsize(f"{w}/ref6.png")

    def value(figure, who):
        return best(figures[(figure, who)])

    names = [b.name for b in builds]
    print()
    print(f"one core: cpu {one}; batch: cpus {many}; best of {args.rounds} (99 MP: of 2)")
    header = f"{'figure':<34}" + "".join(f"{n:>12}" for n in names) + f"{'yardstick':>12}" + \
        "".join(f"{'ratio ' + n:>14}" for n in names) + f"{'target':>10}"
    print(header)
    print("-" * len(header))
    failed = []

    def row(label, figure, unit, scale, target, reference=None, ratio_of=None):
        cells = [value(figure, n) * scale for n in names]
        ref = reference if reference is not None else value(figure, "ref") * scale
        ratios = [ratio_of(c) if ratio_of else c / ref for c in cells]
        line = f"{label:<34}" + "".join(f"{c:>10.1f}{unit}" for c in cells) + \
            (f"{ref:>10.1f}{unit}" if ref else f"{'':>12}") + "".join(f"{r:>14.2f}" for r in ratios) + \
            f"{'<= ' + format(target, 'g'):>10}"
        print(line)
        if ratios[-1] > target:
            failed.append(label)

    row("whole process 24 MP (ms)", "whole24", "ms", 1e3, 1.5)
    for image, figure, label in ((image24, "peak24", "peak memory 24 MP (MB)"),
                                 (image99, "peak99", "peak memory 99 MP (MB)"),
                                 (image24, "peak24png", "peak memory 24 MP PNG job (MB)")):
        bound = (2.2 * image + 30 * MB) / MB
        row(label, figure, "MB", 1 / MB, 1.0, reference=bound, ratio_of=lambda c, b=bound: c / b)
    print(f"{'  (ratio: to 2.2 x image + 30 MB; as image multiples:':<34}" +
          "".join(f" {n} {value('peak24', n) / image24:.2f} / {value('peak99', n) / image99:.2f}" for n in names) +
          ")")
    row("PNG save 6 MP (ms CPU)", "pngsave", "ms", 1, 0.35)
    size_ratios = [sizes[n] / sizes["ref"] for n in names]
    print(f"{'PNG file size 6 MP (MB)':<34}" + "".join(f"{sizes[n] / MB:>10.2f}MB" for n in names) +
          f"{sizes['ref'] / MB:>10.2f}MB" + "".join(f"{r:>14.3f}" for r in size_ratios) + f"{'<= 1.03':>10}")
    if size_ratios[-1] > 1.03:
        failed.append("PNG file size")
    row("PNG load 6 MP (ms CPU)", "pngload", "ms", 1, 1.2)
    row(f"batch 60 x 6 MP, {args.workers} workers (ms)", "batch", "ms", 1e3, 1.2)
    fresh = [value("fresh", n) for n in names]
    mapped = [value("mapped", n) for n in names]
    print(f"{'SetExposure new result (ms CPU)':<34}" + "".join(f"{c:>10.1f}ms" for c in fresh) +
          f"{'':>12}" + "".join(f"{f / m:>14.2f}" for f, m in zip(fresh, mapped)) + f"{'<= 1.2':>10}")
    print(f"{'SetExposure mapped output (ms CPU)':<34}" + "".join(f"{c:>10.1f}ms" for c in mapped))
    ready = value("ready", after.name)
    print(f"{'  new result, huge pages ready':<34}" + f"{'':>12}" * (len(names) - 1) + f"{ready:>10.1f}ms" +
          f"{'':>12}" + f"{'':>14}" * (len(names) - 1) + f"{ready / mapped[-1]:>14.2f}")
    if fresh[-1] / mapped[-1] > 1.2:
        failed.append("SetExposure")
    print()
    print("steps of the 24 MP job (ms CPU, one process): load / SetExposure / save")
    for n in names:
        print(f"  {n:<8}" + " / ".join(f"{value(k, n):.1f}" for k in ("load24", "exposure24", "save24")))
    print(f"  99 MP whole process: " + ", ".join(f"{n} {value('whole99', n) * 1e3:.0f} ms" for n in names))
    print(f"  24 MP whole process after 5 s idle: " +
          ", ".join(f"{n} {value('cold24', n) * 1e3:.0f} ms ({value('cold24', n) / value('whole24', 'ref'):.2f} x the "
                    f"libraries' best)" for n in names))
    print("  kernel (the whole machine's counts) over each build's runs: " +
          "; ".join(f"{n}: " + ", ".join(f"{k} {kernel.get((n, k), 0)}" for k in VMSTAT_KEYS) for n in names))
    if failed:
        print("\ntargets missed by " + after.name + ": " + ", ".join(failed))
        return 1
    print("\nevery target met by " + after.name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
