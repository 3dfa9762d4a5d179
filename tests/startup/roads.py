#!/usr/bin/python3
"""Every road out of the process at start-up: what standard error receives and how it ends.

Run by CTest, one case per test: roads.py --case NAME --bin-dir DIR
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import streams

CONTEXT_FAILED_LINE = "generated application context panicked during creation\n"
UNWRAP = "called `Result::unwrap()` on an `Err` value: "


def headless_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_DATA_HOME"] = tempfile.mkdtemp(prefix="ulm-roads-")
    env.update(extra)
    return env


def run(argv, env, close_stderr=False, prefix=(), timeout=60):
    """Runs the program; gives (status, stderr text). A status < 0 is the signal that ended it."""
    if close_stderr:
        proc = subprocess.run(list(prefix) + argv, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              preexec_fn=lambda: os.close(2), timeout=timeout)
        return proc.returncode, ""
    proc = subprocess.run(list(prefix) + argv, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
    return proc.returncode, proc.stderr.decode("utf-8", "replace")


class Failure(Exception):
    pass


def expect(cond, what, detail=""):
    if not cond:
        raise Failure(f"{what}\n--- detail ---\n{detail}")


def check_fatal_report(err, thread, location, message):
    """The runtime's report names the thread, the place and the message, in this order."""
    i_thread = err.find(f"'{thread}'")
    i_loc = err.find(location)
    i_msg = err.find(message)
    expect(min(i_thread, i_loc, i_msg) >= 0 and i_thread <= i_loc <= i_msg,
           f"fatal report naming {thread!r} at {location} with {message!r}", err)


def case_no_display(bins):
    status, err = run([bins["program"]], headless_env())
    expect(status == 101, f"status 101, got {status}", err)
    check_fatal_report(err, "main", "src\\main:6:10", "failed to run the desktop application: ")
    expect(CONTEXT_FAILED_LINE not in err, "no context-failure line on this road", err)


def case_invalid_host(bins):
    status, err = run([bins["badhost"]], headless_env())
    expect(status == 101, f"status 101, got {status}", err)
    check_fatal_report(err, "application-context-construction", "src\\main:5:14",
                       UNWRAP + "EmptyHost")
    expect(err.endswith(CONTEXT_FAILED_LINE), "the 55-byte line comes last", err)
    expect(len(CONTEXT_FAILED_LINE.encode()) == 55, "the line is 55 bytes")
    expect(err.count("src\\main") == 1, "exactly one fatal report (the payload is not printed again)", err)
    expect("failed to run the desktop application" not in err, "the shell never ran", err)


def case_probe(bins):
    status, err = run([bins["probe"]], headless_env())
    expect(status == 101, f"status 101 (no display), got {status}", err)
    lines = [l for l in err.splitlines() if l.startswith("startup-probe:")]
    expect(len(lines) == 1, "the builder ran exactly once", err)
    m = re.match(r"startup-probe: thread=(\S+) stack=(\d+) builder-entries=(\d+)", lines[0])
    expect(m is not None, "probe line", err)
    # The kernel keeps 15 bytes of the name.
    expect(m.group(1) == "application-context-construction"[:15], "kernel thread name", lines[0])
    expect(int(m.group(2)) == 8 * 1024 * 1024, "8 MiB stack", lines[0])


def address_space_window(program, env):
    """Finds an address-space limit at which the program loads but cannot reserve the thread's
    stack: below it the loader fails, above it the program gets on to the shell."""
    lo, hi = 1 << 20, 4 << 30
    for _ in range(40):
        mid = (lo + hi) // 2
        status, err = run([program], env, prefix=("prlimit", f"--as={mid}"))
        if "unable to create thread with 8MiB stack" in err:
            return mid, status, err
        if "failed to run the desktop application" in err or "startup-probe:" in err:
            hi = mid
        else:
            lo = mid
        if hi - lo < 4096:
            break
    raise Failure(f"no address-space limit refuses only the thread (lo={lo}, hi={hi})")


def case_thread_refused(bins):
    env = headless_env()
    limit, status, err = address_space_window(bins["probe"], env)
    expect(status == 101, f"status 101, got {status}", err)
    check_fatal_report(err, "main", "src\\main:5:14", "unable to create thread with 8MiB stack: ")
    expect("startup-probe:" not in err, "no context was built", err)
    # Without a standard error the road ends the same way.
    status2, _ = run([bins["probe"]], env, close_stderr=True, prefix=("prlimit", f"--as={limit}"))
    expect(status2 == 101, f"status 101 with stderr closed, got {status2}")


def case_stderr_closed(bins):
    status, _ = run([bins["program"]], headless_env(), close_stderr=True)
    expect(status == 101, f"no display, stderr closed: status 101, got {status}")
    status, _ = run([bins["badhost"]], headless_env(), close_stderr=True)
    expect(status == 101, f"invalid host, stderr closed: status 101, got {status}")


def run_with_stderr(argv, env, kind, prefix=(), timeout=60):
    """Runs the program with standard error as `kind` hands it over; gives the status, or None
    when it did not end in time."""
    with streams.stderr_as(kind) as (target, child_step):
        try:
            proc = subprocess.run(list(prefix) + argv, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=target, preexec_fn=child_step,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
    return proc.returncode


def case_streams(bins, rows):
    """Every road that fails before a window opens, with each kind of standard error: the status
    is 101, never a signal, and the program never waits on the stream."""
    env = headless_env()
    roads = {"no-display": ([bins["program"]], ()), "unparsable-host": ([bins["badhost"]], ())}
    if "thread-refused" in rows:
        limit, _, _ = address_space_window(bins["probe"], env)
        roads["thread-refused"] = ([bins["probe"]], ("prlimit", f"--as={limit}"))
    table = {}
    for road, (argv, prefix) in roads.items():
        for kind in streams.KINDS:
            table[(road, kind)] = run_with_stderr(argv, env, kind, prefix)
    for (road, kind), status in sorted(table.items()):
        print(f"{road:16} stderr {kind:16} -> {'hung' if status is None else status}")
    wrong = {k: v for k, v in table.items() if v != 101}
    expect(not wrong, f"roads that did not end with 101: {wrong}")


# The allocator's own frames on the backtrace of a failed allocation: the report writer and
# operator new or new[] of every form (an optimised build may leave the latter out).
ALLOCATOR_FRAME = re.compile(r"_ZN3ulm2rt20write_backtrace_note|_Zn[wa]m")


def backtrace_frames(err):
    """The function names of the backtrace's frames, innermost first (mangled; frames of
    functions without an exported name are left out)."""
    return re.findall(r"\((_Z[^+)]*)\+0x", err)


def allocating_function(err):
    """The innermost named function outside the allocator: the one that asked for the block."""
    return next((f for f in backtrace_frames(err) if not ALLOCATOR_FRAME.match(f)), None)


def failed_allocation(probe, sizes):
    env = headless_env(ULMARETH_FAIL_ALLOCATION_OF_SIZE=sizes, ULMARETH_BACKTRACE="1")
    status, err = run([probe], env)
    expect(status == -signal.SIGABRT, f"ended by the fail-fast (SIGABRT), got {status}", err)
    expect(CONTEXT_FAILED_LINE not in err and "src\\main" not in err and
           "stopped by a fatal error" not in err, "no fatal report, no 101 road", err)
    return err


def case_allocation_failure(bins):
    # The testing allocator fails the first allocation of 32 bytes: the thread name's, which
    # main makes before the context thread exists.
    err = failed_allocation(bins["probe"], "32")
    expect(err.startswith("memory allocation of 32 bytes failed\n"), "the allocation line", err)
    expect((allocating_function(err) or "").startswith("_ZN3ulm2rt10ThreadNameC"),
           "the block that failed is the thread name's", err)
    expect("startup-probe:" not in err, "the builder was never entered", err)


def case_builder_allocation_failure(bins):
    sizes = dict(line.split() for line in
                 subprocess.run([bins["sizes"]], capture_output=True, text=True,
                                check=True).stdout.splitlines())
    # Blocks of the build in its order: a text of the settings, the window's room, the boxed
    # asset table, the rules of the last group. Each is the first block of its size that the
    # process asks for; the backtrace shows that it is the builder's.
    cases = [
        ("the identifier text", len("com.oveltrin.ulmareth-events") + 1, None),
        ("the window's room", int(sizes["window-room"]), None),
        ("the asset table's block", int(sizes["asset-table"]), None),
        ("the rules of core:window", int(sizes["window-rules"]), "_ZN3ulm26build_permission_catalogue"),
    ]
    for what, size, inner in cases:
        err = failed_allocation(bins["probe"], str(size))
        lines = err.splitlines(keepends=True)
        expect(len(lines) >= 2 and lines[0].startswith("startup-probe:") and
               lines[1] == f"memory allocation of {size} bytes failed\n",
               f"{what}: the builder was entered, then the allocation line for {size} bytes", err)
        frames = backtrace_frames(err)
        expect(any(f.startswith("_ZN3ulm25build_application_context") for f in frames),
               f"{what}: the failed block is the builder's", err)
        expect(inner is None or any(f.startswith(inner) for f in frames),
               f"{what}: the failed block is made in {inner}", err)


CASES = {
    "allocation-failure": case_allocation_failure,
    "builder-allocation-failure": case_builder_allocation_failure,
    "no-display": case_no_display,
    "invalid-host": case_invalid_host,
    "probe": case_probe,
    "thread-refused": case_thread_refused,
    "stderr-closed": case_stderr_closed,
    "streams": case_streams,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--case", required=True, choices=sorted(CASES))
    ap.add_argument("--program", required=True)
    ap.add_argument("--badhost", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--rows", default="no-display,unparsable-host,thread-refused",
                    help="the roads of the streams case")
    ap.add_argument("--sizes", required=True)
    args = ap.parse_args()
    bins = {"program": args.program, "badhost": args.badhost, "probe": args.probe,
            "sizes": args.sizes}
    try:
        if args.case == "streams":
            case_streams(bins, args.rows.split(","))
        else:
            CASES[args.case](bins)
    except Failure as e:
        print(f"FAIL {args.case}: {e}", file=sys.stderr)
        return 1
    print(f"ok {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
