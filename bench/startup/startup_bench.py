"""Start-up benchmark: the program against a bare WebKitGTK program showing the same page.

For each run it measures the time from exec to the page's load beacon, and then the process
tree's proportional memory (the sum of Pss over the program and the engine's child processes,
from /proc/<pid>/smaps_rollup). Three variants run in one X server against one local HTTPS
site: the program, the bare program with every setting of the engine at its default, and the
bare program tuned as the shell tunes itself. They take turns run by run, the order rotating
each round, so that a slow spell of the machine falls on all of them alike. The table gives
medians with their interquartile range, and the program's ratios to the bare one at its
defaults. It reports figures and never fails on them.

The site answers as a real one does: HTTP/1.1 with the connection kept, TCP_NODELAY, and the
beacon a GET that the engine sends on the page's own connection."""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import harness  # noqa: E402

SETTLE_SECONDS = 1.0  # after the beacon, before memory is read


def session_pss_kib(session):
    """The sum of Pss over every process of the session that the program leads."""
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[3]) != session:  # the session id, field 6 of stat
                continue
            with open("/proc/%s/smaps_rollup" % entry) as f:
                total += next(int(l.split()[1]) for l in f if l.startswith("Pss:"))
        except (OSError, StopIteration, ValueError):
            continue
    return total


def one_run(path, args, site, desktop):
    """(seconds from exec to the load beacon, KiB of Pss over the process tree)"""
    work = tempfile.mkdtemp(prefix="ulm-bench-")
    program = harness.Program(path, desktop.env(work), work, args)
    try:
        arrived, _ = site.timed_report(60)
        startup = arrived - program.started
        time.sleep(SETTLE_SECONDS)
        return startup, session_pss_kib(program.process.pid)
    finally:
        program.kill()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=7)
    args, _ = parser.parse_known_args()  # bench-report adds Google Benchmark's flags

    url = "https://127.0.0.1:%d/ulmareth/" % args.port
    site = harness.Site(args.port, args.cert, args.key, [],
                        files={"/ulmareth/": (os.path.join(HERE, "page.html"), "text/html")},
                        keep_alive=True)
    desktop = harness.Desktop()
    variants = {"program": (args.program, ()), "bare, defaults": (args.bare, (url,)),
                "bare, tuned": (args.bare, ("--tuned", url))}
    names = list(variants)
    results = {name: [] for name in variants}
    try:
        for run in range(args.runs + 1):
            order = names[run % len(names):] + names[:run % len(names)]
            for name in order:
                measured = one_run(*variants[name], site, desktop)
                if run > 0:  # the first round only warms the caches of the system
                    results[name].append(measured)
    finally:
        desktop.stop()
        site.stop()

    def spread(values):
        """(median, first quartile, third quartile)"""
        if len(values) < 2:
            return values[0], values[0], values[0]
        q1, median, q3 = statistics.quantiles(values, n=4, method="inclusive")
        return median, q1, q3

    def figures(name):
        return (spread([t * 1000 for t, _ in results[name]]),
                spread([m / 1024 for _, m in results[name]]))

    print("start-up to the page's load beacon, median [interquartile range] of %d runs each"
          % args.runs)
    print("%-16s %22s %22s" % ("", "time (ms)", "Pss (MiB)"))
    for name in variants:
        (t, t1, t3), (m, m1, m3) = figures(name)
        print("%-16s %8.0f [%5.0f-%5.0f] %8.1f [%5.1f-%5.1f]" % (name, t, t1, t3, m, m1, m3))
    (program_time, _, _), (program_memory, _, _) = figures("program")
    for name, label in (("bare, defaults", "ratio"), ("bare, tuned", "ratio to tuned")):
        (t, _, _), (m, _, _) = figures(name)
        print("%-16s %22.2f %22.2f" % (label, program_time / t, program_memory / m))
    for name in variants:
        print("%s runs: %s" % (name, ", ".join("%.0f ms/%.1f MiB" % (t * 1000, m / 1024)
                                               for t, m in results[name])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
