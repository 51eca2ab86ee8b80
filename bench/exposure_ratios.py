#!/usr/bin/env python3
"""Runs exposure_bench pinned to one core and prints every case as a ratio to
a memcpy of the same image measured in the same run (the median of the
repetitions of each), with the cost per pixel and the output digest.

    bench/exposure_ratios.py [--binary build/bench/exposure/exposure_bench]
                             [--cpu 3] [--repetitions 5] [--min-time 0.5]
                             [--filter REGEX] [--smoke]
                             [--before OTHER_BINARY]

Every ratio is to the memcpy of the RGB image of the same size, gray cases
included, so that the figures of one size share one unit.

--smoke: one iteration of each 1 MP case, to check that the benchmark runs.

--before: a second build of the benchmark (for instance of an earlier
commit). The two binaries take turns, one repetition each, so that both see
the same load on a shared machine; each case then shows both medians, each
ratio to its own run's memcpy, and any case whose output digest differs
between the two is flagged: a faster path must give the same bytes.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys


def run(args, binary=None, repetitions=None):
    command = [binary or args.binary, "--benchmark_format=json"]
    if args.smoke:
        command += ["--benchmark_filter=1MP|create", "--benchmark_min_time=0.000001"]
    else:
        command += [
            "--benchmark_filter=" + args.filter,
            "--benchmark_repetitions=%d" % (repetitions or args.repetitions),
            "--benchmark_min_time=%s" % args.min_time,
        ]
    if args.cpu is not None and shutil.which("taskset"):
        command = ["taskset", "-c", str(args.cpu)] + command
    print("running:", " ".join(command), file=sys.stderr)
    output = subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout
    return json.loads(output)


def medians(reports):
    times = {}
    labels = {}
    per_pixel = {}
    for bench in (b for report in reports for b in report["benchmarks"]):
        if bench.get("run_type") == "aggregate":
            continue
        name = bench["run_name"].replace("/real_time", "")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[bench["time_unit"]]
        times.setdefault(name, []).append(bench["real_time"] * scale)
        labels[name] = bench.get("label", "")
        if "ns_per_pixel" in bench:
            per_pixel.setdefault(name, []).append(bench["ns_per_pixel"] * 1e9)
    return (
        {name: statistics.median(v) for name, v in times.items()},
        labels,
        {name: statistics.median(v) for name, v in per_pixel.items()},
    )


def ratio_to_memcpy(times, name):
    parts = name.split("/")
    if len(parts) >= 4 and parts[0] != "memcpy":
        baseline = times.get("memcpy/rgb/photo/%s" % parts[3])
        if baseline:
            return "%.2f" % (times[name] / baseline)
    return ""


def print_one(times, labels, per_pixel):
    print("%-34s %11s %9s %10s  %s" % ("case", "ms", "x memcpy", "ns/pixel", "output"))
    for name, ms in times.items():
        pixel = "%.3f" % per_pixel[name] if name in per_pixel else ""
        print("%-34s %11.3f %9s %10s  %s" % (name, ms, ratio_to_memcpy(times, name), pixel, labels.get(name, "")))


def print_both(before, after):
    (times0, labels0, _), (times1, labels1, _) = before, after
    print("%-34s %11s %9s %11s %9s %8s  %s" % ("case", "before ms", "x memcpy", "after ms", "x memcpy", "after/before", "output"))
    differing = 0
    for name, ms in times1.items():
        old = times0.get(name)
        same = labels0.get(name) == labels1.get(name)
        differing += 0 if same or old is None else 1
        print(
            "%-34s %11s %9s %11.3f %9s %8s  %s%s"
            % (
                name,
                "%.3f" % old if old is not None else "-",
                ratio_to_memcpy(times0, name) if old is not None else "",
                ms,
                ratio_to_memcpy(times1, name),
                "%.3f" % (ms / old) if old else "",
                labels1.get(name, ""),
                "" if same or old is None else "  DIFFERS from before: " + labels0.get(name, ""),
            )
        )
    return differing


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join("build", "bench", "exposure", "exposure_bench"))
    parser.add_argument("--before", default=None, help="another build of the benchmark to compare with, in turns")
    parser.add_argument("--cpu", type=int, default=None, help="core to pin the run to (taskset)")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--min-time", default="0.5")
    parser.add_argument("--filter", default=".")
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()

    if not args.before:
        print_one(*medians([run(args)]))
        return 0
    before, after = [], []
    for _ in range(1 if args.smoke else args.repetitions):
        before.append(run(args, args.before, 1))
        after.append(run(args, args.binary, 1))
    return 1 if print_both(medians(before), medians(after)) else 0


if __name__ == "__main__":
    sys.exit(main())
