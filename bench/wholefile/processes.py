"""Running the whole-file benchmark's processes: pinned to cores, timed, their
peak memory and the kernel's counts read."""
import os
import subprocess
import sys
import time

# glibc keeps freed blocks in its heap instead of unmapping them.
KEEP_MAPPED = "glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=68719476736"


class Build:
    def __init__(self, name, tree):
        self.name = name
        self.imageeng = os.path.join(tree, "ImageEngine/Host/imageeng/imageeng")
        self.tools = os.path.join(tree, "bench/wholefile")
        if not os.access(self.imageeng, os.X_OK):
            sys.exit(f"no imageeng in {tree}: build it first")


def pinned(cpus, command):
    return ["taskset", "-c", cpus] + command


def run(command, env=None, shell=False):
    """Wall seconds, peak resident KiB of the process (and its waited-for
    children, for a shell), and stdout."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, shell=shell)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    out = process.stdout.read().decode()
    err = process.stderr.read().decode()
    process.stdout.close()
    process.stderr.close()
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"failed ({process.returncode}): {' '.join(command) if not shell else command}\n{err}")
    return elapsed, usage.ru_maxrss, out


def vmstat():
    counts = {}
    with open("/proc/vmstat") as text:
        for line in text:
            key, _, value = line.partition(" ")
            counts[key] = int(value)
    return counts


VMSTAT_KEYS = ("compact_stall", "thp_fault_alloc", "thp_fault_fallback")
