#!/usr/bin/env python3
"""How well the automatic exposure modes undo known exposure faults.

    bench/quality/run_quality.py [--build build] [--photos FILE_OR_DIR ...]
                                 [--out DIR] [-j 4] [--montage NAME ...]
                                 [--no-peers] [--csv] [--held-out]

Each photograph is degraded in the ways quality_tool lists (exact maps of
the 256 levels, written in Degradations.cpp), then corrected by each of the
project's modes (imageeng auto-exposure --analysis standard and levels) and,
when ImageMagick is installed (Debian's imagemagick), by its -auto-level,
-auto-gamma, both, and -normalize. The error of a result is the mean CIE76
colour difference in CIELAB between it and the original; the table gives
the median over the photographs for each degradation and column, and the
mean of those medians over the degradations (lower is better).

A montage per photograph named with --montage (default: the first two)
goes to OUT/montage-NAME.png: one row per degradation, the columns
original, degraded, standard, levels, and ImageMagick's -auto-level and
-auto-gamma when it is there.

--held-out measures a second set of faults instead (milder, stronger and
mixed forms, listed in Degradations.cpp), which the levels analysis's
thresholds were not chosen on: a check that they hold beyond the table.

Photographs: by default the sample photographs in $KIV_SAMPLE_DIR or
beside the checkout (../shared/samples, with its more/), else the project's
bundled sample.
Held-out photographs (thirty the thresholds never saw, from Debian
packages): make them with held_out_photos.py OUT, measure with --photos OUT.
"""
import argparse
import concurrent.futures
import csv
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PHOTO_TYPES = (".png", ".jpg", ".jpeg", ".ppm", ".pgm")


def find_imagemagick():
    # Debian's own binary first: another `convert` on the path may be a wrapper.
    for name in ("convert-im6.q16", "magick", "convert"):
        path = shutil.which(name)
        if path:
            try:
                version = subprocess.run([path, "-version"], capture_output=True, text=True, timeout=20).stdout
            except (OSError, subprocess.SubprocessError):
                continue
            if "ImageMagick" in version:
                return path
    return None


def photographs(arguments):
    if not arguments:
        samples = os.environ.get("KIV_SAMPLE_DIR") or os.path.join(os.path.dirname(ROOT), "shared", "samples")
        arguments = [samples, os.path.join(samples, "more")] if os.path.isdir(samples) else [
            os.path.join(ROOT, "samples")]
    found = []
    for argument in arguments:
        if os.path.isdir(argument):
            found += sorted(os.path.join(argument, name) for name in os.listdir(argument)
                            if name.lower().endswith(PHOTO_TYPES))
        elif os.path.isfile(argument):
            found.append(argument)
    return found


def analysis_option_supported(imageeng):
    text = subprocess.run([imageeng, "auto-exposure", "--help"], capture_output=True, text=True).stdout
    return "--analysis" in text


def correctors(imageeng, magick):
    """(column name, command maker) in table order; a maker takes IN and OUT."""
    columns = [("left alone", None)]
    if analysis_option_supported(imageeng):
        for mode in ("standard", "levels"):
            columns.append((mode, lambda i, o, m=mode: [imageeng, "-q", "auto-exposure", i, o, "--analysis", m]))
    else:
        columns.append(("standard", lambda i, o: [imageeng, "-q", "auto-exposure", i, o]))
    if magick:
        for name, operators in (("IM -auto-level", ["-auto-level"]), ("IM -auto-gamma", ["-auto-gamma"]),
                                ("IM both", ["-auto-level", "-auto-gamma"]), ("IM -normalize", ["-normalize"])):
            columns.append((name, lambda i, o, ops=operators: [magick, i] + ops + [o]))
    return columns


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(command), done.returncode, done.stderr.strip()))
    return done.stdout


def measure_photo(photo, work, tool, degradations, columns, held_out):
    """{(degradation, column): error} for one photograph."""
    stem = os.path.splitext(os.path.basename(photo))[0]
    folder = os.path.join(work, stem)
    os.makedirs(folder, exist_ok=True)
    run([tool, "prepare", photo, folder] + held_out)
    outputs = {}
    for degradation, _ in degradations:
        degraded = os.path.join(folder, degradation + ".png")
        for index, (column, make) in enumerate(columns):
            if make is None:
                outputs[(degradation, column)] = degraded
                continue
            output = os.path.join(folder, "%s.%d.png" % (degradation, index))
            run(make(degraded, output))
            outputs[(degradation, column)] = output
    keys = list(outputs)
    lines = run([tool, "difference", os.path.join(folder, "original.png")] + [outputs[k] for k in keys]).splitlines()
    errors = {key: float(line.split("\t")[0]) for key, line in zip(keys, lines)}
    return stem, folder, outputs, errors


def table(degradations, columns, results):
    names = [c for c, _ in columns]
    lines = ["| degradation | " + " | ".join(names) + " |", "|---|" + "---:|" * len(names)]
    medians = {c: [] for c in names}
    for degradation, description in degradations:
        row = []
        for column in names:
            value = statistics.median(r[(degradation, column)] for r in results)
            medians[column].append(value)
            row.append("%.2f" % value)
        lines.append("| %s | %s |" % (description, " | ".join(row)))
    lines.append("| **mean** | " + " | ".join("%.2f" % statistics.mean(medians[c]) for c in names) + " |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--photos", nargs="*", default=[])
    parser.add_argument("--out", default=None, help="where montages and per-photo errors go (default BUILD/quality)")
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--montage", nargs="*", default=None, help="photographs (file stems) to make montages of")
    parser.add_argument("--no-peers", action="store_true", help="leave ImageMagick out even when it is installed")
    parser.add_argument("--csv", action="store_true", help="also print every photograph's errors")
    parser.add_argument("--keep", action="store_true", help="keep the degraded and corrected files in OUT/files")
    parser.add_argument("--held-out", action="store_true", help="the second set of faults, not the table's")
    args = parser.parse_args()

    imageeng = os.path.join(args.build, "ImageEngine", "Host", "imageeng", "imageeng")
    tool = os.path.join(args.build, "bench", "quality", "quality_tool")
    for binary in (imageeng, tool):
        if not os.access(binary, os.X_OK):
            sys.exit("run_quality.py: %s is missing; build the project first" % binary)
    out = args.out or os.path.join(args.build, "quality")
    os.makedirs(out, exist_ok=True)
    photos = photographs(args.photos)
    if not photos:
        sys.exit("run_quality.py: no photographs found")
    magick = None if args.no_peers else find_imagemagick()
    held_out = ["--held-out"] if args.held_out else []
    degradations = [tuple(line.split("\t", 1)) for line in run([tool, "degradations"] + held_out).splitlines()]
    columns = correctors(imageeng, magick)

    work = os.path.join(out, "files") if args.keep else tempfile.mkdtemp(prefix="quality-")
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            measured = list(pool.map(lambda p: measure_photo(p, work, tool, degradations, columns, held_out), photos))
        wanted = args.montage if args.montage is not None else [m[0] for m in measured[:2]]
        montage_columns = [c for c in ("standard", "levels", "IM -auto-level", "IM -auto-gamma")
                           if c in dict(columns)]
        for stem, folder, outputs, _ in measured:
            if stem not in wanted:
                continue
            cells = []
            for degradation, _ in degradations:
                cells += [os.path.join(folder, "original.png"), outputs[(degradation, "left alone")]]
                cells += [outputs[(degradation, c)] for c in montage_columns]
            target = os.path.join(out, "montage-%s.png" % stem)
            run([tool, "montage", target, str(2 + len(montage_columns)), "200"] + cells)
            print("montage: %s (rows: %s; columns: original, degraded, %s)" % (
                target, ", ".join(d for d, _ in degradations), ", ".join(montage_columns)))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    results = [m[3] for m in measured]
    with open(os.path.join(out, "errors.csv"), "w", newline="") as handle:
        writer = csv.writer(handle)
        writer.writerow(["photograph", "degradation"] + [c for c, _ in columns])
        for stem, _, _, errors in measured:
            for degradation, _ in degradations:
                writer.writerow([stem, degradation] + ["%.4f" % errors[(degradation, c)] for c, _ in columns])
    if args.csv:
        with open(os.path.join(out, "errors.csv")) as handle:
            print(handle.read())
    print("%d photographs; ImageMagick: %s" % (len(photos), magick or "not installed (peers left out)"))
    print(table(degradations, columns, results))


if __name__ == "__main__":
    main()
