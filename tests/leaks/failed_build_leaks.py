"""The failure road of a context build under LeakSanitizer: the program, built with an address
that does not parse, must end with status 101 after its reports and leave no block behind. The
control variant loses one block on the same road and must be caught, which shows that the check
ran at all."""
import argparse
import os
import subprocess
import sys
import tempfile

CONTEXT_FAILED_LINE = "generated application context panicked during creation\n"
LEAK_REPORT = "ERROR: LeakSanitizer: detected memory leaks"


def run(program):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_DATA_HOME"] = tempfile.mkdtemp(prefix="ulm-leaks-")
    # Leak checking on, whatever the caller's options; the sanitizer's own status for a leak.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""),
                                                 "detect_leaks=1", "exitcode=23"]))
    proc = subprocess.run([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=60)
    return proc.returncode, proc.stderr.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--control", required=True)
    args = parser.parse_args()
    problems = []

    status, err = run(args.program)
    if status != 101:
        problems.append("program: exit status %d, expected 101" % status)
    if "called `Result::unwrap()` on an `Err` value: EmptyHost" not in err:
        problems.append("program: the build did not fail on the address (EmptyHost)")
    if not err.endswith(CONTEXT_FAILED_LINE):
        problems.append("program: the 55-byte line is not the last of standard error")
    if "LeakSanitizer" in err:
        problems.append("program: LeakSanitizer reported")
    if problems:
        problems.append("program's standard error:\n" + err)

    status, err = run(args.control)
    if status != 23 or LEAK_REPORT not in err:
        problems.append("control: the lost block was not caught (status %d)\n%s" % (status, err))
    elif "4096 byte(s)" not in err:
        problems.append("control: the report does not show the lost 4096-byte block\n" + err)
    else:
        print("control variant caught as it should be:")
        print("\n".join(l for l in err.splitlines() if "LeakSanitizer" in l or "SUMMARY" in l))

    if problems:
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
