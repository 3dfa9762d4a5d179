"""Runs the build linked with an address that has an empty host and checks its road out of the
process: the runtime's report of the fatal error at the entry unit, with the unwrap's message, and
exit status 101."""
import re
import subprocess
import sys

program = sys.argv[1]
run = subprocess.run([program], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
err = run.stderr.decode("utf-8", "replace")
lines = err.split("\n")
problems = []
if run.returncode != 101:
    problems.append(f"exit status {run.returncode}, expected 101")
if not any(re.fullmatch(r"thread 'main' \(\d+\) stopped by a fatal error at src\\main:5:14:", l)
           for l in lines):
    problems.append("no report line of the main thread at src\\main:5:14")
if "called `Result::unwrap()` on an `Err` value: EmptyHost" not in lines:
    problems.append("no line with the unwrap's message and the parser's error name")
if run.stdout:
    problems.append(f"unexpected standard output: {run.stdout!r}")
if problems:
    print("\n".join(problems) + "\nstandard error was:\n" + err)
    sys.exit(1)
